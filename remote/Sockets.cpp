#include "Sockets.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

namespace kelvra
{
namespace
{

// Blanks as a Latin-1 text knows them: space, TAB to CR, NEL and the no-break space.
bool isBlank(char c)
{
    const auto byte = static_cast<unsigned char>(c);
    return byte == ' ' || (byte >= '\t' && byte <= '\r') || byte == 0x85 || byte == 0xA0;
}

std::string_view withoutBlanks(std::string_view text)
{
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// A decimal number 0 to 255 without leading zeros.
std::optional<std::uint8_t> octet(std::string_view text)
{
    if (text.empty() || text.size() > 3 || (text.size() > 1 && text.front() == '0'))
        return std::nullopt;
    unsigned number = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number);
    if (ec != std::errc{} || end != text.data() + text.size() || number > 255)
        return std::nullopt;
    return static_cast<std::uint8_t>(number);
}

std::optional<std::uint16_t> hexGroup(std::string_view text)
{
    if (text.empty() || text.size() > 4 || text.front() == '+' || text.front() == '-')
        return std::nullopt;
    unsigned number = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), number, 16);
    if (ec != std::errc{} || end != text.data() + text.size())
        return std::nullopt;
    return static_cast<std::uint16_t>(number);
}

// Four dotted numbers: an IPv4 address, or the last 32 bits of an IPv6 one.
bool dottedQuad(std::string_view text, std::uint8_t* out)
{
    for (int i = 0; i < 4; ++i) {
        const auto dot = text.find('.');
        if ((i < 3) == (dot == std::string_view::npos))
            return false;
        const auto number = octet(text.substr(0, dot));
        if (!number)
            return false;
        out[i] = *number;
        text = dot == std::string_view::npos ? std::string_view{} : text.substr(dot + 1);
    }
    return true;
}

// The address part of an IPv6 text, groups before and after a "::" put in place.
std::optional<std::array<std::uint8_t, 16>> ipv6Bytes(std::string_view text)
{
    std::array<std::uint8_t, 16> head{}; // the groups before "::", or all of them
    std::array<std::uint8_t, 16> tail{}; // the groups after "::"
    std::size_t headSize = 0;
    std::size_t tailSize = 0;
    bool compressed = false;
    std::size_t pos = 0;
    if (text.starts_with("::")) {
        compressed = true;
        pos = 2;
    }
    while (pos < text.size() || (!compressed && pos == 0)) {
        auto& bytes = compressed ? tail : head;
        std::size_t& size = compressed ? tailSize : headSize;
        const auto colon = std::min(text.find(':', pos), text.size());
        const std::string_view piece = text.substr(pos, colon - pos);
        if (piece.find('.') != std::string_view::npos) {
            if (colon != text.size() || size + 4 > 16 || !dottedQuad(piece, &bytes[size]))
                return std::nullopt;
            size += 4;
            break;
        }
        const auto group = hexGroup(piece);
        if (!group || size + 2 > 16)
            return std::nullopt;
        bytes[size++] = static_cast<std::uint8_t>(*group >> 8);
        bytes[size++] = static_cast<std::uint8_t>(*group & 0xFF);
        if (colon == text.size())
            break;
        pos = colon + 1;
        if (pos < text.size() && text[pos] == ':') {
            if (compressed)
                return std::nullopt; // "::" twice
            compressed = true;
            ++pos;
        } else if (pos == text.size()) {
            return std::nullopt; // a lone colon at the end
        }
    }
    const std::size_t total = headSize + tailSize;
    if (compressed ? total > 14 : total != 16)
        return std::nullopt;
    std::array<std::uint8_t, 16> bytes = head;
    for (std::size_t i = 0; i < tailSize; ++i)
        bytes[16 - tailSize + i] = tail[i];
    return bytes;
}

std::string dotted(const std::uint8_t* bytes)
{
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", bytes[0], bytes[1], bytes[2], bytes[3]);
    return text;
}

} // namespace

IpAddress IpAddress::IPv4(std::uint32_t value)
{
    IpAddress address;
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
    if (!dottedQuad(text, bytes.data()))
        return std::nullopt;
    IpAddress address;
    std::copy(bytes.begin(), bytes.end(), address.m_bytes.begin());
    return address;
}

std::optional<IpAddress> IpAddress::ParseIPv6(std::string_view text)
{
    text = withoutBlanks(text);
    const auto percent = text.find('%');
    const std::string_view scope = percent == std::string_view::npos ? std::string_view{} : text.substr(percent + 1);
    if (scope.find('%') != std::string_view::npos)
        return std::nullopt;
    const auto bytes = ipv6Bytes(text.substr(0, percent));
    if (!bytes)
        return std::nullopt;
    return IPv6(*bytes, std::string(scope));
}

std::uint32_t IpAddress::ipv4() const
{
    if (m_v6)
        return 0;
    return std::uint32_t{m_bytes[0]} << 24 | std::uint32_t{m_bytes[1]} << 16 | std::uint32_t{m_bytes[2]} << 8 |
           m_bytes[3];
}

std::string IpAddress::toString() const
{
    if (!m_v6)
        return dotted(m_bytes.data());
    std::array<unsigned, 8> groups{};
    for (std::size_t i = 0; i < 8; ++i)
        groups[i] = unsigned{m_bytes[2 * i]} << 8 | m_bytes[2 * i + 1];
    std::string text;
    // Only an IPv4-mapped address ends in dotted decimal: the IPv4-compatible form is obsolete,
    // and would write ::1:4533 as ::0.1.69.51.
    const bool mapped =
        groups[0] == 0 && groups[1] == 0 && groups[2] == 0 && groups[3] == 0 && groups[4] == 0 && groups[5] == 0xFFFF;
    if (mapped) {
        text = "::ffff:" + dotted(&m_bytes[12]);
    } else {
        // The first longest run of at least two zero groups becomes "::".
        std::size_t runStart = 8;
        std::size_t runLength = 1;
        for (std::size_t i = 0; i < 8;) {
            std::size_t end = i;
            while (end < 8 && groups[end] == 0)
                ++end;
            if (end - i > runLength) {
                runStart = i;
                runLength = end - i;
            }
            i = end == i ? i + 1 : end;
        }
        for (std::size_t i = 0; i < 8; ++i) {
            if (i == runStart) {
                text += "::";
                i += runLength - 1;
                continue;
            }
            if (!text.empty() && text.back() != ':')
                text += ':';
            char group[5];
            std::snprintf(group, sizeof group, "%x", groups[i]);
            text += group;
        }
    }
    if (!m_scope.empty())
        text += '%' + m_scope;
    return text;
}

SocketHandle& SocketHandle::operator=(SocketHandle&& other) noexcept
{
    if (this != &other) {
        close();
        m_socket = other.release();
    }
    return *this;
}

NativeSocket SocketHandle::release()
{
    const NativeSocket socket = m_socket;
    m_socket = InvalidSocket;
    return socket;
}

void TcpStream::close()
{
    m_socket.close();
    m_output.clear();
}

} // namespace kelvra
