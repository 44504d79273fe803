// The 200 ms poll cycle, driven tick by tick with the controller's replies on a pseudo-terminal.

#include "ConsoleFixture.h"
#include "Geometry.h"
#include "StandardError.h"

#include <QSignalSpy>

using namespace kelvra;
using namespace kelvra::test;

namespace
{

bool near(QPointF a, QPointF b)
{
    return std::abs(a.x() - b.x()) < 1e-4 && std::abs(a.y() - b.y()) < 1e-4;
}

// The colour the azimuth display shows behind its text, as painted.
QColor displayColour(QLabel* display)
{
    return display->grab().toImage().pixelColor(3, 3);
}

constexpr QColor Green{0x00, 0xC0, 0x00};

} // namespace

class PollCycleTest : public QObject
{
    Q_OBJECT
private slots:
    void init() { m_console = Console::started(); }
    void cleanup() { m_console.reset(); }

    void firstTickWithNothingReceived();
    void readingsAndNeedle_data();
    void readingsAndNeedle();
    void timingOfTheLine_data();
    void timingOfTheLine();
    void silentControllerIsMarked();
    void arrivalClearsTheTarget();
    void arrivalLagsOneTick();
    void targetAboveRangeIsCapped();
    void fractionalTargetsRound_data();
    void fractionalTargetsRound();
    void targetWithoutNumberKeepsRunning();
    void emptiedTargetHidesTheLine();
    void vanishedDeviceEndsTheConsole();

private:
    Dial& dial() { return *m_console->child<Dial>("PicTarcza"); }
    std::unique_ptr<Console> m_console;
};

void PollCycleTest::firstTickWithNothingReceived()
{
    QVERIFY(m_console);
    QCOMPARE(m_console->window().station().targetAzimuth(), 0);
    QCOMPARE(m_console->tick(), QStringLiteral("C"));
    QCOMPARE(m_console->text("Azymut"), QStringLiteral("0"));
    QVERIFY(near(dial().needle().to, {39, 7}));
    QCOMPARE(m_console->window().station().targetAzimuth(), 400);
    QVERIFY(!dial().setPoint().visible);
    QCOMPARE(m_console->text("SetAzymut"), QString());
}

void PollCycleTest::readingsAndNeedle_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QPointF>("needleEnd");
    QTest::newRow("north") << "0\r\n"
                           << "0" << QPointF(39, 7);
    QTest::newRow("north-east") << "45\r\n"
                                << "45" << QPointF(60.21320, 15.78680);
    QTest::newRow("east") << "90\r\n"
                          << "90" << QPointF(69, 37);
    QTest::newRow("leading zero") << "090\r\n"
                                  << "90" << QPointF(69, 37);
    QTest::newRow("south") << "180\r\n"
                           << "180" << QPointF(39, 67);
    QTest::newRow("west") << "270\r\n"
                          << "270" << QPointF(9, 37);
    QTest::newRow("359") << "359\r\n"
                         << "359" << QPointF(38.47643, 7.00457);
    QTest::newRow("fraction") << "45.5"
                              << "45.5" << DialEndPoint(45.5, 180, DegToRadValue);
    QTest::newRow("two answers") << "123\r\n124\r\n"
                                 << "123" << DialEndPoint(123, 180, DegToRadValue);
    QTest::newRow("run together") << "123\n124\n"
                                  << "123124" << DialEndPoint(123124, 180, DegToRadValue);
    QTest::newRow("garbage") << "\x01zz9"
                             << "0" << QPointF(39, 7);
    QTest::newRow("above range") << "400\r\n"
                                 << "400" << DialEndPoint(40, 180, DegToRadValue);
}

void PollCycleTest::readingsAndNeedle()
{
    QFETCH(QString, reply);
    QFETCH(QString, caption);
    QFETCH(QPointF, needleEnd);
    QVERIFY(m_console);
    m_console->tick();
    QCOMPARE(m_console->tick(reply.toStdString()), QStringLiteral("C"));
    QCOMPARE(m_console->text("Azymut"), caption);
    QVERIFY2(near(dial().needle().to, needleEnd),
             qPrintable(QStringLiteral("%1,%2").arg(dial().needle().to.x()).arg(dial().needle().to.y())));
    QCOMPARE(dial().needle().from, QPointF(39, 37));
    // The end point is kept in single precision.
    const QPointF end = dial().needle().to;
    QCOMPARE(double(float(end.x())), end.x());
    QCOMPARE(double(float(end.y())), end.y());
    // The last reading is not kept: a silent tick reads 0. After a take of two answers the
    // first empty take is the line's timing and keeps it; the second reads 0.
    const QString after = reply.count('\n') >= 2 ? caption : QStringLiteral("0");
    m_console->tick();
    QCOMPARE(m_console->text("Azymut"), after);
    m_console->tick();
    QCOMPARE(m_console->text("Azymut"), QStringLiteral("0"));
}

void PollCycleTest::timingOfTheLine_data()
{
    QTest::addColumn<QString>("target"); // written before the first take
    QTest::addColumn<QStringList>("takes");
    QTest::addColumn<QStringList>("captions");
    QTest::addColumn<QString>("targetAfter");
    QTest::newRow("two answers, then none")
        << "" << QStringList{"42\r\n43\r\n", "", "44\r\n"} << QStringList{"42", "42", "44"} << "";
    QTest::newRow("two answers, then two empty takes")
        << "" << QStringList{"42\r\n43\r\n", "", ""} << QStringList{"42", "42", "0"} << "";
    QTest::newRow("three answers, then none")
        << "" << QStringList{"7\r\n8\r\n9\r\n", ""} << QStringList{"7", "7"} << "";
    QTest::newRow("one answer, then none") << "" << QStringList{"42\r\n", ""} << QStringList{"42", "0"} << "";
    QTest::newRow("one answer and a half, then none")
        << "" << QStringList{"42\r\n4", ""} << QStringList{"42", "0"} << "";
    QTest::newRow("blank lines are no answers") << "" << QStringList{"42\r\n\r\n", ""} << QStringList{"42", "0"} << "";
    // A target of 0 is not reached by a gap in the line's timing.
    QTest::newRow("target north through the gap")
        << "0" << QStringList{"42\r\n", "41\r\n40\r\n", ""} << QStringList{"42", "41", "41"} << "0";
}

// Replies as the line delivers them when the controller answers before the console takes: one
// take holds two answers and the next none. That gap reads as the previous reading, not north.
void PollCycleTest::timingOfTheLine()
{
    QFETCH(QString, target);
    QFETCH(QStringList, takes);
    QFETCH(QStringList, captions);
    QFETCH(QString, targetAfter);
    QVERIFY(m_console);
    m_console->tick("100\r\n");
    if (!target.isEmpty())
        m_console->window().writeTarget(target);
    for (qsizetype i = 0; i < takes.size(); ++i) {
        QCOMPARE(m_console->tick(takes[i].toStdString()), QStringLiteral("C"));
        QCOMPARE(m_console->text("Azymut"), captions[i]);
        QVERIFY(near(dial().needle().to, DialEndPoint(captions[i].toDouble(), 180, DegToRadValue)));
    }
    QCOMPARE(m_console->text("SetAzymut"), targetAfter);
}

// A second (five ticks) with no byte from the controller marks the display grey with a tooltip and
// writes one line to standard error; the first byte afterwards makes it green again, with one line.
void PollCycleTest::silentControllerIsMarked()
{
    QVERIFY(m_console);
    const StandardError standardError;
    const std::string fellSilent = "kelvra: the controller on port 1 does not answer";
    const std::string answersAgain = "kelvra: the controller on port 1 answers again";
    QLabel* display = dial().azimuthDisplay();
    for (int i = 1; i <= 4; ++i)
        m_console->tick();
    QVERIFY(!m_console->window().station().controllerSilent());
    QCOMPARE(displayColour(display), Green);
    QCOMPARE(display->toolTip(), QString());
    for (int i = 5; i <= 12; ++i)
        m_console->tick();
    QVERIFY(m_console->window().station().controllerSilent());
    const QColor grey = displayColour(display);
    QVERIFY2(grey != Green && grey.red() == grey.green() && grey.green() == grey.blue(), qPrintable(grey.name()));
    QCOMPARE(display->toolTip(), QStringLiteral("The controller on port 1 does not answer"));
    QCOMPARE(m_console->text("Azymut"), QStringLiteral("0")); // read as ever
    QCOMPARE(standardError.count(fellSilent), 1);

    m_console->tick("9"); // one byte is an answer again
    QVERIFY(!m_console->window().station().controllerSilent());
    QCOMPARE(displayColour(display), Green);
    QCOMPARE(display->toolTip(), QString());
    for (int i = 0; i < 4; ++i)
        m_console->tick(i % 2 ? "" : "9\r\n");
    QVERIFY(!m_console->window().station().controllerSilent());
    QCOMPARE(standardError.count(fellSilent), 1);
    QCOMPARE(standardError.count(answersAgain), 1);
}

void PollCycleTest::arrivalClearsTheTarget()
{
    QVERIFY(m_console);
    m_console->tick("45\r\n");
    m_console->window().writeTarget(QStringLiteral("90"));
    m_console->tick("45\r\n");
    QVERIFY(dial().setPoint().visible);
    QVERIFY(near(dial().setPoint().from, {69, 37}));
    QCOMPARE(dial().setPoint().to, QPointF(39, 37));
    QCOMPARE(m_console->window().station().targetAzimuth(), 90);
    m_console->tick("90.5\r\n");
    QCOMPARE(m_console->text("SetAzymut"), QStringLiteral("90"));
    QVERIFY(dial().setPoint().visible);
    QCOMPARE(m_console->tick("90\r\n"), QStringLiteral("C"));
    QVERIFY(!dial().setPoint().visible);
    QCOMPARE(m_console->text("SetAzymut"), QString());
    QCOMPARE(m_console->window().station().targetAzimuth(), 400);
    QCOMPARE(m_console->child<QScrollBar>("Scroll_setpozycja")->value(), 0);
}

void PollCycleTest::arrivalLagsOneTick()
{
    QVERIFY(m_console);
    m_console->tick("120\r\n");
    m_console->window().writeTarget(QStringLiteral("120"));
    m_console->tick("120\r\n"); // copies the target: the line shows for this one tick
    QVERIFY(dial().setPoint().visible);
    QCOMPARE(m_console->text("SetAzymut"), QStringLiteral("120"));
    m_console->tick("120\r\n");
    QVERIFY(!dial().setPoint().visible);
    QCOMPARE(m_console->text("SetAzymut"), QString());
}

void PollCycleTest::targetAboveRangeIsCapped()
{
    QVERIFY(m_console);
    m_console->tick();
    // The scroll bar stands at 360 already, so the text keeps its value until the tick caps it.
    auto* scroll = m_console->child<QScrollBar>("Scroll_setpozycja");
    m_console->window().writeTarget(QStringLiteral("360"));
    QCOMPARE(scroll->value(), 360);
    m_console->window().writeTarget(QStringLiteral("400"));
    QCOMPARE(m_console->text("SetAzymut"), QStringLiteral("400"));
    m_console->tick("10\r\n");
    QVERIFY(near(dial().setPoint().from, DialEndPoint(40, 180, DegToRadValue))); // drawn uncapped
    QCOMPARE(m_console->text("SetAzymut"), QStringLiteral("360"));
    m_console->tick("10\r\n");
    QVERIFY(near(dial().setPoint().from, {39, 7}));
    QCOMPARE(m_console->window().station().targetAzimuth(), 360);
    QCOMPARE(m_console->text("SetAzymut"), QStringLiteral("360"));
}

void PollCycleTest::fractionalTargetsRound_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("target");
    QTest::addColumn<int>("whole");
    QTest::newRow("2.5") << "2"
                         << "2.5" << 2;
    QTest::newRow("3.5") << "3"
                         << "3.5" << 4;
    QTest::newRow("1.5") << "1"
                         << "1.5" << 2;
    QTest::newRow("1.") << "1"
                        << "1." << 1;
}

void PollCycleTest::fractionalTargetsRound()
{
    QFETCH(QString, first);
    QFETCH(QString, target);
    QFETCH(int, whole);
    QVERIFY(m_console);
    m_console->tick("100\r\n");
    m_console->window().writeTarget(first);
    m_console->window().writeTarget(target);
    m_console->tick("100\r\n");
    QCOMPARE(m_console->window().station().targetAzimuth(), whole);
    QVERIFY(dial().setPoint().visible);
    m_console->tick(std::to_string(whole) + "\r\n");
    QCOMPARE(m_console->text("SetAzymut"), QString());
}

void PollCycleTest::targetWithoutNumberKeepsRunning()
{
    QVERIFY(m_console);
    m_console->window().writeTarget(QStringLiteral("7"));
    m_console->tick("5\r\n");
    QCOMPARE(m_console->window().station().targetAzimuth(), 7);
    // Emptied first, so that the scroll bar stands at 0 and leaves the lone point in the box.
    m_console->window().writeTarget(QString());
    m_console->window().writeTarget(QStringLiteral("."));
    QCOMPARE(m_console->tick("5\r\n"), QStringLiteral("C"));
    QVERIFY(!dial().setPoint().visible);
    QCOMPARE(m_console->window().station().targetAzimuth(), 7);
    QCOMPARE(m_console->text("SetAzymut"), QStringLiteral("."));
    QCOMPARE(m_console->tick("6\r\n"), QStringLiteral("C"));
    QCOMPARE(m_console->text("Azymut"), QStringLiteral("6"));
}

void PollCycleTest::emptiedTargetHidesTheLine()
{
    QVERIFY(m_console);
    m_console->window().writeTarget(QStringLiteral("200"));
    m_console->tick("5\r\n");
    QVERIFY(dial().setPoint().visible);
    const QPointF lastStart = dial().setPoint().from;
    m_console->window().writeTarget(QString());
    QVERIFY(dial().setPoint().visible); // until the next tick
    m_console->tick("5\r\n");
    QVERIFY(!dial().setPoint().visible);
    QCOMPARE(dial().setPoint().from, lastStart);
    QCOMPARE(m_console->window().station().targetAzimuth(), 200);
}

void PollCycleTest::vanishedDeviceEndsTheConsole()
{
    QVERIFY(m_console);
    QSignalSpy failed(&m_console->window(), &MainWindow::failed);
    m_console->line().closeMaster();
    m_console->window().PollCycle();
    QVERIFY(failed.wait(2000));
    QCOMPARE(failed.first().at(0).toInt(), error::PortLost);
    m_console->window().PollCycle(); // stays quiet after the failure
    QCOMPARE(failed.size(), 1);
}

QTEST_MAIN(PollCycleTest)
#include "tst_pollcycle.moc"
