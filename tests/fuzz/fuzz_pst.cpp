// Fuzz target for PstRotator's UDP datagrams. The first byte chooses the controller's reading;
// the rest is one datagram. Every broken property aborts with a message, which libFuzzer records
// as a crash together with the input.

#include "PstProtocol.h"
#include "Require.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>
#include <variant>

namespace
{

using namespace kelvra;

using fuzz::require;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The first byte is the selector, so it must exist: with size 0 the length size - 1 below
    // would wrap round to a huge value. One byte alone gives an empty datagram.
    if (size == 0)
        return 0;
    constexpr RemoteReading::State states[] = {RemoteReading::State::Azimuth, RemoteReading::State::NoAnswer,
                                               RemoteReading::State::Unusable, RemoteReading::State::Silent,
                                               RemoteReading::State::PortLost};
    // One byte sets both state and angle: 85 gives 85 % 5 = 0, Azimuth, at 85 * 360 / 255 = 120
    // degrees; 255 gives Azimuth at the upper end, 360.
    const RemoteReading reading{states[data[0] % 5], static_cast<double>(data[0]) * 360.0 / 255.0};
    const std::string_view datagram(reinterpret_cast<const char*>(data + 1), size - 1);
    const auto request = pst::Parse(datagram);
    if (!request)
        return 0;
    const auto first = datagram.find_first_not_of(" \t\r\n");
    // The npos test must come first, since substr throws when its start lies past the end.
    require(first != std::string_view::npos && datagram.substr(first).starts_with("<PST>"),
            "a datagram taken begins with a group");
    require(datagram.find('\0') == std::string_view::npos, "no NUL byte in a datagram taken");
    // Null when the request holds no command or one of another kind; the range check then passes.
    const auto* const move = request->command ? std::get_if<command::MoveTo>(&*request->command) : nullptr;
    require(!move || (move->azimuth >= 0 && move->azimuth <= 360), "a move within 0 to 360");
    const bool stop = request->command && std::holds_alternative<command::Stop>(*request->command);
    require(!stop || datagram.find("<STOP>") != std::string_view::npos, "a stop only where one was asked");
    require(request->queries.size() <= 3, "each query once");
    for (const pst::Query query : request->queries) {
        const auto reply = pst::Reply(query, reading, 85);
        require(!reply || (!reply->empty() && reply->back() == '\r' && reply->find(':') != std::string::npos),
                "a reply is a label, a colon, a value and CR");
        // Read as an implication: with first byte 1 the state is NoAnswer, so an Azimuth query
        // must get no reply.
        require(!reply || query != pst::Query::Azimuth || reading.state == RemoteReading::State::Azimuth,
                "an azimuth only from a complete answer");
    }
    return 0;
}
