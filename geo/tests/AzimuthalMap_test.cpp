// The station's map: where points land on the disc, and the land's path as the page draws it.

#include "AzimuthalMap.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kelvra::geo;

namespace
{

TEST(AzimuthalMap, PointsOnTheDisc)
{
    struct Case {
        const char* what;
        LonLat centre, point;
        double x, y;
    };
    const LonLat jo91qs = *LocatorCentre("JO91qs"); // 19.458 E, 50.771 N
    const Case cases[] = {
        {"the station itself", jo91qs, jo91qs, 0, 0},
        {"due east, a quarter of the way round", {0, 0}, {90, 0}, 500, 0},
        {"due west, an eighth", {0, 0}, {-45, 0}, -250, 0},
        {"north is up", {0, 0}, {0, 90}, 0, -500},
        {"south is down", {0, 0}, {0, -45}, 0, 250},
        {"the antipode on the edge", {0, 0}, {180, 0}, 0, -1000},
        {"the station's antipode on the edge", jo91qs, {jo91qs.lon - 180, -jo91qs.lat}, 0, -1000},
        {"the north pole from the station, due north", jo91qs, {0, 90}, 0, -(90 - jo91qs.lat) / 180 * 1000},
    };
    for (const Case& c : cases) {
        const MapPoint p = AzimuthalMap(c.centre).project(c.point);
        EXPECT_NEAR(p.x, c.x, 0.01) << c.what;
        EXPECT_NEAR(p.y, c.y, 0.01) << c.what;
    }
    // A point at a known bearing and distance: KO85 from JO62, 68.41 degrees and 1595.1 km.
    const MapPoint ko85 = AzimuthalMap(*LocatorCentre("JO62")).project(*LocatorCentre("KO85"));
    EXPECT_NEAR(std::hypot(ko85.x, ko85.y), 1595.1 / 20015.1 * 1000, 0.01);
    EXPECT_NEAR(std::atan2(ko85.x, -ko85.y) * 180 / 3.141592653589793, 68.41, 0.005);
}

TEST(AzimuthalMap, LandPath)
{
    const AzimuthalMap map({0, 0});
    // A small square about the centre (a unit is 20 km, 0.18 degrees at the equator): closed.
    // The point within a unit of the one before it is left out.
    EXPECT_EQ(map.landPaths({{{-9, -9}, {9, -9}, {9.05, -9}, {9, 9}, {-9, 9}}}).land, "M-50 50l100 0 0 -100 -100 0z");
    // A thin band across the antipode (180 E) jumps across the disc where it passes close by it:
    // cut there into open pieces, no step within a piece long, and kept out of the filled land.
    Ring band;
    for (int lon = 160; lon <= 200; ++lon)
        band.push_back({lon > 180 ? lon - 360.0 : lon, 3});
    for (double lat = 2.5; lat > -3; lat -= 0.5)
        band.push_back({-160, lat});
    for (int lon = 200; lon >= 160; --lon)
        band.push_back({lon > 180 ? lon - 360.0 : lon, -3});
    for (double lat = -2.5; lat < 3; lat += 0.5)
        band.push_back({160, lat});
    // An island round the antipode, 20 degrees across: it winds round the centre near the edge,
    // and filled it would cover the middle of the disc.
    Ring island;
    for (int t = 0; t < 360; ++t)
        island.push_back({180 + 20 * std::cos(t * 3.14159265 / 180), 20 * std::sin(t * 3.14159265 / 180)});
    const Ring triangle{{-1, 0}, {1, 0}, {0, 1}};
    const AzimuthalMap::Paths paths = map.landPaths({band, triangle, island, triangle});
    EXPECT_EQ(paths.land, "M-6 0l12 0 -6 -6z M-6 0l12 0 -6 -6z");
    EXPECT_EQ(std::count(paths.coast.begin(), paths.coast.end(), 'M'), 3) << paths.coast; // two pieces, the island
    EXPECT_EQ(std::count(paths.coast.begin(), paths.coast.end(), 'z'), 1) << paths.coast;
    EXPECT_TRUE(paths.coast.ends_with("z")) << paths.coast;
    EXPECT_EQ(map.landPaths({}).land, "");
}

TEST(AzimuthalMap, CoastlineFile)
{
    const auto rings = ParseCoastline("# comment\n-596 -800 -3 -5 -3 -5\n\n10 20 1 0 0 1 -1 0\n");
    ASSERT_TRUE(rings) << rings.failure().description;
    ASSERT_EQ(rings.value().size(), 2U);
    EXPECT_DOUBLE_EQ(rings.value()[0][2].lon, -60.2);
    EXPECT_DOUBLE_EQ(rings.value()[0][2].lat, -81.0);
    EXPECT_EQ(rings.value()[1].size(), 4U);
    for (const char* bad : {"1 2 3 4 5\n", "1 2 3 4\n", "1 2 x 4 5 6\n", "1  2 3 4 5 6\n"})
        EXPECT_FALSE(ParseCoastline(bad)) << bad;
}

} // namespace
