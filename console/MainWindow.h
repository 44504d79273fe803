#pragma once
// The console's one window: the dial, the target entry, the presets, and the 200 ms poll cycle
// that keeps them in step with the rotator controller.
//
// Names. The window's members, controls (their object names) and settings keys keep the names of
// the console's vocabulary, Polish words mixed with English ones:
//   MSComm1               the serial link to the controller (link/MSComm.h)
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
//   CurrentAzimuth        the last reading (a double)
//   TargetAzimuth         the target as a whole number; 400 when there is none
//   PresetTable           the thirty presets, each a text and an azimuth, read at start-up
//   Load                  start-up: settings, port, window options
//   Settings keys in kelvra.ini (section Default): COM_PORT (the port number), Mem_N and Mem_N_a
//   (preset N's text and azimuth), Mini_Okno ("small window": Minimalizacja), Auto_Start; the
//   remote keys of remote/RemoteSettings.h, Reopen_Port among them.
// Error numbers, shown with every failure that ends the console, are those of common/failure.h.

#include "ControllerReplies.h"
#include "Controls.h"
#include "Dial.h"
#include "MSComm.h"
#include "Presets.h"
#include "RemoteControl.h"
#include "RunningMark.h"
#include "failure.h"

#include <QTimer>
#include <QWidget>

#include <array>
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

class QButtonGroup;
class QFrame;

namespace kelvra
{

class PresetButton;

class MainWindow : public QWidget
{
    Q_OBJECT
public:
    // programFolder holds kelvra.ini and, on Linux, the comN links to serial devices.
    explicit MainWindow(std::filesystem::path programFolder, QWidget* parent = nullptr);
    // The console ends with its window (closed, or the program told to end): a remote STOP that
    // still waits for the line goes out first.
    ~MainWindow() override;

    // Start-up: reads the settings, opens the port, applies the window options. Runs once
    // before the window is shown; on failure the window must not be shown, and the console is
    // left failed: no poll, no command, no remote client served. beforePortOpens runs just
    // before the port is opened.
    [[nodiscard]] Status Load(const std::function<void()>& beforePortOpens = {});

    // One tick of Timer1: poll the controller, show its azimuth, follow the target.
    void PollCycle();

    // The operator's actions that other inputs (the remote clients) may take too.
    void writeTarget(const QString& text);
    void sendMoveCommand();
    void stopRotator(CommandOrigin origin = CommandOrigin::Operator);
    // A target in whole degrees: entered like the operator's, then sent as START sends it unless
    // Auto START has sent it already.
    void moveTo(int azimuth, CommandOrigin origin);
    [[nodiscard]] double currentAzimuth() const { return m_CurrentAzimuth; }
    [[nodiscard]] std::int16_t targetAzimuth() const { return m_TargetAzimuth; }
    [[nodiscard]] const PresetTable& presets() const { return m_PresetTable; }
    // True while no byte has come from the controller for a second (five ticks).
    [[nodiscard]] bool controllerSilent() const { return m_controllerSilent; }
    [[nodiscard]] const std::filesystem::path& settingsPath() const { return m_settingsPath; }

    static constexpr QSize FullClientSize{733, 436};
    static constexpr QSize CompactClientSize{515, 436};

signals:
    // The serial line failed while running; the console must end with this report.
    void failed(int number, const QString& description);

private:
    void createLayout();
    void createPresetControls(QFrame* frame);
    void RecallPreset(int n);
    void ShowPresets();
    void HighlightPresets();
    [[nodiscard]] QString presetRecallText(int n) const;
    void pressFromWeb(const QString& text);
    [[nodiscard]] WebView webView() const;
    [[nodiscard]] std::vector<WebPreset> webPresets() const;

    void followTargetText();
    void followScrollBarChange();
    void takeScrollBarPosition();
    void writeCompassPoint(int degrees);
    void stopOnDialPress(Qt::MouseButton button);
    void showControllerSilence();
    void clearTargetAfterStop();
    void enableStartForAutoStart();
    void applyWindowWidth();
    void loseThePort();
    void reopenThePort();
    void endPortLossOnAnswer(bool answered);
    [[nodiscard]] QString portLostText() const;
    [[nodiscard]] Status startUp(const std::function<void()>& beforePortOpens);

    // A move or stop; one of the operator's drops the remote command waiting for the line.
    bool send(std::string_view command, CommandOrigin origin);
    bool sendToLine(std::string_view command);
    void fail(const Failure& failure);
    void enterFailedState();

    RunningMark m_runningMark; // while the window exists, also during a failed start-up's report
    std::filesystem::path m_settingsPath;
    MSComm m_MSComm1;
    QTimer m_Timer1;
    char m_decimalPoint = '.';
    bool m_failed = false;
    bool m_controllerSilent = false;
    // With Reopen_Port=1 a failed line is closed and opened again once a second (m_reopenTimer);
    // after that the display stays grey until the first complete answer.
    enum class Link { Open, Lost, Reopened } m_link = Link::Open;
    QTimer m_reopenTimer;
    ControllerReplies m_replies;

    std::int16_t m_HalfCircle = 0;
    double m_DegToRad = 0;
    double m_CurrentAzimuth = 0;
    std::int16_t m_TargetAzimuth = 0;   // 400 means no target
    std::optional<int> m_setPointShown; // the set-point line's azimuth while it shows
    PresetTable m_PresetTable;
    std::array<std::string, PresetCount> m_presetAzimuthTexts;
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
    RemoteControl m_remote;
};

} // namespace kelvra
