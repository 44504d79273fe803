// The socket layer on POSIX systems (Linux first: SOCK_NONBLOCK, accept4, MSG_NOSIGNAL).

#include "Sockets.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include "SocketAddress.h"

#include <charconv>
#include <system_error>

namespace kelvra
{
namespace
{

int fd(NativeSocket socket)
{
    return static_cast<int>(socket);
}

// The last failure of a socket call, in the system's words.
std::string SystemError()
{
    return std::generic_category().message(errno);
}

// A link-local scope as a number, or as an interface name; 0 when unknown.
std::uint32_t scopeIndex(const std::string& scope)
{
    // A scope of "3" is used as index 3. "eth0" does not parse, and "3x" parses only in part, so
    // both are looked up as interface names.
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

SocketHandle openSocket(const IpAddress& address, int type)
{
    // Non-blocking from the start: the receive, send and accept loops here end on EAGAIN and would
    // otherwise stall the event loop. Close-on-exec keeps child processes from inheriting the
    // descriptor.
    SocketHandle socket(::socket(address.isIPv6() ? AF_INET6 : AF_INET, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (socket.get() < 0)
        return SocketHandle{};
    const int on = 1;
    // An IPv6 socket takes IPv6 only, whatever the system's default: "::" is not 0.0.0.0.
    if (address.isIPv6())
        ::setsockopt(fd(socket.get()), IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    // Loggers may send their reports to a broadcast address.
    if (type == SOCK_DGRAM)
        ::setsockopt(fd(socket.get()), SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    return socket;
}

bool bindTo(const SocketHandle& socket, const IpAddress& address, std::uint16_t port)
{
    sockaddr_storage native{};
    const socklen_t size = toNative(address, port, native);
    return ::bind(fd(socket.get()), reinterpret_cast<const sockaddr*>(&native), size) == 0;
}

bool wouldBlock()
{
    // POSIX lets the two codes differ, so both are tested.
    return errno == EAGAIN || errno == EWOULDBLOCK;
}

} // namespace

void SocketHandle::close()
{
    // The handle is reset below, so a second close does nothing and cannot hit a descriptor number
    // the system has since reused.
    if (m_socket != InvalidSocket)
        ::close(fd(m_socket));
    m_socket = InvalidSocket;
}

// Asks the system for the bound port, which also gives the real number after a bind to port 0.
// Returns 0 for an invalid socket or a failed query.
std::uint16_t LocalPort(const SocketHandle& socket)
{
    sockaddr_storage native{};
    socklen_t size = sizeof native;
    if (!socket.valid() || ::getsockname(fd(socket.get()), reinterpret_cast<sockaddr*>(&native), &size) != 0)
        return 0;
    IpAddress address;
    std::uint16_t port = 0;
    socket_address::FromNative(native, address, port);
    return port;
}

bool TcpListener::listen(const IpAddress& address, std::uint16_t port, int backlog)
{
    SocketHandle socket = openSocket(address, SOCK_STREAM);
    if (!socket.valid()) {
        m_error = SystemError();
        return false;
    }
    // A restarted console gets its port back while connections of before linger in TIME_WAIT;
    // a second listener on the same port is still refused.
    const int on = 1;
    ::setsockopt(fd(socket.get()), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (!bindTo(socket, address, port) || ::listen(fd(socket.get()), backlog) != 0) {
        // Read while the local handle is still open, as closing it could overwrite errno.
        m_error = SystemError();
        return false;
    }
    // The member is replaced only once bind and listen have both succeeded, so a failed attempt
    // leaves it as it was.
    m_socket = std::move(socket);
    return true;
}

SocketHandle TcpListener::accept()
{
    while (m_socket.valid()) {
        SocketHandle client(::accept4(fd(m_socket.get()), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (client.get() >= 0) {
            // Short replies go out at once instead of waiting for the acknowledgement of earlier
            // data.
            const int on = 1;
            ::setsockopt(fd(client.get()), IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            return client;
        }
        // Release makes no system call, so errno still holds accept4's result for the test below.
        client.release();
        // A connection reset while it waited is gone; try the next one.
        if (errno != EINTR && errno != ECONNABORTED && errno != EPROTO)
            break;
    }
    return SocketHandle{};
}

// Appends to what is already there until the buffer holds limit bytes, nothing more is waiting,
// the peer ends its input or an error occurs. Bytes read before an end or an error stay in the
// buffer.
TcpStream::Receipt TcpStream::receive(std::string& into, std::size_t limit)
{
    Receipt receipt;
    while (m_socket.valid() && into.size() < limit) {
        const std::size_t before = into.size();
        // Grown to the limit so that recv writes straight into the string, then cut to what
        // arrived: with 100 bytes held, a limit of 1032 and 50 received, it ends at 150. A result
        // of -1 cuts it back to 100.
        into.resize(limit);
        const ssize_t n = ::recv(fd(m_socket.get()), into.data() + before, limit - before, 0);
        into.resize(before + static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
        if (n > 0) {
            receipt.bytes += static_cast<std::size_t>(n);
        } else if (n == 0) {
            // The loop condition leaves room for at least one byte, so 0 can only mean that the
            // peer has shut down its sending side.
            receipt.ended = true;
            break;
        } else if (errno != EINTR) {
            // Having nothing to read just now is no failure; the caller waits for the next
            // notification.
            receipt.failed = !wouldBlock();
            break;
        }
    }
    return receipt;
}

// True means the connection still stands, not that everything was sent: the rest waits in m_output
// for a later flush.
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
        // MSG_NOSIGNAL turns a write to a closed connection into an error return; the default
        // SIGPIPE would end the process.
        const ssize_t n = ::send(fd(m_socket.get()), m_output.data() + sent, m_output.size() - sent, MSG_NOSIGNAL);
        if (n >= 0)
            sent += static_cast<std::size_t>(n);
        else if (wouldBlock())
            break;
        else if (errno != EINTR)
            broken = true;
    }
    // Only what the kernel took is dropped: 12 of 30 bytes accepted leaves 18, in order, for the
    // next call.
    m_output.erase(0, sent);
    return !broken;
}

bool UdpSocket::bind(const IpAddress& address, std::uint16_t port)
{
    // No SO_REUSEADDR: a second program on the same port is refused rather than sharing it.
    SocketHandle socket = openSocket(address, SOCK_DGRAM);
    if (!socket.valid() || !bindTo(socket, address, port)) {
        m_error = SystemError();
        return false;
    }
    m_socket = std::move(socket);
    return true;
}

// Empty when no datagram waits and equally on an error. A datagram without content still returns a
// value, with empty data.
std::optional<UdpSocket::Datagram> UdpSocket::receive(std::size_t limit)
{
    Datagram datagram;
    // Bytes of a datagram beyond limit are discarded by the system, not kept for the next call.
    datagram.data.resize(limit);
    sockaddr_storage from{};
    socklen_t fromSize = sizeof from;
    ssize_t n = -1;
    do {
        n = ::recvfrom(fd(m_socket.get()), datagram.data.data(), limit, 0, reinterpret_cast<sockaddr*>(&from),
                       &fromSize);
    } while (n < 0 && errno == EINTR);
    if (n < 0)
        return std::nullopt;
    datagram.data.resize(static_cast<std::size_t>(n));
    socket_address::FromNative(from, datagram.sender, datagram.senderPort);
    return datagram;
}

bool UdpSocket::send(std::string_view bytes, const IpAddress& address, std::uint16_t port)
{
    // Sending needs no earlier bind: the first send opens a socket of the address's family, and
    // the system picks its local port.
    if (!m_socket.valid())
        m_socket = openSocket(address, SOCK_DGRAM);
    sockaddr_storage to{};
    const socklen_t toSize = toNative(address, port, to);
    ssize_t n = -1;
    do {
        n = ::sendto(fd(m_socket.get()), bytes.data(), bytes.size(), MSG_NOSIGNAL,
                     reinterpret_cast<const sockaddr*>(&to), toSize);
    } while (n < 0 && errno == EINTR);
    // True means the system took the whole datagram, which says nothing of its arrival.
    return n == static_cast<ssize_t>(bytes.size());
}

} // namespace kelvra
