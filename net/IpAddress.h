#pragma once
// An IPv4 or IPv6 address value, read and written by the system's inet_pton and inet_ntop. No
// Qt, no sockets: the servers' settings and the socket layer share it.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kelvra
{

// An IPv4 or IPv6 address (the latter with the scope of a link-local one, "fe80::1%eth0").
class IpAddress
{
public:
    IpAddress() = default; // 0.0.0.0
    [[nodiscard]] static IpAddress IPv4(std::uint32_t value);
    [[nodiscard]] static IpAddress IPv6(const std::array<std::uint8_t, 16>& bytes, std::string scope = {});
    [[nodiscard]] static IpAddress LocalHost() { return IPv4(0x7F000001); }

    // Four decimal numbers 0 to 255 without leading zeros, dot-separated; empty for anything
    // else (the C library's shorthands 1, 127.1 or octal 017.0.0.1 among it).
    [[nodiscard]] static std::optional<IpAddress> ParseIPv4(std::string_view text);
    // Eight groups of up to four hex digits, "::" once for a run of zero groups, the last two
    // groups perhaps as a dotted IPv4 address (numbers 0 to 255 without leading zeros), then
    // perhaps "%" and a scope. Blanks around allowed. Empty for anything else.
    [[nodiscard]] static std::optional<IpAddress> ParseIPv6(std::string_view text);

    [[nodiscard]] bool isIPv6() const { return m_v6; }
    [[nodiscard]] std::uint32_t ipv4() const; // 0 for an IPv6 address
    [[nodiscard]] const std::array<std::uint8_t, 16>& ipv6() const { return m_bytes; }
    [[nodiscard]] const std::string& scope() const { return m_scope; }

    // Dotted decimal for IPv4; for IPv6 lower-case hex groups without leading zeros, the
    // longest run of two or more zero groups as "::", an IPv4-mapped address ending in dotted
    // decimal ("::ffff:1.2.3.4"), then "%scope" if there is one.
    [[nodiscard]] std::string toString() const;

    friend bool operator==(const IpAddress&, const IpAddress&) = default;

private:
    bool m_v6 = false;
    std::array<std::uint8_t, 16> m_bytes{}; // IPv4: the first four, in network order
    std::string m_scope;
};

} // namespace kelvra
