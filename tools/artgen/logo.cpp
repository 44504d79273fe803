#include "artgen.h"

#include <QPainter>
#include <QPainterPath>
#include <QTransform>

#include <algorithm>

namespace artgen
{
namespace
{

// Room left around the lettering, in pixels.
constexpr double MarginX = 3.0;
constexpr double MarginY = 4.0;
// The heavy face is wide for six letters; allow this much vertical stretch to fill the height.
constexpr double MaxStretch = 1.35;

} // namespace

QImage renderLogo(int scale)
{
    QImage image(LogoSize * scale, QImage::Format_RGB32);
    image.fill(Qt::white);

    QPainterPath path = textPath(QStringLiteral("KELVRA"), 40.0, QFont::Black);
    const QRectF ink = path.boundingRect();
    const double sx = (LogoSize.width() - 2 * MarginX) / ink.width();
    const double sy = std::min(sx * MaxStretch, (LogoSize.height() - 2 * MarginY) / ink.height());
    path = QTransform::fromScale(sx, sy).map(path);
    const QRectF scaled = path.boundingRect();
    path.translate(QPointF(LogoSize.width(), LogoSize.height()) / 2 - scaled.center());

    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Left untouched at scale 1, so that a new run draws the committed 1x picture byte for byte.
    if (scale != 1)
        painter.scale(scale, scale);
    QLinearGradient fill(0, path.boundingRect().top(), 0, path.boundingRect().bottom());
    fill.setColorAt(0.0, QColor(0x1E, 0x5C, 0xD8));
    fill.setColorAt(1.0, QColor(0x0A, 0x2E, 0x8C));
    painter.fillPath(path, fill);
    return image;
}

} // namespace artgen
