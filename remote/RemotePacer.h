#pragma once
// Keeps remote clients from outrunning the serial line. However fast they ask, at most one
// remote command waits here: a new move or stop replaces the one not yet sent. The waiting
// command goes to the line once the link's transmit queue is empty and the line has had time
// to carry the previous remote command at 9600 baud, with as much time again left over for the
// poll and the operator. Operating systems buffer tens of kilobytes for a serial device (far
// more for a pseudo-terminal), so an empty queue alone would let a flood sit in that buffer,
// minutes behind the client's latest target.

#include "RemoteConsole.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>

namespace kelvra
{

class RemotePacer : public QObject
{
    Q_OBJECT
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    // console: where the commands go once the line has room; it sends them at once.
    explicit RemotePacer(RemoteConsole console, QObject* parent = nullptr,
                         Clock clock = std::chrono::steady_clock::now);

    void move(int azimuth);
    void stop();
    // A stop, then a move to the azimuth, as one command.
    void park(int azimuth);
    // The web page's presses (RemoteConsole::press, recall), paced as moves: with Auto START
    // ticked they send one.
    void press(int azimuth);
    void recall(int preset);
    // Forgets the waiting command: the operator's own command overrules it, or the console has
    // failed and nothing more may reach the line.
    void clear();
    // The console ends: a waiting stop goes to the line at once, as its client was told it was
    // taken and the antenna must not turn on unwatched (a waiting park's stop too); a waiting
    // move is dropped.
    void finish();
    [[nodiscard]] bool waiting() const { return m_waiting.has_value(); }

    // How often an occupied transmit queue is looked at again.
    static constexpr std::chrono::milliseconds QueueRetry{10};

private:
    struct Command {
        enum class Kind { Move, Stop, Press, Recall, Park };
        Kind kind = Kind::Move;
        int value = 0; // the azimuth, or the preset's number
    };
    void submit(Command command);
    void sendWhenFree();

    RemoteConsole m_console;
    Clock m_clock;
    std::optional<Command> m_waiting;
    std::chrono::steady_clock::time_point m_lineFree{}; // the previous remote command has gone out
    QTimer m_retry;
};

} // namespace kelvra
