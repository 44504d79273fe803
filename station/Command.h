#pragma once
// What any front end may ask of the station: one type for the window's buttons, rotctld, the
// contest loggers' UDP and the web page alike. Each protocol only turns its input into one of
// these; the station carries it out (Station::submit). A new verb is one more alternative here,
// one case in Station::carryOut, and the protocols that speak it; one that takes no arguments
// from the client carries its Name, and the page's buttons reach it by that name (NamedCommand).
// A new command of the controller's that takes nothing is no new verb: a Send of its constant.
// Plain C++.

#include <optional>
#include <string_view>
#include <variant>

namespace kelvra
{

namespace command
{
struct MoveTo {
    int azimuth = 0; // whole degrees, 0 to 360: entered as the target, then sent as START sends it
};
struct Stop {
    static constexpr std::string_view Name = "stop";
};
struct Press {
    int azimuth = 0; // a compass point of the dial: entered as the target; Auto START decides
};
struct Recall {
    int preset = 1; // 1 to 30: the preset's azimuth entered as the target; Auto START decides
};
struct Park {
    static constexpr std::string_view Name = "park";
    int azimuth = 0; // the park position, Park_Azimuth, filled in by the front end: a stop, then a move there
};
// One of the controller's own commands (ControllerCommands.h), sent as it is. It is built from a
// constant only (consteval), so nothing read from a client can become what goes to the line.
struct Send {
    consteval explicit Send(std::string_view constant) : line(constant) {}
    std::string_view line;
};
} // namespace command

using Command =
    std::variant<command::MoveTo, command::Stop, command::Press, command::Recall, command::Park, command::Send>;

namespace detail
{
template <class... Alternatives>
[[nodiscard]] constexpr std::optional<Command> NamedAlternative(const std::variant<Alternatives...>*,
                                                                std::string_view name)
{
    std::optional<Command> found;
    const auto match = [&]<class Alternative>(const Alternative*) {
        if constexpr (requires { Alternative::Name; })
            if (!found && Alternative::Name == name)
                found = Alternative{};
    };
    (match(static_cast<const Alternatives*>(nullptr)), ...);
    return found;
}
} // namespace detail

// The command a name stands for ("stop", "park"), as it is before the front end fills in what its
// settings give it; empty for any other name.
[[nodiscard]] constexpr std::optional<Command> NamedCommand(std::string_view name)
{
    return detail::NamedAlternative(static_cast<const Command*>(nullptr), name);
}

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
        int operator()(const command::Send& c) const { return static_cast<int>(c.line.size()); }
    };
    return std::visit(Visitor{move}, command);
}

} // namespace kelvra
