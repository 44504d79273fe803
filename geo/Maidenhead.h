#pragma once
// Maidenhead locators: pairs of characters, each pair a finer grid inside the last one. The
// first letter of a pair is the longitude, the second the latitude:
//   field      A-R  (20° by 10°)
//   square     0-9  (2° by 1°)
//   subsquare  a-x  (5' by 2.5')
//   extended   0-9, then a-x, then 0-9 (Hamlib reads up to six pairs)
// Letters may be written in either case. A position is in degrees, east and north positive.

#include <optional>
#include <string>
#include <string_view>

namespace kelvra::geo
{

struct LonLat {
    double lon = 0.0; // -180 to 180, east positive
    double lat = 0.0; // -90 to 90, north positive
};

// The station's and the operator's locators have at most five pairs; rotctld reads six.
inline constexpr int MaxLocatorPairs = 5;
inline constexpr int MaxHamlibLocatorPairs = 6;

// The centre of the square the locator names, computed as Hamlib's loc2lonlat does (so that
// the figures agree to the last digit). Empty unless the text is 1 to maxPairs whole pairs of
// valid characters (nothing else, no blanks).
[[nodiscard]] std::optional<LonLat> LocatorCentre(std::string_view locator, int maxPairs = MaxLocatorPairs);

[[nodiscard]] inline bool IsLocator(std::string_view text, int maxPairs = MaxLocatorPairs)
{
    return LocatorCentre(text, maxPairs).has_value();
}

// The locator of `pairs` pairs (1 to MaxHamlibLocatorPairs) of the square that holds the
// position, the letters of the field upper case and those of the finer pairs lower case
// ("JO91qs"). The grid is cut as Hamlib's lonlat2loc cuts it (a millionth of a degree is added
// against rounding); longitude 180 and latitude 90 fall into the last square rather than wrapping
// round to the first, and a longitude outside ±180 is brought into range. Empty for a latitude
// outside ±90, a value that is not finite, or a pair count out of range.
[[nodiscard]] std::optional<std::string> ToLocator(LonLat position, int pairs);

} // namespace kelvra::geo
