#pragma once
// The azimuthal equidistant map centred on the station: every great circle through the station
// is a straight line from the centre, at its bearing, and the distance from the centre is the
// distance along it. The whole Earth is a disc; its edge is the antipode.
//
// Coordinates as an SVG drawing takes them: the disc has radius MapRadius about (0, 0), north is
// up (negative y), east is right (positive x), y grows downwards.

#include "Maidenhead.h"
#include "failure.h"

#include <string>
#include <string_view>
#include <vector>

namespace kelvra::geo
{

inline constexpr double MapRadius = 1000.0;

struct MapPoint {
    double x = 0.0;
    double y = 0.0;
};

// A closed outline (the last point joins the first), east and north positive.
using Ring = std::vector<LonLat>;

class AzimuthalMap
{
public:
    explicit AzimuthalMap(LonLat centre) : m_centre(centre) {}
    [[nodiscard]] MapPoint project(LonLat position) const;
    // The land's outlines as SVG paths, each ring "M x y l dx dy ... z" in whole units, a point
    // within a unit of the last one kept left out, the rings apart by a blank. `land` holds the
    // rings that may be filled. An outline round the antipode cannot be: where a ring jumps across
    // the disc (it passes close by the antipode, which is the whole edge) it is cut there into
    // open pieces, each "M x y l ..." without the "z", and a ring that winds round the centre
    // from the far half of the disc (it holds the antipode, not the station) would fill the
    // disc's middle; both go to `coast`, to be drawn as lines alone.
    struct Paths {
        std::string land;
        std::string coast;
    };
    [[nodiscard]] Paths landPaths(const std::vector<Ring>& rings) const;

private:
    LonLat m_centre;
};

// The coastline file (tools/coastline/convert.py writes it): '#' lines, then one ring a line of
// integers in tenths of a degree, the first longitude and latitude as they are and each further
// pair the change from the one before. Fails on a line that breaks that layout.
[[nodiscard]] Result<std::vector<Ring>> ParseCoastline(std::string_view text);

} // namespace kelvra::geo
