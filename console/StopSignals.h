#pragma once
// Ctrl+C, kill and a closed terminal end the console as closing its window does: the event
// loop returns, and the window and its serial port are destroyed in order, so that the port's
// lock and exclusive mark go with them. POSIX only; elsewhere it does nothing.

#include <QObject>

#include <functional>

namespace kelvra
{

class StopSignals
{
public:
    // Blocks SIGINT, SIGTERM and SIGHUP in this thread and in every thread started after it, so
    // that they wait to be read here; make it first in main, before any thread starts.
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // From now on each of those signals runs handler(signal number) in context's event loop,
    // through a notifier that context owns.
    void onSignal(QObject* context, std::function<void(int)> handler) const;

private:
    int m_fd = -1;
};

} // namespace kelvra
