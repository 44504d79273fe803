// The socket layer's objects on the system calls of SocketSystem.h, for both systems alike.

#include "Sockets.h"

#include "SocketSystem.h"

namespace kelvra
{

namespace system = socket_system;
using Status = system::Transfer::Status;

// Takes over the other handle's socket after closing its own, so a descriptor has one owner at a
// time. The self-check matters: without it, assigning a handle to itself would close the socket it
// is meant to keep.
SocketHandle& SocketHandle::operator=(SocketHandle&& other) noexcept
{
    if (this != &other) {
        close();
        m_socket = other.release();
    }
    return *this;
}

// Gives up ownership without closing. The handle is left invalid, so its destructor does not close
// a socket that now belongs to the caller.
NativeSocket SocketHandle::release()
{
    const NativeSocket socket = m_socket;
    m_socket = InvalidSocket;
    return socket;
}

// May be called repeatedly: the handle is marked invalid after the first close, so a descriptor
// number the system has since reused is not closed by mistake.
void SocketHandle::close()
{
    if (m_socket != InvalidSocket)
        system::Close(m_socket);
    m_socket = InvalidSocket;
}

std::uint16_t LocalPort(const SocketHandle& socket)
{
    return socket.valid() ? system::BoundPort(socket.get()) : 0;
}

std::optional<IpAddress> PeerAddress(const SocketHandle& socket)
{
    IpAddress address;
    if (!socket.valid() || !system::PeerAddress(socket.get(), address))
        return std::nullopt;
    return address;
}

bool TcpListener::listen(const IpAddress& address, std::uint16_t port, int backlog)
{
    // Built in a local handle, so a failure at any step closes the new socket and leaves the one
    // already listening in place. That older socket still holds its port during the attempt, so
    // listening on the same port again needs close() first.
    SocketHandle socket = system::Open(address, system::Kind::Stream);
    if (!socket.valid() || !system::Bind(socket, address, port, system::Kind::Stream) ||
        !system::Listen(socket, backlog)) {
        // Read before the local handle is destroyed, since closing it may replace the system's
        // last error.
        m_error = system::LastError();
        return false;
    }
    m_socket = std::move(socket);
    return true;
}

SocketHandle TcpListener::accept()
{
    // Cleared here as well as in Accept, because a closed listener never gets that far and would
    // keep the old value.
    m_exhausted = false;
    return m_socket.valid() ? system::Accept(m_socket, m_exhausted) : SocketHandle{};
}

TcpStream::Receipt TcpStream::receive(std::string& into, std::size_t limit)
{
    Receipt receipt;
    // Reads until the system has no more, the peer ends, the connection fails or `into` is full.
    // With "xy" in `into` and a limit of 5, it asks for 3 bytes; if 8 are waiting, the other 5
    // stay with the system for the next call. A full buffer makes no call, so an end is only seen
    // once there is room.
    while (m_socket.valid() && into.size() < limit) {
        const std::size_t before = into.size();
        into.resize(limit);
        const system::Transfer got = system::Receive(m_socket.get(), into.data() + before, limit - before);
        // Trims the string back to what really arrived; when nothing did, it is as it was before
        // the call.
        into.resize(before + got.bytes);
        receipt.bytes += got.bytes;
        if (got.status == Status::Ended)
            receipt.ended = true;
        receipt.failed = got.status == Status::Failed;
        if (got.status != Status::Done)
            break;
    }
    return receipt;
}

bool TcpStream::write(std::string_view bytes)
{
    // Appended before sending, so new bytes cannot overtake those still waiting from an earlier
    // write.
    m_output.append(bytes);
    return flush();
}

bool TcpStream::flush()
{
    // Counts the bytes taken over several partial sends, so the buffer is shifted once at the end
    // rather than after each send.
    std::size_t sent = 0;
    bool broken = !m_socket.valid();
    while (!broken && sent < m_output.size()) {
        const system::Transfer put = system::Send(m_socket.get(), m_output.data() + sent, m_output.size() - sent);
        sent += put.bytes;
        if (put.status == Status::WouldBlock)
            break;
        broken = put.status == Status::Failed;
    }
    // Runs on failure too, so the bytes already taken are not kept for sending again. A full
    // system buffer is no failure: the rest stays for the next flush.
    m_output.erase(0, sent);
    return !broken;
}

void TcpStream::close()
{
    m_socket.close();
    m_output.clear();
}

bool UdpSocket::bind(const IpAddress& address, std::uint16_t port)
{
    SocketHandle socket = system::Open(address, system::Kind::Datagram);
    if (!socket.valid() || !system::Bind(socket, address, port, system::Kind::Datagram)) {
        m_error = system::LastError();
        return false;
    }
    m_socket = std::move(socket);
    return true;
}

std::optional<UdpSocket::Datagram> UdpSocket::receive(std::size_t limit)
{
    Datagram datagram;
    datagram.data.resize(limit);
    const system::Transfer got =
        system::ReceiveFrom(m_socket.get(), datagram.data.data(), limit, datagram.sender, datagram.senderPort);
    // Tests the status and not the size, because an empty datagram is a valid one with 0 bytes. A
    // failed receive also comes back as no datagram.
    if (got.status != Status::Done)
        return std::nullopt;
    datagram.data.resize(got.bytes);
    return datagram;
}

bool UdpSocket::send(std::string_view bytes, const IpAddress& address, std::uint16_t port)
{
    if (!m_socket.valid())
        m_socket = system::Open(address, system::Kind::Datagram);
    // Nothing is queued for UDP: a datagram the system cannot take now is reported as not sent. If
    // opening failed above, this call fails on the invalid handle and gives false as well.
    const system::Transfer put = system::SendTo(m_socket.get(), bytes.data(), bytes.size(), address, port);
    return put.status == Status::Done && put.bytes == bytes.size();
}

} // namespace kelvra
