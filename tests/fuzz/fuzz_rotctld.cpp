// Fuzz target for the rotctld line protocol. The first byte chooses what the controller's reading
// is; the rest is cut into lines at CR and LF as the server cuts a client's input, and each line a
// client could send is answered. Every broken property aborts with a message, which libFuzzer
// records as a crash together with the input.

#include "RotatorProtocol.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace
{

using namespace kelvra;

void require(bool holds, const char* property, std::string_view line)
{
    if (holds)
        return;
    std::fprintf(stderr, "property failed: %s (line \"%.*s\")\n", property, static_cast<int>(line.size()), line.data());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    constexpr RemoteReading::State states[] = {RemoteReading::State::Azimuth, RemoteReading::State::NoAnswer,
                                               RemoteReading::State::Unusable, RemoteReading::State::Silent};
    const RemoteReading reading{states[data[0] % 4], static_cast<double>(data[0]) * 360.0 / 255.0};
    int moves = 0;
    int stops = 0;
    const RotatorHooks rotator{[&] { return reading; },
                               [&](const Command& command) {
                                   if (const auto* move = std::get_if<command::MoveTo>(&command)) {
                                       require(move->azimuth >= 0 && move->azimuth <= 360, "a move within 0 to 360",
                                               {});
                                       ++moves;
                                   } else {
                                       ++stops;
                                   }
                               }};

    std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);
    while (!input.empty()) {
        const auto end = std::min(input.find_first_of("\r\n"), input.size());
        const std::string_view line = input.substr(0, end);
        input.remove_prefix(std::min(end + 1, input.size()));
        if (line.size() > rotctld::MaxLineLength || std::any_of(line.begin(), line.end(), rotctld::IsJunk))
            continue; // the server closes such a connection unanswered
        const int movesBefore = moves;
        const int stopsBefore = stops;
        const auto reply = rotctld::Answer(line, rotator);
        if (!reply)
            continue;
        const std::string& text = reply->text;
        require(reply->quit == text.empty(), "a reply for everything but quit", line);
        require(text.empty() || text.back() == '\n', "a reply ends with LF", line);
        require(std::none_of(text.begin(), text.end(), rotctld::IsJunk), "a reply in printable ASCII", line);
        require(moves + stops - movesBefore - stopsBefore <= 1, "at most one command a line", line);
        const bool acted = moves != movesBefore || stops != stopsBefore;
        require(!acted || reading.state != RemoteReading::State::Silent, "nothing taken while silent", line);
        require(!acted || text.find("RPRT 0") != std::string::npos, "a command carried out says so", line);
    }
    return 0;
}
