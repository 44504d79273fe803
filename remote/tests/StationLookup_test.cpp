// What the page's station box makes of a text: degrees, a locator or a call, with both paths
// from the station, and what it says when it cannot.

#include "StationLookup.h"

#include <gtest/gtest.h>

#include <string>

using namespace kelvra;

namespace
{

constexpr const char* Fixture = R"(Japan:                    25:  45:  AS:   36.40:  -138.38:    -9.0:  JA:
    JA,JE,JR,7J;
Poland:                   15:  28:  EU:   52.28:   -18.67:    -1.0:  SP:
    SP,SQ,=SP9ZZZ(16)[29]<50.0/-20.0>;
Fed. Rep. of Germany:     14:  28:  EU:   51.00:   -10.00:    -1.0:  DL:
    DL,DA;
Antarctica:               13:  74:  SA:  -90.00:     0.00:     0.0:  CE9:
    =SP0ANT{SA};
)";

StationLookup lookup(const std::string& locator = "JO91qs", bool countryFile = true)
{
    return StationLookup(locator, countryFile ? std::optional(geo::CountryFile::Parse(Fixture).value()) : std::nullopt,
                         "/opt/kelvra");
}

TEST(StationLookup, Answers)
{
    struct Case {
        const char* typed;
        const char* json;
    };
    const Case cases[] = {
        // Two letters: the prefix, as the country file has JA; "JO" is a locator's field alone.
        {"JA", R"({"ok":true,"kind":"call","label":"Japan","continent":"AS","cq":25,"itu":45,"lat":36.4000,)"
               R"("lon":138.3800,"sp":{"bearing":46.3,"distance":8564.0},"lp":{"bearing":226.3,"distance":31466.0}})"},
        {"jo", R"({"ok":true,"kind":"locator","label":"JO","lat":55.0000,"lon":10.0000,)"
               R"("sp":{"bearing":303.7,"distance":717.1},"lp":{"bearing":123.7,"distance":39312.9}})"},
        {" ko85 ", R"({"ok":true,"kind":"locator","label":"KO85","lat":55.5000,"lon":37.0000,)"
                   R"("sp":{"bearing":63.4,"distance":1229.7},"lp":{"bearing":243.4,"distance":38800.3}})"},
        {"135", R"({"ok":true,"kind":"degrees","sp":{"bearing":135.0}})"},
        {"22.45", R"({"ok":true,"kind":"degrees","sp":{"bearing":22.5}})"},
        {"359.97", R"({"ok":true,"kind":"degrees","sp":{"bearing":360.0}})"},
        {"360", R"({"ok":true,"kind":"degrees","sp":{"bearing":360.0}})"},
        {"400", R"({"ok":false,"error":"Degrees go from 0 to 360: 400 is past 360."})"},
        {"1.2.3", R"({"ok":false,"error":"Degrees are one number, 0 to 360, such as 135 or 22.5."})"},
        {"abc!", R"({"ok":false,"error":"Not a station: Type degrees (0 to 360), a locator (KO85) or a callsign or )"
                 R"(prefix (SP5ABC, JA)."})"},
        {"",
         R"({"ok":false,"error":"Type degrees (0 to 360), a locator (KO85) or a callsign or prefix (SP5ABC, JA)."})"},
    };
    const StationLookup station = lookup();
    for (const Case& c : cases)
        EXPECT_EQ(station.json(c.typed), c.json) << c.typed;
}

TEST(StationLookup, Calls)
{
    struct Case {
        const char* typed;
        const char* label; // nullptr: refused
        int cq = 0;
        const char* continent = "";
    };
    const Case cases[] = {
        {"SP5ABC", "Poland", 15, "EU"},
        {"sp5abc/p", "Poland", 15, "EU"},
        {"DL/SP5ABC", "Fed. Rep. of Germany", 14, "EU"},
        {"SP9ZZZ", "Poland", 16, "EU"},     // an exact call with its own zone
        {"SP9ZZY", "Poland", 15, "EU"},     // a neighbour of it is the plain prefix
        {"SP0ANT", "Antarctica", 13, "SA"}, // an exact call in another entity, its continent overridden
        {"JR1ABC", "Japan", 25, "AS"},
        {"XX1ABC", nullptr},
        {"SP5ABC/MM", nullptr},
    };
    const StationLookup station = lookup();
    for (const Case& c : cases) {
        const auto found = station.find(c.typed);
        if (!c.label) {
            EXPECT_FALSE(found) << c.typed;
            continue;
        }
        ASSERT_TRUE(found) << c.typed << ": " << found.failure().description;
        EXPECT_EQ(found.value().kind, StationAnswer::Kind::Call) << c.typed;
        EXPECT_EQ(found.value().label, c.label) << c.typed;
        EXPECT_EQ(found.value().cqZone, c.cq) << c.typed;
        EXPECT_EQ(found.value().continent, c.continent) << c.typed;
    }
    // The exact call's own position, 50 N 20 E (the file's minus sign is east).
    const auto zzz = station.find("SP9ZZZ");
    EXPECT_NEAR(zzz.value().position.lat, 50.0, 1e-4);
    EXPECT_NEAR(zzz.value().position.lon, 20.0, 1e-4);
}

// The published square-centre figures, through the page's answer (the figures above are a
// separate computation's, in Python, with the same square centres).
TEST(StationLookup, PublishedBearings)
{
    struct Case {
        const char* from;
        const char* to;
        const char* paths;
    };
    const Case cases[] = {
        {"FN25di", "JO55ei", R"("sp":{"bearing":45.9,"distance":5806.9},"lp":{"bearing":225.9,"distance":34223.1}})"},
        {"JO62", "FN20", R"("sp":{"bearing":296.2,"distance":6438.2},"lp":{"bearing":116.2,"distance":33591.8}})"},
        {"JN58td", "PM95", R"("sp":{"bearing":40.6,"distance":9351.5},"lp":{"bearing":220.6,"distance":30678.5}})"},
        {"JO62", "KO85", R"("sp":{"bearing":68.4,"distance":1595.1},"lp":{"bearing":248.4,"distance":38434.9}})"},
    };
    for (const Case& c : cases) {
        const std::string json = lookup(c.from).json(c.to);
        EXPECT_TRUE(json.ends_with(c.paths)) << c.from << " to " << c.to << ": " << json;
    }
}

TEST(StationLookup, WhatIsMissing)
{
    // No Locator: degrees still answer, stations ask for the key.
    const StationLookup homeless = lookup("");
    EXPECT_TRUE(homeless.find("135"));
    for (const char* typed : {"JA", "KO85", "SP5ABC"})
        EXPECT_EQ(homeless.find(typed).failure().description, NoLocatorMessage) << typed;
    // No country file: calls say where to put one; locators, fields and degrees still answer.
    const StationLookup fileless = lookup("JO91qs", false);
    EXPECT_NE(fileless.find("SP5ABC").failure().description.find("put cty.dat"), std::string::npos);
    EXPECT_NE(fileless.find("SP5ABC").failure().description.find("/opt/kelvra"), std::string::npos);
    EXPECT_EQ(fileless.find("JA").value().kind, StationAnswer::Kind::Locator);
    EXPECT_TRUE(fileless.find("KO85"));
    // A file that is not there, or damaged, says so.
    const StationLookup damaged("JO91qs", std::optional<std::filesystem::path>("/nonexistent/cty.dat"), "/opt/kelvra");
    EXPECT_NE(damaged.find("SP5ABC").failure().description.find("/nonexistent/cty.dat"), std::string::npos);
}

} // namespace
