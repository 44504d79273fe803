#pragma once
// The datagrams of PstRotator's UDP control, as loggers, spotting programs and Hamlib's model 3
// send them: one datagram in, what it asks for out. Plain C++ on string_view, so that it is
// fuzzed and built for the Windows tests on its own; the socket is PstRotorServer's.
//
// A datagram holds one or more groups, blanks (space, tab, CR, LF) around and between:
//   <PST><AZIMUTH>85</AZIMUTH></PST>          turn to 85 (decimals allowed; Hamlib 4.6 writes
//                                             "85.000000.2": the tail ".2" is dropped)
//   <PST><ELEVATION>10</ELEVATION></PST>      ignored: the rotator turns in azimuth only
//   <PST><STOP>1</STOP></PST>                 stop
//   <PST><PARK>1</PARK></PST>                 stop, then turn to the park position
//   <PST>AZ?</PST>     reply "AZ:123\r"       the azimuth of the controller's last complete answer
//   <PST>EL?</PST>     reply "EL:0\r"
//   <PST>TGA?</PST>    reply "TGA:85\r"       the console's target
// One group may hold several of these. The grammar is strict: a datagram with anything else
// (text outside a group, a tag left open, a group inside a group, a control character) is
// refused whole. A well-formed element or query of another name (PstRotator has more) is
// skipped, as is an azimuth that is not a number from 0 to 360.

#include "Command.h"
#include "RemoteReading.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvra::pst
{

enum class Query { Azimuth, Elevation, Target };

struct Request {
    // What the datagram asks the rotator to do, if anything: a move (whole degrees, 0 to 360,
    // rounded as the other protocols round), a stop or a park, whose position is the server's to
    // fill (Park_Azimuth). A stop anywhere in it wins over its moves and parks, whatever their
    // order; between a move and a park the later one stands.
    std::optional<Command> command;
    std::vector<Query> queries; // in the order asked
};

// Empty for a datagram outside the grammar (also an empty or blank one).
[[nodiscard]] std::optional<Request> Parse(std::string_view datagram);

// The reply to a query, with its CR; empty where there is nothing sure to tell: no azimuth from a
// complete answer (the controller silent, its port lost, no answer yet, an unusable one), or no
// target in the console's box.
[[nodiscard]] std::optional<std::string> Reply(Query query, const RemoteReading& reading, std::optional<int> target);

} // namespace kelvra::pst
