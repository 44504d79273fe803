// The platform-independent part of MSComm: the port number, and the checks before the line.
#include "MSComm.h"

#include "MSCommText.h"
#include "SerialLine.h"

#include <utility>

namespace kelvra
{

namespace fs = std::filesystem;

MSComm::MSComm(fs::path programFolder) : m_programFolder(std::move(programFolder)) {}

// The destructor is defined here because MSComm.h only forward-declares SerialLine, and destroying
// the unique_ptr needs the complete type.
MSComm::~MSComm() = default;

fs::path MSComm::device() const
{
    // While the port is open this is the device it was opened with, even if the comN link has been
    // changed since.
    return m_line ? m_line->device : DeviceForPort(m_programFolder, m_port);
}

Status MSComm::open()
{
    if (m_line)
        return comm::AlreadyOpen(m_port, device());
    if (m_port <= 0)
        return comm::InvalidPortNumber(m_port);
    // m_line is set only after a successful open, so a failure leaves the object closed and open()
    // can be called again.
    auto line = OpenSerialLine(m_port, m_programFolder, device());
    if (!line)
        return line.failure();
    m_line = std::move(line).value();
    return std::nullopt;
}

Status MSComm::output(std::string_view text)
{
    if (!m_line)
        return comm::NotOpen(m_port, device());
    return m_line->output(text);
}

Result<std::string> MSComm::input()
{
    if (!m_line)
        return comm::NotOpen(m_port, device());
    return m_line->input();
}

std::size_t MSComm::outputWaiting() const
{
    return m_line ? m_line->outputWaiting() : 0;
}

Status MSComm::setCommPort(std::int16_t port)
{
    if (port <= 0)
        return comm::InvalidPortNumber(port);
    // Selecting the same port again while it is open succeeds and changes nothing.
    if (m_line && port != m_port)
        return comm::AlreadyOpen(m_port, device());
    m_port = port;
    return std::nullopt;
}

std::int16_t MSComm::commPort() const
{
    return m_port;
}

void MSComm::close()
{
    m_line.reset();
}

} // namespace kelvra
