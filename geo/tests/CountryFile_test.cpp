// The country file's reader and resolver on a small file that holds every kind of entry.
// References_test.cpp reads Debian's whole file.

#include "CountryFile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

using namespace kelvra::geo;

namespace
{

// The order matters to the tests: Entities reads indexes 0 and 5. GM3ZET stands under Shetland
// first and Scotland second, so keeping the first listing would fail the Calls test. The K6 entry
// carries a CQ zone, an ITU zone, a position and a UTC offset of its own, and W1HI a continent, so
// each kind of override has a row that differs from its header.
constexpr const char* Fixture = R"(United States:            05:  08:  NA:   37.60:    91.87:     5.0:  K:
    K,N,W,AA,=KG4AA,=W1HI{OC},
    K6(3)[6]<36.0/120.0>~8.0~;
Hawaii:                   31:  61:  OC:   21.12:   157.48:    10.0:  KH6:
    AH6,KH6;
Guantanamo Bay:           08:  11:  NA:   20.00:    75.00:     5.0:  KG4:
    KG4;
Poland:                   15:  28:  EU:   52.28:   -18.67:    -1.0:  SP:
    SP,SQ,=SP5XX/P;
Fed. Rep. of Germany:     14:  28:  EU:   51.00:   -10.00:    -1.0:  DL:
    DL,DA;
Shetland Islands:         14:  27:  EU:   60.50:     1.50:     0.0:  *GM/s:
    =GM3ZET,=MM0XXX;
Scotland:                 14:  27:  EU:   56.82:     4.18:     0.0:  GM:
    GM,MM,=GM3ZET;
)";

class CountryFileTest : public testing::Test
{
protected:
    // Parsed afresh for each test. It is a member because a resolved station points at an Entity
    // inside the file, which has to live as long as the result is used.
    CountryFile file = CountryFile::Parse(Fixture).value();
};

TEST_F(CountryFileTest, Entities)
{
    // An assertion rather than an expectation, since the lines below index the list without a
    // further check.
    ASSERT_EQ(file.entities().size(), 7u);
    const Entity& usa = file.entities()[0];
    EXPECT_EQ(usa.name, "United States");
    EXPECT_EQ(usa.primaryPrefix, "K");
    EXPECT_EQ(usa.cqZone, 5);
    EXPECT_EQ(usa.ituZone, 8);
    EXPECT_EQ(usa.continent, "NA");
    EXPECT_DOUBLE_EQ(usa.position.lat, 37.60);
    EXPECT_DOUBLE_EQ(usa.position.lon, -91.87); // the file's plus sign is west
    // The offset is turned round like the longitude: 5.0 in the header means five hours behind
    // UTC.
    EXPECT_DOUBLE_EQ(usa.utcOffset, -5.0);
    EXPECT_TRUE(usa.dxcc);
    // The asterisk of "*GM/s" is taken off the prefix and survives only as dxcc being false.
    EXPECT_EQ(file.entities()[5].primaryPrefix, "GM/s");
    EXPECT_FALSE(file.entities()[5].dxcc);
}

// Checks which entry wins and what it yields. A leading '=' in matched marks a hit on an exact
// call: KG4ABC falls to the prefix KG4, Guantanamo Bay, while KG4AA is listed whole under the
// United States. For K1ABC/6 the lone digit replaces the one in the call, so K6 is looked up and
// brings its own zones, 3 and 6.
TEST_F(CountryFileTest, Calls)
{
    struct Case {
        const char* call;
        const char* entity; // nullptr: none
        const char* matched;
        int cq, itu;
        const char* continent;
        double lon, lat, utc;
    };
    const Case cases[] = {
        {"SP5ABC", "Poland", "SP", 15, 28, "EU", 18.67, 52.28, 1.0},
        {" sq9abc ", "Poland", "SQ", 15, 28, "EU", 18.67, 52.28, 1.0},
        // The longest prefix over a shorter one, an exact call over a longer prefix.
        {"KH6ABC", "Hawaii", "KH6", 31, 61, "OC", -157.48, 21.12, -10.0},
        {"KG4ABC", "Guantanamo Bay", "KG4", 8, 11, "NA", -75.0, 20.0, -5.0},
        {"KG4AA", "United States", "=KG4AA", 5, 8, "NA", -91.87, 37.60, -5.0},
        // Every override, the position's longitude west positive as in the header.
        {"K6XYZ", "United States", "K6", 3, 6, "NA", -120.0, 36.0, -8.0},
        {"W1HI", "United States", "=W1HI", 5, 8, "OC", -91.87, 37.60, -5.0},
        // Portable forms.
        {"SP5XX/P", "Poland", "=SP5XX/P", 15, 28, "EU", 18.67, 52.28, 1.0},
        {"SP5ABC/P", "Poland", "SP", 15, 28, "EU", 18.67, 52.28, 1.0},
        {"SP5ABC/M", "Poland", "SP", 15, 28, "EU", 18.67, 52.28, 1.0},
        {"SP5ABC/QRP", "Poland", "SP", 15, 28, "EU", 18.67, 52.28, 1.0},
        {"SP5ABC/A", "Poland", "SP", 15, 28, "EU", 18.67, 52.28, 1.0},
        {"DL/SP5ABC", "Fed. Rep. of Germany", "DL", 14, 28, "EU", 10.0, 51.0, 1.0},
        {"SP5ABC/DL", "Fed. Rep. of Germany", "DL", 14, 28, "EU", 10.0, 51.0, 1.0},
        {"DL/SP5ABC/P", "Fed. Rep. of Germany", "DL", 14, 28, "EU", 10.0, 51.0, 1.0},
        {"W1ABC/KH6", "Hawaii", "KH6", 31, 61, "OC", -157.48, 21.12, -10.0},
        {"K1ABC/6", "United States", "K6", 3, 6, "NA", -120.0, 36.0, -8.0},
        // A call listed under an entity of the WAE list and under its DXCC entity.
        {"GM3ZET", "Scotland", "=GM3ZET", 14, 27, "EU", -4.18, 56.82, 0.0},
        {"MM0XXX", "Shetland Islands", "=MM0XXX", 14, 27, "EU", -1.5, 60.5, 0.0},
        // Nowhere.
        {"QQ1ABC", nullptr, "", 0, 0, "", 0, 0, 0},
        {"", nullptr, "", 0, 0, "", 0, 0, 0},
        {"SP5 ABC", nullptr, "", 0, 0, "", 0, 0, 0},
        {"SP5ABC-1", nullptr, "", 0, 0, "", 0, 0, 0},
        {"DL/SP5ABC/KH6", nullptr, "", 0, 0, "", 0, 0, 0},
    };
    for (const Case& c : cases) {
        const auto station = file.Resolve(c.call);
        // Compares presence in both directions, so a call that should resolve to nothing fails if
        // it finds an entity. Rows without an entity leave the loop body just below, before either
        // null could be dereferenced.
        ASSERT_EQ(station.has_value(), c.entity != nullptr) << c.call;
        if (!station)
            continue;
        // Checked before the entity is read, because the mobile kinds carry a null entity.
        ASSERT_EQ(station->kind, Station::Kind::Entity) << c.call;
        EXPECT_EQ(station->entity->name, c.entity) << c.call;
        EXPECT_EQ(station->matched, c.matched) << c.call;
        EXPECT_EQ(station->cqZone, c.cq) << c.call;
        EXPECT_EQ(station->ituZone, c.itu) << c.call;
        EXPECT_EQ(station->continent, c.continent) << c.call;
        EXPECT_DOUBLE_EQ(station->position.lon, c.lon) << c.call;
        EXPECT_DOUBLE_EQ(station->position.lat, c.lat) << c.call;
        EXPECT_NEAR(station->utcOffset, c.utc, 1e-6) << c.call;
    }
}

TEST_F(CountryFileTest, MobileAtSeaOrInTheAir)
{
    for (const char* call : {"SP5ABC/MM", "DL/SP5ABC/MM", "SP5ABC/AM"}) {
        const auto station = file.Resolve(call);
        ASSERT_TRUE(station) << call;
        EXPECT_EQ(station->kind, std::string(call).ends_with("MM") ? Station::Kind::MaritimeMobile
                                                                   : Station::Kind::AeronauticalMobile);
        EXPECT_EQ(station->entity, nullptr);
    }
}

TEST(CountryFile, BrokenFilesNameTheLine)
{
    const std::string header = "Poland:  15:  28:  EU:   52.28:   -18.67:    -1.0:  SP:\n";
    struct Case {
        std::string text;
        const char* says;
    };
    // The rows cover a missing end, a header one field short, unclosed or malformed overrides,
    // values out of range, an empty entry and a character no call can have.
    const Case cases[] = {
        {header + "    SP,SQ\n", "line 1: the last entity's list does not end with ';'"},
        {header + "    SP;\nHawaii: 31: 61: OC: 21.12: 157.48: KH6:\n    KH6;\n", "line 3: an entity's header"},
        {header + "    SP;\n" + header + "    SP(x);\n", "line 4: the entry \"SP(x)\" of \"Poland\""},
        {header + "    SP<52.0;\n", "line 2: the entry \"SP<52.0\""},
        {header + "    SP{E};\n", "line 2: the entry \"SP{E}\""},
        {header + "    SP<91.0/10.0>;\n", "line 2: the entry \"SP<91.0/10.0>\""},
        {header + "    SP~-25~;\n", "line 2: the entry \"SP~-25~\""},
        {header + "    SP,,SQ;\n", "line 2: the entry \"\""},
        {header + "    SP,\n    SQ,\n    S*;\n", "line 4: the entry \"S*\" of \"Poland\""},
        {"Poland:  15:  28:  EU:   north:   -18.67:    -1.0:  SP:\n    SP;\n", "line 1: the header of \"Poland\""},
        {"Poland:  15:  28:  EU:   52.28:   -218.67:    -1.0:  SP:\n    SP;\n", "line 1: the header of \"Poland\""},
    };
    for (const Case& c : cases) {
        const auto parsed = CountryFile::Parse(c.text);
        ASSERT_FALSE(parsed) << c.text;
        // Only a part of the message is compared, so its remaining words may change without
        // touching this table.
        EXPECT_NE(parsed.failure().description.find(c.says), std::string::npos) << parsed.failure().description;
    }
    // Indentation, carriage returns and trailing blank lines are not significant.
    EXPECT_TRUE(CountryFile::Parse(header + "SP;\r\n\r\n"));
    // Empty text is a valid file with no entities, so a caller that needs data has to look at
    // entities() too, as the resolve benchmark does.
    EXPECT_TRUE(CountryFile::Parse(""));
}

// Adds the files one at a time, from neither to both, so each step shows what the new file changes
// in the choice.
TEST(CountryFile, TheProgramFoldersFileComesFirst)
{
    const std::filesystem::path folder = testing::TempDir() + "geo_cty_choice";
    // Files left by an interrupted run would break the first expectation, which needs both places
    // empty.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder / "program");
    const std::filesystem::path system = folder / "system.dat";
    EXPECT_EQ(ChooseCountryFile(folder / "program", system), std::nullopt);
    // The temporary stream closes at the end of the statement, so the file is complete before the
    // next choice.
    std::ofstream(system) << Fixture;
    EXPECT_EQ(ChooseCountryFile(folder / "program", system), system);
    std::ofstream(folder / "program" / "cty.dat") << Fixture;
    EXPECT_EQ(ChooseCountryFile(folder / "program", system), folder / "program" / "cty.dat");
    std::filesystem::remove_all(folder);
}

} // namespace
