#include "PseudoTerminal.h"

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

PseudoTerminal::PseudoTerminal()
{
    termios raw{};
    cfmakeraw(&raw);
    char name[256] = {};
    if (::openpty(&m_master, &m_slave, name, &raw, nullptr) != 0)
        throw std::runtime_error("openpty failed");
    m_slaveName = name;
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
}

PseudoTerminal::~PseudoTerminal()
{
    if (m_slave >= 0)
        ::close(m_slave);
    if (m_master >= 0)
        ::close(m_master);
}

void PseudoTerminal::linkAs(const fs::path& folder, int port) const
{
    const fs::path link = folder / ("com" + std::to_string(port));
    const fs::path next = folder / ("com" + std::to_string(port) + ".next");
    std::error_code ec;
    fs::remove(next, ec);
    fs::create_symlink(m_slaveName, next);
    fs::rename(next, link);
}

std::optional<termios> PseudoTerminal::slaveSettings() const
{
    termios tio{};
    if (m_slave < 0 || ::tcgetattr(m_slave, &tio) != 0)
        return std::nullopt;
    return tio;
}

std::string PseudoTerminal::read(std::size_t count, milliseconds deadline)
{
    std::string out;
    const auto end = steady_clock::now() + deadline;
    while (out.size() < count && m_master >= 0) {
        const auto left = duration_cast<milliseconds>(end - steady_clock::now());
        if (left.count() <= 0)
            break;
        pollfd p{m_master, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0)
            continue;
        char buffer[4096];
        const ssize_t n = ::read(m_master, buffer, std::min(sizeof buffer, count - out.size()));
        if (n > 0)
            out.append(buffer, static_cast<std::size_t>(n));
        else if (n < 0 && errno != EAGAIN && errno != EINTR)
            break;
    }
    return out;
}

std::string PseudoTerminal::drain(milliseconds quiet)
{
    std::string out;
    for (;;) {
        pollfd p{m_master, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(quiet.count())) <= 0)
            return out;
        char buffer[4096];
        const ssize_t n = ::read(m_master, buffer, sizeof buffer);
        if (n <= 0)
            return out;
        out.append(buffer, static_cast<std::size_t>(n));
    }
}

void PseudoTerminal::write(std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(m_master, bytes.data(), bytes.size());
        if (n < 0 && errno != EAGAIN && errno != EINTR)
            throw std::runtime_error("write to the pseudo-terminal failed");
        if (n > 0)
            bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

bool PseudoTerminal::writeAndSettle(std::string_view bytes, milliseconds deadline)
{
    int before = 0;
    ::ioctl(m_slave, TIOCINQ, &before);
    write(bytes);
    // The kernel hands bytes to the slave side a moment later; wait until a read there sees them.
    const auto end = steady_clock::now() + deadline;
    for (;;) {
        int queued = 0;
        ::ioctl(m_slave, TIOCINQ, &queued);
        if (queued >= before + static_cast<int>(bytes.size()))
            return true;
        if (steady_clock::now() > end)
            return false;
        std::this_thread::yield();
    }
}

void PseudoTerminal::closeMaster()
{
    if (m_slave >= 0)
        ::close(m_slave);
    m_slave = -1;
    if (m_master >= 0)
        ::close(m_master);
    m_master = -1;
}

} // namespace kelvra::test
