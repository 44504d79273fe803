#pragma once
// The controller's command set, and the time a command takes on the line.
//
// The console writes short ASCII commands with nothing added (no CR, no LF):
//   "C"           poll: the controller answers with its azimuth as decimal text
//   "M" + target  move towards the target azimuth text, 0 to 3 characters as typed ("M90", "M3.5", "M")
//   "S"           stop at once
// The answer is read without waiting: the console takes whatever has arrived since its last take,
// so each poll as a rule reads the answer to the previous one. An example exchange:
//   console -> controller   C
//   controller -> console   123\r\n          (taken on the next poll, reads as 123)
//   console -> controller   M90
//   console -> controller   S

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace kelvra
{

inline constexpr std::string_view PollCommand = "C";
inline constexpr std::string_view StopCommand = "S";

// The target text goes as typed, unchecked: the controller reads it.
[[nodiscard]] inline std::string MoveCommand(std::string_view target)
{
    return "M" + std::string(target);
}

// One byte at 9600 baud, 8N1 (ten bits): 1041.7 µs, rounded up.
inline constexpr std::chrono::microseconds ByteTime{1042};

// How long the line takes to carry a command.
[[nodiscard]] constexpr std::chrono::microseconds LineTime(std::string_view command)
{
    return static_cast<std::chrono::microseconds::rep>(command.size()) * ByteTime;
}

} // namespace kelvra
