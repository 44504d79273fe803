// The socket layer on Windows (Winsock 2).

#include "Sockets.h"

#include <mswsock.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include "SocketAddress.h"

#include <charconv>
#include <cstring>
#include <system_error>

#ifndef SIO_UDP_CONNRESET
#define SIO_UDP_CONNRESET _WSAIOW(IOC_VENDOR, 12)
#endif

namespace kelvra
{
namespace
{

// The last failure of a Winsock call, in the system's words.
std::string SystemError()
{
    return std::system_category().message(::WSAGetLastError());
}

// Winsock is started with the first socket and stopped when the program ends.
void startWinsock()
{
    struct Winsock {
        Winsock()
        {
            WSADATA data;
            WSAStartup(MAKEWORD(2, 2), &data);
        }
        ~Winsock() { WSACleanup(); }
    };
    static const Winsock winsock;
}

SOCKET winSocket(NativeSocket socket)
{
    return static_cast<SOCKET>(socket);
}

// A link-local scope, as Windows names it: the interface's number. 0 when not a number.
ULONG scopeIndex(const std::string& scope)
{
    ULONG index = 0;
    const auto [end, ec] = std::from_chars(scope.data(), scope.data() + scope.size(), index);
    return ec == std::errc{} && end == scope.data() + scope.size() ? index : 0;
}

int toNative(const IpAddress& address, std::uint16_t port, sockaddr_storage& out)
{
    return static_cast<int>(socket_address::ToNative(address, port, scopeIndex(address.scope()), out));
}

void setFlag(SOCKET socket, int level, int option)
{
    const BOOL on = TRUE;
    ::setsockopt(socket, level, option, reinterpret_cast<const char*>(&on), sizeof on);
}

bool makeNonBlocking(SOCKET socket)
{
    u_long on = 1;
    return ::ioctlsocket(socket, FIONBIO, &on) == 0;
}

SocketHandle openSocket(const IpAddress& address, int type)
{
    startWinsock();
    const SOCKET socket = ::WSASocketW(address.isIPv6() ? AF_INET6 : AF_INET, type, 0, nullptr, 0,
                                       WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (socket == INVALID_SOCKET)
        return SocketHandle{};
    SocketHandle handle(static_cast<NativeSocket>(socket));
    if (!makeNonBlocking(socket))
        return SocketHandle{};
    // An IPv6 socket takes IPv6 only: "::" is not 0.0.0.0.
    if (address.isIPv6())
        setFlag(socket, IPPROTO_IPV6, IPV6_V6ONLY);
    if (type == SOCK_DGRAM) {
        // Loggers may send their reports to a broadcast address.
        setFlag(socket, SOL_SOCKET, SO_BROADCAST);
        // A datagram sent to a closed port must not make the next receive fail.
        BOOL off = FALSE;
        DWORD returned = 0;
        ::WSAIoctl(socket, SIO_UDP_CONNRESET, &off, sizeof off, nullptr, 0, &returned, nullptr, nullptr);
    }
    return handle;
}

// Nobody else may bind the same address and port, even with SO_REUSEADDR.
bool bindExclusively(const SocketHandle& socket, const IpAddress& address, std::uint16_t port)
{
    setFlag(winSocket(socket.get()), SOL_SOCKET, SO_EXCLUSIVEADDRUSE);
    sockaddr_storage to{};
    const int size = toNative(address, port, to);
    return ::bind(winSocket(socket.get()), reinterpret_cast<const sockaddr*>(&to), size) == 0;
}

} // namespace

void SocketHandle::close()
{
    if (m_socket != InvalidSocket)
        ::closesocket(winSocket(m_socket));
    m_socket = InvalidSocket;
}

std::uint16_t LocalPort(const SocketHandle& socket)
{
    sockaddr_storage local{};
    int size = sizeof local;
    if (!socket.valid() || ::getsockname(winSocket(socket.get()), reinterpret_cast<sockaddr*>(&local), &size) != 0)
        return 0;
    IpAddress address;
    std::uint16_t port = 0;
    socket_address::FromNative(local, address, port);
    return port;
}

bool TcpListener::listen(const IpAddress& address, std::uint16_t port, int backlog)
{
    SocketHandle socket = openSocket(address, SOCK_STREAM);
    if (!socket.valid() || !bindExclusively(socket, address, port) || ::listen(winSocket(socket.get()), backlog) != 0) {
        m_error = SystemError();
        return false;
    }
    m_socket = std::move(socket);
    return true;
}

SocketHandle TcpListener::accept()
{
    while (m_socket.valid()) {
        const SOCKET client = ::accept(winSocket(m_socket.get()), nullptr, nullptr);
        if (client != INVALID_SOCKET) {
            SocketHandle handle(static_cast<NativeSocket>(client));
            if (!makeNonBlocking(client))
                continue;
            setFlag(client, IPPROTO_TCP, TCP_NODELAY);
            return handle;
        }
        // A connection reset while it waited is gone; try the next one.
        if (::WSAGetLastError() != WSAECONNRESET)
            break;
    }
    return SocketHandle{};
}

TcpStream::Receipt TcpStream::receive(std::string& into, std::size_t limit)
{
    Receipt receipt;
    while (m_socket.valid() && into.size() < limit) {
        const std::size_t before = into.size();
        into.resize(limit);
        const int n = ::recv(winSocket(m_socket.get()), into.data() + before, static_cast<int>(limit - before), 0);
        into.resize(before + static_cast<std::size_t>(n > 0 ? n : 0));
        if (n > 0) {
            receipt.bytes += static_cast<std::size_t>(n);
        } else if (n == 0) {
            receipt.ended = true;
            break;
        } else {
            receipt.failed = ::WSAGetLastError() != WSAEWOULDBLOCK;
            break;
        }
    }
    return receipt;
}

bool TcpStream::write(std::string_view bytes)
{
    m_output.append(bytes);
    return flush();
}

bool TcpStream::flush()
{
    std::size_t sent = 0;
    bool broken = !m_socket.valid();
    while (!broken && sent < m_output.size()) {
        const int n =
            ::send(winSocket(m_socket.get()), m_output.data() + sent, static_cast<int>(m_output.size() - sent), 0);
        if (n >= 0)
            sent += static_cast<std::size_t>(n);
        else if (::WSAGetLastError() == WSAEWOULDBLOCK)
            break;
        else
            broken = true;
    }
    m_output.erase(0, sent);
    return !broken;
}

bool UdpSocket::bind(const IpAddress& address, std::uint16_t port)
{
    SocketHandle socket = openSocket(address, SOCK_DGRAM);
    if (!socket.valid() || !bindExclusively(socket, address, port)) {
        m_error = SystemError();
        return false;
    }
    m_socket = std::move(socket);
    return true;
}

std::optional<UdpSocket::Datagram> UdpSocket::receive(std::size_t limit)
{
    Datagram datagram;
    datagram.data.resize(limit);
    sockaddr_storage from{};
    int fromSize = sizeof from;
    int n = ::recvfrom(winSocket(m_socket.get()), datagram.data.data(), static_cast<int>(limit), 0,
                       reinterpret_cast<sockaddr*>(&from), &fromSize);
    if (n < 0 && ::WSAGetLastError() == WSAEMSGSIZE)
        n = static_cast<int>(limit); // a larger datagram, cut to the buffer
    if (n < 0)
        return std::nullopt;
    datagram.data.resize(static_cast<std::size_t>(n));
    socket_address::FromNative(from, datagram.sender, datagram.senderPort);
    return datagram;
}

bool UdpSocket::send(std::string_view bytes, const IpAddress& address, std::uint16_t port)
{
    if (!m_socket.valid())
        m_socket = openSocket(address, SOCK_DGRAM);
    sockaddr_storage to{};
    const int toSize = toNative(address, port, to);
    const int n = ::sendto(winSocket(m_socket.get()), bytes.data(), static_cast<int>(bytes.size()), 0,
                           reinterpret_cast<const sockaddr*>(&to), toSize);
    return n == static_cast<int>(bytes.size());
}

} // namespace kelvra
