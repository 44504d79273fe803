#pragma once
// Plain non-blocking sockets for the remote-control servers: a TCP listener, a TCP connection
// with an output buffer, and a UDP socket, on IpAddress values. No Qt here; the servers watch the
// handles with QSocketNotifier. One implementation for POSIX systems (Sockets_posix.cpp) and one
// for Windows (Sockets_win.cpp); what both share is in Sockets.cpp.
//
// Every socket is made non-blocking and close-on-exec. A failed call leaves the object as it
// was (listen, bind) or reports the failure to the caller (receive, write), who closes.

#include "IpAddress.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace kelvra
{

// A socket descriptor (a SOCKET on Windows); Invalid when there is none.
using NativeSocket = std::intptr_t;
constexpr NativeSocket InvalidSocket = -1;

// Owns one socket and closes it when it goes.
class SocketHandle
{
public:
    SocketHandle() = default;
    explicit SocketHandle(NativeSocket socket) : m_socket(socket) {}
    SocketHandle(SocketHandle&& other) noexcept : m_socket(other.release()) {}
    SocketHandle& operator=(SocketHandle&& other) noexcept;
    SocketHandle(const SocketHandle&) = delete;
    SocketHandle& operator=(const SocketHandle&) = delete;
    ~SocketHandle() { close(); }

    [[nodiscard]] NativeSocket get() const { return m_socket; }
    [[nodiscard]] bool valid() const { return m_socket != InvalidSocket; }
    explicit operator bool() const { return valid(); }
    NativeSocket release();
    void close();

private:
    NativeSocket m_socket = InvalidSocket;
};

// The local port a bound socket has (the one the system chose for port 0); 0 without one.
[[nodiscard]] std::uint16_t LocalPort(const SocketHandle& socket);
// The address of a connected socket's peer; empty when it has none (it has gone already).
[[nodiscard]] std::optional<IpAddress> PeerAddress(const SocketHandle& socket);

class TcpListener
{
public:
    // Binds (the address reusable at once after a restart, as long as nobody listens on it) and
    // listens; false when either fails.
    [[nodiscard]] bool listen(const IpAddress& address, std::uint16_t port, int backlog = 50);
    // Why the last listen() failed, in the system's words ("Address already in use").
    [[nodiscard]] const std::string& error() const { return m_error; }
    // A connection that is waiting, non-blocking and with Nagle's delay off; an invalid handle
    // when there is none, or when there is no descriptor for it.
    [[nodiscard]] SocketHandle accept();
    // The last accept() failed for want of a descriptor (EMFILE, ENFILE; WSAEMFILE) or of
    // buffers: the connection still waits, and the listener stays readable.
    [[nodiscard]] bool exhausted() const { return m_exhausted; }
    [[nodiscard]] std::uint16_t port() const { return LocalPort(m_socket); }
    [[nodiscard]] NativeSocket native() const { return m_socket.get(); }
    void close() { m_socket.close(); }

private:
    SocketHandle m_socket;
    std::string m_error;
    bool m_exhausted = false;
};

// A connected TCP socket. What the system does not take at once waits in the output buffer
// until flush() is called on the socket's becoming writable.
class TcpStream
{
public:
    struct Receipt {
        std::size_t bytes = 0; // appended
        bool ended = false;    // the peer has shut its sending side down and all was read
        bool failed = false;   // the connection is broken (reset, for one)
    };

    TcpStream() = default;
    explicit TcpStream(SocketHandle socket) : m_socket(std::move(socket)) {}

    // Appends what has arrived, up to `limit` bytes in all in `into`.
    [[nodiscard]] Receipt receive(std::string& into, std::size_t limit);
    // Sends the bytes, or keeps what does not go at once after what is waiting already; false
    // when the connection is broken.
    [[nodiscard]] bool write(std::string_view bytes);
    // Sends what is waiting, as far as it goes; false when the connection is broken.
    [[nodiscard]] bool flush();
    [[nodiscard]] std::size_t bytesToWrite() const { return m_output.size(); }
    [[nodiscard]] NativeSocket native() const { return m_socket.get(); }
    [[nodiscard]] bool isOpen() const { return m_socket.valid(); }
    // Closes at once; what is waiting is dropped.
    void close();

private:
    SocketHandle m_socket;
    std::string m_output;
};

class UdpSocket
{
public:
    struct Datagram {
        std::string data;
        IpAddress sender;
        std::uint16_t senderPort = 0;
    };

    // Binds, without sharing the address and port with any other socket; false on failure.
    [[nodiscard]] bool bind(const IpAddress& address, std::uint16_t port);
    // Why the last bind() failed, in the system's words.
    [[nodiscard]] const std::string& error() const { return m_error; }
    // The next waiting datagram, cut to `limit` bytes (so a larger one shows as `limit` bytes);
    // empty when none is waiting.
    [[nodiscard]] std::optional<Datagram> receive(std::size_t limit);
    // Sends one datagram; an unbound socket is first opened for the address's family, and the
    // system picks its local address and port on the first send. False when it is not sent.
    bool send(std::string_view bytes, const IpAddress& address, std::uint16_t port);
    [[nodiscard]] std::uint16_t localPort() const { return LocalPort(m_socket); }
    [[nodiscard]] NativeSocket native() const { return m_socket.get(); }
    void close() { m_socket.close(); }

private:
    SocketHandle m_socket;
    std::string m_error;
};

} // namespace kelvra
