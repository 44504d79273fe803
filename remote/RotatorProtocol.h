#pragma once
// The line protocol of Hamlib's rotctld, one request line in, its reply out: plain C++ on
// string_view, so that it is fuzzed and built for the Windows tests on its own. The connections,
// the framing into lines and the limits per client are RotatorServer's.
//
// An exchange as gpredict has it, in a locale with a decimal comma:
//   client:  P 180,00 45,00      # azimuth and elevation; the elevation is accepted and ignored
//   server:  RPRT 0
//   client:  p
//   server:  180.00              # azimuth of the controller's last complete answer
//   server:  0.00                # elevation: this rotator turns in azimuth only
// A leading '+' asks for the extended reply (the command echoed, the values labelled, lines
// ended by LF); ';', '|' or ',' ask for the same with that character between the parts and one
// LF at the end:
//   client:  ;p
//   server:  get_pos:;Azimuth: 180.00;Elevation: 0.00;RPRT 0

#include "RotatorHooks.h"

#include <optional>
#include <string>
#include <string_view>

namespace kelvra::rotctld
{

struct Reply {
    std::string text;  // the reply's bytes; empty for quit
    bool quit = false; // the client asked to close the connection
};

// The reply to one request line, without its line end; empty for a blank line (or a prefix
// alone), which asks for nothing.
[[nodiscard]] std::optional<Reply> Answer(std::string_view line, const RotatorHooks& rotator);

inline constexpr std::size_t MaxLineLength = 256; // bytes, without the line end

// Bytes that end a request line, and bytes no request may hold (control characters other
// than TAB, CR and LF, and anything outside 7-bit ASCII).
[[nodiscard]] constexpr bool IsLineEnd(char c)
{
    return c == '\n' || c == '\r';
}
[[nodiscard]] constexpr bool IsJunk(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && c != '\t' && c != '\r' && c != '\n') || byte >= 0x7F;
}

} // namespace kelvra::rotctld
