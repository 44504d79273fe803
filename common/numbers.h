#pragma once
// Number conversions shared by the settings, the controller link and the console.
// They reproduce the console's historical reading and printing rules exactly, which
// differ from the C library's in small ways (blanks dropped inside a number, halves to even).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelvra
{

// The number at the start of text. Spaces, tabs and line feeds are dropped wherever they stand;
// then an optional sign, digits, at most one '.', more digits. Reading stops at the first
// character that cannot continue the number. No digit gives 0. Never fails; the result is finite
// (a number beyond the range of double gives the largest double).
[[nodiscard]] double LeadingNumber(std::string_view text);
// Whether LeadingNumber finds a digit in text at all ("abc", "COM3", "." and "" have none).
[[nodiscard]] bool StartsWithNumber(std::string_view text);

// The text without the spaces and tabs around it: the one rule by which settings values and
// numbers are trimmed.
[[nodiscard]] std::string_view Trimmed(std::string_view text);

// The whole text as one decimal number, blanks around it allowed, decimalPoint as the separator.
// Empty when the text is not such a number.
[[nodiscard]] std::optional<double> TextToNumber(std::string_view text, char decimalPoint = '.');

// An azimuth or elevation as network clients write it: a decimal number with a point or a comma,
// in whole (no hex, no nan, nothing trailing).
[[nodiscard]] std::optional<double> ParseDegrees(std::string_view text);

// Nearest whole number, exact halves to the even neighbour; empty on overflow.
[[nodiscard]] std::optional<std::int16_t> RoundToInt16(double x);
[[nodiscard]] std::optional<std::uint8_t> RoundToByte(double x);

// The text the labels show: whole values as plain digits, others with up to 15 significant
// digits, no trailing zeros and never an exponent.
[[nodiscard]] std::string NumberText(double x, char decimalPoint = '.');

} // namespace kelvra
