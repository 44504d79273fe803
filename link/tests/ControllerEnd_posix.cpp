// The controller's end on Linux: the master side of a pseudo-terminal made here.
#include "ControllerEnd.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace kelvra::test
{

namespace fs = std::filesystem;
using namespace std::chrono;

struct ControllerEnd::Line {
    int master = -1;
    int slave = -1; // kept open to see what has reached the slave side and to read its settings
    std::string slaveName;

    ~Line() { close(); }
    void close()
    {
        for (int* fd : {&slave, &master}) {
            if (*fd >= 0)
                ::close(*fd);
            *fd = -1;
        }
    }
};

ControllerEnd::ControllerEnd(const fs::path& programFolder) : ControllerEnd(programFolder, Port) {}

ControllerEnd::ControllerEnd(const fs::path& folder, int port) : m_line(std::make_unique<Line>())
{
    termios raw{};
    cfmakeraw(&raw);
    char name[256] = {};
    if (::openpty(&m_line->master, &m_line->slave, name, &raw, nullptr) != 0)
        throw std::runtime_error("openpty failed");
    m_line->slaveName = name;
    ::fcntl(m_line->master, F_SETFL, ::fcntl(m_line->master, F_GETFL) | O_NONBLOCK);
    // Replaced in one step, so that whoever opens the port sees the old line or the new one.
    const fs::path link = folder / ("com" + std::to_string(port));
    const fs::path next = folder / ("com" + std::to_string(port) + ".next");
    std::error_code ec;
    fs::remove(next, ec);
    fs::create_symlink(m_line->slaveName, next);
    fs::rename(next, link);
}

ControllerEnd::~ControllerEnd() = default;

fs::path ControllerEnd::portDevice() const
{
    return m_line->slaveName;
}

std::string ControllerEnd::read(std::size_t count, milliseconds deadline)
{
    std::string out;
    const auto end = steady_clock::now() + deadline;
    while (out.size() < count && m_line->master >= 0) {
        const auto left = duration_cast<milliseconds>(end - steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd p{m_line->master, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(std::min<milliseconds::rep>(left.count(), 50))) <= 0)
            continue;
        char buffer[4096];
        const ssize_t n = ::read(m_line->master, buffer, std::min(sizeof buffer, count - out.size()));
        if (n > 0)
            out.append(buffer, static_cast<std::size_t>(n));
        else if (n < 0 && errno != EAGAIN && errno != EINTR)
            break; // EIO while nobody holds the slave side; the deadline still applies
    }
    return out;
}

bool ControllerEnd::answer(std::string_view bytes)
{
    int before = 0;
    ::ioctl(m_line->slave, TIOCINQ, &before);
    const auto end = steady_clock::now() + seconds(5);
    while (!bytes.empty()) {
        const ssize_t n = ::write(m_line->master, bytes.data(), bytes.size());
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            return false;
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            before += static_cast<int>(n);
        }
        if (steady_clock::now() > end)
            return false;
    }
    // The kernel hands bytes to the slave side a moment later; wait until a read there sees them.
    int queued = 0;
    while (::ioctl(m_line->slave, TIOCINQ, &queued) == 0 && queued < before) {
        if (steady_clock::now() > end)
            return false;
        std::this_thread::yield();
    }
    return true;
}

void ControllerEnd::hangUp()
{
    m_line->close();
}

LineSettings ControllerEnd::lineSettings() const
{
    termios tio{};
    if (::tcgetattr(m_line->slave, &tio) != 0)
        return {};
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
    LineSettings settings;
    settings.inputSpeed = speed(::cfgetispeed(&tio));
    settings.outputSpeed = speed(::cfgetospeed(&tio));
    settings.dataBits = size == CS8 ? 8 : size == CS7 ? 7 : size == CS6 ? 6 : 5;
    settings.stopBits = (tio.c_cflag & CSTOPB) ? 2 : 1;
    settings.parity = (tio.c_cflag & PARENB) != 0;
    settings.hardwareFlow = (tio.c_cflag & CRTSCTS) != 0;
    settings.softwareFlow = (tio.c_iflag & (IXON | IXOFF | IXANY)) != 0;
    settings.ignoresModemLines = (tio.c_cflag & CLOCAL) != 0;
    settings.raw = (tio.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP | BRKINT)) == 0 && (tio.c_oflag & OPOST) == 0 &&
                   (tio.c_lflag & (ECHO | ECHONL | ICANON | ISIG | IEXTEN)) == 0 && (tio.c_cflag & CREAD) != 0;
    return settings;
}

} // namespace kelvra::test
