// The station without a window: its port on a real pseudo-terminal, its ticks driven by the test,
// commands of both origins, and what the front ends are told through its signals.

#include "CommandText.h"
#include "ControllerCommands.h"
#include "PseudoTerminal.h"
#include "Station.h"
#include "TargetRules.h"
#include "TempFolder.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

using namespace kelvra;
using namespace kelvra::test;

namespace
{

struct Rig {
    TempFolder folder;
    PseudoTerminal line;
    std::unique_ptr<Station> station;
    QStringList targets; // each targetChanged, as the window's box would take it

    explicit Rig(const std::string& settings = "[Default]\r\nCOM_PORT=1\r\n")
    {
        folder.write("kelvra.ini", settings);
        line.linkAs(folder.path(), 1);
        station = std::make_unique<Station>(folder.path(), folder.path() / "kelvra.ini", '.');
        QObject::connect(station.get(), &Station::targetChanged, [this](const QString& text) { targets << text; });
    }
    [[nodiscard]] bool open()
    {
        return station->setCommPort(1).ok() && station->open().ok() && station->readSettings().ok();
    }
    // One tick with this answer waiting from the controller; what the station sent in it.
    std::string tick(std::string_view answer = {})
    {
        if (!answer.empty() && !line.writeAndSettle(answer))
            return "(answer not delivered)";
        station->poll();
        return line.drain();
    }
};

} // namespace

class StationTest : public QObject
{
    Q_OBJECT
private slots:
    void commandsReachTheLine_data();
    void commandsReachTheLine();
    void operatorStopDropsTheWaitingRemoteCommand();
    void tickFollowsTheTarget();
    void reopenPort();
};

void StationTest::commandsReachTheLine_data()
{
    QTest::addColumn<bool>("autoStart");
    QTest::addColumn<QString>("before"); // the target entered first, by the operator
    QTest::addColumn<int>("origin");     // CommandOrigin
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("wire");
    QTest::addColumn<QString>("target");

    const int op = int(CommandOrigin::Operator);
    const int remote = int(CommandOrigin::Remote);
    // A move is sent once, whether Auto START sends it or the move itself does.
    QTest::newRow("remote move") << false << "" << remote << "M90"
                                 << "M90"
                                 << "90";
    QTest::newRow("remote move, Auto START") << true << "" << remote << "M90"
                                             << "M90"
                                             << "90";
    QTest::newRow("remote move to the target there, Auto START") << true << "90" << remote << "M90"
                                                                 << "M90"
                                                                 << "90";
    QTest::newRow("stop clears the target") << false << "45" << remote << "S"
                                            << "S"
                                            << "";
    QTest::newRow("park: a stop, then the move") << false << "45" << remote << "K180"
                                                 << "SM180"
                                                 << "180";
    // A press or a preset only enters the target; Auto START decides.
    QTest::newRow("press") << false << "" << remote << "P22"
                           << ""
                           << "22";
    QTest::newRow("press, Auto START") << true << "" << op << "P22"
                                       << "M22"
                                       << "22";
    QTest::newRow("preset 1, Auto START") << true << "" << remote << "R1"
                                          << "M12."
                                          << "12.";
    // A controller's own command goes as it is and leaves the target be.
    QTest::newRow("controller's command") << false << "45" << remote << "=C"
                                          << "C"
                                          << "45";
}

void StationTest::commandsReachTheLine()
{
    QFETCH(bool, autoStart);
    QFETCH(QString, before);
    QFETCH(int, origin);
    QFETCH(QString, command);
    QFETCH(QString, wire);
    QFETCH(QString, target);
    Rig rig;
    QVERIFY(rig.open());
    rig.station->setPresets({{"Europe", "12.5"}}); // the box keeps three characters
    if (!before.isEmpty()) {
        rig.station->enterTarget(before.toStdString());
        rig.station->sendTarget();
    }
    rig.station->setAutoStart(autoStart);
    (void)rig.line.drain();

    const std::string text = command.toStdString();
    const int value = text.size() > 1 && text[0] != '=' ? std::stoi(text.substr(1)) : 0;
    Command parsed = command::Stop{};
    if (text[0] == 'M')
        parsed = command::MoveTo{value};
    else if (text[0] == 'K')
        parsed = command::Park{value};
    else if (text[0] == 'P')
        parsed = command::Press{value};
    else if (text[0] == 'R')
        parsed = command::Recall{value};
    else if (text == "=C")
        parsed = command::Send{PollCommand};
    QCOMPARE(CommandText(parsed), text);
    rig.station->submit(parsed, CommandOrigin(origin));
    QCOMPARE(QString::fromStdString(rig.line.drain()), wire);
    QCOMPARE(QString::fromStdString(rig.station->target()), target);
    if (before != target)
        QCOMPARE(rig.targets.last(), target);
}

// A remote command that must wait for the line is forgotten at the operator's STOP.
void StationTest::operatorStopDropsTheWaitingRemoteCommand()
{
    Rig rig;
    QVERIFY(rig.open());
    rig.station->submit(command::MoveTo{100}, CommandOrigin::Remote);
    rig.station->submit(command::MoveTo{200}, CommandOrigin::Remote); // waits for the line
    QVERIFY(rig.station->remoteWaiting());
    rig.station->submit(command::Stop{}, CommandOrigin::Operator);
    QVERIFY(!rig.station->remoteWaiting());
    QCOMPARE(QString::fromStdString(rig.line.drain()), QStringLiteral("M100S"));
    QCOMPARE(rig.station->target(), std::string());
}

// The tick: the poll first, the reading taken, the arrival clearing the target, a target over 360
// capped (and sent, with Auto START).
void StationTest::tickFollowsTheTarget()
{
    Rig rig;
    QVERIFY(rig.open());
    QSignalSpy polled(rig.station.get(), &Station::polled);
    rig.station->enterTarget("90");
    QCOMPARE(rig.tick("45\r\n"), std::string("C"));
    QCOMPARE(rig.station->currentAzimuth(), 45.0);
    QCOMPARE(rig.station->targetAzimuth(), 90);
    QCOMPARE(polled.last().at(0).value<StationTick>().setPoint, std::optional<int>(90));
    QCOMPARE(rig.tick("90\r\n"), std::string("C"));
    QCOMPARE(rig.station->target(), std::string());
    QCOMPARE(rig.targets.last(), QString());
    QCOMPARE(rig.station->targetAzimuth(), NoTarget);

    rig.station->setAutoStart(true);
    rig.station->enterTarget("400");
    QCOMPARE(rig.line.drain(), std::string("M400"));
    QCOMPARE(rig.tick(), std::string("CM360"));
    QCOMPARE(rig.station->target(), std::string("360"));
}

// Reopen_Port: on for 1 alone, blanks around allowed; read from the file with the station's keys,
// it turns a line failing while running into a loss rather than the console's end.
void StationTest::reopenPort()
{
    const std::pair<const char*, bool> cases[] = {
        {"", false},   {"1", true},    {" 1\t", true}, {"0", false},   {"2", false},
        {"01", false}, {"1.0", false}, {"yes", false}, {"1 1", false}, {"+1", false},
    };
    for (const auto& [text, on] : cases)
        QVERIFY2(ParseReopenPort(text) == on, text);

    for (const bool on : {false, true}) {
        Rig rig(on ? "[Default]\r\nCOM_PORT=1\r\nReopen_Port=1\r\n" : "[Default]\r\nCOM_PORT=1\r\n");
        QVERIFY(rig.open());
        QSignalSpy failed(rig.station.get(), &Station::failed);
        QSignalSpy lost(rig.station.get(), &Station::portLostShown);
        rig.line.closeMaster();
        rig.station->poll();
        QCOMPARE(lost.size(), on ? 1 : 0);
        if (on)
            QVERIFY(rig.station->portLost());
        else
            QVERIFY(failed.wait(2000)); // reported from the event loop
    }
}

QTEST_GUILESS_MAIN(StationTest)
#include "Station_test.moc"
