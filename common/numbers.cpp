#include "numbers.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

namespace kelvra
{
namespace
{

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Reads "digits[.digits][e[sign]digits]" without a sign from canonical text (the point as separator).
// Magnitudes below double's range become 0; those beyond it give no value.
std::optional<double> parseMagnitude(std::string_view canonical)
{
    double value = 0.0;
    const auto [end, ec] = std::from_chars(canonical.data(), canonical.data() + canonical.size(), value);
    (void)end;
    if (ec == std::errc::result_out_of_range) {
        // from_chars leaves value untouched; tell overflow from underflow by the exponent's sign.
        const auto e = canonical.find_first_of("eE");
        const bool negativeExponent =
            e != std::string_view::npos && e + 1 < canonical.size() && canonical[e + 1] == '-';
        const auto point = canonical.find('.');
        const auto intDigits = canonical.substr(0, std::min(point, e));
        const bool tiny = negativeExponent || intDigits.find_first_not_of('0') == std::string_view::npos;
        return tiny ? std::optional(0.0) : std::nullopt;
    }
    return value;
}

template <class Int> std::optional<Int> roundTo(double x)
{
    if (!std::isfinite(x))
        return std::nullopt;
    // The default rounding mode rounds exact halves to the even neighbour.
    const double r = std::nearbyint(x);
    if (r < static_cast<double>(std::numeric_limits<Int>::min()) ||
        r > static_cast<double>(std::numeric_limits<Int>::max()))
        return std::nullopt;
    return static_cast<Int>(r);
}

} // namespace

double LeadingNumber(std::string_view text)
{
    std::string compact;
    compact.reserve(std::min<std::size_t>(text.size(), 64));
    for (const char c : text) {
        if (c != ' ' && c != '\t' && c != '\n')
            compact.push_back(c);
    }
    std::size_t i = 0;
    bool negative = false;
    if (i < compact.size() && (compact[i] == '+' || compact[i] == '-')) {
        negative = compact[i] == '-';
        ++i;
    }
    std::string number;
    bool anyDigit = false;
    while (i < compact.size() && isDigit(compact[i])) {
        number.push_back(compact[i++]);
        anyDigit = true;
    }
    if (i < compact.size() && compact[i] == '.') {
        ++i;
        std::string fraction;
        while (i < compact.size() && isDigit(compact[i]))
            fraction.push_back(compact[i++]);
        if (!fraction.empty()) {
            anyDigit = true;
            number = (number.empty() ? "0" : number) + "." + fraction;
        }
    }
    if (!anyDigit)
        return 0.0;
    // Beyond the range of double: the largest double, so that a number read from outside input is
    // always finite.
    const double magnitude = parseMagnitude(number).value_or(std::numeric_limits<double>::max());
    return negative ? -magnitude : magnitude;
}

bool StartsWithNumber(std::string_view text)
{
    std::string compact;
    for (const char c : text) {
        if (c != ' ' && c != '\t' && c != '\n')
            compact.push_back(c);
        if (compact.size() == 3)
            break; // a sign, a point and a digit decide it
    }
    std::size_t i = 0;
    if (i < compact.size() && (compact[i] == '+' || compact[i] == '-'))
        ++i;
    if (i < compact.size() && compact[i] == '.')
        ++i;
    return i < compact.size() && isDigit(compact[i]);
}

std::string_view Trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::optional<double> TextToNumber(std::string_view text, char decimalPoint)
{
    text = Trimmed(text);

    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    std::string canonical;
    std::size_t mantissaDigits = 0;
    while (i < text.size() && isDigit(text[i])) {
        canonical.push_back(text[i++]);
        ++mantissaDigits;
    }
    if (i < text.size() && text[i] == decimalPoint) {
        ++i;
        canonical.push_back('.');
        while (i < text.size() && isDigit(text[i])) {
            canonical.push_back(text[i++]);
            ++mantissaDigits;
        }
    }
    if (mantissaDigits == 0)
        return std::nullopt;
    if (canonical.front() == '.')
        canonical.insert(canonical.begin(), '0');
    if (canonical.back() == '.')
        canonical.pop_back();
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        canonical.push_back('e');
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            canonical.push_back(text[i++]);
        std::size_t exponentDigits = 0;
        while (i < text.size() && isDigit(text[i])) {
            canonical.push_back(text[i++]);
            ++exponentDigits;
        }
        if (exponentDigits == 0)
            return std::nullopt;
    }
    if (i != text.size())
        return std::nullopt;
    const auto magnitude = parseMagnitude(canonical);
    if (!magnitude)
        return std::nullopt;
    return negative ? -*magnitude : *magnitude;
}

std::optional<double> ParseDegrees(std::string_view text)
{
    if (const auto number = TextToNumber(text, '.'))
        return number;
    return TextToNumber(text, ',');
}

std::optional<std::int16_t> RoundToInt16(double x)
{
    return roundTo<std::int16_t>(x);
}

std::optional<std::uint8_t> RoundToByte(double x)
{
    return roundTo<std::uint8_t>(x);
}

std::string NumberText(double x, char decimalPoint)
{
    if (x == 0.0 || !std::isfinite(x))
        return "0"; // also for -0; LeadingNumber never yields the others
    // to_chars, unlike printf, ignores the C locale: the separator is ours to choose.
    std::array<char, 400> buffer{}; // the largest double has 309 digits
    const auto format = [&](std::chars_format style, int precision) {
        const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), x, style, precision);
        return std::string(buffer.data(), result.ptr);
    };
    if (x == std::trunc(x))
        return format(std::chars_format::fixed, 0);

    // Up to 15 significant digits in plain notation (never an exponent), then no trailing zeros.
    const int magnitude = static_cast<int>(std::floor(std::log10(std::fabs(x))));
    if (magnitude >= 15) {
        // Only just below 2^52 can a fraction stand beside 16 digits: round to tens first.
        const std::string rounded = format(std::chars_format::scientific, 14);
        double value = 0;
        std::from_chars(rounded.data(), rounded.data() + rounded.size(), value);
        return NumberText(value, decimalPoint);
    }
    std::string text = format(std::chars_format::fixed, std::clamp(14 - magnitude, 0, 340));
    if (text.find('.') != std::string::npos) {
        text.erase(text.find_last_not_of('0') + 1);
        if (text.back() == '.')
            text.pop_back();
    }
    if (text == "-0")
        return "0";
    std::replace(text.begin(), text.end(), '.', decimalPoint);
    return text;
}

} // namespace kelvra
