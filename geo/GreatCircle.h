#pragma once
// Bearings and distances along great circles on a sphere of the Earth's mean radius, the figures
// amateurs publish and compare. The long path goes the other way round: the opposite bearing and
// the rest of the circumference.

#include "Maidenhead.h"

namespace kelvra::geo
{

inline constexpr double EarthRadiusKm = 6371.0;
inline constexpr double CircumferenceKm = 40030.0; // 2π × 6371 km, as the long path is quoted

struct Path {
    double bearing = 0.0; // degrees from true north, clockwise, 0 to under 360
    double km = 0.0;
};

struct Paths {
    Path shortPath;
    Path longPath;
};

// The initial bearing and the distance from `from` to `to`; coincident points give bearing 0,
// and so does the exact antipode, where every bearing leads there. The central angle is taken
// with atan2 of the cross and dot products, accurate for near and far points alike.
[[nodiscard]] Path ShortPath(LonLat from, LonLat to, double radiusKm = EarthRadiusKm);

// The short path, and the long path: bearing + 180° and CircumferenceKm − the distance.
[[nodiscard]] Paths ShortAndLongPath(LonLat from, LonLat to);

} // namespace kelvra::geo
