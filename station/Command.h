#pragma once
// What any front end may ask of the station: one type for the window's buttons, rotctld, the
// contest loggers' UDP and the web page alike. Each protocol only turns its input into one of
// these; the station carries it out (Station::submit). A new verb is one more alternative here,
// one case in Station::carryOut, and the protocols that speak it. Plain C++.

#include <variant>

namespace kelvra
{

namespace command
{
struct MoveTo {
    int azimuth = 0; // whole degrees, 0 to 360: entered as the target, then sent as START sends it
};
struct Stop {
};
struct Press {
    int azimuth = 0; // a compass point of the dial: entered as the target; Auto START decides
};
struct Recall {
    int preset = 1; // 1 to 30: the preset's azimuth entered as the target; Auto START decides
};
struct Park {
    int azimuth = 0; // the park position: a stop, then a move there
};
} // namespace command

using Command = std::variant<command::MoveTo, command::Stop, command::Press, command::Recall, command::Park>;

// Who asked: the operator's own commands drop a remote one still waiting for the line, the
// remote clients' never do.
enum class CommandOrigin { Operator, Remote };

// The bytes a command is timed as on the line, whatever it then sends: a move as its digits,
// a preset's as three.
[[nodiscard]] constexpr int PacedBytes(const Command& command)
{
    const auto move = [](int azimuth) { return 1 + (azimuth >= 100 ? 3 : azimuth >= 10 ? 2 : 1); };
    struct Visitor {
        decltype(move) moveBytes;
        int operator()(const command::MoveTo& c) const { return moveBytes(c.azimuth); }
        int operator()(const command::Stop&) const { return 1; }
        int operator()(const command::Press& c) const { return moveBytes(c.azimuth); }
        int operator()(const command::Recall&) const { return 4; }
        int operator()(const command::Park& c) const { return 1 + moveBytes(c.azimuth); }
    };
    return std::visit(Visitor{move}, command);
}

} // namespace kelvra
