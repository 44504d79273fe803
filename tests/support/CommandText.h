#pragma once
// A command as the tests write it down: "M123" a move, "S" a stop, "P22" a compass point pressed,
// "R7" preset 7 recalled, "K90" a park at 90, "=C" the controller's command "C" sent as it is.

#include "Command.h"

#include <string>
#include <variant>

namespace kelvra::test
{

[[nodiscard]] inline std::string CommandText(const Command& command)
{
    struct Visitor {
        std::string operator()(const command::MoveTo& c) const { return "M" + std::to_string(c.azimuth); }
        std::string operator()(const command::Stop&) const { return "S"; }
        std::string operator()(const command::Press& c) const { return "P" + std::to_string(c.azimuth); }
        std::string operator()(const command::Recall& c) const { return "R" + std::to_string(c.preset); }
        std::string operator()(const command::Park& c) const { return "K" + std::to_string(c.azimuth); }
        std::string operator()(const command::Send& c) const { return "=" + std::string(c.line); }
    };
    return std::visit(Visitor{}, command);
}

} // namespace kelvra::test
