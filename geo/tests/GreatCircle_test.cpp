// Bearings and distances on the 6371 km sphere, against published figures and the cases where
// the arithmetic turns awkward: the poles, the antimeridian, the same point and its antipode.

#include "GreatCircle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace kelvra::geo;

namespace
{

// The tolerances are half a unit of the last published digit, 0.005 degrees and 0.05 km. The
// opposite bearing may pass north: 296.22 + 180 is 476.22, which comes back as 116.22.
TEST(GreatCircle, PublishedSquareCentres)
{
    struct Case {
        const char* from;
        const char* to;
        double shortBearing, km, longBearing;
    };
    const Case cases[] = {
        {"FN25di", "JO55ei", 45.86, 5806.9, 225.86},
        {"JO62", "FN20", 296.22, 6438.2, 116.22},
        {"JN58td", "PM95", 40.57, 9351.5, 220.57},
        {"JO62", "KO85", 68.41, 1595.1, 248.41},
    };
    for (const Case& c : cases) {
        // The locators are dereferenced unchecked, so every row must hold valid ones of at most
        // five pairs. JO62 stands for its centre, 13 E and 52.5 N.
        const Paths paths = ShortAndLongPath(*LocatorCentre(c.from), *LocatorCentre(c.to));
        const std::string where = std::string(c.from) + " to " + c.to;
        EXPECT_NEAR(paths.shortPath.bearing, c.shortBearing, 0.005) << where;
        EXPECT_NEAR(paths.shortPath.km, c.km, 0.05) << where;
        EXPECT_NEAR(paths.longPath.bearing, c.longBearing, 0.005) << where;
        EXPECT_NEAR(paths.longPath.km, CircumferenceKm - c.km, 0.05) << where;
    }
}

TEST(GreatCircle, AwkwardPlaces)
{
    struct Case {
        const char* what;
        LonLat from, to;
        double bearing, km;
    };
    // Ninety degrees of arc, about 10007.5 km; the table scales it by degrees, so the 2 degrees
    // over the antimeridian are quarter / 45.
    const double quarter = EarthRadiusKm * std::numbers::pi / 2;
    // The north pole row also tests the wrap: the cosine of 90 degrees is not quite zero, so the
    // raw bearing comes out a hair below 0, and adding 360 rounds to 360, which must become 0.
    const Case cases[] = {
        {"the same point", {19.0, 50.5}, {19.0, 50.5}, 0.0, 0.0},
        {"the antipode", {19.0, 50.5}, {-161.0, -50.5}, 0.0, 2 * quarter},
        {"almost the antipode", {0.0, 0.0}, {179.95, 0.0}, 90.0, 2 * quarter * 179.95 / 180},
        {"east over the antimeridian", {179.0, 0.0}, {-179.0, 0.0}, 90.0, quarter / 45},
        {"west over the antimeridian", {-179.0, 0.0}, {179.0, 0.0}, 270.0, quarter / 45},
        {"to the north pole", {19.0, 50.5}, {-100.0, 90.0}, 0.0, quarter * 39.5 / 90},
        {"to the south pole", {19.0, 50.5}, {0.0, -90.0}, 180.0, quarter * 140.5 / 90},
        {"due south over the equator", {19.0, 10.0}, {19.0, -10.0}, 180.0, quarter * 20 / 90},
        {"a metre north", {19.0, 50.5}, {19.0, 50.5 + 0.001 / 111.19}, 0.0, 0.001},
    };
    for (const Case& c : cases) {
        const Paths paths = ShortAndLongPath(c.from, c.to);
        EXPECT_NEAR(paths.shortPath.bearing, c.bearing, 1e-6) << c.what;
        EXPECT_NEAR(paths.shortPath.km, c.km, 1e-5) << c.what;
        EXPECT_NEAR(paths.longPath.bearing, std::fmod(c.bearing + 180.0, 360.0), 1e-6) << c.what;
        // The tolerance above would let a bearing slightly below zero through, so the range is
        // checked on its own.
        EXPECT_GE(paths.shortPath.bearing, 0.0) << c.what;
        EXPECT_LT(paths.shortPath.bearing, 360.0) << c.what;
    }
}

} // namespace
