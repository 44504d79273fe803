#include "Station.h"

#include "ControllerCommands.h"
#include "INIread.h"
#include "TargetRules.h"
#include "numbers.h"

#include <cstdio>
#include <utility>

namespace kelvra
{

bool ParseReopenPort(std::string_view text)
{
    return Trimmed(text) == "1";
}

Station::Station(const std::filesystem::path& programFolder, std::filesystem::path settingsFile, char decimalPoint,
                 Report report, QObject* parent)
    : QObject(parent), m_settingsFile(std::move(settingsFile)), m_MSComm1(programFolder), m_decimalPoint(decimalPoint),
      m_report(std::move(report)), m_reopenTimer(this),
      m_pacer([this](const Command& command) { carryOut(command, CommandOrigin::Remote); },
              [this] { return m_MSComm1.outputWaiting() == 0; }, this)
{
    m_reopenTimer.setObjectName(QStringLiteral("ReopenTimer"));
    m_reopenTimer.setInterval(1000);
    connect(&m_reopenTimer, &QTimer::timeout, this, &Station::reopenThePort);
}

Status Station::setCommPort(int number)
{
    return m_MSComm1.setCommPort(static_cast<std::int16_t>(number));
}

Status Station::open()
{
    return m_MSComm1.open();
}

Status Station::readSettings()
{
    auto reopen = ReadSetting(m_settingsFile, "Default", StationSettingsKeys[0]);
    if (!reopen)
        return reopen.failure();
    m_reopenPort = ParseReopenPort(reopen.value());
    return Status::Ok();
}

void Station::poll()
{
    if (m_failed || m_link == Link::Lost || !sendToLine(PollCommand))
        return;
    const auto received = m_MSComm1.input();
    if (!received) {
        fail(received.failure());
        return;
    }
    const auto reading = m_replies.take(received.value());
    m_readings.take(received.value(), m_replies.silent());
    emit readingTaken(m_readings.current());
    StationTick tick;
    if (m_link == Link::Reopened) {
        // The first complete answer ends the grey display, and so does a controller that stays
        // silent. Silence starts with the take that ends it here, so the tick goes on to show it.
        if (CompleteAnswers(received.value()) == 0 && !m_replies.silent())
            return; // nothing complete on the new line yet: the display stays as the loss left it
        m_link = Link::Open;
        m_controllerSilent = false;
        tick.lossEnded = true;
    }
    m_CurrentAzimuth = reading.azimuth;
    m_caption = NumberText(m_CurrentAzimuth, m_decimalPoint);
    if (reading.silenceChanged) {
        // The reading goes on (a silent controller reads 0); the grey display says why.
        m_controllerSilent = m_replies.silent();
        say(m_controllerSilent ? "the controller on port " + std::to_string(m_MSComm1.commPort()) + " does not answer"
                               : "the controller on port " + std::to_string(m_MSComm1.commPort()) + " answers again");
        tick.silenceChanged = true;
    }
    followTarget();
    tick.azimuth = m_CurrentAzimuth;
    tick.silent = m_controllerSilent;
    tick.setPoint = m_setPointShown;
    emit polled(tick);
    emit shown();
}

// The tick's part of target entry: the arrival clears the target, the set-point line follows the
// text, a target above 360 is capped.
void Station::followTarget()
{
    if (static_cast<double>(m_TargetAzimuth) == m_CurrentAzimuth) {
        m_setPointShown.reset();
        enterTarget("");
        m_TargetAzimuth = NoTarget;
    }
    // No target, or a text that is no number (a lone point): no line, the last copy kept.
    m_setPointShown.reset();
    if (const auto whole = SetPointForTarget(m_target, m_decimalPoint)) {
        m_setPointShown = *whole;
        m_TargetAzimuth = *whole;
    }
    if (LeadingNumber(m_target) > ScrollMaximum)
        enterTarget("360");
}

void Station::submit(const Command& command, CommandOrigin origin)
{
    if (origin == CommandOrigin::Remote)
        m_pacer.submit(command);
    else
        carryOut(command, origin);
}

void Station::carryOut(const Command& command, CommandOrigin origin)
{
    struct Visitor {
        Station& station;
        CommandOrigin origin;
        void operator()(const command::MoveTo& c) const { station.moveTo(c.azimuth, origin); }
        void operator()(const command::Stop&) const
        {
            if (station.send(StopCommand, origin))
                station.enterTarget("", origin);
        }
        void operator()(const command::Press& c) const
        {
            if (!station.m_failed)
                station.enterTarget(std::to_string(c.azimuth), origin);
        }
        void operator()(const command::Recall& c) const
        {
            const auto index = static_cast<std::size_t>(c.preset - 1);
            if (!station.m_failed && index < station.m_presets.size())
                station.enterTarget(station.m_presets[index].azimuth, origin);
        }
        void operator()(const command::Park& c) const
        {
            (*this)(command::Stop{});
            station.moveTo(c.azimuth, origin);
        }
        void operator()(const command::Send& c) const { station.send(c.line, origin); }
    };
    std::visit(Visitor{*this, origin}, command);
}

// Entered like the operator's target, then sent as START sends it unless Auto START has sent it.
void Station::moveTo(int azimuth, CommandOrigin origin)
{
    if (m_failed)
        return;
    const std::string text = std::to_string(azimuth);
    const bool sentByAutoStart = m_autoStart && m_target != text;
    enterTarget(text, origin);
    if (!sentByAutoStart)
        send(MoveCommand(text), origin);
}

void Station::enterTarget(std::string_view text, CommandOrigin origin)
{
    std::string entered = BoxText(text);
    if (entered == m_target)
        return;
    m_target = std::move(entered);
    if (!m_target.empty() && m_autoStart)
        send(MoveCommand(m_target), origin);
    emit targetChanged(QString::fromStdString(m_target));
}

void Station::sendTarget()
{
    send(MoveCommand(m_target), CommandOrigin::Operator);
}

void Station::sendStop()
{
    send(StopCommand, CommandOrigin::Operator);
}

bool Station::send(std::string_view command, CommandOrigin origin)
{
    // The operator's move or stop overrules what remote clients asked for before it: a remote
    // command still waiting for the line must not reach it afterwards. (A command sent while a
    // remote one is carried out finds nothing waiting.)
    if (origin == CommandOrigin::Operator)
        m_pacer.clear();
    return sendToLine(command);
}

bool Station::sendToLine(std::string_view command)
{
    if (m_failed || m_link == Link::Lost)
        return false; // nothing is kept for a lost port
    if (const Status status = m_MSComm1.output(command); status.failed()) {
        fail(status.failure());
        return false;
    }
    return true;
}

void Station::fail(const Failure& failure)
{
    if (m_failed || m_link == Link::Lost)
        return;
    if (m_reopenPort) {
        loseThePort();
        return;
    }
    halt();
    // Reported from the event loop, not from inside the handler chain that met the failure.
    QMetaObject::invokeMethod(
        this, [this, failure] { emit failed(failure.number, QString::fromStdString(failure.description)); },
        Qt::QueuedConnection);
}

void Station::halt()
{
    m_failed = true;
    m_reopenTimer.stop();
    m_pacer.clear();
    emit halted();
}

// The line failed while running, with Reopen_Port=1: the port is closed, and whatever waited for
// it goes with it (the pacer's remote command too, a stop among them), so that nothing is sent
// late when it comes back. The dial stands still, grey, until the port is open and answers again.
void Station::loseThePort()
{
    m_link = Link::Lost;
    m_MSComm1.close();
    m_pacer.clear();
    m_readings.setPortLost(true);
    const QString text = portLostText();
    emit portLostShown(text);
    emit shown(); // the web page shows the loss at once: no tick runs while it lasts
    say(text.toStdString());
    m_reopenTimer.start();
}

// Once a second while the port is lost. Opening does not wait: the device is there or not.
void Station::reopenThePort()
{
    if (m_failed || m_link != Link::Lost || m_MSComm1.open().failed())
        return;
    m_reopenTimer.stop();
    m_link = Link::Reopened;
    m_replies = ControllerReplies{};
    m_readings.setPortLost(false);
    say("port " + std::to_string(m_MSComm1.commPort()) + " reopened");
    poll(); // polls resume at once, not a tick later
}

QString Station::silenceText() const
{
    return QStringLiteral("The controller on port %1 does not answer").arg(m_MSComm1.commPort());
}

QString Station::portLostText() const
{
    return QStringLiteral("port %1 lost, trying to reopen").arg(m_MSComm1.commPort());
}

void Station::say(const std::string& text) const
{
    const std::string line = "kelvra: " + text + "\n";
    if (m_report) {
        m_report(line);
        return;
    }
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

} // namespace kelvra
