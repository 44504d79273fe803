#include "StopSignals.h"

#include <QSocketNotifier>

#if defined(Q_OS_UNIX) && defined(__linux__)
#include <csignal>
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

#else

StopSignals::StopSignals() = default;
StopSignals::~StopSignals() = default;
void StopSignals::onSignal(QObject*, std::function<void(int)>) const {}

#endif

} // namespace kelvra
