#pragma once
// Ctrl+C, kill and a closed terminal end the console as closing its window does: the event
// loop returns, and the window and its serial port are destroyed in order, so that the port's
// lock and exclusive mark go with them. POSIX only; elsewhere it does nothing.

#include <QObject>

#include <functional>
#include <optional>
#include <thread>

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

    // While it lives, each of those signals ends the process at once, with status 128 + n, from
    // a thread of its own that waits for them: for start-up, which runs before any event loop and
    // may read a large settings file for long. Only while nothing needs undoing: no port open,
    // nothing sent. Once it is gone, the signals wait again.
    class AtOnce
    {
    public:
        explicit AtOnce(const StopSignals& stops);
        ~AtOnce();
        AtOnce(const AtOnce&) = delete;
        AtOnce& operator=(const AtOnce&) = delete;

    private:
        int m_wake = -1; // tells the thread to end
        std::jthread m_thread;
    };

    // The first of those signals that has come and waits, taken without waiting; nothing when none.
    [[nodiscard]] std::optional<int> pending() const;

private:
    int m_fd = -1;
};

} // namespace kelvra
