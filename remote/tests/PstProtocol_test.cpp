// PstRotator's UDP datagrams on their own, one datagram in and what it asks for out (also built
// for Windows). The server's test runs them over sockets, and Hamlib's model 3 against the console.

#include "CommandText.h"
#include "PstProtocol.h"

#include <gtest/gtest.h>

#include <string>

using namespace kelvra;
using namespace std::string_literals;

namespace
{

// "M85" a move, "S" a stop, "K" a park, "-" nothing to do; then the queries; "refused" for a
// datagram outside the grammar.
std::string described(std::string_view datagram)
{
    const auto request = pst::Parse(datagram);
    if (!request)
        return "refused";
    std::string out = "-";
    if (request->command)
        out = std::holds_alternative<command::Park>(*request->command) ? "K" : test::CommandText(*request->command);
    for (const pst::Query query : request->queries)
        out += query == pst::Query::Azimuth ? " AZ?" : query == pst::Query::Elevation ? " EL?" : " TGA?";
    return out;
}

struct Case {
    std::string datagram;
    std::string described;
};

const Case Cases[] = {
    {"<PST><AZIMUTH>85</AZIMUTH></PST>", "M85"},
    {"<PST><AZIMUTH>85.000000.2</AZIMUTH></PST>", "M85"}, // Hamlib 4.6's "%f.2"
    {"<PST><AZIMUTH>359.600000.2</AZIMUTH></PST>", "M360"},
    {"<PST><AZIMUTH> 22.5 </AZIMUTH></PST>", "M22"}, // halves to even, as rotctld's P
    {"<PST><AZIMUTH>123,6</AZIMUTH></PST>", "M124"},
    {"<PST><AZIMUTH>0</AZIMUTH></PST>", "M0"},
    {"<PST><AZIMUTH>360</AZIMUTH></PST>", "M360"},
    {"<PST><AZIMUTH>360.4</AZIMUTH></PST>", "-"}, // out of range: skipped
    {"<PST><AZIMUTH>-1</AZIMUTH></PST>", "-"},
    {"<PST><AZIMUTH>1e2</AZIMUTH></PST>", "M100"}, // as rotctld's P takes it
    {"<PST><AZIMUTH>0x10</AZIMUTH></PST>", "-"},
    {"<PST><AZIMUTH>85.0.x</AZIMUTH></PST>", "-"},
    {"<PST><AZIMUTH>85..2</AZIMUTH></PST>", "-"},
    {"<PST><AZIMUTH></AZIMUTH></PST>", "-"},
    {"<PST><ELEVATION>45.000000.2</ELEVATION></PST>", "-"},
    {"<PST><STOP>1</STOP></PST>", "S"},
    {"<PST><STOP>0</STOP></PST>", "-"},
    {"<PST><PARK>1</PARK></PST>", "K"},
    {"<PST><PARK> 1 </PARK></PST>", "K"},
    {"<PST>AZ?</PST>", "- AZ?"},
    {"<PST>EL?</PST>", "- EL?"},
    {"<PST>TGA?</PST>", "- TGA?"},
    {"<PST>QRA?</PST>", "-"},            // another of PstRotator's queries: skipped
    {"<PST><QRA>KN09</QRA></PST>", "-"}, // another element: skipped
    {"<PST></PST>", "-"},
    {" <PST> AZ? \r\n EL? </PST>\r\n", "- AZ? EL?"}, // blanks between and around
    {"<PST>AZ?AZ?TGA?AZ?</PST>", "- AZ? TGA?"},      // each query answered once
    // Combinations, in one group or in several: a stop wins whatever its place, the later of a
    // move and a park stands.
    {"<PST><AZIMUTH>90</AZIMUTH><ELEVATION>0</ELEVATION>AZ?</PST>", "M90 AZ?"},
    {"<PST><AZIMUTH>90.000000.2</AZIMUTH></PST><PST><ELEVATION>0.000000.2</ELEVATION></PST>", "M90"},
    {"<PST><AZIMUTH>90</AZIMUTH><STOP>1</STOP></PST>", "S"},
    {"<PST><AZIMUTH>90</AZIMUTH></PST><PST><STOP>1</STOP></PST>", "S"},
    {"<PST><STOP>1</STOP><AZIMUTH>90</AZIMUTH><PARK>1</PARK></PST>", "S"},
    {"<PST><PARK>1</PARK><AZIMUTH>90</AZIMUTH></PST>", "M90"},
    {"<PST><AZIMUTH>90</AZIMUTH><PARK>1</PARK>TGA?</PST>", "K TGA?"},
    {"<PST><AZIMUTH>10</AZIMUTH><AZIMUTH>20</AZIMUTH></PST>", "M20"},
    {"<PST><AZIMUTH>10</AZIMUTH><AZIMUTH>999</AZIMUTH></PST>", "M10"},
    // Outside the grammar: refused whole, the good groups before the fault too.
    {"", "refused"},
    {" \r\n", "refused"},
    {"AZ?", "refused"},
    {"<PST><AZIMUTH>1<STOP>1</STOP></PST>", "refused"}, // unterminated
    {"<PST><AZIMUTH>90</AZIMUTH>", "refused"},
    {"<PST><AZIMUTH>90</AZIMUTH></PST><PST>", "refused"},
    {"<PST><AZIMUTH>90</ELEVATION></PST>", "refused"},
    {"<PST><PST><STOP>1</STOP></PST></PST>", "refused"}, // nested groups
    {"<PST><STOP><B>1</B></STOP></PST>", "refused"},
    {"<PST><STOP>1</STOP></PST>x", "refused"},
    {"x<PST><STOP>1</STOP></PST>", "refused"},
    {"<pst><stop>1</stop></pst>", "refused"},
    {"<PST ><STOP>1</STOP></PST>", "refused"},
    {"<PST><STOP a=\"1\">1</STOP></PST>", "refused"},
    {"<PST><STOP/></PST>", "refused"},
    {"<?xml version=\"1.0\"?><PST><STOP>1</STOP></PST>", "refused"},
    {"<PST><!-- x --><STOP>1</STOP></PST>", "refused"},
    {"<PST>AZ</PST>", "refused"},
    {"<PST>az?</PST>", "refused"},
    {"<PST><AZIMUTH>9\x01</AZIMUTH></PST>", "refused"},
    {"<PST><AZIMUTH>9\xb0</AZIMUTH></PST>", "refused"},
    {"<PST><STOP>1</STOP></PST>\0"s, "refused"},
    {"<PST>\0AZ?</PST>"s, "refused"},
    {"<PST><AZIMUTH>9\0</AZIMUTH></PST>"s, "refused"},
    {"<PST><" + std::string(33, 'A') + ">1</" + std::string(33, 'A') + "></PST>", "refused"},
    {"<PST><" + std::string(32, 'A') + ">1</" + std::string(32, 'A') + "></PST>", "-"},
    {"P 45 0\n", "refused"},
    {"<N1MMRotor><stop><rotor>Tower</rotor></stop></N1MMRotor>", "refused"},
};

class PstProtocolTest : public testing::TestWithParam<Case>
{
};

TEST_P(PstProtocolTest, Parses)
{
    const Case& c = GetParam();
    EXPECT_EQ(described(c.datagram), c.described) << c.datagram;
}

INSTANTIATE_TEST_SUITE_P(Datagrams, PstProtocolTest, testing::ValuesIn(Cases));

// Garbage of every kind at the size of the largest datagram, and long runs that a careless
// reader would walk more than once.
TEST(PstProtocol, RefusesLargeGarbage)
{
    std::string noise(65536, '\0');
    unsigned state = 12345;
    for (char& c : noise) {
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 16);
    }
    EXPECT_EQ(described(noise), "refused");
    EXPECT_EQ(described(std::string(65536, '<')), "refused");
    EXPECT_EQ(described("<PST><AZIMUTH>" + std::string(65536, '9')), "refused");
    std::string opened;
    while (opened.size() < 65536)
        opened += "<PST>";
    EXPECT_EQ(described(opened), "refused");
    std::string many;
    while (many.size() < 65536)
        many += "<PST>AZ?</PST>";
    EXPECT_EQ(described(many), "- AZ?");
}

TEST(PstProtocol, Replies)
{
    using State = RemoteReading::State;
    const RemoteReading sure{State::Azimuth, 123.5};
    EXPECT_EQ(pst::Reply(pst::Query::Azimuth, sure, 85), "AZ:124\r");
    EXPECT_EQ(pst::Reply(pst::Query::Azimuth, {State::Azimuth, 0.4}, 85), "AZ:0\r");
    EXPECT_EQ(pst::Reply(pst::Query::Elevation, sure, 85), "EL:0\r");
    EXPECT_EQ(pst::Reply(pst::Query::Target, sure, 85), "TGA:85\r");
    EXPECT_EQ(pst::Reply(pst::Query::Target, sure, std::nullopt), std::nullopt);
    // Never an azimuth that no complete answer gave, nor a stale one.
    for (const State state : {State::NoAnswer, State::Unusable, State::Silent, State::PortLost})
        EXPECT_EQ(pst::Reply(pst::Query::Azimuth, {state, 123.4}, 85), std::nullopt);
}

} // namespace
