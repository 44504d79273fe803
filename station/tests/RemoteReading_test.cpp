// What remote clients are told of the controller's takes: only an azimuth one complete answer
// gave, in 0 to 360.

#include "RemoteReading.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

using namespace kelvra;
using State = RemoteReading::State;

namespace
{

// One row of the table: its takes are fed in order to a fresh RemoteReadings, and only the reading
// after the last one is compared, so a row says nothing of the readings in between.
struct Case {
    const char* name;
    // "silent" marks the controller silent with an empty take; "lost" and "reopened" the port.
    std::vector<std::string> takes;
    State state;
    // Compared only when state is Azimuth; rows that expect another state leave it out.
    double azimuth = 0;
};

// The split rows differ in one byte's place: "12" then "3\r\n" is Unusable because the second take
// starts inside an answer, while "12" then "\n90\r\n" gives 90 because the leading line feed ends
// the old answer first.
const Case Cases[] = {
    {"nothing yet", {}, State::NoAnswer},
    {"empty takes before the first answer", {"", ""}, State::NoAnswer},
    {"one answer", {"123\r\n"}, State::Azimuth, 123},
    {"LF alone", {"45.5\n"}, State::Azimuth, 45.5},
    {"blanks around", {" 7 \r"}, State::Azimuth, 7},
    {"lowest and highest", {"0\r\n", "360\r\n"}, State::Azimuth, 360},
    {"two answers: the first, as the dial shows", {"123\r\n124\r\n"}, State::Azimuth, 123},
    {"empty takes keep the last answer", {"123\r\n", "", "", ""}, State::Azimuth, 123},
    {"line ends alone keep it too", {"123\r", "\n"}, State::Azimuth, 123},
    {"silent", {"123\r\n", "silent"}, State::Silent},
    {"answering again", {"123\r\n", "silent", "124\r\n"}, State::Azimuth, 124},
    {"no line end yet", {"12"}, State::Unusable},
    {"split over two takes", {"12", "3\r\n"}, State::Unusable},
    {"the answer after a split one", {"12", "3\r\n", "124\r\n"}, State::Azimuth, 124},
    {"the CR LF's LF first", {"12", "\n90\r\n"}, State::Azimuth, 90},
    {"unusable until the next good one", {"123\r\n", "x\r\n", ""}, State::Unusable},
    {"negative", {"-45\r\n"}, State::Unusable},
    {"over 360", {"360.5\r\n"}, State::Unusable},
    {"far over", {"32768\r\n"}, State::Unusable},
    {"400 digits", {std::string(400, '9') + "\r\n"}, State::Unusable},
    {"letters after", {"12abc\r\n"}, State::Unusable},
    {"run together", {"12 3\r\n"}, State::Unusable},
    {"exponent", {"1e2\r\n"}, State::Unusable},
    {"plus sign, as the dial reads it", {"+12\r\n"}, State::Azimuth, 12},
    {"plus sign and leading zero", {"+0123\r\n"}, State::Azimuth, 123},
    {"plus sign and point", {"+.5\r\n"}, State::Azimuth, 0.5},
    {"plus sign alone", {"+\r\n"}, State::Unusable},
    {"two plus signs", {"++12\r\n"}, State::Unusable},
    {"plus sign and a blank", {"+ 12\r\n"}, State::Unusable},
    {"plus sign over 360", {"+361\r\n"}, State::Unusable},
    {"minus zero", {"-0\r\n"}, State::Unusable},
    {"port lost", {"123\r\n", "lost"}, State::PortLost},
    {"port lost while silent", {"123\r\n", "silent", "lost"}, State::PortLost},
    {"reopened: nothing on the new line yet", {"123\r\n", "lost", "reopened", "", "\r\n"}, State::NoAnswer},
    {"reopened: the new line's first answer", {"123\r\n", "lost", "reopened", "124\r\n"}, State::Azimuth, 124},
    {"reopened: the old line's cut answer is gone", {"12", "lost", "reopened", "3\r\n"}, State::Azimuth, 3},
    {"point alone", {".\r\n"}, State::Unusable},
    {"trailing point", {"12.\r\n"}, State::Azimuth, 12},
    {"leading point", {".5\r\n"}, State::Azimuth, 0.5},
};

// Holds nothing, as each test makes its own RemoteReadings; it gives the suite its name and
// parameter type.
class RemoteReadingsTest : public testing::TestWithParam<Case>
{
};

TEST_P(RemoteReadingsTest, Takes)
{
    const Case& c = GetParam();
    RemoteReadings readings;
    for (const std::string& take : c.takes) {
        // Both words start the readings afresh through setPortLost; "reopened" passes false, so
        // the state becomes NoAnswer instead of PortLost.
        if (take == "lost" || take == "reopened")
            readings.setPortLost(take == "lost");
        else
            readings.take(take == "silent" ? std::string() : take, take == "silent");
    }
    const RemoteReading reading = readings.current();
    EXPECT_EQ(reading.state, c.state);
    if (c.state == State::Azimuth) {
        // Exact equality works because the expected values, such as 45.5 and 0.5, have exact
        // binary forms.
        EXPECT_EQ(reading.azimuth, c.azimuth);
    }
}

// GoogleTest takes only letters, digits and underscores in these names and needs them unique, so
// "LF alone" becomes "LF_alone" and two rows must differ in more than punctuation.
INSTANTIATE_TEST_SUITE_P(Cases, RemoteReadingsTest, testing::ValuesIn(Cases), [](const auto& info) {
    std::string name;
    // The cast below is needed where char is signed, as isalnum is undefined for negative values
    // other than EOF.
    for (const char c : std::string(info.param.name))
        name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return name;
});

} // namespace
