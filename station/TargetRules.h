#pragma once
// The target text's rules, for every front end: what the target box admits, where its scroll bar
// stands for a text, and what a text means as whole degrees. The window's box, the web page
// (served these rules as data) and the station's own target all follow these. Plain C++.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelvra
{

inline constexpr int TargetMaxLength = 3;
inline constexpr int ScrollMaximum = 360;
inline constexpr std::string_view TargetCharacters = "0123456789.";
// TargetAzimuth while there is no target.
inline constexpr std::int16_t NoTarget = 400;

// Digits and the point are the only characters the operator can put into the box.
[[nodiscard]] constexpr bool IsTargetCharacter(char32_t c)
{
    return (c >= U'0' && c <= U'9') || c == U'.';
}

// A target text as the box admits it: at most TargetMaxLength of TargetCharacters.
[[nodiscard]] bool IsTargetText(std::string_view text);

// The scroll bar position for a target text: its leading number, 360 above 360, halves to even,
// and 0 below 0, which the bar cannot show. Also the whole degrees of a target that a remote
// START sends.
[[nodiscard]] int ScrollValueForTarget(std::string_view text);

// The set-point line's azimuth for a target text: the whole text as a number (decimalPoint as
// the separator), rounded; empty for no target or a text that is no number (a lone point).
[[nodiscard]] std::optional<std::int16_t> SetPointForTarget(std::string_view text, char decimalPoint);

// The box's own cut: a longer text written into it keeps its first TargetMaxLength characters.
[[nodiscard]] std::string BoxText(std::string_view text);

} // namespace kelvra
