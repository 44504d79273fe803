#pragma once
// Conversions between IpAddress and the system's socket address, for the POSIX and the Windows
// part of the socket layer alike: included after the platform's socket headers.

#include "Sockets.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <string>

namespace kelvra::socket_address
{

// Fills `out` for the address and port, the scope as the interface number given; its size.
inline int ToNative(const IpAddress& address, std::uint16_t port, std::uint32_t scopeId, sockaddr_storage& out)
{
    out = {};
    if (address.isIPv6()) {
        auto& in6 = reinterpret_cast<sockaddr_in6&>(out);
        in6.sin6_family = AF_INET6;
        in6.sin6_port = htons(port);
        std::memcpy(&in6.sin6_addr, address.ipv6().data(), 16);
        in6.sin6_scope_id = scopeId;
        return static_cast<int>(sizeof in6);
    }
    auto& in4 = reinterpret_cast<sockaddr_in&>(out);
    in4.sin_family = AF_INET;
    in4.sin_port = htons(port);
    in4.sin_addr.s_addr = htonl(address.ipv4());
    return static_cast<int>(sizeof in4);
}

inline void FromNative(const sockaddr_storage& native, IpAddress& address, std::uint16_t& port)
{
    if (native.ss_family == AF_INET6) {
        const auto& in6 = reinterpret_cast<const sockaddr_in6&>(native);
        std::array<std::uint8_t, 16> bytes{};
        std::memcpy(bytes.data(), &in6.sin6_addr, 16);
        address = IpAddress::IPv6(bytes, in6.sin6_scope_id ? std::to_string(in6.sin6_scope_id) : std::string());
        port = ntohs(in6.sin6_port);
    } else {
        const auto& in4 = reinterpret_cast<const sockaddr_in&>(native);
        address = IpAddress::IPv4(ntohl(in4.sin_addr.s_addr));
        port = ntohs(in4.sin_port);
    }
}

inline std::uint16_t PortOf(const sockaddr_storage& native)
{
    IpAddress address;
    std::uint16_t port = 0;
    FromNative(native, address, port);
    return port;
}

} // namespace kelvra::socket_address
