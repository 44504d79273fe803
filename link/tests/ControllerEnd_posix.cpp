// The controller's end on Linux: the master side of a pseudo-terminal made here.
#include "ControllerEnd.h"

#include "PseudoTerminal.h"

#include <stdexcept>

namespace kelvra::test
{

namespace fs = std::filesystem;
using namespace std::chrono;

struct ControllerEnd::Line {
    PseudoTerminal terminal; // keeps the slave side open to read its settings
};

ControllerEnd::ControllerEnd(const fs::path& programFolder) : ControllerEnd(programFolder, Port) {}

ControllerEnd::ControllerEnd(const fs::path& folder, int port) : m_line(std::make_unique<Line>())
{
    m_line->terminal.linkAs(folder, port);
}

ControllerEnd::~ControllerEnd() = default;

fs::path ControllerEnd::portDevice() const
{
    return m_line->terminal.slaveName();
}

std::string ControllerEnd::read(std::size_t count, milliseconds deadline)
{
    return m_line->terminal.read(count, deadline);
}

bool ControllerEnd::answer(std::string_view bytes)
{
    try {
        return m_line->terminal.writeAndSettle(bytes, seconds(5));
    } catch (const std::runtime_error&) {
        return false;
    }
}

void ControllerEnd::hangUp()
{
    m_line->terminal.closeMaster();
}

LineSettings ControllerEnd::lineSettings() const
{
    const auto settings = m_line->terminal.slaveSettings();
    if (!settings)
        return {};
    const termios& tio = *settings;
    const auto speed = [](speed_t code) -> std::uint32_t {
        switch (code) {
        case B1200:
            return 1200;
        case B2400:
            return 2400;
        case B4800:
            return 4800;
        case B9600:
            return 9600;
        case B19200:
            return 19200;
        case B38400:
            return 38400;
        default:
            return 0;
        }
    };
    const tcflag_t size = tio.c_cflag & CSIZE;
    LineSettings line;
    line.inputSpeed = speed(::cfgetispeed(&tio));
    line.outputSpeed = speed(::cfgetospeed(&tio));
    line.dataBits = size == CS8 ? 8 : size == CS7 ? 7 : size == CS6 ? 6 : 5;
    line.stopBits = (tio.c_cflag & CSTOPB) ? 2 : 1;
    line.parity = (tio.c_cflag & PARENB) != 0;
    line.hardwareFlow = (tio.c_cflag & CRTSCTS) != 0;
    line.softwareFlow = (tio.c_iflag & (IXON | IXOFF | IXANY)) != 0;
    line.ignoresModemLines = (tio.c_cflag & CLOCAL) != 0;
    line.raw = (tio.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP | BRKINT)) == 0 && (tio.c_oflag & OPOST) == 0 &&
               (tio.c_lflag & (ECHO | ECHONL | ICANON | ISIG | IEXTEN)) == 0 && (tio.c_cflag & CREAD) != 0;
    return line;
}

} // namespace kelvra::test
