#include "RemotePacer.h"

#include "ControllerCommands.h"

#include <algorithm>
#include <string>
#include <utility>

namespace kelvra
{

RemotePacer::RemotePacer(RotatorHooks line, std::function<bool()> lineIdle, QObject* parent, Clock clock)
    : QObject(parent), m_line(std::move(line)), m_lineIdle(std::move(lineIdle)), m_clock(std::move(clock)),
      m_retry(this)
{
    m_retry.setSingleShot(true);
    m_retry.setTimerType(Qt::PreciseTimer);
    connect(&m_retry, &QTimer::timeout, this, &RemotePacer::sendWhenFree);
}

RotatorHooks RemotePacer::hooks()
{
    return RotatorHooks{m_line.reading, [this](const QString& target) { move(target); }, [this] { stop(); }};
}

void RemotePacer::move(const QString& target)
{
    submit({false, target});
}

void RemotePacer::stop()
{
    submit({true, {}});
}

void RemotePacer::clear()
{
    m_waiting.reset();
    m_retry.stop();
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
    if (!m_lineIdle()) {
        m_retry.start(QueueRetry);
        return;
    }
    const Command command = std::move(*m_waiting);
    m_waiting.reset();
    // Twice the command's line time before the next one.
    const std::string bytes = command.stop ? std::string(StopCommand) : MoveCommand(command.target.toStdString());
    m_lineFree = now + 2 * LineTime(bytes);
    if (command.stop)
        m_line.stop();
    else
        m_line.moveTo(command.target);
}

} // namespace kelvra
