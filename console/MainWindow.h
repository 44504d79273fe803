#pragma once
// The console's one window: the dial, the target entry's controls and the presets. It stands on
// the station (station/Station.h), which owns the port, the poll, the target text and the one way
// to the line; Timer1's tick drives the station's poll, and the window shows what each tick
// reports. The remote front end stands on the station beside it; app/Kelvra.h holds both.
//
// Names. The window's members, controls (their object names) and settings keys keep the names of
// the console's vocabulary, Polish words mixed with English ones:
//   MSComm1               the serial link to the controller: the station's (link/MSComm.h)
//   Timer1                the 200 ms timer whose tick runs PollCycle
//   PicTarcza             the compass dial (console/dial/Dial.h)
//   Azymut                the azimuth display in the dial: the last reading as text
//   Wskazowka             the needle: from the dial's centre towards the reading
//   LineSet               the red set-point line: from the target towards the centre
//   Img + compass point   a click area on the dial that enters that point's azimuth (ImgNNE: 22)
//   SetAzymut             the target box: up to three characters, empty for no target
//   AzymutSet             the START button: sends the target as a move command
//   Scroll_setpozycja     the target scroll bar, 0 to 360
//   chkAutoStart          "Auto START": every change of the target is sent at once
//   Minimalizacja         "Mini": the compact window, without the second half of the presets
//   Pamieci               the frame of the preset memories ("memories")
//   Picture2              the product logo
//   Mem_N, L_Mem_Na       preset N's button and the label with its azimuth (N = 1 to 30)
//   Shape1..5, Line2..5,  the frame's panels, rules and headings
//   Label2..5
//   HalfCircle, DegToRad  180 and pi / 180, set at start-up, for the dial's geometry
//   CurrentAzimuth        the last reading (a double), TargetAzimuth the target as a whole number
//                         (400 when there is none): the station's
//   PresetTable           the thirty presets, each a text and an azimuth, read at start-up
//   Load                  start-up: settings, port, window options
//   Settings keys in kelvra.ini (section Default): COM_PORT (the port number), Mem_N and Mem_N_a
//   (preset N's text and azimuth), Mini_Okno ("small window": Minimalizacja), Auto_Start; the
//   remote keys of remote/RemoteSettings.h; the station's Reopen_Port.
// Error numbers, shown with every failure that ends the console, are those of common/failure.h.

#include "Controls.h"
#include "Dial.h"
#include "Presets.h"
#include "RunningMark.h"
#include "Station.h"
#include "failure.h"

#include <QTimer>
#include <QWidget>

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QButtonGroup;
class QFrame;

namespace kelvra
{

class PresetButton;

class MainWindow : public QWidget
{
    Q_OBJECT
public:
    // settingsPath is kelvra.ini, which the station reads too.
    MainWindow(Station& station, std::filesystem::path settingsPath, QWidget* parent = nullptr);

    // The window's part of start-up (Kelvra::Load runs it first): reads the settings, opens the
    // station's port, applies the window options, shows the presets. otherKeys: the keys the rest
    // of the console reads, so that start-up does not warn of them as unknown.
    [[nodiscard]] Status Load(const std::function<void()>& beforePortOpens = {},
                              const std::vector<std::string>& otherKeys = {});

    // One tick of Timer1: the station polls; the window shows the tick (showTick).
    void PollCycle() { m_station.poll(); }

    // The operator's actions, also for the tests: a write into the target box, START, STOP.
    void writeTarget(const QString& text);
    void sendMoveCommand() { m_station.sendTarget(); }
    void stopRotator() { m_station.submit(command::Stop{}, CommandOrigin::Operator); }
    [[nodiscard]] Station& station() { return m_station; }
    [[nodiscard]] const PresetTable& presets() const { return m_PresetTable; }
    [[nodiscard]] const std::filesystem::path& settingsPath() const { return m_settingsPath; }

    static constexpr QSize FullClientSize{733, 436};
    static constexpr QSize CompactClientSize{515, 436};

signals:
    // The serial line failed while running; the console must end with this report.
    void failed(int number, const QString& description);

private:
    void createLayout();
    void createPresetControls(QFrame* frame);
    void ShowPresets();
    void recallPreset(int n);
    void HighlightPresets();
    void showTick(const StationTick& tick);
    void showPortLost(const QString& text);
    void followTargetText();
    void followScrollBarChange();
    void takeScrollBarPosition();
    void stopOnDialPress(Qt::MouseButton button);
    void enableStartForAutoStart();
    void applyWindowWidth();

    RunningMark m_runningMark; // while the window exists, also during a failed start-up's report
    std::filesystem::path m_settingsPath;
    Station& m_station;
    QTimer m_Timer1;

    std::int16_t m_HalfCircle = 0;
    double m_DegToRad = 0;
    PresetTable m_PresetTable;
    std::array<std::optional<bool>, PresetCount> m_presetLit;

    Dial* m_PicTarcza = nullptr;
    TargetBox* m_SetAzymut = nullptr;
    PositionScrollBar* m_Scroll_setpozycja = nullptr;
    OptionCheckBox* m_chkAutoStart = nullptr;
    OptionCheckBox* m_Minimalizacja = nullptr;
    QWidget* m_AzymutSet = nullptr;
    QButtonGroup* m_presetGroup = nullptr;
    std::array<PresetButton*, PresetCount> m_presetButtons{};
    std::array<QLabel*, PresetCount> m_presetLabels{};
};

} // namespace kelvra
