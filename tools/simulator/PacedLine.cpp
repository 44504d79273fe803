#include "PacedLine.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <iostream>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace kelvra::sim
{

namespace fs = std::filesystem;

[[nodiscard]] std::optional<Terminal> OpenTerminal()
{
    termios raw{};
    cfmakeraw(&raw);
    int master = -1;
    int slave = -1;
    char name[256] = {};
    if (::openpty(&master, &slave, name, &raw, nullptr) != 0)
        return std::nullopt;
    ::tcsetattr(master, TCSANOW, &raw);
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    ::close(slave); // the console opens it by name
    return Terminal{master, name};
}

// Points folder/comN at the slave, replacing a stale link in one step.
[[nodiscard]] bool MakeLink(const fs::path& link, const std::string& slave)
{
    std::error_code ec;
    const auto status = fs::symlink_status(link, ec);
    if (fs::exists(status) && !fs::is_symlink(status)) {
        std::cerr << "kelvra-sim: " << link << " exists and is not a link; not replacing it\n";
        return false;
    }
    fs::path temporary = link;
    temporary += ".new" + std::to_string(::getpid());
    fs::remove(temporary, ec);
    fs::create_symlink(slave, temporary, ec);
    if (!ec)
        fs::rename(temporary, link, ec);
    if (ec) {
        std::cerr << "kelvra-sim: cannot make the link " << link << ": " << ec.message() << '\n';
        fs::remove(temporary, ec);
        return false;
    }
    return true;
}

void RemoveLink(const fs::path& link, const std::string& slave)
{
    std::error_code ec;
    if (fs::read_symlink(link, ec) == fs::path(slave) && !ec)
        fs::remove(link, ec);
}

PacedLine::PacedLine(Terminal terminal, fs::path link, bool paced, Log log)
    : m_master(terminal.master), m_slave(std::move(terminal.slave)), m_link(std::move(link)), m_paced(paced),
      m_log(std::move(log))
{
}

PacedLine::~PacedLine()
{
    if (m_master >= 0)
        ::close(m_master);
}

std::optional<Clock::time_point> PacedLine::nextDue() const
{
    std::optional<Clock::time_point> due;
    if (m_arriving)
        due = m_arriving->first;
    if (!m_sending.empty())
        due = std::min(due.value_or(m_sending.front().first), m_sending.front().first);
    return due;
}

bool PacedLine::read(Clock::time_point now, const Received& received)
{
    char buffer[4096];
    while (!unplugged()) {
        if (m_arriving)
            return false; // paced: the next byte is read once this one is in
        const std::size_t room = m_paced ? 1 : sizeof buffer;
        const ssize_t n = ::read(m_master, buffer, room);
        if (n > 0) {
            consoleBack();
            if (m_paced) {
                m_receiveFreeAt = std::max(now, m_receiveFreeAt) + ByteTime;
                m_arriving.emplace(m_receiveFreeAt, buffer[0]);
                continue;
            }
            received({buffer, static_cast<std::size_t>(n)}, now);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            consoleBack();
            return false;
        }
        // EIO (or end of file): no one holds the slave side, the console closed the port.
        const bool closed = !m_consoleAway;
        if (closed) {
            m_log("the console closed the port");
            renew();
        }
        m_consoleAway = true;
        return closed;
    }
    return false;
}

void PacedLine::unplug()
{
    if (unplugged())
        return;
    ::close(m_master);
    m_master = -1;
    m_arriving.reset();
    m_sending.clear();
    m_consoleAway = true;
    // Not the old name: another pseudo-terminal may get it, as another adapter may get ttyUSB0.
    m_slave += " (unplugged)";
    if (MakeLink(m_link, m_slave))
        m_log("unplugged: " + m_link.string() + " points at nothing");
}

bool PacedLine::replug()
{
    if (!unplugged())
        return true;
    auto fresh = OpenTerminal();
    if (!fresh || !MakeLink(m_link, fresh->slave)) {
        if (fresh)
            ::close(fresh->master);
        m_log("cannot plug the line in again");
        return false;
    }
    m_master = fresh->master;
    m_slave = std::move(fresh->slave);
    m_log("plugged in again: the line is now " + m_slave);
    return true;
}

// A console that was killed leaves its exclusive mark (TIOCEXCL) on the slave for as long as
// the pseudo-terminal lives, and then no one but root could open it again. A real adapter
// loses the mark on its last close; here a fresh pseudo-terminal takes the old one's place
// under the same link. What was on its way to the old console is lost with it.
void PacedLine::renew()
{
    auto fresh = OpenTerminal();
    if (!fresh || !MakeLink(m_link, fresh->slave)) {
        if (fresh)
            ::close(fresh->master);
        m_log("cannot renew the line; a console killed on it may have left it marked in use");
        return;
    }
    ::close(m_master);
    m_master = fresh->master;
    m_slave = std::move(fresh->slave);
    m_arriving.reset();
    m_sending.clear();
    m_log("the line is now " + m_slave);
}

void PacedLine::takeArrivedByte(Clock::time_point now, const Received& received)
{
    if (!m_arriving || m_arriving->first > now)
        return;
    const char byte = m_arriving->second;
    m_arriving.reset();
    received({&byte, 1}, now);
}

void PacedLine::consoleBack()
{
    if (m_consoleAway)
        m_log("the console opened the port");
    m_consoleAway = false;
}

// Paced, each byte goes out one byte time after the one before it, or after now when the line
// is idle; it reaches the console when all of it is sent.
void PacedLine::send(std::string_view bytes)
{
    if (unplugged())
        return; // nothing reaches a pulled adapter
    if (!m_paced) {
        write(bytes);
        return;
    }
    const auto now = Clock::now();
    for (const char c : bytes) {
        if (m_sending.size() >= SendQueueLimit) {
            m_log("dropped " + std::to_string(bytes.size()) + " bytes the send buffer did not take");
            return;
        }
        m_sendFreeAt = std::max(now, m_sendFreeAt) + ByteTime;
        m_sending.emplace_back(m_sendFreeAt, c);
    }
}

void PacedLine::deliverDue(Clock::time_point now)
{
    std::string due;
    while (!m_sending.empty() && m_sending.front().first <= now) {
        due += m_sending.front().second;
        m_sending.pop_front();
    }
    write(due);
}

// Like a UART: what the line does not take at once is lost, the controller never waits.
void PacedLine::write(std::string_view bytes) const
{
    while (!bytes.empty() && !unplugged()) {
        const ssize_t n = ::write(m_master, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        m_log("dropped " + std::to_string(bytes.size()) + " bytes the line did not take");
        return;
    }
}

} // namespace kelvra::sim
