#pragma once
// A command as the servers' tests record it: "moveTo 123", "park" or "stop".

#include "Command.h"

#include <QString>

#include <variant>

namespace kelvra::test
{

[[nodiscard]] inline QString CallOf(const Command& command)
{
    if (const auto* move = std::get_if<command::MoveTo>(&command))
        return "moveTo " + QString::number(move->azimuth);
    if (std::holds_alternative<command::Park>(command))
        return "park";
    return "stop";
}

} // namespace kelvra::test
