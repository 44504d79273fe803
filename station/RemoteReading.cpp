/*
 * Turns raw serial takes into the azimuth that remote clients may be told. Each take goes through
 * take(), which cuts out its first line, has CheckedAzimuth judge it and stores the outcome;
 * current() then lays port loss and silence over the stored reading. Takes must come in the order
 * received, since m_atAnswerStart carries over whether the previous one ended its line.
 */
#include "RemoteReading.h"

#include "numbers.h"

#include <algorithm>

namespace kelvra
{
namespace
{

bool isLineEnd(char c)
{
    return c == '\r' || c == '\n';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

} // namespace

std::optional<double> CheckedAzimuth(std::string_view answer)
{
    const auto first = answer.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return std::nullopt;
    std::string_view number = answer.substr(first, answer.find_last_not_of(" \t") - first + 1);
    if (number.starts_with('+'))
        number.remove_prefix(1);
    const auto point = number.find('.');
    const std::string_view whole = number.substr(0, point);
    const std::string_view fraction = point == std::string_view::npos ? std::string_view{} : number.substr(point + 1);
    // Stops signs and exponents before the conversion: "-0" and "1e2" fail, "12." and ".5" pass,
    // and "." fails for want of a digit.
    if (whole.size() + fraction.size() == 0 || !std::all_of(whole.begin(), whole.end(), isDigit) ||
        !std::all_of(fraction.begin(), fraction.end(), isDigit))
        return std::nullopt;
    const auto value = TextToNumber(number, '.');
    if (!value || *value < 0 || *value > 360)
        return std::nullopt;
    return value;
}

void RemoteReadings::take(std::string_view received, bool silent)
{
    m_silent = silent;
    // Holds for an empty take too, so after this return a byte that is no line end exists; back()
    // and start below rely on it.
    if (std::all_of(received.begin(), received.end(), isLineEnd)) {
        m_atAnswerStart = m_atAnswerStart || !received.empty();
        return;
    }
    // Read before the next line overwrites it: after "12", the take "3\r\n" is refused, yet its
    // line end lets the following take count.
    const bool began = m_atAnswerStart;
    m_atAnswerStart = isLineEnd(received.back());
    const auto start = received.find_first_not_of("\r\n");
    const std::string_view rest = received.substr(start);
    const auto end = std::find_if(rest.begin(), rest.end(), isLineEnd);
    // The leading line ends of a take end the previous answer (the LF of its CR LF).
    const auto azimuth = (began || start > 0) && end != rest.end()
                             ? CheckedAzimuth(rest.substr(0, static_cast<std::size_t>(end - rest.begin())))
                             : std::nullopt;
    if (azimuth)
        m_reading = {RemoteReading::State::Azimuth, *azimuth};
    else
        m_reading = {RemoteReading::State::Unusable, 0};
}

void RemoteReadings::setPortLost(bool lost)
{
    *this = RemoteReadings{};
    // Must follow the reset, which clears this flag as well.
    m_portLost = lost;
}

RemoteReading RemoteReadings::current() const
{
    if (m_portLost)
        return {RemoteReading::State::PortLost, 0};
    return m_silent ? RemoteReading{RemoteReading::State::Silent, 0} : m_reading;
}

} // namespace kelvra
