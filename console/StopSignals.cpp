#include "StopSignals.h"

#include <QSocketNotifier>

#if defined(Q_OS_UNIX) && defined(__linux__)
#include <csignal>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>
#define KELVRA_SIGNALFD 1
#endif

namespace kelvra
{

#if defined(KELVRA_SIGNALFD)

namespace
{

sigset_t StopSet()
{
    sigset_t set;
    sigemptyset(&set);
    for (const int number : {SIGINT, SIGTERM, SIGHUP})
        sigaddset(&set, number);
    return set;
}

} // namespace

StopSignals::StopSignals()
{
    const sigset_t set = StopSet();
    ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
    m_fd = ::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
}

StopSignals::~StopSignals()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void StopSignals::onSignal(QObject* context, std::function<void(int)> handler) const
{
    if (m_fd < 0)
        return;
    auto* notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, context);
    QObject::connect(notifier, &QSocketNotifier::activated, context, [fd = m_fd, handler = std::move(handler)] {
        signalfd_siginfo info{};
        while (::read(fd, &info, sizeof info) == ssize_t(sizeof info))
            handler(static_cast<int>(info.ssi_signo));
    });
}

std::optional<int> StopSignals::pending() const
{
    signalfd_siginfo info{};
    if (m_fd < 0 || ::read(m_fd, &info, sizeof info) != ssize_t(sizeof info))
        return std::nullopt;
    return static_cast<int>(info.ssi_signo);
}

// The thread is started while the signals are blocked, as every thread is, and takes them from
// the descriptor like the event loop's notifier; _exit, not exit, so that nothing of the half-made
// window runs on the way out.
StopSignals::AtOnce::AtOnce(const StopSignals& stops) : m_wake(::eventfd(0, EFD_CLOEXEC))
{
    if (stops.m_fd < 0 || m_wake < 0)
        return;
    m_thread = std::jthread([fd = stops.m_fd, wake = m_wake] {
        for (;;) {
            pollfd waits[] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
            if (::poll(waits, 2, -1) < 0)
                continue; // EINTR
            if (waits[1].revents != 0)
                return;
            signalfd_siginfo info{};
            if (::read(fd, &info, sizeof info) == ssize_t(sizeof info))
                ::_exit(128 + static_cast<int>(info.ssi_signo));
        }
    });
}

StopSignals::AtOnce::~AtOnce()
{
    if (m_thread.joinable()) {
        (void)::eventfd_write(m_wake, 1);
        m_thread.join();
    }
    if (m_wake >= 0)
        ::close(m_wake);
}

#else

StopSignals::StopSignals() = default;
StopSignals::~StopSignals() = default;
void StopSignals::onSignal(QObject*, std::function<void(int)>) const {}
std::optional<int> StopSignals::pending() const
{
    return std::nullopt;
}
StopSignals::AtOnce::AtOnce(const StopSignals&) {}
StopSignals::AtOnce::~AtOnce() = default;

#endif

} // namespace kelvra
