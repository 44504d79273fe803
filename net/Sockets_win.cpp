// The socket layer's system calls on Windows (Winsock 2).

#include "SocketSystem.h"

#include <mswsock.h>
#include <winsock2.h>
#include <ws2tcpip.h>

#include "SocketAddress.h"

#include <charconv>
#include <system_error>

#ifndef SIO_UDP_CONNRESET
#define SIO_UDP_CONNRESET _WSAIOW(IOC_VENDOR, 12)
#endif

namespace kelvra::socket_system
{
namespace
{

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

Transfer outcome(int n)
{
    if (n >= 0)
        return {static_cast<std::size_t>(n), Transfer::Status::Done};
    return {0, ::WSAGetLastError() == WSAEWOULDBLOCK ? Transfer::Status::WouldBlock : Transfer::Status::Failed};
}

} // namespace

SocketHandle Open(const IpAddress& address, Kind kind)
{
    startWinsock();
    const SOCKET socket =
        ::WSASocketW(address.isIPv6() ? AF_INET6 : AF_INET, kind == Kind::Stream ? SOCK_STREAM : SOCK_DGRAM, 0, nullptr,
                     0, WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (socket == INVALID_SOCKET)
        return SocketHandle{};
    SocketHandle handle(static_cast<NativeSocket>(socket));
    if (!makeNonBlocking(socket))
        return SocketHandle{};
    // An IPv6 socket takes IPv6 only: "::" is not 0.0.0.0.
    if (address.isIPv6())
        setFlag(socket, IPPROTO_IPV6, IPV6_V6ONLY);
    if (kind == Kind::Datagram) {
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
bool Bind(const SocketHandle& socket, const IpAddress& address, std::uint16_t port, Kind)
{
    setFlag(winSocket(socket.get()), SOL_SOCKET, SO_EXCLUSIVEADDRUSE);
    sockaddr_storage to{};
    const int size = toNative(address, port, to);
    return ::bind(winSocket(socket.get()), reinterpret_cast<const sockaddr*>(&to), size) == 0;
}

bool Listen(const SocketHandle& socket, int backlog)
{
    return ::listen(winSocket(socket.get()), backlog) == 0;
}

SocketHandle Accept(const SocketHandle& listener, bool& exhausted)
{
    exhausted = false;
    for (;;) {
        const SOCKET client = ::accept(winSocket(listener.get()), nullptr, nullptr);
        if (client != INVALID_SOCKET) {
            SocketHandle handle(static_cast<NativeSocket>(client));
            if (!makeNonBlocking(client))
                continue;
            setFlag(client, IPPROTO_TCP, TCP_NODELAY);
            return handle;
        }
        // A connection reset while it waited is gone; try the next one.
        const int error = ::WSAGetLastError();
        if (error != WSAECONNRESET) {
            exhausted = error == WSAEMFILE || error == WSAENOBUFS;
            return SocketHandle{};
        }
    }
}

Transfer Receive(NativeSocket socket, char* into, std::size_t size)
{
    const int n = ::recv(winSocket(socket), into, static_cast<int>(size), 0);
    return n == 0 ? Transfer{0, Transfer::Status::Ended} : outcome(n);
}

Transfer Send(NativeSocket socket, const char* bytes, std::size_t size)
{
    return outcome(::send(winSocket(socket), bytes, static_cast<int>(size), 0));
}

Transfer ReceiveFrom(NativeSocket socket, char* into, std::size_t size, IpAddress& sender, std::uint16_t& senderPort)
{
    sockaddr_storage from{};
    int fromSize = sizeof from;
    int n =
        ::recvfrom(winSocket(socket), into, static_cast<int>(size), 0, reinterpret_cast<sockaddr*>(&from), &fromSize);
    if (n < 0 && ::WSAGetLastError() == WSAEMSGSIZE)
        n = static_cast<int>(size); // a larger datagram, cut to the buffer
    if (n >= 0)
        socket_address::FromNative(from, sender, senderPort);
    return outcome(n);
}

Transfer SendTo(NativeSocket socket, const char* bytes, std::size_t size, const IpAddress& address, std::uint16_t port)
{
    sockaddr_storage to{};
    const int toSize = toNative(address, port, to);
    return outcome(
        ::sendto(winSocket(socket), bytes, static_cast<int>(size), 0, reinterpret_cast<const sockaddr*>(&to), toSize));
}

std::uint16_t BoundPort(NativeSocket socket)
{
    sockaddr_storage local{};
    int size = sizeof local;
    if (::getsockname(winSocket(socket), reinterpret_cast<sockaddr*>(&local), &size) != 0)
        return 0;
    return socket_address::PortOf(local);
}

bool PeerAddress(NativeSocket socket, IpAddress& address)
{
    sockaddr_storage native{};
    int size = sizeof native;
    if (::getpeername(winSocket(socket), reinterpret_cast<sockaddr*>(&native), &size) != 0)
        return false;
    std::uint16_t port = 0;
    socket_address::FromNative(native, address, port);
    return true;
}

void Close(NativeSocket socket)
{
    ::closesocket(winSocket(socket));
}

std::string LastError()
{
    return std::system_category().message(::WSAGetLastError());
}

} // namespace kelvra::socket_system
