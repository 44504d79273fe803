#include "MainWindow.h"

#include "ConsoleSettings.h"
#include "ControllerCommands.h"
#include "Geometry.h"
#include "INIread.h"
#include "TargetText.h"
#include "WindowIcon.h"
#include "WindowStyle.h"
#include "numbers.h"

#include <QLocale>

#include <cstdio>

namespace kelvra
{
using namespace style;

namespace
{

constexpr std::int16_t NoTarget = 400;

const QString WindowCaption = QStringLiteral("Sterownik rotora \"KELVRA\" by Kwintor ver. 1.0 BETA");

} // namespace

MainWindow::MainWindow(std::filesystem::path programFolder, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      m_settingsPath(SettingsPath(programFolder)), m_MSComm1(programFolder), m_Timer1(this), m_reopenTimer(this),
      m_remote({[this](int azimuth) { moveTo(azimuth, CommandOrigin::Remote); },
                [this] { stopRotator(CommandOrigin::Remote); }, [this] { return m_MSComm1.outputWaiting() == 0; },
                [this](int azimuth) { pressFromWeb(QString::number(azimuth)); },
                [this](int preset) { pressFromWeb(presetRecallText(preset)); }, [this] { return webView(); },
                [this] { return webPresets(); }},
               m_settingsPath)
{
    const QString point = QLocale().decimalPoint();
    if (point.size() == 1 && point.front().unicode() < 0x80)
        m_decimalPoint = static_cast<char>(point.front().unicode());

    setObjectName(QStringLiteral("MainWindow"));
    setWindowTitle(WindowCaption);
    setWindowIcon(WindowIcon());
    setFont(sansSerif(8.25, false));
    setColours(this, Qt::white);
    setFixedSize(FullClientSize);
    createLayout();

    m_Timer1.setObjectName(QStringLiteral("Timer1"));
    m_Timer1.setInterval(200);
    // Every 200 ms: Qt's default coarse timer lets a tick come up to 5 % early or late.
    m_Timer1.setTimerType(Qt::PreciseTimer);
    connect(&m_Timer1, &QTimer::timeout, this, &MainWindow::PollCycle);
    m_Timer1.start();

    m_reopenTimer.setObjectName(QStringLiteral("ReopenTimer"));
    m_reopenTimer.setInterval(1000);
    connect(&m_reopenTimer, &QTimer::timeout, this, &MainWindow::reopenThePort);
}

MainWindow::~MainWindow()
{
    m_remote.end();
}

Status MainWindow::startUp(const std::function<void()>& beforePortOpens)
{
    m_HalfCircle = HalfCircleValue;
    m_DegToRad = DegToRadValue;

    const auto settings =
        LoadConsoleSettings(m_settingsPath, {
                                                [this](int number) { return m_MSComm1.setCommPort(number); },
                                                [this, &beforePortOpens] {
                                                    if (beforePortOpens)
                                                        beforePortOpens();
                                                    return m_MSComm1.open();
                                                },
                                            });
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
    return m_remote.start();
}

// A failed start-up leaves the window, and the error box runs an event loop over it: from
// then on nothing may reach the controller and no client is served.
Status MainWindow::Load(const std::function<void()>& beforePortOpens)
{
    Status failure = startUp(beforePortOpens);
    if (failure)
        enterFailedState();
    return failure;
}

void MainWindow::moveTo(int azimuth, CommandOrigin origin)
{
    if (m_failed)
        return;
    const QString text = QString::number(azimuth);
    const bool sentByAutoStart = m_chkAutoStart->checkState() == Qt::Checked && m_SetAzymut->text() != text;
    writeTarget(text);
    if (!sentByAutoStart)
        send(MoveCommand(text.toStdString()), origin);
}

void MainWindow::applyWindowWidth()
{
    // The window keeps its left and top edges; only the right edge moves.
    setFixedSize(m_Minimalizacja->checkState() == Qt::Checked ? CompactClientSize : FullClientSize);
}

void MainWindow::PollCycle()
{
    if (m_failed || m_link == Link::Lost || !sendToLine(PollCommand))
        return;
    const auto received = m_MSComm1.input();
    if (!received) {
        fail(received.failure());
        return;
    }
    const auto reading = m_replies.take(received.value());
    m_remote.took(received.value(), m_replies.silent());
    if (m_link == Link::Reopened) {
        endPortLossOnAnswer(CompleteAnswers(received.value()) > 0);
        if (m_link == Link::Reopened)
            return; // nothing complete on the new line yet: the display stays as the loss left it
    }
    m_CurrentAzimuth = reading.azimuth;
    m_PicTarcza->setCaption(QString::fromStdString(NumberText(m_CurrentAzimuth, m_decimalPoint)));
    if (reading.silenceChanged)
        showControllerSilence();
    m_PicTarcza->setNeedleEnd(DialEndPoint(m_CurrentAzimuth, m_HalfCircle, m_DegToRad));

    if (static_cast<double>(m_TargetAzimuth) == m_CurrentAzimuth) {
        m_PicTarcza->setSetPointVisible(false);
        writeTarget(QString());
        m_TargetAzimuth = NoTarget;
    }

    const QString target = m_SetAzymut->text();
    const auto number = TextToNumber(target.toStdString(), m_decimalPoint);
    const auto whole = number ? RoundToInt16(*number) : std::nullopt;
    m_setPointShown.reset();
    if (whole) {
        m_setPointShown = *whole;
        m_TargetAzimuth = *whole;
        m_PicTarcza->setSetPointStart(DialEndPoint(m_TargetAzimuth, m_HalfCircle, m_DegToRad));
        m_PicTarcza->setSetPointVisible(true);
    } else {
        // No target, or a text that is no number (a lone point): no line, the last copy kept.
        m_PicTarcza->setSetPointVisible(false);
    }

    if (LeadingNumber(m_SetAzymut->text().toStdString()) > ScrollMaximum)
        writeTarget(QStringLiteral("360"));

    HighlightPresets();
    m_remote.shown();
}

void MainWindow::showControllerSilence()
{
    // The reading goes on (a silent controller reads 0); the grey display says why.
    m_controllerSilent = m_replies.silent();
    const int port = m_MSComm1.commPort();
    m_PicTarcza->setSilent(m_controllerSilent,
                           m_controllerSilent ? QStringLiteral("The controller on port %1 does not answer").arg(port)
                                              : QString());
    std::fprintf(stderr,
                 m_controllerSilent ? "kelvra: the controller on port %d does not answer\n"
                                    : "kelvra: the controller on port %d answers again\n",
                 port);
    std::fflush(stderr);
}

// The line failed while running, with Reopen_Port=1: the port is closed, and whatever waited for
// it goes with it (the pacer's remote command too, a stop among them), so that nothing is sent
// late when it comes back. The dial stands still, grey, until the port is open and answers again.
void MainWindow::loseThePort()
{
    m_link = Link::Lost;
    m_MSComm1.close();
    m_remote.portLost(true);
    const QString text = portLostText();
    m_PicTarcza->setSilent(true, text);
    HighlightPresets(); // no preset lit by a reading from before the loss
    m_remote.shown();   // the web page shows the loss at once: no tick runs while it lasts
    std::fprintf(stderr, "kelvra: %s\n", qPrintable(text));
    std::fflush(stderr);
    m_reopenTimer.start();
}

// Once a second while the port is lost. Opening does not wait: the device is there or not.
void MainWindow::reopenThePort()
{
    if (m_failed || m_link != Link::Lost || m_MSComm1.open())
        return;
    m_reopenTimer.stop();
    m_link = Link::Reopened;
    m_replies = ControllerReplies{};
    m_remote.portLost(false);
    std::fprintf(stderr, "kelvra: port %d reopened\n", m_MSComm1.commPort());
    std::fflush(stderr);
    PollCycle(); // polls resume at once, not a tick later
}

// After the reopening: the first complete answer ends the grey display, and so does a controller
// that stays silent. Silence starts with the take that ends it here, so the tick goes on to show
// it, once.
void MainWindow::endPortLossOnAnswer(bool answered)
{
    if (!answered && !m_replies.silent())
        return;
    m_link = Link::Open;
    m_controllerSilent = false;
    m_PicTarcza->setSilent(false, QString());
}

void MainWindow::writeTarget(const QString& text)
{
    m_SetAzymut->setText(text);
}

void MainWindow::followTargetText()
{
    const QString text = m_SetAzymut->text();
    if (!text.isEmpty() && m_chkAutoStart->checkState() == Qt::Checked)
        send(MoveCommand(text.toStdString()), CommandOrigin::Operator);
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

void MainWindow::writeCompassPoint(int degrees)
{
    writeTarget(QString::number(degrees));
}

void MainWindow::stopOnDialPress(Qt::MouseButton button)
{
    if (button == Qt::RightButton)
        writeTarget(QString());
    send(StopCommand, CommandOrigin::Operator);
}

void MainWindow::sendMoveCommand()
{
    send(MoveCommand(m_SetAzymut->text().toStdString()), CommandOrigin::Operator);
}

void MainWindow::stopRotator(CommandOrigin origin)
{
    if (send(StopCommand, origin))
        clearTargetAfterStop();
}

void MainWindow::clearTargetAfterStop()
{
    writeTarget(QString());
}

void MainWindow::enableStartForAutoStart()
{
    m_AzymutSet->setEnabled(m_chkAutoStart->checkState() != Qt::Checked);
}

void MainWindow::RecallPreset(int n)
{
    writeTarget(presetRecallText(n));
}

QString MainWindow::presetRecallText(int n) const
{
    return QString::fromStdString(m_presetAzimuthTexts[static_cast<std::size_t>(n - 1)]);
}

// A press on the web page writes the target as the window's own press does; with Auto START
// ticked the change sends it.
void MainWindow::pressFromWeb(const QString& text)
{
    if (!m_failed)
        writeTarget(text);
}

QString MainWindow::portLostText() const
{
    return QStringLiteral("port %1 lost, trying to reopen").arg(m_MSComm1.commPort());
}

WebView MainWindow::webView() const
{
    WebView view;
    view.caption = m_PicTarcza->azimuthDisplay()->text().toStdString();
    view.needle = m_CurrentAzimuth;
    view.setPoint = m_setPointShown;
    view.target = m_SetAzymut->text().toStdString();
    if (m_link != Link::Open) {
        view.state = WebView::State::PortLost;
        view.reason = portLostText().toStdString();
    } else {
        view.state = m_controllerSilent ? WebView::State::Silent : WebView::State::Answering;
        view.reason =
            QStringLiteral("The controller on port %1 does not answer").arg(m_MSComm1.commPort()).toStdString();
    }
    view.autoStart = m_chkAutoStart->checkState() == Qt::Checked;
    return view;
}

std::vector<WebPreset> MainWindow::webPresets() const
{
    std::vector<WebPreset> presets;
    for (std::size_t i = 0; i < m_PresetTable.size(); ++i)
        presets.push_back({m_PresetTable[i].text, m_presetAzimuthTexts[i]}); // UTF-8 since start-up
    return presets;
}

void MainWindow::ShowPresets()
{
    for (std::size_t i = 0; i < m_PresetTable.size(); ++i) {
        m_presetButtons[i]->setText(QString::fromStdString(m_PresetTable[i].text));
        m_presetAzimuthTexts[i] = PresetAzimuthText(m_PresetTable[i], m_decimalPoint);
        m_presetLabels[i]->setText(QString::fromStdString(m_presetAzimuthTexts[i]));
    }
}

void MainWindow::HighlightPresets()
{
    const std::string shown = m_PicTarcza->azimuthDisplay()->text().toStdString();
    for (std::size_t i = 0; i < m_PresetTable.size(); ++i) {
        const PresetEntry& entry = m_PresetTable[i];
        const bool lit = m_link != Link::Lost && (entry.wholeDegrees ? PresetMatches(entry, shown, m_decimalPoint)
                                                                     : m_presetAzimuthTexts[i] == shown);
        if (m_presetLit[i] == lit)
            continue; // same colour as last tick: nothing to repaint
        m_presetLit[i] = lit;
        const QColor colour = lit ? Qt::red : Qt::black;
        setColours(m_presetButtons[i], std::nullopt, colour);
        setColours(m_presetLabels[i], std::nullopt, colour);
    }
}

bool MainWindow::send(std::string_view command, CommandOrigin origin)
{
    // The operator's move or stop overrules what remote clients asked for before it: a remote
    // command still waiting for the line must not reach it afterwards.
    if (origin == CommandOrigin::Operator)
        m_remote.operatorCommand();
    return sendToLine(command);
}

bool MainWindow::sendToLine(std::string_view command)
{
    if (m_failed || m_link == Link::Lost)
        return false; // nothing is kept for a lost port

    if (auto failure = m_MSComm1.output(command)) {
        fail(*failure);
        return false;
    }
    return true;
}

void MainWindow::fail(const Failure& failure)
{
    if (m_failed || m_link == Link::Lost)
        return;
    if (m_remote.reopenPort()) {
        loseThePort();
        return;
    }
    enterFailedState();
    // Reported from the event loop, not from inside the handler chain that met the failure.
    QMetaObject::invokeMethod(
        this, [this, failure] { emit failed(failure.number, QString::fromStdString(failure.description)); },
        Qt::QueuedConnection);
}

void MainWindow::enterFailedState()
{
    m_failed = true;
    m_Timer1.stop();
    m_reopenTimer.stop();
    m_remote.shutDown();
}

} // namespace kelvra
