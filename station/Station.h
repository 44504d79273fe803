#pragma once
// The station: the serial port to the controller, the poll and the take, the controller's state,
// and the one way commands reach the line. Both front ends stand on it side by side: the window
// (console/) drives its poll from Timer1 and shows what it reports, the remote protocols
// (remote/) read it and submit to it. Neither calls the other.
//
// The line. Only the station writes to MSComm1, in this order: the poll "C" at the start of each
// tick; the operator's commands at once, a STOP first of all (it drops the remote command still
// waiting); remote commands through the pacer (Pacer.h), at most one waiting. A stop of either
// origin clears the target.
//
// The target. The target text, the shared state of target entry, lives here, and so does the
// rule that follows its every change: a change to a text that is not empty is sent at once while
// Auto START is ticked (the window hands the box's state down, setAutoStart). The window's box
// shows the text and hands every edit of the operator down (enterTarget); the station's own
// writes (a remote move, a point or a preset pressed on the page, the arrival, the cap at 360)
// have sent what they send before targetChanged tells the box, whose change handler then finds
// the station holding that text already. So a remote move goes down alone, protocol -> submit ->
// pacer -> carryOut -> the line, and the window only observes it. Had the rule stayed with the
// box, a remote move would have had to go up through the window to reach the line.
//
// Port loss. With Reopen_Port=1 a line that fails while running is closed and opened again once
// a second (ReopenTimer); after that the dial stays grey until the first complete answer, or
// until the controller counts as silent there. Without it a failure ends the console (failed).
//
// Names. MSComm1 the serial link, CurrentAzimuth the last reading, TargetAzimuth the target as a
// whole number (NoTarget, 400, for none); the settings key Reopen_Port in section Default.

#include "Command.h"
#include "ControllerReplies.h"
#include "MSComm.h"
#include "Pacer.h"
#include "RemoteReading.h"
#include "failure.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvra
{

// A preset as the front ends show it: its caption (UTF-8) and its azimuth's text.
struct PresetTarget {
    std::string text;
    std::string azimuth;
};

// What one tick of the poll gives the window to show.
struct StationTick {
    double azimuth = 0;          // CurrentAzimuth
    bool lossEnded = false;      // the reopened port's grey display ends with this tick
    bool silenceChanged = false; // the controller has fallen silent, or answers again
    bool silent = false;
    std::optional<int> setPoint; // the set-point line's azimuth; empty: the line hides
};

// The keys the station reads, for start-up's warnings.
inline constexpr std::array StationSettingsKeys{"Reopen_Port"};

// Reopen_Port: on for 1 (blanks around allowed); missing, empty or any other value is off.
[[nodiscard]] bool ParseReopenPort(std::string_view text);

class Station : public QObject
{
    Q_OBJECT
public:
    // Where the station's lines for standard error go ("kelvra: port 1 reopened\n"), whole.
    using Report = std::function<void(std::string_view line)>;

    // programFolder holds the comN links; decimalPoint is the regional one, for the numbers shown;
    // report writes to standard error (as it is, when empty).
    Station(const std::filesystem::path& programFolder, std::filesystem::path settingsFile, char decimalPoint,
            Report report = {}, QObject* parent = nullptr);

    // Start-up's steps, in its order: the port's number, the port opened, the station's keys.
    [[nodiscard]] Status setCommPort(int number);
    [[nodiscard]] Status open();
    [[nodiscard]] Status readSettings();
    void setPresets(std::vector<PresetTarget> presets) { m_presets = std::move(presets); }
    void setAutoStart(bool on) { m_autoStart = on; }

    // One tick: poll, take, follow the target; then polled() and shown().
    void poll();
    // A command, carried out at once for the operator, through the pacer for remote clients.
    void submit(const Command& command, CommandOrigin origin);
    // The target text written (by the operator's edit or by any rule): on a change, Auto START
    // sends a text that is not empty, and targetChanged tells the box.
    void enterTarget(std::string_view text, CommandOrigin origin = CommandOrigin::Operator);
    // START and Enter: the target text as it stands, unchecked.
    void sendTarget();
    // A press on the dial: the stop alone, the target left as it is.
    void sendStop();

    // Nothing more reaches the line, the reopening ends: a failed start-up or run.
    void halt();
    // The console ends: a remote stop still waiting goes out first.
    void finish() { m_pacer.finish(); }

    [[nodiscard]] double currentAzimuth() const { return m_CurrentAzimuth; }
    [[nodiscard]] std::int16_t targetAzimuth() const { return m_TargetAzimuth; }
    [[nodiscard]] const std::string& target() const { return m_target; }
    [[nodiscard]] std::optional<int> setPoint() const { return m_setPointShown; }
    [[nodiscard]] const std::string& caption() const { return m_caption; }
    // True while no byte has come from the controller for a second (five ticks).
    [[nodiscard]] bool controllerSilent() const { return m_controllerSilent; }
    // Lost, or reopened and not yet answering.
    [[nodiscard]] bool portDown() const { return m_link != Link::Open; }
    [[nodiscard]] bool portLost() const { return m_link == Link::Lost; }
    [[nodiscard]] bool autoStart() const { return m_autoStart; }
    [[nodiscard]] char decimalPoint() const { return m_decimalPoint; }
    [[nodiscard]] RemoteReading reading() const { return m_readings.current(); }
    // A remote command waits in the pacer for the line.
    [[nodiscard]] bool remoteWaiting() const { return m_pacer.waiting(); }
    [[nodiscard]] const std::vector<PresetTarget>& presets() const { return m_presets; }
    [[nodiscard]] QString silenceText() const;
    [[nodiscard]] QString portLostText() const;

signals:
    void polled(const kelvra::StationTick& tick);
    void targetChanged(const QString& text);
    void portLostShown(const QString& text);
    void readingTaken(const kelvra::RemoteReading& reading);
    // The tick, or the loss, is complete: what the front ends show may be sent on.
    void shown();
    void halted();
    // The serial line failed while running; the console must end with this report.
    void failed(int number, const QString& description);

private:
    enum class Link { Open, Lost, Reopened };
    void carryOut(const Command& command, CommandOrigin origin);
    void moveTo(int azimuth, CommandOrigin origin);
    void followTarget();
    bool send(std::string_view command, CommandOrigin origin);
    bool sendToLine(std::string_view command);
    void fail(const Failure& failure);
    void loseThePort();
    void reopenThePort();
    void say(const std::string& text) const;

    std::filesystem::path m_settingsFile;
    MSComm m_MSComm1;
    char m_decimalPoint;
    Report m_report;
    bool m_failed = false;
    bool m_reopenPort = false;
    bool m_controllerSilent = false;
    bool m_autoStart = false;
    Link m_link = Link::Open;
    QTimer m_reopenTimer;
    ControllerReplies m_replies;
    RemoteReadings m_readings;
    Pacer m_pacer;
    double m_CurrentAzimuth = 0;
    std::int16_t m_TargetAzimuth = 0;
    std::optional<int> m_setPointShown;
    std::string m_caption;
    std::string m_target;
    std::vector<PresetTarget> m_presets;
};

} // namespace kelvra
