// An hour at the console, driven tick by tick rather than waited for: 18,000 polls answered by a
// rotator that turns towards the targets the console sends, with targets set, reached, stopped
// and cleared throughout. Memory at the end stays within a little of memory after the first
// minute, nothing fails, and every byte sent keeps the command grammar.

#include "ConsoleFixture.h"
#include "MemoryUse.h"
#include "WireGrammar.h"
#include "numbers.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QSignalSpy>

#include <cmath>
#include <random>

using namespace kelvra;
using namespace kelvra::test;
using namespace std::chrono_literals;

namespace
{

constexpr int HourOfTicks = 18'000; // five ticks a second
constexpr int FirstMinute = 300;
constexpr int TicksBetweenActions = 40;
constexpr int TicksBetweenPaints = 10;
constexpr long MemoryGrowthKiB = 512;

const std::string Settings = "[Default]\r\nCOM_PORT=1\r\nAuto_Start=1\r\n"
                             "Mem_1=East\r\nMem_1_a=90\r\nMem_2=South\r\nMem_2_a=180\r\nMem_3=West\r\nMem_3_a=270\r\n"
                             "Mem_4_a=45.5\r\nMem_5_a=-5\r\nMem_6_a=400\r\nMem_15_a=123.4\r\nMem_30_a=359\r\n";

// The antenna as the controller turns it: at a steady speed straight towards the last move
// target, within 0 to 360; it answers each poll with its azimuth in whole degrees.
class Rotator
{
public:
    void follow(const std::string& command)
    {
        if (command == "S")
            m_target = m_azimuth;
        else if (command.front() == 'M' && command.find_first_of("0123456789") != std::string::npos)
            m_target = std::clamp(LeadingNumber(command.substr(1)), 0.0, 360.0);
    }
    void turn()
    {
        constexpr double Step = 1.2; // degrees a tick
        const double left = m_target - m_azimuth;
        m_azimuth = std::abs(left) <= Step ? m_target : m_azimuth + std::copysign(Step, left);
    }
    [[nodiscard]] std::string answer() const { return std::to_string(std::lround(m_azimuth)) + "\r\n"; }

private:
    double m_azimuth = 0;
    double m_target = 0;
};

} // namespace

class LongRunTest : public QObject
{
    Q_OBJECT
private slots:
    void simulatedHour();

private:
    // One of the things an operator does to the target, chosen at random.
    void act(Console& console, std::mt19937& random);

    int m_targetsSet = 0;
    int m_stops = 0;
};

void LongRunTest::act(Console& console, std::mt19937& random)
{
    MainWindow& window = console.window();
    auto* autoStart = console.child<QCheckBox>("chkAutoStart");
    const auto pick = [&random](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    autoStart->setCheckState(Qt::Checked);
    switch (pick(0, 7)) {
    case 0:
    case 1:
        window.writeTarget(QString::number(pick(0, 360)));
        ++m_targetsSet;
        break;
    case 2:
        window.writeTarget(QString::number(pick(0, 35)) + QStringLiteral(".5"));
        ++m_targetsSet;
        break;
    case 3:
        QTest::mouseClick(console.child(QStringLiteral("Mem_%1").arg(pick(1, 30))), Qt::LeftButton);
        ++m_targetsSet;
        break;
    case 4:
        // Without Auto START: typed, then sent by START.
        autoStart->setCheckState(Qt::Unchecked);
        window.writeTarget(QString());
        QTest::keyClicks(console.child("SetAzymut"), QString::number(pick(0, 399)));
        QTest::mouseClick(console.child("AzymutSet"), Qt::LeftButton);
        ++m_targetsSet;
        break;
    case 5:
        QTest::mouseClick(console.child("Stop"), Qt::LeftButton);
        ++m_stops;
        break;
    case 6:
        QTest::mouseClick(console.child("PicTarcza"), pick(0, 1) ? Qt::LeftButton : Qt::RightButton, {},
                          QPoint(147, 120));
        ++m_stops;
        break;
    default:
        window.writeTarget(QString());
        break;
    }
}

void LongRunTest::simulatedHour()
{
    const auto console = Console::started(Settings);
    QVERIFY(console);
    MainWindow& window = console->window();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QSignalSpy failed(&window, &MainWindow::failed);

    std::mt19937 random(2024);
    Rotator rotator;
    WireGrammar grammar;
    int arrivals = 0;
    std::size_t afterFirstMinute = 0;
    QElapsedTimer clock;
    clock.start();

    for (int tick = 1; tick <= HourOfTicks; ++tick) {
        if (tick % TicksBetweenActions == 0)
            act(*console, random);
        rotator.turn();
        // The tick of the fixture, with a drain that does not wait for the line to fall quiet:
        // what is still on its way is taken with the next tick.
        QVERIFY(console->line().writeAndSettle(rotator.answer()));
        const std::int16_t targetBefore = window.station().targetAzimuth();
        window.PollCycle();
        arrivals += targetBefore != 400 && window.station().targetAzimuth() == 400 ? 1 : 0;
        const std::string sent = console->line().drain(0ms);
        QVERIFY2(grammar.feed(sent), qPrintable(QStringLiteral("tick %1: %2").arg(tick).arg(grammar.error().c_str())));
        for (const std::string& command : grammar.takeCommands())
            rotator.follow(command);

        if (tick % TicksBetweenPaints == 0)
            QCoreApplication::processEvents();
        if (tick == FirstMinute)
            afterFirstMinute = MemoryInUse();
        QVERIFY2(failed.isEmpty(), qPrintable(QStringLiteral("tick %1").arg(tick)));
    }
    const std::size_t atTheEnd = MemoryInUse();
    const long growth = GrowthKiB(afterFirstMinute, atTheEnd);
    qInfo("%d ticks in %lld ms: %d targets set, %d arrived, %d stops, %zu bytes checked; memory %zu KiB after the "
          "first minute, %zu KiB at the end (+%ld KiB)",
          HourOfTicks, static_cast<long long>(clock.elapsed()), m_targetsSet, arrivals, m_stops, grammar.bytesChecked(),
          afterFirstMinute / 1024, atTheEnd / 1024, growth);

    QVERIFY2(growth <= MemoryGrowthKiB, qPrintable(QStringLiteral("memory grew by %1 KiB").arg(growth)));
    QVERIFY(arrivals > 0);
    // Still answering: STOP, then a tick that sends the poll alone.
    QTest::mouseClick(console->child("Stop"), Qt::LeftButton);
    QVERIFY2(grammar.feed(console->wire().toStdString()), grammar.error().c_str());
    QCOMPARE(console->tick("5\r\n"), QStringLiteral("C"));
    QVERIFY(window.isVisible());
    QCOMPARE(failed.size(), 0);
}

QTEST_MAIN(LongRunTest)
#include "tst_longrun.moc"
