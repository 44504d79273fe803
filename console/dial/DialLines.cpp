#include "DialLines.h"

#include "DialLayout.h"

#include <QLineF>
#include <QPen>

#include <algorithm>
#include <cmath>

namespace kelvra
{

namespace
{

// A line is repainted in pieces of about this many pixels of its length, so that a slanting
// line repaints a strip along itself rather than its whole bounding box.
constexpr double StripPiece = 24.0;
// Pen half width, round cap and antialiasing fit in this margin around the line.
constexpr int StripMargin = 3;

} // namespace

QRegion LineStrip(const DialLine& line)
{
    if (!line.visible)
        return {};
    const QPointF from = MillimetresToPixels(line.from);
    const QPointF to = MillimetresToPixels(line.to);
    const int pieces = std::max(1, static_cast<int>(std::ceil(QLineF(from, to).length() / StripPiece)));
    QRegion strip;
    for (int i = 0; i < pieces; ++i) {
        const QPointF a = from + (to - from) * (static_cast<double>(i) / pieces);
        const QPointF b = from + (to - from) * (static_cast<double>(i + 1) / pieces);
        strip +=
            QRectF(a, b).normalized().toAlignedRect().adjusted(-StripMargin, -StripMargin, StripMargin, StripMargin);
    }
    return strip;
}

void DrawLine(QPainter& painter, const DialLine& line, const QColor& colour)
{
    if (!line.visible)
        return;
    painter.setPen(QPen(colour, 2.0, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(MillimetresToPixels(line.from), MillimetresToPixels(line.to));
}

LineImage DrawLineImage(const DialLine& line, const QColor& colour, qreal devicePixelRatio)
{
    const QRect box = LineStrip(line).boundingRect();
    LineImage drawn{QImage(box.size() * devicePixelRatio, QImage::Format_ARGB32_Premultiplied), box.topLeft()};
    drawn.image.setDevicePixelRatio(devicePixelRatio);
    drawn.image.fill(Qt::transparent);
    QPainter painter(&drawn.image);
    painter.translate(-box.topLeft());
    painter.setRenderHint(QPainter::Antialiasing);
    DrawLine(painter, line, colour);
    return drawn;
}

} // namespace kelvra
