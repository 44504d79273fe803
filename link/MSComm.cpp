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

namespace
{

struct FoundDevice {
    fs::path path;
    bool throughEntry = false;
};

// Port n's device, found as the first open found it when there was one (throughEntry).
[[nodiscard]] FoundDevice FindDevice(const fs::path& programFolder, int port, std::optional<bool> throughEntry)
{
    const auto entry = EntryDevice(programFolder, port);
    if (!throughEntry.value_or(entry.has_value()))
        return {SystemDevice(port), false};
    // Opening a missing entry fails as a device that does not exist, and the failure names it.
    return {entry.value_or(programFolder / ("com" + std::to_string(port))), true};
}

} // namespace

fs::path DeviceForPort(const fs::path& programFolder, int port)
{
    return FindDevice(programFolder, port, std::nullopt).path;
}

fs::path MSComm::device() const
{
    return m_line ? m_line->device : FindDevice(m_programFolder, m_port, m_throughEntry).path;
}

Status MSComm::open()
{
    if (m_line)
        return comm::AlreadyOpen(m_port, device());
    if (m_port <= 0)
        return comm::InvalidPortNumber(m_port);
    const FoundDevice found = FindDevice(m_programFolder, m_port, m_throughEntry);
    auto line = OpenSerialLine(m_port, m_programFolder, found.path);
    if (!line)
        return line.failure();
    m_line = std::move(line).value();
    m_throughEntry = found.throughEntry;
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
    if (m_line && port != m_port)
        return comm::AlreadyOpen(m_port, device());
    if (port != m_port)
        m_throughEntry.reset();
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
