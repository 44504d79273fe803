#pragma once
// The little protocol between the Windows link tests (ControllerEnd_win.cpp) and line_bridge, the
// Linux program that holds the pseudo-terminal's master side for them (tests/windows/).
//
// On accepting a connection the bridge makes a fresh line, maps it as COM port `port`, and sends
//   u32 port, u32 n, n bytes of the slave's name (e.g. /dev/pts/4)
// Then each request is one byte, two u32 arguments and, for Write, a payload; the reply follows:
//   Read   count, deadline ms   -> u32 n, n bytes received from the port (at most count)
//   Write  n, 0, n bytes        -> u8 1 once the port's side can read them, 0 past 5 s
//   HangUp 0, 0                 -> u8 1 once the master side is closed
//   Settings 0, 0               -> u32 fields of LineSettings in their order, the flags as 0 or 1
// Closing the connection hangs the line up. Numbers are little-endian.

#include <array>
#include <cstdint>

namespace kelvra::test::bridge
{

enum Request : char { Read = 'R', Write = 'W', HangUp = 'H', Settings = 'S' };
constexpr int SettingsFields = 9;

inline std::array<char, 4> Encode(std::uint32_t value)
{
    return {static_cast<char>(value), static_cast<char>(value >> 8), static_cast<char>(value >> 16),
            static_cast<char>(value >> 24)};
}

inline std::uint32_t Decode(const char* bytes)
{
    const auto byte = [&](int i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[i])); };
    return byte(0) | byte(1) << 8 | byte(2) << 16 | byte(3) << 24;
}

} // namespace kelvra::test::bridge
