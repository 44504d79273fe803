#include "Maidenhead.h"

#include <array>
#include <cmath>

namespace kelvra::geo
{
namespace
{

// The number of steps of each pair: letters A-R, digits, letters A-X, digits, A-X, digits.
constexpr std::array<int, MaxHamlibLocatorPairs> Steps{18, 10, 24, 10, 24, 10};

// The value of one character of pair `pair`, or -1 when it does not belong there.
int valueOf(char c, int pair)
{
    const int steps = Steps[static_cast<std::size_t>(pair)];
    const int value = steps == 10 ? c - '0' : (c >= 'a' ? c - 'a' : c - 'A');
    if (steps != 10 && !((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
        return -1;
    return value >= 0 && value < steps ? value : -1;
}

} // namespace

std::optional<LonLat> LocatorCentre(std::string_view locator, int maxPairs)
{
    const std::size_t pairs = locator.size() / 2;
    if (locator.size() % 2 != 0 || pairs < 1 || pairs > static_cast<std::size_t>(maxPairs) || pairs > Steps.size())
        return std::nullopt;
    std::array<double, 2> ordinates{};
    for (std::size_t axis = 0; axis < 2; ++axis) {
        double ordinate = -90.0;
        int divisions = 1;
        for (std::size_t pair = 0; pair < pairs; ++pair) {
            const int value = valueOf(locator[pair * 2 + axis], static_cast<int>(pair));
            if (value < 0)
                return std::nullopt;
            divisions *= Steps[pair];
            ordinate += value * 180.0 / divisions;
        }
        ordinates[axis] = ordinate + 90.0 / divisions; // the middle of the last square
    }
    return LonLat{ordinates[0] * 2.0, ordinates[1]};
}

std::optional<std::string> ToLocator(LonLat position, int pairs)
{
    if (pairs < 1 || pairs > MaxHamlibLocatorPairs || !std::isfinite(position.lon) || !std::isfinite(position.lat) ||
        position.lat < -90.0 || position.lat > 90.0)
        return std::nullopt;
    double lon = position.lon;
    if (lon < -180.0 || lon > 180.0) {
        lon = std::fmod(lon + 180.0, 360.0);
        lon = (lon < 0.0 ? lon + 360.0 : lon) - 180.0;
    }
    std::string locator(static_cast<std::size_t>(pairs) * 2, ' ');
    for (std::size_t axis = 0; axis < 2; ++axis) {
        // Both axes as a latitude: the longitude is halved, so that a field is 10 by 10.
        const double x = axis == 0 ? lon / 2.0 : position.lat;
        // Hamlib's guard against rounding; it would carry the east and the north edge round to
        // the first square, where they belong to the last.
        const double shifted = x + 270.000001;
        const bool lastSquare = shifted >= 360.0;
        double ordinate = std::fmod(shifted, 180.0);
        int divisions = 1;
        for (std::size_t pair = 0; pair < static_cast<std::size_t>(pairs); ++pair) {
            const int steps = Steps[pair];
            divisions *= steps;
            const double size = 180.0 / divisions;
            int value = lastSquare ? steps - 1 : static_cast<int>(ordinate / size);
            value = value < 0 ? 0 : (value >= steps ? steps - 1 : value);
            ordinate -= size * value;
            const char first = steps == 10 ? '0' : (pair == 0 ? 'A' : 'a');
            locator[pair * 2 + axis] = static_cast<char>(first + value);
        }
    }
    return locator;
}

} // namespace kelvra::geo
