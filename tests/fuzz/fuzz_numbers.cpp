// Fuzz target for the number helpers. The input is read as text by LeadingNumber and TextToNumber,
// and its first bytes also give doubles for NumberText and the rounding helpers. Every broken
// property aborts with a message, which libFuzzer records as a crash together with the input.

#include "numbers.h"

#include <array>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace
{

using namespace kelvra;

void require(bool holds, const char* property, double value = 0.0)
{
    if (holds)
        return;
    std::fprintf(stderr, "property failed: %s (value %.17g)\n", property, value);
    std::abort();
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n';
}

std::string withoutBlanks(std::string_view text)
{
    std::string out;
    for (const char c : text) {
        if (!isBlank(c))
            out.push_back(c);
    }
    return out;
}

// A blank before every character and one at the end; the character's value picks which blank.
std::string withBlanks(std::string_view text)
{
    constexpr std::array<char, 3> blanks = {' ', '\t', '\n'};
    std::string out;
    for (const char c : text) {
        out.push_back(blanks[static_cast<unsigned char>(c) % blanks.size()]);
        out.push_back(c);
    }
    out.push_back('\n');
    return out;
}

// Independent reading of the leading number: the longest prefix of the blank-free text of the form
// sign, digits, point, digits, handed to strtod (the process runs in the "C" locale).
double referenceLeadingNumber(std::string_view text)
{
    const std::string compact = withoutBlanks(text);
    std::size_t end = 0;
    if (end < compact.size() && (compact[end] == '+' || compact[end] == '-'))
        ++end;
    const std::size_t intStart = end;
    while (end < compact.size() && isDigit(compact[end]))
        ++end;
    bool anyDigit = end > intStart;
    if (end < compact.size() && compact[end] == '.') {
        const std::size_t fracStart = ++end;
        while (end < compact.size() && isDigit(compact[end]))
            ++end;
        anyDigit = anyDigit || end > fracStart;
    }
    if (!anyDigit)
        return 0.0;
    // Beyond the range of double LeadingNumber gives the largest double rather than infinity.
    const double value = std::strtod(compact.substr(0, end).c_str(), nullptr);
    return std::isinf(value) ? std::copysign(DBL_MAX, value) : value;
}

std::string swapPointAndComma(std::string_view text)
{
    std::string out(text);
    for (char& c : out) {
        if (c == '.')
            c = ',';
        else if (c == ',')
            c = '.';
    }
    return out;
}

bool sameResult(const std::optional<double>& a, const std::optional<double>& b)
{
    return a.has_value() == b.has_value() && (!a || *a == *b);
}

void checkLeadingNumber(std::string_view text)
{
    const double value = LeadingNumber(text);
    require(!std::isnan(value), "LeadingNumber is never NaN");
    require(value == referenceLeadingNumber(text), "LeadingNumber reads the longest number prefix", value);
    const std::string compact = withoutBlanks(text);
    require(LeadingNumber(compact) == value, "LeadingNumber ignores removed blanks", value);
    require(LeadingNumber(withBlanks(compact)) == value, "LeadingNumber ignores inserted blanks", value);
}

void checkTextToNumber(std::string_view text)
{
    const std::optional<double> value = TextToNumber(text);
    if (value) {
        require(std::isfinite(*value), "TextToNumber gives a finite value", *value);
        if (text.find_first_of("eE") == std::string_view::npos)
            require(*value == LeadingNumber(text), "TextToNumber agrees with LeadingNumber without exponent", *value);
    }
    const bool onlyDigits = !text.empty() && text.find_first_not_of("0123456789") == std::string_view::npos;
    if (onlyDigits && LeadingNumber(text) < DBL_MAX) // beyond double, TextToNumber overflows
        require(value == LeadingNumber(text), "TextToNumber reads plain digits like LeadingNumber");
    require(sameResult(TextToNumber(" \t" + std::string(text) + "\t "), value), "TextToNumber allows blanks around");
    require(sameResult(TextToNumber(swapPointAndComma(text), ','), value), "TextToNumber honours its separator");
}

bool isWhole(double d)
{
    return std::isfinite(d) && d == std::trunc(d);
}

void checkNumberText(double d)
{
    if (!std::isfinite(d))
        return;
    const std::string text = NumberText(d);
    require(!text.empty() && text.front() != '+', "NumberText has no leading plus", d);
    require(text.find_first_of("eE") == std::string::npos, "NumberText never uses an exponent", d);
    const std::string_view mantissa = text;
    if (mantissa.find('.') != std::string_view::npos)
        require(mantissa.back() != '0' && mantissa.back() != '.', "NumberText has no trailing zeros", d);
    const auto firstSignificant = mantissa.find_first_of("123456789");
    if (firstSignificant != std::string_view::npos && !isWhole(d)) {
        std::size_t digits = 0;
        std::string_view significant = mantissa.substr(firstSignificant);
        if (significant.find('.') == std::string_view::npos) // a rounded integer part ends in zeros
            significant = significant.substr(0, significant.find_last_not_of('0') + 1);
        for (const char c : significant)
            digits += isDigit(c) ? 1 : 0;
        require(digits <= 15, "NumberText has at most 15 significant digits", d);
    }
    require(NumberText(d, ',') == swapPointAndComma(text), "NumberText honours its separator", d);

    if (isWhole(d)) {
        const std::string_view digits = std::string_view(text).substr(text.front() == '-' ? 1 : 0);
        const bool plain = digits == "0" || (!digits.empty() && digits.front() != '0' &&
                                             digits.find_first_not_of("0123456789") == std::string_view::npos);
        require(plain, "NumberText of a whole value is plain digits", d);
        require(LeadingNumber(text) == d, "NumberText of a whole value reads back exactly", d);
    } else if (std::fabs(d) >= DBL_MIN && std::fabs(d) <= 1e300) {
        const std::optional<double> back = TextToNumber(text);
        require(back && std::fabs(*back - d) <= 1e-14 * std::fabs(d), "NumberText reads back to 15 digits", d);
    }
}

// Rounds to the nearest whole number with halves to even, present exactly when that lies in [low, high].
template <class Int>
void checkRounding(double x, const std::optional<Int>& rounded, double low, double high, const char* what)
{
    const bool inRange = x >= low - 0.5 && x < high + 0.5; // high + 0.5 rounds to the even high + 1
    require(rounded.has_value() == inRange, what, x);
    if (!rounded)
        return;
    const double distance = std::fabs(static_cast<double>(*rounded) - x);
    require(distance <= 0.5, what, x);
    if (distance == 0.5)
        require(*rounded % 2 == 0, what, x);
}

void checkRounding(double x)
{
    checkRounding(x, RoundToInt16(x), -32768.0, 32767.0, "RoundToInt16 is nearest, halves even, in range");
    checkRounding(x, RoundToByte(x), 0.0, 255.0, "RoundToByte is nearest, halves even, in range");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    checkLeadingNumber(text);
    checkTextToNumber(text);

    std::array<unsigned char, 8> bytes{};
    std::memcpy(bytes.data(), data, std::min(size, bytes.size()));
    double raw = 0.0;
    std::int64_t whole = 0;
    std::int32_t halves = 0;
    std::memcpy(&raw, bytes.data(), sizeof raw);
    std::memcpy(&whole, bytes.data(), sizeof whole);
    std::memcpy(&halves, bytes.data(), sizeof halves);

    const std::optional<double> parsed = TextToNumber(text);
    const std::array<double, 7> candidates = {
        raw,
        std::isfinite(raw) ? std::trunc(raw) : 0.0,
        static_cast<double>(whole % 1'000'000'000'000'000), // whole values below 1e15
        halves / 2.0,
        halves / 8.0,
        LeadingNumber(text),
        parsed.value_or(0.0),
    };
    for (const double d : candidates) {
        checkNumberText(d);
        checkRounding(d);
    }
    return 0;
}
