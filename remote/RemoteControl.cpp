#include "RemoteControl.h"

#include "N1mmRotorServer.h"
#include "PstRotorServer.h"
#include "RemoteSettings.h"
#include "RotatorServer.h"
#include "WebServer.h"
#include "numbers.h"

#include <algorithm>
#include <utility>

namespace kelvra
{

// The page's presses go the way of every remote command: refused while the controller is
// silent (the page shows why), then paced, and overruled by the operator's own commands.
struct RemoteControl::WebHooksMaker {
    RemoteControl& door;

    [[nodiscard]] WebRefusal refusal() const
    {
        if (ControllerSilent(door.hooks()))
            return door.m_console.display().reason + ": nothing can reach the antenna.";
        return std::nullopt;
    }
    WebHooks operator()() const
    {
        return {
            [*this] { return act([this] { door.m_pacer.stop(); }); },
            [*this](const std::string& target) {
                // The window's box takes the text; the door's whole degrees are what its scroll
                // bar makes of it, a target above 360 being capped as the poll cycle caps it.
                const auto whole = RoundToInt16(LeadingNumber(target));
                const int azimuth = std::clamp(whole.value_or(0), std::int16_t{0}, std::int16_t{360});
                return act([this, azimuth] { door.m_pacer.move(azimuth); });
            },
            [*this](int degrees) { return act([this, degrees] { door.m_pacer.press(degrees); }); },
            [*this](int preset) { return act([this, preset] { door.m_pacer.recall(preset); }); },
            door.m_parkAzimuth ? std::function<WebRefusal()>(
                                     [*this] { return act([this] { door.m_pacer.park(*door.m_parkAzimuth); }); })
                               : nullptr,
        };
    }
    template <typename Action> WebRefusal act(Action action) const
    {
        auto refused = refusal();
        if (!refused)
            action();
        return refused;
    }
};

RemoteControl::RemoteControl(RemoteConsole console, std::filesystem::path settingsFile, QObject* parent)
    : QObject(parent), m_settingsFile(std::move(settingsFile)), m_console(console), m_pacer(std::move(console))
{
}

RemoteControl::~RemoteControl() = default;

Status RemoteControl::start()
{
    const auto settings = ReadRemoteSettings(m_settingsFile);
    if (!settings)
        return settings.failure();
    m_reopenPort = settings.value().reopenPort;
    m_parkAzimuth = settings.value().parkAzimuth;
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
    if (const WebSettings& web = settings.value().web; web.port != 0) {
        m_web = std::make_unique<WebServer>(web, WebHooksMaker{*this}(), m_console.presets(),
                                            WebStation{settings.value().locator, m_settingsFile.parent_path()});
        if (auto failure = m_web->listen())
            return failure;
    }
    if (const PstSettings& pst = settings.value().pst; pst.port != 0) {
        m_pst = std::make_unique<PstRotorServer>(hooks(), pst, [this]() -> std::optional<int> {
            // The number the window's box starts with, as its scroll bar takes it.
            const std::string target = m_console.display ? m_console.display().target : std::string();
            const auto whole = StartsWithNumber(target) ? RoundToInt16(LeadingNumber(target)) : std::nullopt;
            if (!whole || *whole < 0 || *whole > 360)
                return std::nullopt;
            return *whole;
        });
        if (auto failure = m_pst->listen())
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

void RemoteControl::shown()
{
    if (m_web)
        m_web->publish(m_console.display());
}

void RemoteControl::shutDown()
{
    m_pacer.clear();
    if (m_web)
        m_web->shutDown();
    if (m_rotctld)
        m_rotctld->shutDown();
    if (m_logger)
        m_logger->shutDown();
    if (m_pst)
        m_pst->shutDown();
}

RotatorHooks RemoteControl::hooks()
{
    RotatorHooks out{[this] { return m_readings.current(); }, [this](int azimuth) { m_pacer.move(azimuth); },
                     [this] { m_pacer.stop(); }};
    if (m_parkAzimuth)
        out.park = [this] { m_pacer.park(*m_parkAzimuth); };
    return out;
}

} // namespace kelvra
