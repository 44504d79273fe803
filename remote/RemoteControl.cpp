/*
 * Reads the remote settings, creates a server for each port that is not 0, and links them to the
 * station. Commands from the servers enter the station marked as remote, and the station's signals
 * flow back as a fresh web view or as a shutdown. start() runs once the station is ready; it ends
 * at the first failure, and shutDown() then closes whatever was opened before it.
 */
#include "RemoteControl.h"

#include "N1mmRotorServer.h"
#include "PstRotorServer.h"
#include "RemoteSettings.h"
#include "RotatorServer.h"
#include "Station.h"
#include "WebServer.h"
#include "numbers.h"

#include <utility>

namespace kelvra
{

RemoteControl::RemoteControl(Station& station, std::filesystem::path settingsFile, QObject* parent)
    : QObject(parent), m_settingsFile(std::move(settingsFile)), m_station(station)
{
    // The connection is made before start(), so m_web is tested: it stays null until the web
    // server is made, and for good when Web_Port is 0.
    connect(&m_station, &Station::shown, this, [this] {
        if (m_web)
            m_web->publish(webView());
    });
    connect(&m_station, &Station::halted, this, &RemoteControl::shutDown);
}

// Defined here because the header only declares the server classes, and unique_ptr needs the
// complete types to delete them.
RemoteControl::~RemoteControl() = default;

Status RemoteControl::start()
{
    const auto settings = ReadRemoteSettings(m_settingsFile);
    if (!settings)
        return settings.failure();
    // Must be set before the first hooks() call below, which passes it on to the servers.
    m_parkAzimuth = settings.value().parkAzimuth;
    const NetSettings& net = settings.value().net;
    const UdpSettings& udp = settings.value().udp;
    // Each server is off unless the operator asks for it.
    if (net.port != 0) {
        // The member owns the server before listen() is tried, so shutDown() reaches it even when
        // start() returns a failure.
        m_rotctld = std::make_unique<RotatorServer>(hooks());
        if (const Status status = m_rotctld->listen(net.bind, net.port); status.failed())
            return status;
    }
    if (udp.port != 0) {
        m_logger = std::make_unique<N1mmRotorServer>(hooks(), udp);
        if (const Status status = m_logger->listen(); status.failed())
            return status;
    }
    if (const WebSettings& web = settings.value().web; web.port != 0) {
        // The page's presses go the way of every remote command: refused while the controller
        // is silent (the page shows why), then paced, and overruled by the operator's own.
        const auto submit = [this](const Command& command) -> WebRefusal {
            if (ControllerSilent(hooks()))
                return webView().reason + ": nothing can reach the antenna.";
            // An empty refusal tells the page that the command was taken; it may still wait for
            // the line.
            m_station.submit(command, CommandOrigin::Remote);
            return std::nullopt;
        };
        std::vector<WebPreset> presets;
        for (const PresetTarget& preset : m_station.presets())
            presets.push_back({preset.text, preset.azimuth});
        m_web = std::make_unique<WebServer>(
            web, submit, std::move(presets),
            WebStation{settings.value().locator, m_settingsFile.parent_path(), settings.value().parkAzimuth});
        if (const Status status = m_web->listen(); status.failed())
            return status;
    }
    if (const PstSettings& pst = settings.value().pst; pst.port != 0) {
        m_pst = std::make_unique<PstRotorServer>(hooks(), pst, [this]() -> std::optional<int> {
            // The number the target starts with, as the window's scroll bar takes it.
            const std::string& target = m_station.target();
            // Text without a leading number, or a number that rounds outside 0 to 360, counts as
            // no target, and "TGA?" then gets no reply: "361" gives none.
            const auto whole = StartsWithNumber(target) ? RoundToInt16(LeadingNumber(target)) : std::nullopt;
            if (!whole || *whole < 0 || *whole > 360)
                return std::nullopt;
            return *whole;
        });
        if (const Status status = m_pst->listen(); status.failed())
            return status;
    }
    return Status::Ok();
}

void RemoteControl::shutDown()
{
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
    // The lambdas hold this object's pointer, so a server given them must not outlive it; the
    // servers made here are its members.
    return {[this] { return m_station.reading(); },
            [this](const Command& command) { m_station.submit(command, CommandOrigin::Remote); }, m_parkAzimuth};
}

WebView RemoteControl::webView() const
{
    WebView view;
    view.caption = m_station.caption();
    view.needle = m_station.currentAzimuth();
    view.setPoint = m_station.setPoint();
    view.target = m_station.target();
    // A lost port is asked for first, so it is what the page shows even if the controller counts
    // as silent too. The reason set here also opens the refusal text in start().
    if (m_station.portDown()) {
        view.state = WebView::State::PortLost;
        view.reason = m_station.portLostText().toStdString();
    } else {
        view.state = m_station.controllerSilent() ? WebView::State::Silent : WebView::State::Answering;
        view.reason = m_station.silenceText().toStdString();
    }
    view.autoStart = m_station.autoStart();
    return view;
}

} // namespace kelvra
