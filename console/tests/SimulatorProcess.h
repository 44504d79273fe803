#pragma once
// The real simulator (kelvra-sim) as a child process, started in a program folder where it links
// comN to its own line; stopped when the test ends, or dies.

#include <QProcess>
#include <QStringList>

#include <chrono>
#include <csignal>
#include <sys/prctl.h>

namespace kelvra::test
{

class SimulatorProcess
{
public:
    explicit SimulatorProcess(const QStringList& arguments)
    {
        using namespace std::chrono;
        m_process.setProgram(QStringLiteral(KELVRA_SIM));
        m_process.setArguments(arguments);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // It goes when the test goes, even when the test dies: it would hold the test's output open.
        m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        m_process.start();
        // It names its line once the link is in place.
        const auto deadline = steady_clock::now() + seconds(10);
        while (!m_process.canReadLine() && m_process.state() != QProcess::NotRunning && steady_clock::now() < deadline)
            m_process.waitForReadyRead(100);
        m_device = QString::fromLocal8Bit(m_process.readLine()).trimmed().section(QStringLiteral(" is "), 1);
    }
    ~SimulatorProcess()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    SimulatorProcess(const SimulatorProcess&) = delete;
    SimulatorProcess& operator=(const SimulatorProcess&) = delete;

    // The slave side of its first line; empty when it did not come up.
    [[nodiscard]] const QString& device() const { return m_device; }
    [[nodiscard]] bool exited() { return m_process.state() == QProcess::NotRunning || m_process.waitForFinished(0); }
    // SIGUSR1 unplugs its line, SIGUSR2 plugs it in again.
    void signal(int number) const { ::kill(static_cast<pid_t>(m_process.processId()), number); }

private:
    QProcess m_process;
    QString m_device;
};

} // namespace kelvra::test
