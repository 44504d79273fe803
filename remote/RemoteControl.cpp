#include "RemoteControl.h"

#include "N1mmRotorServer.h"
#include "RemoteSettings.h"
#include "RotatorServer.h"

#include <utility>

namespace kelvra
{

RemoteControl::RemoteControl(RemoteConsole console, std::filesystem::path settingsFile, QObject* parent)
    : QObject(parent), m_settingsFile(std::move(settingsFile)), m_pacer(std::move(console))
{
}

RemoteControl::~RemoteControl() = default;

Status RemoteControl::start()
{
    const auto settings = ReadRemoteSettings(m_settingsFile);
    if (!settings)
        return settings.failure();
    m_reopenPort = settings.value().reopenPort;
    const NetSettings& net = settings.value().net;
    const UdpSettings& udp = settings.value().udp;
    // Each server is off unless the operator asks for it.
    if (net.port != 0) {
        m_rotctld = std::make_unique<RotatorServer>(hooks());
        if (auto failure = m_rotctld->listen(net.bind, net.port))
            return failure;
    }
    if (udp.port != 0) {
        m_logger = std::make_unique<N1mmRotorServer>(hooks(), udp);
        if (auto failure = m_logger->listen())
            return failure;
    }
    return std::nullopt;
}

void RemoteControl::took(std::string_view received, bool silent)
{
    m_readings.take(received, silent);
    emit readingTaken(m_readings.current());
}

// A command that the window's own rules send while carrying out a remote one (Auto START's
// move) comes here too; it finds nothing to drop, as the pacer holds nothing while it hands
// its command over.
void RemoteControl::operatorCommand()
{
    m_pacer.clear();
}

void RemoteControl::portLost(bool lost)
{
    if (lost)
        m_pacer.clear(); // nothing is sent late when the port comes back, a stop included
    m_readings.setPortLost(lost);
}

void RemoteControl::end()
{
    m_pacer.finish();
    shutDown();
}

void RemoteControl::shutDown()
{
    m_pacer.clear();
    if (m_rotctld)
        m_rotctld->shutDown();
    if (m_logger)
        m_logger->shutDown();
}

RotatorHooks RemoteControl::hooks()
{
    return {[this] { return m_readings.current(); }, [this](int azimuth) { m_pacer.move(azimuth); },
            [this] { m_pacer.stop(); }};
}

} // namespace kelvra
