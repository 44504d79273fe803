// Locators to positions and back. Hamlib's own figures for the same locators are compared in
// References_test.cpp.

#include "Maidenhead.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kelvra::geo;

namespace
{

TEST(Maidenhead, CentreOfTheNamedSquare)
{
    struct Case {
        const char* locator;
        double lon, lat;
    };
    const Case cases[] = {
        {"JO", 10.0, 55.0},
        {"JO90", 19.0, 50.5},
        {"jo90", 19.0, 50.5},
        {"JO91qs", 19.375, 51.7708333333},
        {"jo91QS", 19.375, 51.7708333333},
        {"JO91qs24", 19.3541666667, 51.76875},
        {"JO91qs24ab", 19.3501736111, 51.7669270833},
        {"AA00aa", -179.9583333333, -89.9791666667},
        {"RR99xx", 179.9583333333, 89.9791666667},
    };
    for (const Case& c : cases) {
        const auto centre = LocatorCentre(c.locator);
        ASSERT_TRUE(centre) << c.locator;
        EXPECT_NEAR(centre->lon, c.lon, 1e-9) << c.locator;
        EXPECT_NEAR(centre->lat, c.lat, 1e-9) << c.locator;
    }
}

TEST(Maidenhead, RejectsWhatIsNotALocator)
{
    for (const char* text : {"", "J", "JO6", "JO91q", "JS90", "SO90", "JO9A", "JOA0", "JO91qy", "JO91q@", "JO91qs2a",
                             "JO91qsa4", "JO91qs24a0", "JO91qs24ay", "JO 90", " JO90", "JO90 ", "JO91qs24ab00",
                             "JO\xc3\x9f"
                             "0"})
        EXPECT_FALSE(IsLocator(text)) << text;
    // Six pairs where asked for, as rotctld reads them; seven never.
    EXPECT_TRUE(IsLocator("JO91qs24ab00", MaxHamlibLocatorPairs));
    EXPECT_FALSE(IsLocator("JO91qs24ab00aa", MaxHamlibLocatorPairs));
}

TEST(Maidenhead, PositionToLocator)
{
    struct Case {
        double lon, lat;
        int pairs;
        const char* locator; // nullptr: none
    };
    const Case cases[] = {
        {19.375, 51.77, 3, "JO91qs"},
        {19.375, 51.77, 1, "JO"},
        {19.375, 51.77, 5, "JO91qs54at"},
        {0.0, 0.0, 3, "JJ00aa"},
        {-0.0, -0.0, 3, "JJ00aa"},
        {-180.0, -90.0, 2, "AA00"},
        // The east and the north edge are in the last square, not wrapped round to the first.
        {180.0, -90.0, 2, "RA90"},
        {0.0, 90.0, 2, "JR09"},
        {180.0, 90.0, 6, "RR99xx99xx99"},
        {179.9999999, 89.9999999, 5, "RR99xx99xx"},
        // Longitudes further round come back into range.
        {190.0, 0.0, 2, "AJ50"},
        {-190.0, 0.0, 2, "RJ50"},
        {550.0, 0.0, 2, "AJ50"},
        {19.375, 90.5, 3, nullptr},
        {19.375, -90.5, 3, nullptr},
        {NAN, 0.0, 3, nullptr},
        {0.0, INFINITY, 3, nullptr},
        {0.0, 0.0, 0, nullptr},
        {0.0, 0.0, 7, nullptr},
    };
    for (const Case& c : cases) {
        const auto locator = ToLocator({c.lon, c.lat}, c.pairs);
        EXPECT_EQ(locator.value_or("none"), c.locator ? c.locator : "none") << c.lon << " " << c.lat << " " << c.pairs;
    }
}

// The centre of every square of a coarse grid, at each length, gives that square back.
TEST(Maidenhead, CentreComesBackToItsSquare)
{
    for (double lon = -179.7; lon < 180.0; lon += 7.3) {
        for (double lat = -89.6; lat < 90.0; lat += 3.1) {
            for (int pairs = 1; pairs <= MaxHamlibLocatorPairs; ++pairs) {
                const auto locator = ToLocator({lon, lat}, pairs);
                ASSERT_TRUE(locator);
                const auto centre = LocatorCentre(*locator, MaxHamlibLocatorPairs);
                ASSERT_TRUE(centre) << *locator;
                EXPECT_EQ(ToLocator(*centre, pairs), locator) << lon << " " << lat;
            }
        }
    }
}

} // namespace
