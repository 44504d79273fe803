#pragma once
// The simulator's end of the serial line: the master side of a pseudo-terminal whose slave the
// console opens through the link DIR/comN, run at the real line's speed unless told otherwise.
// At 9600 baud 8N1 a byte takes ten bits, about 1.04 ms, each way: a byte from the console
// counts as received once all of it is in, at most one a byte time, and what the controller
// sends reaches the console one byte a byte time.

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kelvra::sim
{

using Clock = std::chrono::steady_clock;

// One byte on a 9600 baud 8N1 line: a start bit, eight data bits and a stop bit.
inline constexpr auto ByteTime =
    std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(10.0 / 9600));
// Bytes waiting to go out; beyond them an answer is lost, as in a controller's send buffer.
inline constexpr std::size_t SendQueueLimit = 4096;

// The simulator's end of the line: the master side of a pseudo-terminal, raw and non-blocking,
// and the name of its slave side, which the console opens by name.
struct Terminal {
    int master = -1;
    std::string slave;
};

[[nodiscard]] std::optional<Terminal> OpenTerminal();

// Points link at slave, replacing a stale link in one step; says why not on standard error.
[[nodiscard]] bool MakeLink(const std::filesystem::path& link, const std::string& slave);
// Removes link when it still points at slave.
void RemoveLink(const std::filesystem::path& link, const std::string& slave);

class PacedLine
{
public:
    using Log = std::function<void(const std::string&)>;
    using Received = std::function<void(std::string_view bytes, Clock::time_point now)>;

    // paced: at the line's real speed; otherwise what the console wrote is read and answered at once.
    PacedLine(Terminal terminal, std::filesystem::path link, bool paced, Log log);
    ~PacedLine();
    PacedLine(const PacedLine&) = delete;
    PacedLine& operator=(const PacedLine&) = delete;

    // The slave side's name; while unplugged the name, of no device, that the link points at.
    [[nodiscard]] const std::string& slaveName() const { return m_slave; }
    // No one holds the slave side: the console has not opened the port yet, or closed it.
    [[nodiscard]] bool consoleAway() const { return m_consoleAway; }
    // The descriptor to wait on for the console's bytes, or -1 when there is nothing to wait for:
    // while no one holds the slave the master reports a hang-up at once (waiting would spin),
    // and while a byte is still on its way in the line brings the next one only after it.
    [[nodiscard]] int readable() const { return !m_consoleAway && !m_arriving && !unplugged() ? m_master : -1; }
    // When a byte on its way, in or out, is through.
    [[nodiscard]] std::optional<Clock::time_point> nextDue() const;

    // Takes what the console wrote; each byte counts (received) once it is all in. Returns true
    // when the console has just closed the port: the line is then a fresh one.
    bool read(Clock::time_point now, const Received& received);
    // Paced: the byte on its way in, once its last bit has arrived.
    void takeArrivedByte(Clock::time_point now, const Received& received);
    // The controller's bytes onto the line, each out one byte time after the one before it.
    void send(std::string_view bytes);
    // The bytes whose last bit is out now reach the console.
    void deliverDue(Clock::time_point now);

    // The adapter is pulled out: the line closes under the console, whose next read or write
    // fails, and the link points at a device that is not there. Bytes on their way are lost.
    void unplug();
    // Plugged in again: a new line under the same link. False when none could be made.
    bool replug();
    [[nodiscard]] bool unplugged() const { return m_master < 0; }

private:
    void consoleBack();
    void renew();
    void write(std::string_view bytes) const;

    int m_master;
    std::string m_slave;
    std::filesystem::path m_link;
    bool m_paced;
    Log m_log;
    bool m_consoleAway = true; // no one has the slave side open until the console opens it
    // The byte on its way in and when it is in; the bytes on their way out and when each
    // arrives; when each direction is free for the next byte.
    std::optional<std::pair<Clock::time_point, char>> m_arriving;
    std::deque<std::pair<Clock::time_point, char>> m_sending;
    Clock::time_point m_receiveFreeAt{};
    Clock::time_point m_sendFreeAt{};
};

} // namespace kelvra::sim
