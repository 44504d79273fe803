/*
 * Stateless conversions of target text. Two of them round through RoundToInt16, but the scroll
 * position turns a failed rounding into 0 while the set-point passes it on as empty.
 */
#include "TargetRules.h"

#include "numbers.h"

#include <algorithm>

namespace kelvra
{

// An empty text passes, since all_of holds over no characters.
bool IsTargetText(std::string_view text)
{
    return text.size() <= TargetMaxLength && std::all_of(text.begin(), text.end(), [](char c) {
               return IsTargetCharacter(static_cast<unsigned char>(c));
           });
}

int ScrollValueForTarget(std::string_view text)
{
    const double n = LeadingNumber(text);
    // Capped before rounding, so a large number never reaches RoundToInt16: "999" gives 360.
    if (n > ScrollMaximum)
        return ScrollMaximum;
    // With at most three characters the rounding cannot overflow; a negative target sits at 0.
    return std::max(0, static_cast<int>(RoundToInt16(n).value_or(0)));
}

std::optional<std::int16_t> SetPointForTarget(std::string_view text, char decimalPoint)
{
    const auto number = TextToNumber(text, decimalPoint);
    return number ? RoundToInt16(*number) : std::nullopt;
}

std::string BoxText(std::string_view text)
{
    return std::string(text.substr(0, TargetMaxLength));
}

} // namespace kelvra
