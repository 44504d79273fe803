// The same figures from Debian's own tools: Hamlib's rotctl (locators and qrb) and wwl, and the
// whole country file of the package hamradio-files.

#include "CountryFile.h"
#include "GreatCircle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <memory>
#include <numbers>
#include <sstream>
#include <vector>

using namespace kelvra::geo;

namespace
{

// The standard output of a shell command; the test fails when it cannot be run.
std::string output(const std::string& command)
{
    std::string out;
    const std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe)
        return out;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0;)
        out.append(buffer, n);
    return out;
}

std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);)
        out.push_back(line);
    return out;
}

std::string printed(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%f", value);
    return text;
}

// Points spread over the globe, some near the poles and the antimeridian, each as printed for
// rotctl's command line.
std::vector<LonLat> somePoints()
{
    std::vector<LonLat> points;
    for (int i = 0; i < 40; ++i)
        points.push_back({-179.9 + std::fmod(i * 97.31, 359.8), -89.5 + std::fmod(i * 41.77, 179.0)});
    points.push_back({179.99, 0.0});
    points.push_back({-179.99, 0.5});
    points.push_back({19.0, 89.9});
    for (LonLat& point : points)
        point = {std::stod(printed(point.lon)), std::stod(printed(point.lat))};
    return points;
}

TEST(References, LocatorsAsHamlibReadsAndWritesThem)
{
    std::string command = "rotctl -m 1";
    std::vector<std::string> expected;
    for (const LonLat& point : somePoints()) {
        for (int pairs = 1; pairs <= MaxHamlibLocatorPairs; ++pairs) {
            const std::string locator = *ToLocator(point, pairs);
            const LonLat centre = *LocatorCentre(locator, MaxHamlibLocatorPairs);
            command += " L " + printed(point.lon) + " " + printed(point.lat) + " " + std::to_string(2 * pairs);
            command += " l " + locator;
            std::string upper = locator;
            for (char& c : upper)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
            expected.insert(expected.end(), {upper, printed(centre.lon), printed(centre.lat)});
        }
    }
    EXPECT_EQ(lines(output(command)), expected);
}

TEST(References, HamlibsQrb)
{
    // Hamlib counts 111.2 km to a degree of arc and rounds the bearing to whole degrees.
    const double hamlibRadius = 111.2 * 180.0 / std::numbers::pi;
    std::string command = "rotctl -m 1";
    std::vector<Path> ours;
    const std::vector<LonLat> points = somePoints();
    for (std::size_t i = 0; i + 1 < points.size(); ++i) {
        command += " B " + printed(points[i].lon) + " " + printed(points[i].lat) + " " + printed(points[i + 1].lon) +
                   " " + printed(points[i + 1].lat);
        ours.push_back(ShortPath(points[i], points[i + 1], hamlibRadius));
    }
    const std::vector<std::string> theirs = lines(output(command));
    ASSERT_EQ(theirs.size(), 2 * ours.size());
    for (std::size_t i = 0; i < ours.size(); ++i) {
        EXPECT_NEAR(std::stod(theirs[2 * i]), ours[i].km, 0.001) << i;
        const double off = std::remainder(std::stod(theirs[2 * i + 1]) - ours[i].bearing, 360.0);
        EXPECT_LE(std::abs(off), 0.5 + 1e-6) << i << ": " << theirs[2 * i + 1] << " " << ours[i].bearing;
    }
}

TEST(References, Wwl)
{
    // wwl takes the south-west corner of the subsquare (of "AA" for a four-character locator),
    // a sphere of 6371.33 km, and rounds both figures to whole numbers.
    const auto corner = [](std::string locator) {
        if (locator.size() == 4)
            locator += "aa";
        const LonLat centre = *LocatorCentre(locator);
        return LonLat{centre.lon - 1.0 / 24, centre.lat - 1.0 / 48};
    };
    const char* const pairs[][2] = {{"FN25di", "JO55ei"}, {"JO62", "FN20"},     {"JN58td", "PM95"}, {"JO62", "KO85"},
                                    {"JO91qs", "QF22ab"}, {"AB00aa", "RQ99xx"}, {"RJ50", "AJ50"},   {"KP20", "FF45"},
                                    {"JJ00", "JJ00"},     {"IO91wm", "CN87ts"}, {"PM95", "GG66"},   {"BL11", "JO91"}};
    for (const auto& pair : pairs) {
        const std::string said = output(std::string("wwl ") + pair[0] + " " + pair[1]);
        int km = -1, bearing = -1;
        ASSERT_EQ(std::sscanf(said.c_str(), "qrb: %d kilometers, azimuth: %d degrees", &km, &bearing), 2) << said;
        const Path path = ShortPath(corner(pair[0]), corner(pair[1]), 6371.33);
        EXPECT_LE(std::abs(path.km - km), 0.5 + 1e-6) << pair[0] << " " << pair[1] << ": " << path.km;
        EXPECT_LE(std::abs(std::remainder(path.bearing - bearing, 360.0)), 0.5 + 1e-6)
            << pair[0] << " " << pair[1] << ": " << path.bearing;
    }
}

class DebianFile : public testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        std::ifstream in(DebianCountryFile);
        std::ostringstream text;
        text << in.rdbuf();
        auto parsed = CountryFile::Parse(text.str());
        if (parsed)
            file = std::make_unique<CountryFile>(std::move(parsed).value());
        else
            std::fprintf(stderr, "%s\n", parsed.failure().description.c_str());
    }
    static void TearDownTestSuite() { file.reset(); }
    static inline std::unique_ptr<CountryFile> file;
};

// Each entity is found by its primary prefix, or where that is no entry of its own (3D2/c,
// *GM/s), by the first entry it lists.
TEST_F(DebianFile, EveryEntity)
{
    ASSERT_TRUE(file) << "cannot read " << DebianCountryFile << "; install hamradio-files";
    EXPECT_GT(file->entities().size(), 300u);
    std::ifstream in(DebianCountryFile);
    std::ostringstream text;
    text << in.rdbuf();
    const std::string whole = text.str();
    std::size_t at = 0;
    for (const Entity& entity : file->entities()) {
        // The entity's list in the file, as written.
        const std::size_t header = whole.find(entity.name + ":", at);
        ASSERT_NE(header, std::string::npos) << entity.name;
        const std::size_t listStart = whole.find('\n', header) + 1;
        const std::size_t listEnd = whole.find(';', listStart);
        at = listEnd;
        std::string list = whole.substr(listStart, listEnd - listStart);
        std::erase_if(list, [](char c) { return c == ' ' || c == '\n' || c == '\r'; });
        const std::string first = list.substr(0, list.find(','));
        const bool ownPrefix = ("," + list + ",").find("," + entity.primaryPrefix + ",") != std::string::npos;
        std::string call = ownPrefix ? entity.primaryPrefix : first.substr(first.starts_with('=') ? 1 : 0);
        call = call.substr(0, call.find_first_of("([<{~"));
        const auto station = file->Resolve(call);
        ASSERT_TRUE(station) << entity.name << ": " << call;
        ASSERT_EQ(station->kind, Station::Kind::Entity) << call;
        // All of Vienna's international centre (WAE list) is listed under Austria too.
        if (!entity.dxcc && station->entity != &entity)
            EXPECT_TRUE(station->entity->dxcc && station->matched == first) << call;
        else
            EXPECT_EQ(station->entity, &entity) << call << " is " << station->entity->name << ", not " << entity.name;
    }
}

TEST_F(DebianFile, Calls)
{
    ASSERT_TRUE(file);
    struct Case {
        const char* call;
        const char* entity;
        const char* matched;
        int cq, itu;
    };
    const Case cases[] = {
        {"SP5ABC", "Poland", "SP", 15, 28},
        {"JA1ABC", "Japan", "JA", 25, 45},
        {"W1AW", "United States of America", "W", 5, 8},
        {"KH6ABC", "Hawaii", "KH6", 31, 61},
        // Prefixes and exact calls with their own zones.
        {"RA0DAB", "Asiatic Russia", "RA0", 19, 33},
        {"RA0ABC", "Asiatic Russia", "RA0A", 18, 32},
        {"7O2A", "Yemen", "=7O2A", 37, 48},
        {"N2NL/MM", "United States of America", "=N2NL/MM", 7, 8},
        {"4U1ITU", "ITU HQ", "=4U1ITU", 14, 28},
        // Listed under Vienna's international centre (WAE list) and under Austria.
        {"4U1A", "Austria", "=4U1A", 15, 28},
        // Portable forms.
        {"DL/SP5ABC", "Fed. Rep. of Germany", "DL", 14, 28},
        {"SP5ABC/KH6", "Hawaii", "KH6", 31, 61},
        {"SP5ABC/P", "Poland", "SP", 15, 28},
        {"SP5ABC/QRP", "Poland", "SP", 15, 28},
        {"SP5ABC/3", "Poland", "SP", 15, 28},
        {"UA3ABC/9", "Asiatic Russia", "UA9", 17, 30},
        {"UA9ABC/0", "Asiatic Russia", "UA0", 19, 33},
    };
    for (const Case& c : cases) {
        const auto station = file->Resolve(c.call);
        ASSERT_TRUE(station && station->entity) << c.call;
        EXPECT_EQ(station->entity->name, c.entity) << c.call;
        EXPECT_EQ(station->matched, c.matched) << c.call;
        EXPECT_EQ(station->cqZone, c.cq) << c.call;
        EXPECT_EQ(station->ituZone, c.itu) << c.call;
    }
}

} // namespace
