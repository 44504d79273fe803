// The console's rules that need no window: presets, key filter, scroll position, dial geometry,
// the readings of the controller's replies.

#include "ControllerReplies.h"
#include "Controls.h"
#include "ErrorReport.h"
#include "Geometry.h"
#include "Presets.h"
#include "TargetText.h"
#include "WindowPlacement.h"

#include <gtest/gtest.h>

#include <map>

using namespace kelvra;

namespace
{

TEST(LoadPresets, LooksUpTextThenAzimuthInOrder)
{
    std::vector<std::string> keys;
    const auto table = LoadPresets([&](const std::string& key) -> Result<std::string> {
        keys.push_back(key);
        return key == "Mem_2" ? std::string(" Tokyo ") : std::string();
    });
    ASSERT_TRUE(table.ok());
    ASSERT_EQ(keys.size(), 60u);
    EXPECT_EQ(keys[0], "Mem_1");
    EXPECT_EQ(keys[1], "Mem_1_a");
    EXPECT_EQ(keys[2], "Mem_2");
    EXPECT_EQ(keys[59], "Mem_30_a");
    EXPECT_EQ(table.value()[1].text, " Tokyo ");
}

TEST(LoadPresets, WholeDegreeEntriesRoundAndOverflow)
{
    const auto load = [](std::map<std::string, std::string> values) {
        return LoadPresets([values](const std::string& key) -> Result<std::string> {
            const auto it = values.find(key);
            return it == values.end() ? std::string() : it->second;
        });
    };
    const auto table = load({{"Mem_14_a", "40000"}, {"Mem_15_a", "44.5"}, {"Mem_30_a", "359.5"}, {"Mem_1_a", "45.5"}});
    ASSERT_TRUE(table.ok());
    EXPECT_EQ(table.value()[13].azimuth, 40000);
    EXPECT_EQ(table.value()[14].azimuth, 44);
    EXPECT_EQ(table.value()[29].azimuth, 360);
    EXPECT_EQ(table.value()[0].azimuth, 45.5);

    for (const char* key : {"Mem_15_a", "Mem_30_a"}) {
        const auto failed = load({{key, "40000"}});
        ASSERT_FALSE(failed.ok());
        EXPECT_EQ(failed.failure().number, error::Overflow);
        EXPECT_NE(failed.failure().description.find(key), std::string::npos);
    }
    const auto readFails = LoadPresets([](const std::string&) -> Result<std::string> { return Failure{75, "x"}; });
    EXPECT_FALSE(readFails.ok());
}

TEST(PresetMatches, TextForFractionalNumberForWhole)
{
    const PresetEntry fractional{"", 45.5, false};
    const PresetEntry whole{"", 46, true};
    EXPECT_TRUE(PresetMatches(fractional, "45.5"));
    EXPECT_FALSE(PresetMatches(fractional, "45.50"));
    EXPECT_FALSE(PresetMatches(fractional, "46"));
    EXPECT_TRUE(PresetMatches(whole, "46"));
    EXPECT_TRUE(PresetMatches(whole, "46.0"));
    EXPECT_FALSE(PresetMatches(whole, "45.5"));
    EXPECT_FALSE(PresetMatches(whole, ""));
    EXPECT_EQ(PresetAzimuthText(fractional, ','), "45,5");
}

TEST(TargetKeys, OnlyDigitsAndThePointPass)
{
    const struct {
        int key;
        const char* text;
        Qt::KeyboardModifiers modifiers;
        TargetKey expected;
    } cases[] = {
        {Qt::Key_Return, "\r", {}, TargetKey::Send},
        {Qt::Key_Enter, "\r", {}, TargetKey::Send},
        {Qt::Key_Enter, "\r", Qt::KeypadModifier, TargetKey::Send},
        {Qt::Key_5, "5", Qt::KeypadModifier, TargetKey::Pass},
        {Qt::Key_Backspace, "\b", {}, TargetKey::Erase},
        {Qt::Key_M, "\r", Qt::ControlModifier, TargetKey::Send},  // Ctrl+M is 13, as X11 types it
        {Qt::Key_M, "", Qt::ControlModifier, TargetKey::Send},    // and with no text
        {Qt::Key_H, "\b", Qt::ControlModifier, TargetKey::Erase}, // Ctrl+H is 8
        {Qt::Key_H, "h", Qt::ControlModifier, TargetKey::Erase},
        {Qt::Key_Backspace, "\b", Qt::ControlModifier, TargetKey::Discard}, // Ctrl+Backspace is 127
        {Qt::Key_Backspace, "\x7f", Qt::ControlModifier, TargetKey::Discard},
        {Qt::Key_Return, "\r", Qt::AltModifier, TargetKey::Discard},
        {Qt::Key_5, "5", {}, TargetKey::Pass},
        {Qt::Key_Period, ".", {}, TargetKey::Pass},
        {Qt::Key_Comma, ",", {}, TargetKey::Discard},
        {Qt::Key_Minus, "-", {}, TargetKey::Discard},
        {Qt::Key_Space, " ", {}, TargetKey::Discard},
        {Qt::Key_A, "a", {}, TargetKey::Discard},
        {Qt::Key_Escape, "\x1b", {}, TargetKey::Discard},
        {Qt::Key_V, "\x16", Qt::ControlModifier, TargetKey::Discard},
        {Qt::Key_5, "5", Qt::ControlModifier, TargetKey::Discard},
        {Qt::Key_Left, "", {}, TargetKey::Pass},
        {Qt::Key_Delete, "", {}, TargetKey::Pass},
        {Qt::Key_Delete, "\x7f", {}, TargetKey::Pass}, // X11's text for Delete
        {Qt::Key_Return, "\r", Qt::ControlModifier, TargetKey::Discard},
        {Qt::Key_Enter, "\r", Qt::ControlModifier, TargetKey::Discard},
        {Qt::Key_J, "\n", Qt::ControlModifier, TargetKey::Discard},
        {Qt::Key_Return, "\r", Qt::ShiftModifier, TargetKey::Send},
        {Qt::Key_Z, "\xc5\xbc", {}, TargetKey::Discard},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ClassifyTargetKey(c.key, QString::fromUtf8(c.text), c.modifiers), c.expected) << c.key;
}

TEST(WindowPlacement, CentredWithTheTitleBarOnTheScreen)
{
    const struct {
        QRect available;
        QSize window;
        QPoint expected;
    } cases[] = {
        {{0, 0, 1280, 1024}, {733, 436}, {273, 294}},
        {{0, 0, 1280, 1024}, {1466, 872}, {0, 76}}, // 192 dpi on a small screen: not x = -93
        {{0, 0, 1280, 800}, {1466, 872}, {0, 0}},
        {{0, 40, 1280, 700}, {1466, 872}, {0, 40}},     // a task bar at the top
        {{1280, 0, 1024, 768}, {1466, 872}, {1280, 0}}, // a second screen to the right
    };
    for (const auto& c : cases)
        EXPECT_EQ(CentredPosition(c.available, c.window), c.expected) << c.window.width();
}

TEST(TargetText, FilterAndScrollPosition)
{
    EXPECT_EQ(FilterTargetText(QStringLiteral("5\rS")), QStringLiteral("5"));
    EXPECT_EQ(FilterTargetText(QStringLiteral("a1.2-b")), QStringLiteral("1.2"));
    const std::pair<const char*, int> cases[] = {{"", 0},      {".", 0},     {"3.5", 4}, {"2.5", 2}, {"360", 360},
                                                 {"361", 360}, {"999", 360}, {"-5", 0},  {"3.", 3},  {"1..", 1}};
    for (const auto& [text, value] : cases)
        EXPECT_EQ(ScrollValueForTarget(QString::fromLatin1(text)), value) << text;
}

TEST(CompleteAnswers, CountsAnswersEndedByALineEnd)
{
    const std::pair<const char*, int> cases[] = {
        {"", 0},           {"42", 0},     {"42\r", 1},       {"42\r\n", 1},      {"42\n", 1},      {"\r\n", 0},
        {"\r\n42\r\n", 1}, {"4\r\n2", 1}, {"1\r\n2\r\n", 2}, {"1\n2\n3\r\n", 3}, {"1\r\n\r\n", 1}, {"x\r\n", 1},
    };
    for (const auto& [text, answers] : cases)
        EXPECT_EQ(CompleteAnswers(text), answers) << text;
}

TEST(ControllerReplies, SilenceFromTheFifthEmptyTakeUntilAByte)
{
    ControllerReplies replies;
    // Empty takes; the one after two answers keeps its reading but counts as a take with no byte.
    const struct {
        const char* received;
        double reading;
        bool silent;
        bool changed;
    } takes[] = {
        {"", 0, false, false}, {"", 0, false, false},    {"1\r\n2\r\n", 1, false, false}, {"", 1, false, false},
        {"", 0, false, false}, {"", 0, false, false},    {"", 0, false, false},           {"", 0, true, true},
        {"", 0, true, false},  {"\x01", 0, false, true}, {"", 0, false, false},           {"7\r\n", 7, false, false},
    };
    for (std::size_t i = 0; i < std::size(takes); ++i) {
        const auto reading = replies.take(takes[i].received);
        EXPECT_EQ(reading.azimuth, takes[i].reading) << "take " << i;
        EXPECT_EQ(replies.silent(), takes[i].silent) << "take " << i;
        EXPECT_EQ(reading.silenceChanged, takes[i].changed) << "take " << i;
    }
    // Silent for as long as nothing comes, reported once; line ends alone are nothing too.
    for (const char* nothing : {"", "\r\n", "\n", "\r"}) {
        ControllerReplies quiet;
        EXPECT_EQ(quiet.take("100\r\n").azimuth, 100);
        int changes = 0;
        for (int i = 0; i < 10000; ++i) {
            const auto reading = quiet.take(nothing);
            changes += reading.silenceChanged ? 1 : 0;
            EXPECT_EQ(reading.azimuth, 0) << "take " << i; // the dial reads them as ever
            EXPECT_EQ(quiet.silent(), i >= ControllerReplies::SilentTakes - 1) << "take " << i;
            if (::testing::Test::HasFailure())
                break;
        }
        EXPECT_EQ(changes, 1) << testing::PrintToString(nothing);
        EXPECT_TRUE(quiet.silent()) << testing::PrintToString(nothing);
        EXPECT_TRUE(quiet.take("0\r\n").silenceChanged) << "an answer ends it";
    }
}

TEST(DialGeometry, PointsEastAndBeyond360)
{
    const QPointF east = DialEndPoint(90, HalfCircleValue, DegToRadValue);
    EXPECT_EQ(east, QPointF(69.0f, 37.0f));
    // Values outside 0 to 360 point in their direction modulo 360.
    const QPointF a = DialEndPoint(400, HalfCircleValue, DegToRadValue);
    const QPointF b = DialEndPoint(40, HalfCircleValue, DegToRadValue);
    EXPECT_NEAR(a.x(), b.x(), 1e-4);
    EXPECT_NEAR(a.y(), b.y(), 1e-4);
}

} // namespace

// A port that went away: the box tells how to have the console wait for it, in which file; a
// failure of start-up asks for the file to be put right.
TEST(FailureText, PortLostTellsOfReopenPortAndTheFile)
{
    const QString lost = FailureText({error::PortLost, "The serial port 1 went away"}, "/station/kelvra.ini");
    EXPECT_TRUE(lost.startsWith(QStringLiteral("Error 8022:\n\nThe serial port 1 went away\n\n")))
        << lost.toStdString();
    EXPECT_TRUE(lost.contains(QStringLiteral("wait for the port"))) << lost.toStdString();
    EXPECT_TRUE(lost.contains(QStringLiteral("under the [Default] line"))) << lost.toStdString();
    EXPECT_TRUE(lost.contains(QStringLiteral(":\nReopen_Port=1\n\nSettings file: /station/kelvra.ini")))
        << lost.toStdString();
    EXPECT_FALSE(lost.contains(QStringLiteral("Correct it"))) << lost.toStdString();

    const QString startup = FailureText({error::InvalidPort, "no COM_PORT"}, "/station/kelvra.ini");
    EXPECT_TRUE(startup.endsWith(QStringLiteral("Settings file: /station/kelvra.ini\nCorrect it, save it and start the "
                                                "console again.")))
        << startup.toStdString();
    EXPECT_FALSE(startup.contains(QStringLiteral("Reopen_Port"))) << startup.toStdString();
}
