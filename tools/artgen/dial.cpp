#include "artgen.h"

#include "DialFace.h"

#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>
#include <numbers>

namespace artgen
{
namespace
{

constexpr double TwipsPerPixel = 15.0;

// The compass centre, (39, 37) mm at 96 dpi; the needle turns about this point.
constexpr QPointF Centre{kelvra::DialCentreX / 25.4 * 96.0, kelvra::DialCentreY / 25.4 * 96.0};

constexpr double RimOuter = 103.5;
constexpr double RimWidth = 5.0;
constexpr double RimInner = RimOuter - RimWidth;
constexpr double BearingGap = 12.0; // from the inner rim edge to a bearing's outermost corner

// The console's azimuth display covers this part of the picture.
constexpr QRectF DisplayBox{112.0, 152.0, 73.0, 33.0};

// Each compass point's label must sit in its invisible click area (DialFace.h).
using kelvra::CompassPoint;
constexpr const auto& Points = kelvra::CompassPoints;

// Centre of the click area, clipped to the picture (two areas reach past its right edge).
[[nodiscard]] QPointF labelCentre(const CompassPoint& point)
{
    const QRectF area(point.left / TwipsPerPixel, point.top / TwipsPerPixel, point.width / TwipsPerPixel,
                      point.height / TwipsPerPixel);
    return area.intersected(QRectF(QPointF(0, 0), QSizeF(DialSize))).center();
}

// Unit vector on screen (y down) for a compass direction in degrees clockwise from north.
[[nodiscard]] QPointF direction(double degrees)
{
    const double rad = degrees * std::numbers::pi / 180.0;
    return {std::sin(rad), -std::cos(rad)};
}

// Fills the text with its ink box centred on the point.
void drawCentred(QPainter& painter, QPainterPath path, QPointF centre, const QColor& colour)
{
    path.translate(centre - path.boundingRect().center());
    painter.fillPath(path, colour);
}

// Distance from the centre at which a box of the given size, pushed outwards along dir, just touches the
// circle of radius limit with its farthest corner.
[[nodiscard]] double radiusTouching(QPointF dir, QSizeF box, double limit)
{
    const QPointF corner(std::copysign(box.width() / 2, dir.x()), std::copysign(box.height() / 2, dir.y()));
    const double along = QPointF::dotProduct(dir, corner);
    const double cornerSq = QPointF::dotProduct(corner, corner);
    return -along + std::sqrt(along * along - cornerSq + limit * limit);
}

void drawDisc(QPainter& painter)
{
    QRadialGradient fill(Centre, RimInner);
    fill.setColorAt(0.0, QColor(0xEC, 0xFA, 0xE6));
    fill.setColorAt(0.7, QColor(0xCF, 0xF0, 0xC6));
    fill.setColorAt(1.0, QColor(0xB4, 0xE2, 0xA8));
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawEllipse(Centre, RimInner, RimInner);

    const double mid = RimOuter - RimWidth / 2;
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Qt::black, RimWidth));
    painter.drawEllipse(Centre, mid, mid);
}

// Graduation: a tick at every compass point, longer at the cardinal ones, and a short one half-way between.
void drawTicks(QPainter& painter)
{
    for (int i = 0; i < 32; ++i) {
        const bool cardinal = i % 8 == 0;
        const bool point = i % 2 == 0;
        const double length = cardinal ? 9.0 : point ? 6.0 : 3.5;
        const double width = cardinal ? 2.2 : point ? 1.6 : 1.0;
        const QPointF dir = direction(i * 11.25);
        const double from = RimInner + 0.5;
        painter.setPen(QPen(Qt::black, width, Qt::SolidLine, Qt::FlatCap));
        painter.drawLine(Centre + dir * from, Centre + dir * (from - length));
    }
}

void drawLabels(QPainter& painter)
{
    const QColor bearingColour(0x1C, 0x40, 0x1C);
    for (std::size_t i = 0; i < Points.size(); ++i) {
        const CompassPoint& point = Points[i];
        const bool cardinal = i % 4 == 0;
        const QString label = QString::fromLatin1(point.label.data(), static_cast<qsizetype>(point.label.size()));
        drawCentred(painter, cardinal ? textPath(label, 17.0, QFont::Black) : textPath(label, 10.5, QFont::Bold),
                    labelCentre(point), Qt::black);

        const QPainterPath bearing = textPath(QString::number(point.degrees), 9.5, QFont::Bold);
        const QPointF dir = direction(static_cast<double>(i) * 22.5);
        const double r = radiusTouching(dir, bearing.boundingRect().size(), RimInner - BearingGap);
        drawCentred(painter, bearing, Centre + dir * r, bearingColour);
    }
}

void drawCaption(QPainter& painter)
{
    const QPointF centre(DisplayBox.center().x(), DisplayBox.bottom() + 9.0);
    drawCentred(painter, textPath(QStringLiteral("AZYMUT"), 9.0, QFont::Bold, 1.2), centre, QColor(0x1C, 0x40, 0x1C));
}

} // namespace

QImage renderDial(int scale)
{
    QImage image(DialSize * scale, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    // Left untouched at scale 1, so that a new run draws the committed 1x picture byte for byte.
    if (scale != 1)
        painter.scale(scale, scale);

    drawDisc(painter);
    drawTicks(painter);
    drawLabels(painter);
    drawCaption(painter);

    painter.setPen(Qt::NoPen);
    painter.setBrush(Qt::black);
    painter.drawEllipse(Centre, 3.2, 3.2);
    return image;
}

} // namespace artgen
