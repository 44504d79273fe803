#include "numbers.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <string>

using namespace kelvra;

namespace
{

struct LeadingCase {
    const char* name;
    std::string text;
    double expected;
};

void PrintTo(const LeadingCase& c, std::ostream* out)
{
    *out << c.name;
}

class LeadingNumberTest : public testing::TestWithParam<LeadingCase>
{
};

TEST_P(LeadingNumberTest, ReadsTheNumberAtTheStart)
{
    EXPECT_EQ(LeadingNumber(GetParam().text), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Examples, LeadingNumberTest,
    testing::Values(LeadingCase{"Empty", "", 0}, LeadingCase{"LonePoint", ".", 0}, LeadingCase{"Letter", "abc12", 0},
                    LeadingCase{"BlanksBefore", "  \t12.5", 12.5}, LeadingCase{"TrailingPoint", "3.", 3},
                    LeadingCase{"BlankInside", "1 2", 12}, LeadingCase{"Comma", "12,5", 12},
                    LeadingCase{"CarriageReturn", "12\r13", 12}, LeadingCase{"LineFeedJoins", "12\n13", 1213},
                    LeadingCase{"TwoAnswersCrLf", "123\r\n124\r\n", 123},
                    LeadingCase{"TwoAnswersLf", "123\n124\n", 123124}, LeadingCase{"Fraction", "45.5", 45.5},
                    LeadingCase{"LeadingZeros", "090", 90}, LeadingCase{"Negative", "-2.5", -2.5},
                    LeadingCase{"Plus", "+7", 7}, LeadingCase{"SignThenBlank", "- 5", -5},
                    LeadingCase{"DoubleSign", "+-5", 0}, LeadingCase{"PointFirst", ".5x", 0.5},
                    LeadingCase{"SecondPointStops", "1.2.3", 1.2}, LeadingCase{"TextAfter", "90 North", 90},
                    LeadingCase{"NoExponent", "1e3", 1}, LeadingCase{"Huge", std::string(400, '9'), DBL_MAX},
                    LeadingCase{"Tiny", "0." + std::string(400, '0') + "1", 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(StartsWithNumber, TellsWhetherLeadingNumberReadsADigit)
{
    const std::pair<const char*, bool> cases[] = {
        {"", false},   {"abc", false}, {"COM3", false}, {".", false},  {"+x", false},   {"..5", false},
        {"-", false},  {" 3", true},   {"-.5", true},   {"1 2", true}, {"\t\n7", true}, {"0", true},
        {"+0.", true}, {"\r3", false}, {"12,5", true},  {"x1", false},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(StartsWithNumber(text), expected) << '"' << text << '"';
}

TEST(TextToNumber, WholeTextMustBeANumber)
{
    EXPECT_EQ(TextToNumber("90"), 90);
    EXPECT_EQ(TextToNumber(" 2.5 "), 2.5);
    EXPECT_EQ(TextToNumber("1."), 1);
    EXPECT_EQ(TextToNumber(".5"), 0.5);
    EXPECT_EQ(TextToNumber("-3"), -3);
    EXPECT_EQ(TextToNumber("1e2"), 100);
    EXPECT_EQ(TextToNumber("2,5", ','), 2.5);
    for (const char* bad : {"", " ", ".", "..", "1.2.", "12a", "1 2", "e5", "1e", "2,5", "--1", "1e999"})
        EXPECT_FALSE(TextToNumber(bad).has_value()) << '"' << bad << '"';
}

// Network clients write degrees in their locale's form: a point or a comma, never both.
TEST(ParseDegrees, PointOrComma)
{
    EXPECT_EQ(ParseDegrees("180.25"), 180.25);
    EXPECT_EQ(ParseDegrees(" 180,25 "), 180.25);
    for (const char* bad : {"", "1,2.5", "1.2,5", "0x10", "nan", "12 deg"})
        EXPECT_FALSE(ParseDegrees(bad).has_value()) << '"' << bad << '"';
}

TEST(Rounding, HalvesGoToTheEvenNeighbour)
{
    const struct {
        double x;
        int expected;
    } cases[] = {{0.5, 0}, {1.5, 2}, {2.5, 2}, {3.5, 4}, {-2.5, -2}, {45.5, 46}, {44.5, 44}, {359.5, 360}, {0.49, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(RoundToInt16(c.x), c.expected) << c.x;
        if (c.expected >= 0 && c.expected <= 255) {
            EXPECT_EQ(RoundToByte(c.x), c.expected) << c.x;
        }
    }
}

TEST(Rounding, OutOfRangeIsOverflow)
{
    EXPECT_EQ(RoundToInt16(32767.4), 32767);
    EXPECT_EQ(RoundToInt16(-32768.5), -32768);
    EXPECT_FALSE(RoundToInt16(32767.5));
    EXPECT_FALSE(RoundToInt16(40000));
    EXPECT_FALSE(RoundToInt16(-32769));
    EXPECT_FALSE(RoundToInt16(HUGE_VAL));
    EXPECT_FALSE(RoundToInt16(NAN));
    EXPECT_EQ(RoundToByte(255.4), 255);
    EXPECT_FALSE(RoundToByte(255.5));
    EXPECT_FALSE(RoundToByte(256));
    EXPECT_FALSE(RoundToByte(-1));
    EXPECT_EQ(RoundToByte(-0.5), 0);
}

TEST(NumberText, WholeValuesAsDigitsFractionsTrimmed)
{
    const struct {
        double x;
        const char* expected;
    } cases[] = {{0, "0"},
                 {-0.0, "0"},
                 {90, "90"},
                 {-5, "-5"},
                 {40000, "40000"},
                 {45.5, "45.5"},
                 {0.1 + 0.2, "0.3"},
                 {1.0 / 3, "0.333333333333333"},
                 {360, "360"},
                 {1e15, "1000000000000000"},
                 {1e20, "100000000000000000000"},
                 {0.00001, "0.00001"},
                 {-0.000123, "-0.000123"},
                 {1.0 / 3e6, "0.000000333333333333333"},
                 {123456.25, "123456.25"}};
    for (const auto& c : cases)
        EXPECT_EQ(NumberText(c.x), c.expected) << c.x;
    EXPECT_EQ(NumberText(45.5, ','), "45,5");
    EXPECT_EQ(NumberText(90, ','), "90");
}

TEST(NumberText, WholeNumbersReadBack)
{
    for (const int n : {-32768, -1, 0, 1, 9, 10, 359, 360, 32767})
        EXPECT_EQ(LeadingNumber(NumberText(n)), n);
}

} // namespace
