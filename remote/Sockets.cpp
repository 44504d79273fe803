/*
 * Moves a socket descriptor between handles, closing the one it replaces, and discards a stream's
 * unsent output when the stream is closed.
 */
#include "Sockets.h"
namespace kelvra
{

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
