/*
 * Keeps at most one command waiting and hands it to m_carryOut once the previous one's line time
 * has passed and m_lineIdle agrees; submit and the retry timer both go through sendWhenFree.
 */
#include "Pacer.h"

#include "ControllerCommands.h"

#include <algorithm>
#include <utility>

namespace kelvra
{

Pacer::Pacer(std::function<void(const Command&)> carryOut, std::function<bool()> lineIdle, QObject* parent, Clock clock)
    : QObject(parent), m_carryOut(std::move(carryOut)), m_lineIdle(std::move(lineIdle)), m_clock(std::move(clock)),
      m_retry(this)
{
    m_retry.setSingleShot(true);
    m_retry.setTimerType(Qt::PreciseTimer);
    connect(&m_retry, &QTimer::timeout, this, &Pacer::sendWhenFree);
}

void Pacer::clear()
{
    m_waiting.reset();
    m_retry.stop();
}

void Pacer::finish()
{
    // Looked up before clear() empties m_waiting. A waiting park is reduced to its stop, sent
    // without pacing; a waiting move is dropped.
    const bool stop = m_waiting && (std::holds_alternative<command::Stop>(*m_waiting) ||
                                    std::holds_alternative<command::Park>(*m_waiting));
    clear();
    if (stop)
        m_carryOut(command::Stop{});
}

void Pacer::submit(const Command& command)
{
    // A newer command replaces the waiting one, while a running timer keeps its time.
    m_waiting = command;
    if (!m_retry.isActive())
        sendWhenFree();
}

void Pacer::sendWhenFree()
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
    // Copied and emptied before the call, so a command submitted from within m_carryOut stays
    // waiting.
    const Command command = *m_waiting;
    m_waiting.reset();
    // Twice the command's line time before the next one.
    m_lineFree = now + 2 * PacedBytes(command) * ByteTime;
    m_carryOut(command);
}

} // namespace kelvra
