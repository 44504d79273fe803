#include "artgen.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace artgen
{
namespace
{

constexpr double Deg = std::numbers::pi / 180.0;

// View of the globe: north pole tipped towards the viewer, then the whole picture rolled.
constexpr double Tilt = 28.0 * Deg;
constexpr double Roll = -24.0 * Deg;
constexpr double Spin = 12.0 * Deg; // turns the meridians off the picture's centre line

constexpr double RingRadius = 1.42;     // of the globe radius
constexpr double MaxGlobeRadius = 0.34; // of the icon size

[[nodiscard]] double ringWidth(int size)
{
    return std::max(1.3, size * 0.05);
}

[[nodiscard]] double ringEdge(int size)
{
    return std::max(0.6, size / 100.0);
}

// The largest globe for which the rolled ring ellipse, with its stroke, still fits inside the square.
[[nodiscard]] double globeRadius(int size)
{
    const double margin = std::max(0.4, size * 0.015);
    const double stroke = ringWidth(size) / 2 + ringEdge(size);
    const double halfWidth = RingRadius * std::hypot(std::cos(Roll), std::sin(Tilt) * std::sin(Roll));
    return std::min(MaxGlobeRadius * size, (size / 2.0 - margin - stroke) / halfWidth);
}

struct Projected {
    QPointF screen;
    double depth; // towards the viewer; positive on the visible side
};

// Orthographic projection of a point on the unit sphere frame (x right, y up, z towards the viewer).
class View
{
public:
    explicit View(int size) : m_centre(size / 2.0, size / 2.0), m_radius(globeRadius(size)) {}

    [[nodiscard]] Projected project(double x, double y, double z) const
    {
        const double sx = x * std::cos(Spin) + z * std::sin(Spin);
        const double sz = -x * std::sin(Spin) + z * std::cos(Spin);
        const double ty = y * std::cos(Tilt) - sz * std::sin(Tilt);
        const double tz = y * std::sin(Tilt) + sz * std::cos(Tilt);
        const double rx = sx * std::cos(Roll) - ty * std::sin(Roll);
        const double ry = sx * std::sin(Roll) + ty * std::cos(Roll);
        return {m_centre + QPointF(rx, -ry) * m_radius, tz};
    }

    [[nodiscard]] Projected onSphere(double latitude, double longitude, double scale = 1.0) const
    {
        return project(scale * std::cos(latitude) * std::sin(longitude), scale * std::sin(latitude),
                       scale * std::cos(latitude) * std::cos(longitude));
    }

    [[nodiscard]] QPointF centre() const { return m_centre; }
    [[nodiscard]] double radius() const { return m_radius; }

private:
    QPointF m_centre;
    double m_radius = 0.0;
};

// The front (or back) part of a sampled curve as a path, cut exactly where the curve crosses the
// sphere's silhouette plane so that the two parts meet without a gap or an overlap.
[[nodiscard]] QPainterPath visiblePart(const std::vector<Projected>& points, bool front)
{
    const auto wanted = [front](const Projected& p) { return front ? p.depth > 0.0 : p.depth <= 0.0; };
    QPainterPath path;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const Projected& p = points[i];
        const bool in = wanted(p);
        const bool wasIn = i > 0 && wanted(points[i - 1]);
        if (i > 0 && in != wasIn) {
            const Projected& q = points[i - 1];
            const double t = q.depth / (q.depth - p.depth);
            const QPointF cut = q.screen + (p.screen - q.screen) * t;
            if (in)
                path.moveTo(cut);
            else
                path.lineTo(cut);
        } else if (in && !wasIn) {
            path.moveTo(p.screen);
            continue;
        }
        if (in)
            path.lineTo(p.screen);
    }
    return path;
}

[[nodiscard]] std::vector<Projected> meridian(const View& view, double longitude)
{
    std::vector<Projected> points;
    for (int i = -90; i <= 90; i += 3)
        points.push_back(view.onSphere(i * Deg, longitude));
    return points;
}

// Sampled from the far side round, so the visible part is one unbroken stroke.
[[nodiscard]] std::vector<Projected> parallel(const View& view, double latitude, double scale = 1.0)
{
    std::vector<Projected> points;
    const double start = std::numbers::pi - Spin;
    for (int i = 0; i <= 360; i += 3)
        points.push_back(view.onSphere(latitude, start + i * Deg, scale));
    return points;
}

// Finer grids only where there are pixels enough to show them.
struct GridDensity {
    int meridianStep;
    std::vector<int> latitudes;
};

[[nodiscard]] GridDensity gridFor(int size)
{
    if (size < 24)
        return {60, {0}};
    if (size < 48)
        return {45, {-45, 0, 45}};
    return {30, {-60, -30, 0, 30, 60}};
}

void drawGlobe(QPainter& painter, const View& view, int size)
{
    const QPointF c = view.centre();
    const double r = view.radius();

    QRadialGradient body(c, r * 1.05, c + QPointF(-0.38 * r, -0.42 * r));
    body.setColorAt(0.0, QColor(0xA8, 0xE4, 0xFF));
    body.setColorAt(0.35, QColor(0x3C, 0x93, 0xF2));
    body.setColorAt(0.75, QColor(0x14, 0x52, 0xBC));
    body.setColorAt(1.0, QColor(0x08, 0x26, 0x66));
    painter.setPen(Qt::NoPen);
    painter.setBrush(body);
    painter.drawEllipse(c, r, r);

    painter.save();
    QPainterPath clip;
    clip.addEllipse(c, r, r);
    painter.setClipPath(clip);
    const GridDensity grid = gridFor(size);
    const double lineWidth = std::clamp(size / 110.0, 0.8, 2.0);
    painter.setPen(QPen(QColor(255, 255, 255, size < 24 ? 120 : 100), lineWidth));
    painter.setBrush(Qt::NoBrush);
    for (int lon = 0; lon < 180; lon += grid.meridianStep) {
        const std::vector<Projected> points = meridian(view, lon * Deg);
        painter.drawPath(visiblePart(points, true));
        const std::vector<Projected> opposite = meridian(view, (lon + 180) * Deg);
        painter.drawPath(visiblePart(opposite, true));
    }
    for (const int lat : grid.latitudes)
        painter.drawPath(visiblePart(parallel(view, lat * Deg), true));
    painter.restore();

    // Limb darkening line and the specular highlight of a glossy surface.
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(0x04, 0x18, 0x44, 160), std::max(0.8, size / 128.0)));
    painter.drawEllipse(c, r - 0.4, r - 0.4);

    const QPointF spot = c + QPointF(-0.36 * r, -0.46 * r);
    QRadialGradient shine(spot, 0.55 * r);
    shine.setColorAt(0.0, QColor(255, 255, 255, 235));
    shine.setColorAt(0.45, QColor(255, 255, 255, 110));
    shine.setColorAt(1.0, QColor(255, 255, 255, 0));
    painter.save();
    painter.translate(spot);
    painter.rotate(-35.0);
    painter.scale(1.0, 0.62);
    painter.translate(-spot);
    painter.setPen(Qt::NoPen);
    painter.setBrush(shine);
    painter.drawEllipse(spot, 0.55 * r, 0.55 * r);
    painter.restore();
}

// The ring as a dark edge under a golden band: all of it, or only the half in front of the globe.
void drawRing(QPainter& painter, const View& view, int size, bool frontOnly)
{
    const std::vector<Projected> points = parallel(view, 0.0, RingRadius);
    QPainterPath path;
    if (frontOnly) {
        path = visiblePart(points, true);
    } else {
        path.moveTo(points.front().screen);
        for (const Projected& p : points)
            path.lineTo(p.screen);
    }
    const double width = ringWidth(size);

    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(QColor(0x5A, 0x32, 0x00, 200), width + 2 * ringEdge(size), Qt::SolidLine, Qt::FlatCap));
    painter.drawPath(path);

    QLinearGradient gold(0, 0, size, size);
    gold.setColorAt(0.0, QColor(0xFF, 0xEE, 0xA0));
    gold.setColorAt(0.5, QColor(0xFF, 0xC2, 0x2E));
    gold.setColorAt(1.0, QColor(0xD8, 0x7A, 0x00));
    painter.setPen(QPen(QBrush(gold), width, Qt::SolidLine, Qt::FlatCap));
    painter.drawPath(path);
}

} // namespace

QImage renderIcon(int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);

    const View view(size);
    // Whole ring first, the globe over its far half, then the near half again over the globe; no seam
    // where the two halves meet.
    drawRing(painter, view, size, false);
    drawGlobe(painter, view, size);
    drawRing(painter, view, size, true);
    painter.end();
    return image.convertToFormat(QImage::Format_ARGB32);
}

} // namespace artgen
