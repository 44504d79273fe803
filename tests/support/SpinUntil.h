#pragma once
// Runs the event loop until done() holds or the deadline passes, without the 10 ms naps between
// passes of QTest::qWaitFor, which would pace a long exchange or a flood.

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTimer>

#include <functional>

namespace kelvra::test
{

[[nodiscard]] inline bool SpinUntil(const std::function<bool()>& done, int ms)
{
    QTimer wake; // so that a pass never waits for an event longer than this
    wake.start(20);
    const QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

} // namespace kelvra::test
