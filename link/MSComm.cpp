// The platform-independent part of MSComm: the port number.
#include "MSComm.h"

#include "MSCommText.h"

namespace kelvra
{

Status MSComm::setCommPort(std::int16_t port)
{
    if (port <= 0)
        return comm::InvalidPortNumber(port);
    if (m_line && port != m_port)
        return comm::AlreadyOpen(m_port, device());
    m_port = port;
    return std::nullopt;
}

std::int16_t MSComm::commPort() const
{
    return m_port;
}

bool MSComm::isOpen() const
{
    return m_line != nullptr;
}

} // namespace kelvra
