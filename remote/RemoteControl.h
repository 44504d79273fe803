#pragma once
// The remote front end: it reads the remote keys of kelvra.ini, owns the servers they turn on,
// and stands on the station (station/Station.h) beside the window, not on it. Each server only
// turns what its clients send into commands (Command.h) and answers; every command goes the one
// way down, hooks().submit -> Station::submit -> the pacer -> the line.
//
//   station -> door       shown() after the tick or the loss is complete: the web page sends the
//                         station's view; halted(): nothing more is served. A server that pushes
//                         each reading connects to the station's readingTaken (the UDP heading
//                         report keeps its own 200 ms check)
//   door -> server        hooks(): reading() for what clients may be told, submit(command), and
//                         the park position (Park_Azimuth; empty without the key); a server
//                         refuses commands while ControllerSilent()
//   door -> web page      the same submit, answered with the refusal the page shows; the Locator,
//                         the program folder and Park_Azimuth for the station box, the map and
//                         the park button (WebStation)
// A further protocol is one more member here, made in start() from its own keys, given hooks()
// and, if it pushes, connected to Station::readingTaken.

#include "RemoteReading.h"
#include "RotatorHooks.h"
#include "failure.h"

#include <QObject>

#include <filesystem>
#include <memory>
#include <optional>

namespace kelvra
{

class N1mmRotorServer;
class PstRotorServer;
class RotatorServer;
class Station;
class WebServer;
struct WebView;

class RemoteControl : public QObject
{
    Q_OBJECT
public:
    RemoteControl(Station& station, std::filesystem::path settingsFile, QObject* parent = nullptr);
    ~RemoteControl() override;

    // Failure from the remote keys (error::InvalidValue) or from a server that cannot listen
    // (error::NetworkSetup). A server opened before the failure listens on until shutDown().
    [[nodiscard]] Status start();
    // Closes every connection and listens no more, for good; the objects stay, since a failure
    // can arise inside one of their own handlers.
    void shutDown();

    // What every server is given.
    [[nodiscard]] RotatorHooks hooks();

private:
    [[nodiscard]] WebView webView() const;

    std::filesystem::path m_settingsFile;
    Station& m_station;
    std::unique_ptr<RotatorServer> m_rotctld;  // only when kelvra.ini sets Net_Port
    std::unique_ptr<N1mmRotorServer> m_logger; // only when kelvra.ini sets Udp_Port
    std::unique_ptr<WebServer> m_web;          // only when kelvra.ini sets Web_Port
    std::unique_ptr<PstRotorServer> m_pst;     // only when kelvra.ini sets Pst_Port
    std::optional<int> m_parkAzimuth;          // Park_Azimuth
};

} // namespace kelvra
