#pragma once
// Keeps remote clients from outrunning the serial line. However fast they ask, at most one
// remote command waits here: a new one replaces the one not yet carried out. The waiting command
// is carried out once the link's transmit queue is empty and the line has had time to carry the
// previous remote command at 9600 baud, with as much time again left over for the poll and the
// operator. Operating systems buffer tens of kilobytes for a serial device (far more for a
// pseudo-terminal), so an empty queue alone would let a flood sit in that buffer, minutes behind
// the client's latest target.

#include "Command.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

namespace kelvra
{

class Pacer : public QObject
{
    Q_OBJECT
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // carryOut: what a command does once the line has room; lineIdle: the link's transmit queue
    // is empty.
    Pacer(std::function<void(const Command&)> carryOut, std::function<bool()> lineIdle, QObject* parent = nullptr,
          Clock clock = std::chrono::steady_clock::now);

    // A remote command: carried out at once when the line has room, else it waits, replacing the
    // one waiting.
    void submit(const Command& command);
    // Forgets the waiting command: the operator's own command overrules it, or the console has
    // failed and nothing more may reach the line.
    void clear();
    // The console ends: a waiting stop (a park's too) is carried out at once as a stop, as its
    // client was told it was taken and the antenna must not turn on unwatched; a move is dropped.
    void finish();
    [[nodiscard]] bool waiting() const { return m_waiting.has_value(); }

    // How often an occupied transmit queue is looked at again.
    static constexpr std::chrono::milliseconds QueueRetry{10};

private:
    void sendWhenFree();

    std::function<void(const Command&)> m_carryOut;
    std::function<bool()> m_lineIdle;
    Clock m_clock;
    std::optional<Command> m_waiting;
    std::chrono::steady_clock::time_point m_lineFree{}; // the previous remote command has gone out
    QTimer m_retry;
};

} // namespace kelvra
