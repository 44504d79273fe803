// The socket layer's system calls on POSIX systems (Linux first: SOCK_NONBLOCK, accept4,
// MSG_NOSIGNAL).

#include "SocketSystem.h"

#include <arpa/inet.h>
#include <cerrno>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include "SocketAddress.h"

#include <charconv>
#include <system_error>

namespace kelvra::socket_system
{
namespace
{

int fd(NativeSocket socket)
{
    return static_cast<int>(socket);
}

// A link-local scope as a number, or as an interface name; 0 when unknown.
std::uint32_t scopeIndex(const std::string& scope)
{
    std::uint32_t index = 0;
    const auto [end, ec] = std::from_chars(scope.data(), scope.data() + scope.size(), index);
    if (ec == std::errc{} && end == scope.data() + scope.size())
        return index;
    return scope.empty() ? 0 : ::if_nametoindex(scope.c_str());
}

socklen_t toNative(const IpAddress& address, std::uint16_t port, sockaddr_storage& out)
{
    return static_cast<socklen_t>(socket_address::ToNative(address, port, scopeIndex(address.scope()), out));
}

void setFlag(int socket, int level, int option)
{
    const int on = 1;
    ::setsockopt(socket, level, option, &on, sizeof on);
}

// What a call that returned n did; interrupted calls are made again by the caller.
Transfer outcome(ssize_t n)
{
    if (n >= 0)
        return {static_cast<std::size_t>(n), Transfer::Status::Done};
    const bool wouldBlock = errno == EAGAIN || errno == EWOULDBLOCK;
    return {0, wouldBlock ? Transfer::Status::WouldBlock : Transfer::Status::Failed};
}

template <class Call> ssize_t uninterrupted(Call call)
{
    ssize_t n = -1;
    do {
        n = call();
    } while (n < 0 && errno == EINTR);
    return n;
}

} // namespace

SocketHandle Open(const IpAddress& address, Kind kind)
{
    const int type = kind == Kind::Stream ? SOCK_STREAM : SOCK_DGRAM;
    SocketHandle socket(::socket(address.isIPv6() ? AF_INET6 : AF_INET, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (socket.get() < 0)
        return SocketHandle{};
    // An IPv6 socket takes IPv6 only, whatever the system's default: "::" is not 0.0.0.0.
    if (address.isIPv6())
        setFlag(fd(socket.get()), IPPROTO_IPV6, IPV6_V6ONLY);
    // Loggers may send their reports to a broadcast address.
    if (kind == Kind::Datagram)
        setFlag(fd(socket.get()), SOL_SOCKET, SO_BROADCAST);
    return socket;
}

bool Bind(const SocketHandle& socket, const IpAddress& address, std::uint16_t port, Kind kind)
{
    // A restarted console gets its port back while connections of before linger in TIME_WAIT;
    // a second listener on the same port is still refused. A UDP port is never shared.
    if (kind == Kind::Stream)
        setFlag(fd(socket.get()), SOL_SOCKET, SO_REUSEADDR);
    sockaddr_storage native{};
    const socklen_t size = toNative(address, port, native);
    return ::bind(fd(socket.get()), reinterpret_cast<const sockaddr*>(&native), size) == 0;
}

bool Listen(const SocketHandle& socket, int backlog)
{
    return ::listen(fd(socket.get()), backlog) == 0;
}

SocketHandle Accept(const SocketHandle& listener, bool& exhausted)
{
    exhausted = false;
    for (;;) {
        SocketHandle client(::accept4(fd(listener.get()), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (client.get() >= 0) {
            setFlag(fd(client.get()), IPPROTO_TCP, TCP_NODELAY);
            return client;
        }
        client.release();
        // A connection reset while it waited is gone; try the next one.
        if (errno != EINTR && errno != ECONNABORTED && errno != EPROTO) {
            exhausted = errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM;
            return SocketHandle{};
        }
    }
}

Transfer Receive(NativeSocket socket, char* into, std::size_t size)
{
    const ssize_t n = uninterrupted([&] { return ::recv(fd(socket), into, size, 0); });
    return n == 0 ? Transfer{0, Transfer::Status::Ended} : outcome(n);
}

Transfer Send(NativeSocket socket, const char* bytes, std::size_t size)
{
    return outcome(uninterrupted([&] { return ::send(fd(socket), bytes, size, MSG_NOSIGNAL); }));
}

Transfer ReceiveFrom(NativeSocket socket, char* into, std::size_t size, IpAddress& sender, std::uint16_t& senderPort)
{
    sockaddr_storage from{};
    socklen_t fromSize = sizeof from;
    const ssize_t n = uninterrupted(
        [&] { return ::recvfrom(fd(socket), into, size, 0, reinterpret_cast<sockaddr*>(&from), &fromSize); });
    if (n >= 0)
        socket_address::FromNative(from, sender, senderPort);
    return outcome(n);
}

Transfer SendTo(NativeSocket socket, const char* bytes, std::size_t size, const IpAddress& address, std::uint16_t port)
{
    sockaddr_storage to{};
    const socklen_t toSize = toNative(address, port, to);
    return outcome(uninterrupted([&] {
        return ::sendto(fd(socket), bytes, size, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to), toSize);
    }));
}

std::uint16_t BoundPort(NativeSocket socket)
{
    sockaddr_storage native{};
    socklen_t size = sizeof native;
    if (::getsockname(fd(socket), reinterpret_cast<sockaddr*>(&native), &size) != 0)
        return 0;
    return socket_address::PortOf(native);
}

bool PeerAddress(NativeSocket socket, IpAddress& address)
{
    sockaddr_storage native{};
    socklen_t size = sizeof native;
    if (::getpeername(fd(socket), reinterpret_cast<sockaddr*>(&native), &size) != 0)
        return false;
    std::uint16_t port = 0;
    socket_address::FromNative(native, address, port);
    return true;
}

void Close(NativeSocket socket)
{
    ::close(fd(socket));
}

std::string LastError()
{
    return std::generic_category().message(errno);
}

} // namespace kelvra::socket_system
