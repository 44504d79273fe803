/*
 * Places both points as unit vectors, the start on meridian 0, and gets the distance from the
 * angle between them and the bearing from the east and north components at the start. The long
 * path is derived from that result.
 */
#include "GreatCircle.h"

#include <cmath>
#include <numbers>

namespace kelvra::geo
{
namespace
{

constexpr double Radians = std::numbers::pi / 180.0;

// Brings an angle into 0 to under 360: -90 gives 270. A tiny negative plus 360 rounds to 360
// itself, which the last line turns into 0.
double normalised(double degrees)
{
    const double d = std::fmod(degrees, 360.0);
    const double out = d < 0.0 ? d + 360.0 : d;
    return out >= 360.0 ? 0.0 : out + 0.0; // + 0.0: never a negative zero
}

} // namespace

Path ShortPath(LonLat from, LonLat to, double radiusKm)
{
    const double lat1 = from.lat * Radians;
    const double lat2 = to.lat * Radians;
    const double dLon = (to.lon - from.lon) * Radians;
    // Unit vectors of both points, the first on the meridian 0.
    const double x1 = std::cos(lat1), z1 = std::sin(lat1);
    const double x2 = std::cos(lat2) * std::cos(dLon), y2 = std::cos(lat2) * std::sin(dLon), z2 = std::sin(lat2);
    const double cx = -z1 * y2, cy = z1 * x2 - x1 * z2, cz = x1 * y2;
    const double angle = std::atan2(std::sqrt(cx * cx + cy * cy + cz * cz), x1 * x2 + z1 * z2);
    const double east = std::sin(dLon) * std::cos(lat2);
    const double north = std::cos(lat1) * std::sin(lat2) - std::sin(lat1) * std::cos(lat2) * std::cos(dLon);
    // The hypot equals the sine of the central angle; near zero, rounding noise alone would pick
    // the bearing.
    const bool nowhereToGo = std::hypot(east, north) < 1e-12; // the same point, or its antipode
    return {nowhereToGo ? 0.0 : normalised(std::atan2(east, north) / Radians), angle * radiusKm};
}

Paths ShortAndLongPath(LonLat from, LonLat to)
{
    const Path shortPath = ShortPath(from, to);
    return {shortPath, {normalised(shortPath.bearing + 180.0), CircumferenceKm - shortPath.km}};
}

} // namespace kelvra::geo
