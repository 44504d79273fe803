#pragma once
// The calls the socket layer makes of the system, one set for POSIX (Sockets_posix.cpp) and one for
// Winsock (Sockets_win.cpp); Sockets.cpp builds the listener, the stream and the UDP socket on
// them alike. For the socket layer's own files only.

#include "Sockets.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace kelvra::socket_system
{

enum class Kind { Stream, Datagram };

// What one read or write call did.
struct Transfer {
    enum class Status { Done, Ended, WouldBlock, Failed };
    std::size_t bytes = 0;
    Status status = Status::Done;
};

// A non-blocking socket that no child process inherits; an IPv6 one for IPv6 only, a datagram
// one allowed to send to a broadcast address. Invalid on failure.
[[nodiscard]] SocketHandle Open(const IpAddress& address, Kind kind);
// Binds; a listener's address is free again at once after a restart, but never shared with
// another listener or socket.
[[nodiscard]] bool Bind(const SocketHandle& socket, const IpAddress& address, std::uint16_t port, Kind kind);
[[nodiscard]] bool Listen(const SocketHandle& socket, int backlog);
// A waiting connection, non-blocking and with Nagle's delay off; invalid when none waits, or when
// the process or the system has no descriptor or buffer left for it (exhausted is then set).
[[nodiscard]] SocketHandle Accept(const SocketHandle& listener, bool& exhausted);
[[nodiscard]] Transfer Receive(NativeSocket socket, char* into, std::size_t size);
[[nodiscard]] Transfer Send(NativeSocket socket, const char* bytes, std::size_t size);
// One datagram, cut to `size` bytes.
[[nodiscard]] Transfer ReceiveFrom(NativeSocket socket, char* into, std::size_t size, IpAddress& sender,
                                   std::uint16_t& senderPort);
[[nodiscard]] Transfer SendTo(NativeSocket socket, const char* bytes, std::size_t size, const IpAddress& address,
                              std::uint16_t port);
// The bound local port; 0 without one.
[[nodiscard]] std::uint16_t BoundPort(NativeSocket socket);
// The connected peer's address; false when there is none.
[[nodiscard]] bool PeerAddress(NativeSocket socket, IpAddress& address);
void Close(NativeSocket socket);
// The last failure of a socket call, in the system's words.
[[nodiscard]] std::string LastError();

} // namespace kelvra::socket_system
