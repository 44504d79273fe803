#pragma once
// The whole console: the station (station/Station.h) and its two front ends standing side by
// side on it, the window (console/MainWindow.h) and the remote servers (remote/RemoteControl.h).
// Neither front end knows the other; this is the one place that holds all three.
//
// Start-up, in its order: the window's settings with the port opened among them, then the remote
// keys and their servers, then the station's own keys. A failure leaves the console failed: no
// poll, no command, no remote client served.

#include "MainWindow.h"
#include "RemoteControl.h"
#include "Station.h"
#include "failure.h"

#include <filesystem>
#include <functional>

namespace kelvra
{

class Kelvra
{
public:
    // programFolder holds kelvra.ini and, on Linux, the comN links to serial devices.
    explicit Kelvra(const std::filesystem::path& programFolder);
    // A remote STOP that still waits for the line goes out first; then no client is served.
    ~Kelvra();
    Kelvra(const Kelvra&) = delete;
    Kelvra& operator=(const Kelvra&) = delete;

    // Runs once before the window is shown; on failure it must not be shown. beforePortOpens
    // runs just before the port is opened.
    [[nodiscard]] Status Load(const std::function<void()>& beforePortOpens = {});

    [[nodiscard]] MainWindow& window() { return m_window; }
    [[nodiscard]] Station& station() { return m_station; }
    [[nodiscard]] const std::filesystem::path& settingsPath() const { return m_settingsPath; }

private:
    [[nodiscard]] Status startUp(const std::function<void()>& beforePortOpens);

    std::filesystem::path m_settingsPath;
    Station m_station;
    MainWindow m_window;
    RemoteControl m_remote;
};

} // namespace kelvra
