#include "MainWindow.h"

#include "ConsoleSettings.h"
#include "Geometry.h"
#include "TargetText.h"
#include "WindowIcon.h"
#include "WindowStyle.h"

#include <utility>

namespace kelvra
{
using namespace style;

namespace
{

const QString WindowCaption = QStringLiteral("Sterownik rotora \"KELVRA\" by Kwintor ver. 1.0 BETA");

} // namespace

MainWindow::MainWindow(Station& station, std::filesystem::path settingsPath, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      m_settingsPath(std::move(settingsPath)), m_station(station), m_Timer1(this)
{
    setObjectName(QStringLiteral("MainWindow"));
    setWindowTitle(WindowCaption);
    setWindowIcon(WindowIcon());
    setFont(sansSerif(8.25, false));
    setColours(this, Qt::white);
    setFixedSize(FullClientSize);
    createLayout();

    connect(&m_station, &Station::polled, this, &MainWindow::showTick);
    connect(&m_station, &Station::targetChanged, this, &MainWindow::writeTarget);
    connect(&m_station, &Station::portLostShown, this, &MainWindow::showPortLost);
    connect(&m_station, &Station::halted, &m_Timer1, &QTimer::stop);
    connect(&m_station, &Station::failed, this, &MainWindow::failed);

    m_Timer1.setObjectName(QStringLiteral("Timer1"));
    m_Timer1.setInterval(200);
    // Every 200 ms: Qt's default coarse timer lets a tick come up to 5 % early or late.
    m_Timer1.setTimerType(Qt::PreciseTimer);
    connect(&m_Timer1, &QTimer::timeout, this, &MainWindow::PollCycle);
    m_Timer1.start();
}

Status MainWindow::Load(const std::function<void()>& beforePortOpens, const std::vector<std::string>& otherKeys)
{
    m_HalfCircle = HalfCircleValue;
    m_DegToRad = DegToRadValue;

    const PortSteps port{
        [this](int number) { return m_station.setCommPort(number); },
        [this, &beforePortOpens] {
            if (beforePortOpens)
                beforePortOpens();
            return m_station.open();
        },
    };
    const auto settings = LoadConsoleSettings(m_settingsPath, port, otherKeys);
    if (!settings)
        return settings.failure();
    m_PresetTable = settings.value().presets;

    // 0 clear, 1 ticked, 2 greyed; setting a new value runs the check box's handler at once.
    constexpr Qt::CheckState states[] = {Qt::Unchecked, Qt::Checked, Qt::PartiallyChecked};
    m_chkAutoStart->setCheckState(states[settings.value().autoStart]);

    const bool compact = settings.value().compact;
    setFixedSize(compact ? CompactClientSize : FullClientSize);
    m_Minimalizacja->setCheckState(compact ? Qt::Checked : Qt::Unchecked);

    ShowPresets();
    return Status::Ok();
}

void MainWindow::applyWindowWidth()
{
    // The window keeps its left and top edges; only the right edge moves.
    setFixedSize(m_Minimalizacja->checkState() == Qt::Checked ? CompactClientSize : FullClientSize);
}

// What the station's tick reports: the reading in the display and the needle, the grey of a
// silent controller, the set-point line, the presets lit.
void MainWindow::showTick(const StationTick& tick)
{
    if (tick.lossEnded)
        m_PicTarcza->setSilent(false, QString());
    m_PicTarcza->setCaption(QString::fromStdString(m_station.caption()));
    if (tick.silenceChanged)
        m_PicTarcza->setSilent(tick.silent, tick.silent ? m_station.silenceText() : QString());
    m_PicTarcza->setNeedleEnd(DialEndPoint(tick.azimuth, m_HalfCircle, m_DegToRad));
    if (tick.setPoint)
        m_PicTarcza->setSetPointStart(DialEndPoint(*tick.setPoint, m_HalfCircle, m_DegToRad));
    m_PicTarcza->setSetPointVisible(tick.setPoint.has_value());
    HighlightPresets();
}

// The dial stands still, grey, until the port is open and answers again; no preset is lit by a
// reading from before the loss.
void MainWindow::showPortLost(const QString& text)
{
    m_PicTarcza->setSilent(true, text);
    HighlightPresets();
}

// Every write of the box, the operator's or the station's, ends here; the station's own writes
// arrive as its targetChanged, when it holds the text already.
void MainWindow::writeTarget(const QString& text)
{
    if (m_SetAzymut->text() != text)
        m_SetAzymut->setText(text);
}

void MainWindow::followTargetText()
{
    const QString text = m_SetAzymut->text();
    m_station.enterTarget(text.toStdString());
    m_Scroll_setpozycja->setValue(ScrollValueForTarget(text));
}

void MainWindow::followScrollBarChange()
{
    if (!m_SetAzymut->text().isEmpty())
        takeScrollBarPosition();
}

void MainWindow::takeScrollBarPosition()
{
    // Where the thumb stands: in a drag step Qt reports the motion before the value follows it.
    writeTarget(QString::number(m_Scroll_setpozycja->sliderPosition()));
}

void MainWindow::stopOnDialPress(Qt::MouseButton button)
{
    if (button == Qt::RightButton)
        writeTarget(QString());
    m_station.sendStop();
}

void MainWindow::enableStartForAutoStart()
{
    const bool autoStart = m_chkAutoStart->checkState() == Qt::Checked;
    m_station.setAutoStart(autoStart);
    m_AzymutSet->setEnabled(!autoStart);
}

void MainWindow::ShowPresets()
{
    std::vector<PresetTarget> targets;
    for (std::size_t i = 0; i < m_PresetTable.size(); ++i) {
        targets.push_back({m_PresetTable[i].text, PresetAzimuthText(m_PresetTable[i], m_station.decimalPoint())});
        m_presetButtons[i]->setText(QString::fromStdString(targets.back().text));
        m_presetLabels[i]->setText(QString::fromStdString(targets.back().azimuth));
    }
    m_station.setPresets(std::move(targets));
}

// The preset's azimuth as its label shows it, written into the box (which keeps three characters).
void MainWindow::recallPreset(int n)
{
    const auto index = static_cast<std::size_t>(n - 1);
    if (index < m_station.presets().size())
        writeTarget(QString::fromStdString(m_station.presets()[index].azimuth));
}

void MainWindow::HighlightPresets()
{
    const std::string shown = m_PicTarcza->azimuthDisplay()->text().toStdString();
    const char point = m_station.decimalPoint();
    for (std::size_t i = 0; i < m_PresetTable.size(); ++i) {
        const PresetEntry& entry = m_PresetTable[i];
        const bool lit = !m_station.portLost() && (entry.wholeDegrees ? PresetMatches(entry, shown, point)
                                                                      : m_station.presets()[i].azimuth == shown);
        if (m_presetLit[i] == lit)
            continue; // same colour as last tick: nothing to repaint
        m_presetLit[i] = lit;
        const QColor colour = lit ? Qt::red : Qt::black;
        setColours(m_presetButtons[i], std::nullopt, colour);
        setColours(m_presetLabels[i], std::nullopt, colour);
    }
}

} // namespace kelvra
