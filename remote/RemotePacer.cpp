/*
 * Holds one remote command at a time and hands it to the console when the serial line has room.
 * The public calls wrap their argument in a Command and pass through submit() to sendWhenFree(),
 * which either sends it or starts the timer that calls it again. The time in m_lineFree carries
 * over from one command to the next, and clear() leaves it as it is.
 */
#include "RemotePacer.h"

#include "ControllerCommands.h"

#include <algorithm>
#include <string>
#include <utility>

namespace kelvra
{

RemotePacer::RemotePacer(RemoteConsole console, QObject* parent, Clock clock)
    : QObject(parent), m_console(std::move(console)), m_clock(std::move(clock)), m_retry(this)
{
    // One timeout gives one look; sendWhenFree() starts the timer again if the line is still
    // taken.
    m_retry.setSingleShot(true);
    m_retry.setTimerType(Qt::PreciseTimer);
    connect(&m_retry, &QTimer::timeout, this, &RemotePacer::sendWhenFree);
}

void RemotePacer::move(int azimuth)
{
    submit({Command::Kind::Move, azimuth});
}

void RemotePacer::stop()
{
    submit({Command::Kind::Stop, 0});
}

void RemotePacer::park(int azimuth)
{
    submit({Command::Kind::Park, azimuth});
}

void RemotePacer::press(int azimuth)
{
    submit({Command::Kind::Press, azimuth});
}

void RemotePacer::recall(int preset)
{
    submit({Command::Kind::Recall, preset});
}

void RemotePacer::clear()
{
    m_waiting.reset();
    m_retry.stop();
}

void RemotePacer::finish()
{
    // Looked up before clear(), which empties m_waiting.
    const bool stop = m_waiting && (m_waiting->kind == Command::Kind::Stop || m_waiting->kind == Command::Kind::Park);
    clear();
    if (stop)
        m_console.stop();
}

void RemotePacer::submit(Command command)
{
    m_waiting = std::move(command);
    // While the timer runs, its timeout will find the new command in m_waiting, so nothing more is
    // needed.
    if (!m_retry.isActive())
        sendWhenFree();
}

void RemotePacer::sendWhenFree()
{
    if (!m_waiting)
        return;
    const auto now = m_clock();
    if (now < m_lineFree) {
        // Rounded up, since a wait cut to whole milliseconds would end before the line is free:
        // 2.3 ms becomes 3.
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(m_lineFree - now);
        m_retry.start(std::max(wait, std::chrono::milliseconds(1)));
        return;
    }
    if (!m_console.lineIdle()) {
        m_retry.start(QueueRetry);
        return;
    }
    const Command command = *m_waiting;
    // Emptied before the console is called, so a command submitted from inside that call is kept
    // and not wiped.
    m_waiting.reset();
    // Twice the command's line time before the next one (a preset's move taken as three digits).
    const bool stop = command.kind == Command::Kind::Stop;
    // For a recall the value is the preset's number, not an azimuth, so "360" stands in for the
    // longest move.
    const std::string move =
        MoveCommand(command.kind == Command::Kind::Recall ? std::string("360") : std::to_string(command.value));
    const std::string bytes = stop                                  ? std::string(StopCommand)
                              : command.kind == Command::Kind::Park ? std::string(StopCommand) + move
                                                                    : move;
    // A park counts the bytes of both its commands. A press or recall counts as a move even if
    // Auto START is off and nothing is sent.
    m_lineFree = now + 2 * LineTime(bytes);
    switch (command.kind) {
    case Command::Kind::Stop:
        m_console.stop();
        break;
    case Command::Kind::Move:
        m_console.moveTo(command.value);
        break;
    case Command::Kind::Press:
        m_console.press(command.value);
        break;
    case Command::Kind::Recall:
        m_console.recall(command.value);
        break;
    case Command::Kind::Park:
        m_console.stop();
        m_console.moveTo(command.value);
        break;
    }
}

} // namespace kelvra
