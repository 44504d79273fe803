/*
 * Turns address text into an IpAddress and back. Both parsers pass their text through one helper
 * to inet_pton, and toString() hands the stored bytes to inet_ntop, then corrects one form and
 * appends the scope. Bytes are kept in network order on each path.
 */
#include "IpAddress.h"

#include "numbers.h"

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#endif

#include <algorithm>
#include <cstdio>

namespace kelvra
{
namespace
{

// inet_pton wants a terminated string.
template <std::size_t Size> bool fromText(int family, std::string_view text, std::array<std::uint8_t, Size>& bytes)
{
    const std::string terminated(text);
    return terminated.find('\0') == std::string::npos && ::inet_pton(family, terminated.c_str(), bytes.data()) == 1;
}

} // namespace

IpAddress IpAddress::IPv4(std::uint32_t value)
{
    IpAddress address;
    // Shifts of 24, 16, 8 and 0 put the top byte first on any host: 0x7F000001 becomes 127, 0, 0,
    // 1.
    for (int i = 0; i < 4; ++i)
        address.m_bytes[i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
    return address;
}

IpAddress IpAddress::IPv6(const std::array<std::uint8_t, 16>& bytes, std::string scope)
{
    IpAddress address;
    address.m_v6 = true;
    address.m_bytes = bytes;
    address.m_scope = std::move(scope);
    return address;
}

std::optional<IpAddress> IpAddress::ParseIPv4(std::string_view text)
{
    std::array<std::uint8_t, 4> bytes{};
    if (!fromText(AF_INET, text, bytes))
        return std::nullopt;
    IpAddress address;
    // The other twelve bytes stay zero, which the defaulted == needs, as it compares all sixteen.
    std::copy(bytes.begin(), bytes.end(), address.m_bytes.begin());
    return address;
}

std::optional<IpAddress> IpAddress::ParseIPv6(std::string_view text)
{
    text = Trimmed(text);
    const auto percent = text.find('%');
    const std::string_view scope = percent == std::string_view::npos ? std::string_view{} : text.substr(percent + 1);
    std::array<std::uint8_t, 16> bytes{};
    // Without a '%', percent is npos and substr takes the whole text. A second '%', as in
    // "fe80::1%a%b", is refused.
    if (scope.find('%') != std::string_view::npos || !fromText(AF_INET6, text.substr(0, percent), bytes))
        return std::nullopt;
    return IPv6(bytes, std::string(scope));
}

std::uint32_t IpAddress::ipv4() const
{
    if (m_v6)
        return 0;
    // Widened before shifting, since a byte of 128 or more shifted by 24 as an int would reach the
    // sign bit.
    return std::uint32_t{m_bytes[0]} << 24 | std::uint32_t{m_bytes[1]} << 16 | std::uint32_t{m_bytes[2]} << 8 |
           m_bytes[3];
}

std::string IpAddress::toString() const
{
    char text[64] = {};
    ::inet_ntop(m_v6 ? AF_INET6 : AF_INET, m_bytes.data(), text, sizeof text);
    std::string out = text;
    // The C library writes the obsolete IPv4-compatible form (96 zero bits first) in dotted
    // decimal, which would turn ::1:4533 into ::0.1.69.51; only a mapped address is dotted here.
    const bool compatible = m_v6 && std::all_of(m_bytes.begin(), m_bytes.begin() + 12, [](auto b) { return b == 0; });
    // Addresses such as ::1 also start with 96 zero bits but come without a dot, and keep the
    // library's text.
    if (compatible && out.find('.') != std::string::npos) {
        char groups[16];
        // Bytes 0, 1, 69, 51 give the groups 1 and 4533. The longest result, "::ffff:ffff", fits
        // with its terminator.
        std::snprintf(groups, sizeof groups, "::%x:%x", unsigned{m_bytes[12]} << 8 | m_bytes[13],
                      unsigned{m_bytes[14]} << 8 | m_bytes[15]);
        out = groups;
    }
    if (!m_scope.empty())
        out += '%' + m_scope;
    return out;
}

} // namespace kelvra
