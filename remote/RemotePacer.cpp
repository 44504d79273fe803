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
    m_retry.setSingleShot(true);
    m_retry.setTimerType(Qt::PreciseTimer);
    connect(&m_retry, &QTimer::timeout, this, &RemotePacer::sendWhenFree);
}

void RemotePacer::move(int azimuth)
{
    submit({false, azimuth});
}

void RemotePacer::stop()
{
    submit({true, 0});
}

void RemotePacer::clear()
{
    m_waiting.reset();
    m_retry.stop();
}

void RemotePacer::finish()
{
    const bool stop = m_waiting && m_waiting->stop;
    clear();
    if (stop)
        m_console.stop();
}

void RemotePacer::submit(Command command)
{
    m_waiting = std::move(command);
    if (!m_retry.isActive())
        sendWhenFree();
}

void RemotePacer::sendWhenFree()
{
    if (!m_waiting)
        return;
    const auto now = m_clock();
    if (now < m_lineFree) {
        const auto wait = std::chrono::ceil<std::chrono::milliseconds>(m_lineFree - now);
        m_retry.start(std::max(wait, std::chrono::milliseconds(1)));
        return;
    }
    if (!m_console.lineIdle()) {
        m_retry.start(QueueRetry);
        return;
    }
    const Command command = *m_waiting;
    m_waiting.reset();
    // Twice the command's line time before the next one.
    const std::string bytes = command.stop ? std::string(StopCommand) : MoveCommand(std::to_string(command.azimuth));
    m_lineFree = now + 2 * LineTime(bytes);
    if (command.stop)
        m_console.stop();
    else
        m_console.moveTo(command.azimuth);
}

} // namespace kelvra
