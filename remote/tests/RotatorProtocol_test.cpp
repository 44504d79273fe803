// The rotctld line protocol on its own, one line in and its reply out (also built for Windows).
// The server's tests run it over sockets, against Hamlib's clients and rotctld itself.

#include "CommandText.h"
#include "RotatorProtocol.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kelvra;
using State = RemoteReading::State;

namespace
{

struct Case {
    const char* line;
    State state;
    const char* reply;    // nullptr: a line that asks for nothing
    const char* calls;    // the commands submitted, "M123" a move, "S" a stop, "K90" a park at 90
    bool parkSet = false; // kelvra.ini gives Park_Azimuth
};

const Case Cases[] = {
    {"p", State::Azimuth, "123.40\n0.00\n", ""},
    {";p", State::Azimuth, "get_pos:;Azimuth: 123.40;Elevation: 0.00;RPRT 0\n", ""},
    {"p", State::Unusable, "RPRT -8\n", ""},
    {"+p", State::Silent, "get_pos:\nRPRT -5\n", ""},
    {"p", State::NoAnswer, "RPRT -5\n", ""},
    {"p", State::PortLost, "RPRT -5\n", ""},
    {"P 10 0", State::PortLost, "RPRT -5\n", ""},
    {"S", State::PortLost, "RPRT -5\n", ""},
    {"P 180,00 45,00", State::Azimuth, "RPRT 0\n", "M180"},
    {"P 21.5 0", State::Azimuth, "RPRT 0\n", "M22"},
    {"P 22.5 0", State::Azimuth, "RPRT 0\n", "M22"},
    {"P 10 0", State::Silent, "RPRT -5\n", ""},
    {"P 400 0", State::Azimuth, "RPRT -1\n", ""},
    {"+P 10 91", State::Azimuth, "set_pos: 10 91\nRPRT -1\n", ""},
    {"\tS ", State::Azimuth, "RPRT 0\n", "S"},
    {"S", State::Silent, "RPRT -5\n", ""},
    {"+\\get_status", State::Azimuth, "get_status:\nStatus flags: \nRPRT 0\n", ""},
    {"|_", State::Azimuth, "get_info:|Info: KELVRA console|RPRT 0\n", ""},
    {"K", State::Azimuth, "RPRT -11\n", ""},
    // The computed verbs, the controller silent or not; the same digits on every C library.
    {";l JO91qs", State::Silent, "loc2lonlat: JO91qs;Longitude: 19.375000;Latitude: 51.770833;RPRT 0\n", ""},
    {"B 19 50.5 -71 41.5", State::PortLost, "6588.593828\n299.000000\n", ""},
    {"L 180 -90 4", State::Azimuth, "RA90\n", ""},
    {"+E 1 30 1", State::Azimuth, "dmmm2dec: 1 30 1\nDec Deg: -1.500000\nRPRT 0\n", ""},
    {"|d -0.1", State::Azimuth, "dec2dms: -0.1|Degrees: 0|Minutes: 6|Seconds: 0.000000|S/W: 1|RPRT 0\n", ""},
    {"a -1", State::Azimuth, "RPRT -1\n", ""},
    {"l JO6", State::Azimuth, "RPRT -1\n", ""},
    {"\\park", State::Silent, "RPRT -11\n", ""},
    {"K", State::Azimuth, "RPRT 0\n", "K90", true},
    {"+\\park", State::Azimuth, "park:\nRPRT 0\n", "K90", true},
    {"K 90", State::Azimuth, "RPRT -1\n", "", true},
    {"K", State::Silent, "RPRT -5\n", "", true},
    {"\\park", State::PortLost, "RPRT -5\n", "", true},
    {"+\\foo 1 2", State::Azimuth, "foo: 1 2\nRPRT -11\n", ""},
    {"q", State::Azimuth, "", ""},
    {"", State::Azimuth, nullptr, ""},
    {" + ", State::Azimuth, nullptr, ""},
};

class RotatorProtocolTest : public testing::TestWithParam<Case>
{
};

TEST_P(RotatorProtocolTest, Replies)
{
    const Case& c = GetParam();
    std::string calls;
    RotatorHooks rotator{[&] {
                             return RemoteReading{c.state, 123.4};
                         },
                         [&](const Command& command) { calls += test::CommandText(command); }};
    if (c.parkSet)
        rotator.parkAzimuth = 90;
    const auto reply = rotctld::Answer(c.line, rotator);
    ASSERT_EQ(reply.has_value(), c.reply != nullptr) << c.line;
    if (reply) {
        EXPECT_EQ(reply->text, c.reply) << c.line;
        EXPECT_EQ(reply->quit, std::string(c.line) == "q");
    }
    EXPECT_EQ(calls, c.calls) << c.line;
}

INSTANTIATE_TEST_SUITE_P(Lines, RotatorProtocolTest, testing::ValuesIn(Cases));

} // namespace
