#pragma once
// The console's one door to remote control. It reads the remote keys of kelvra.ini, owns the
// servers they turn on and the pacer that every server's moves and stops go through, and keeps
// what remote clients are told of the azimuth. The window knows this class alone.
//
// Between the window and the door, azimuths are whole degrees:
//   door -> console (RemoteConsole, given at construction)
//     moveTo(azimuth)     enter the target and send it as START does (a remote command)
//     stop()              as the STOP button (a remote command)
//     lineIdle()          the link's transmit queue is empty: the pacer may release the next one
//     press(azimuth), recall(preset)  the web page's presses of a compass point or a preset, as
//                         in the window (Auto START decides); display(), presets() what it shows
//   console -> door (the members below)
//     start()             at the end of start-up: read the keys, open the servers asked for
//     took(received, silent)  each take of the poll cycle, as the link returned it
//     operatorCommand()   the operator's own move or stop: a remote command still waiting is dropped
//     end()               the console ends: a stop still waiting goes out first, a move is dropped
//     shown()             the tick's display is complete: the web page sends it (RemoteConsole::display)
//     shutDown()          the console has failed: nothing more reaches the line, nobody is served
//     portLost(lost)      the line failed and is being reopened (Reopen_Port=1): whatever waits
//                         for it is dropped, and clients are told the port is lost until it is back
//
// Between the door and its servers:
//   door -> server        hooks(): reading() for what clients may be told, moveTo(azimuth),
//                         stop() and park() (a stop, then a move to Park_Azimuth; empty without
//                         the key) through the pacer; a server refuses them while ControllerSilent()
//   door -> pushing server  the signal readingTaken(reading) after each take, changed or not, so
//                         that a server that pushes a reading sends each tick's as it comes; the
//                         UDP heading report keeps its own 200 ms check
//   door -> web page      WebHooks (WebServer.h): stop, START, a point, a preset, park (with
//                         Park_Azimuth), each refused while ControllerSilent() and paced; the
//                         Locator and the program folder for the station box (WebStation);
//                         publish() of the dial from shown(), which comes after the tick has
//                         drawn it, not from the take
// A further protocol is one more member here, made in start() from its own keys, given hooks()
// and, if it pushes, connected to readingTaken.

#include "RemoteConsole.h"
#include "RemotePacer.h"
#include "RemoteReading.h"
#include "RotatorHooks.h"
#include "failure.h"

#include <QObject>

#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

namespace kelvra
{

class N1mmRotorServer;
class PstRotorServer;
class RotatorServer;
class WebServer;

class RemoteControl : public QObject
{
    Q_OBJECT
public:
    RemoteControl(RemoteConsole console, std::filesystem::path settingsFile, QObject* parent = nullptr);
    ~RemoteControl() override;

    // Failure from the remote keys (error::InvalidValue) or from a server that cannot listen
    // (error::NetworkSetup). A server opened before the failure listens on until shutDown().
    [[nodiscard]] Status start();

    // One take of the poll cycle, and whether the controller now counts as silent.
    void took(std::string_view received, bool silent);
    void operatorCommand();
    void portLost(bool lost);
    // Reopen_Port=1: a line that fails while running is reopened rather than ending the console.
    // Known once start() has read the keys.
    [[nodiscard]] bool reopenPort() const { return m_reopenPort; }
    // Then shuts down.
    void end();
    void shown();
    // Closes every connection and listens no more, for good; the objects stay, since a failure
    // can arise inside one of their own handlers.
    void shutDown();

    [[nodiscard]] RemoteReading reading() const { return m_readings.current(); }
    // What every server is given.
    [[nodiscard]] RotatorHooks hooks();

signals:
    void readingTaken(const kelvra::RemoteReading& reading);

private:
    struct WebHooksMaker;
    std::filesystem::path m_settingsFile;
    RemoteConsole m_console;
    RemotePacer m_pacer; // shared by every server: at most one remote command waits for the line
    RemoteReadings m_readings;
    bool m_reopenPort = false;
    std::unique_ptr<RotatorServer> m_rotctld;  // only when kelvra.ini sets Net_Port
    std::unique_ptr<N1mmRotorServer> m_logger; // only when kelvra.ini sets Udp_Port
    std::unique_ptr<WebServer> m_web;          // only when kelvra.ini sets Web_Port
    std::unique_ptr<PstRotorServer> m_pst;     // only when kelvra.ini sets Pst_Port
    std::optional<int> m_parkAzimuth;          // Park_Azimuth
};

} // namespace kelvra
