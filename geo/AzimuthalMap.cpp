/*
 * Turns positions on the globe into points on a flat disc round a chosen centre, and land outlines
 * into SVG path text for that disc. ParseCoastline reads outlines from text into rings of
 * longitude and latitude; landPaths projects each ring, cuts it where it jumps, thins it and sorts
 * it into shapes to fill or lines to draw. The two share only the Ring type, and a map holds
 * nothing but its centre, so one set of rings can serve several maps.
 */
#include "AzimuthalMap.h"

#include "GreatCircle.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>

namespace kelvra::geo
{
namespace
{

constexpr double Degree = std::numbers::pi / 180.0;
// A step longer than this is no coastline but a jump across the disc round the antipode: two
// neighbouring points of the 1:110m land are at most some hundreds of kilometres apart.
constexpr double JumpUnits = 250.0;

// Path steps are taken between points already rounded to this grid, so rounding errors do not add
// up along an outline.
struct Whole {
    long x = 0;
    long y = 0;
    bool operator==(const Whole&) const = default;
};

Whole whole(MapPoint point)
{
    return {std::lround(point.x), std::lround(point.y)};
}

void append(std::string& out, long value)
{
    out += std::to_string(value);
}

} // namespace

MapPoint AzimuthalMap::project(LonLat position) const
{
    const Path path = ShortPath(m_centre, position);
    // Half the Earth's girth maps to MapRadius: a place a quarter of the way round, at bearing 90,
    // lands at (500, 0).
    const double r = MapRadius * path.km / (std::numbers::pi * EarthRadiusKm);
    return {r * std::sin(path.bearing * Degree), -r * std::cos(path.bearing * Degree)};
}

AzimuthalMap::Paths AzimuthalMap::landPaths(const std::vector<Ring>& rings) const
{
    Paths paths;
    for (const Ring& ring : rings) {
        if (ring.empty())
            continue;
        // The ring's points in whole units, cut into pieces where it jumps; a piece that does not
        // come back round to the start of the ring is left open.
        std::vector<std::vector<Whole>> pieces;
        MapPoint last{};
        double winding = 0.0; // the turns round the centre, in radians
        double nearest = MapRadius;
        // Goes one step past the last point, back to the first, so that winding and nearest cover
        // the closing side; the break keeps that repeat out of the pieces and out of `last`.
        for (std::size_t i = 0; i <= ring.size(); ++i) {
            const MapPoint point = project(ring[i % ring.size()]);
            // The remainder keeps each change of angle within half a turn: from 179 to -179
            // degrees counts as 2, not -358.
            if (i > 0)
                winding +=
                    std::remainder(std::atan2(point.y, point.x) - std::atan2(last.y, last.x), 2 * std::numbers::pi);
            nearest = std::min(nearest, std::hypot(point.x, point.y));
            if (i == ring.size())
                break;
            if (i == 0 || std::hypot(point.x - last.x, point.y - last.y) > JumpUnits)
                pieces.emplace_back();
            last = point;
            const Whole at = whole(point);
            auto& piece = pieces.back();
            // Measured from the last point kept, not the last one seen, so a run of tiny steps
            // still yields a point once it has moved far enough.
            if (!piece.empty() && std::abs(at.x - piece.back().x) <= 1 && std::abs(at.y - piece.back().y) <= 1)
                continue;
            piece.push_back(at);
        }
        // A simple ring round the centre sums to about 2 pi either way, any other to about 0, so
        // pi parts the two.
        const bool aroundAntipode = std::abs(winding) > std::numbers::pi && nearest > MapRadius / 2;
        // Settled before the join below: a ring cut in two and joined again is one piece, yet must
        // stay open.
        bool closed = pieces.size() == 1;
        std::string& out = closed && !aroundAntipode ? paths.land : paths.coast;
        if (pieces.size() > 1) {
            // The last piece runs on into the first, unless the ring's closing step jumps.
            const MapPoint first = project(ring.front());
            if (std::hypot(first.x - last.x, first.y - last.y) <= JumpUnits) {
                auto& tail = pieces.back();
                tail.insert(tail.end(), pieces.front().begin(), pieces.front().end());
                pieces.erase(pieces.begin());
            }
        }
        for (const auto& piece : pieces) {
            if (piece.size() < 2 || (closed && piece.size() < 3))
                continue;
            if (!out.empty())
                out += ' ';
            out += 'M';
            append(out, piece.front().x);
            out += ' ';
            append(out, piece.front().y);
            out += 'l';
            // Points (10, 20) and (13, 18) come out as "M10 20l3 -2".
            for (std::size_t i = 1; i < piece.size(); ++i) {
                if (i > 1)
                    out += ' ';
                append(out, piece[i].x - piece[i - 1].x);
                out += ' ';
                append(out, piece[i].y - piece[i - 1].y);
            }
            if (closed)
                out += 'z';
        }
    }
    return paths;
}

Result<std::vector<Ring>> ParseCoastline(std::string_view text)
{
    std::vector<Ring> rings;
    int lineNumber = 0;
    while (!text.empty()) {
        const auto end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        ++lineNumber;
        if (line.empty() || line.front() == '#')
            continue;
        std::vector<long> numbers;
        const char* at = line.data();
        const char* const stop = line.data() + line.size();
        while (at != stop) {
            long value = 0;
            // from_chars skips no blanks, so a leading or doubled blank fails, as does a carriage
            // return; one blank at the end passes.
            const auto [next, error] = std::from_chars(at, stop, value);
            if (error != std::errc() || (next != stop && *next != ' '))
                return Failure{error::InvalidValue, "The coastline's line " + std::to_string(lineNumber) +
                                                        " holds other than whole numbers apart by blanks."};
            numbers.push_back(value);
            at = next == stop ? stop : next + 1;
        }
        if (numbers.size() < 6 || numbers.size() % 2 != 0)
            return Failure{error::InvalidValue, "The coastline's line " + std::to_string(lineNumber) +
                                                    " is not three or more pairs of numbers."};
        Ring ring;
        // Summed as integers and divided only on output, so no error builds up: "210 520 -5 3"
        // gives 21.0, 52.0 and then 20.5, 52.3.
        long lon = 0, lat = 0;
        for (std::size_t i = 0; i < numbers.size(); i += 2) {
            lon += numbers[i];
            lat += numbers[i + 1];
            ring.push_back({lon / 10.0, lat / 10.0});
        }
        rings.push_back(std::move(ring));
    }
    return rings;
}

} // namespace kelvra::geo
