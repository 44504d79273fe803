// A misbehaving controller, played by the real simulator: whatever it does, every tick finishes
// at once, the window goes on handling events, the readings are what the console makes of what
// arrived, memory stays flat, and a vanishing device ends the console with its report.

#include "ConsoleFixture.h"
#include "MemoryUse.h"
#include "SimulatorProcess.h"
#include "StandardError.h"
#include "numbers.h"

#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

#include <chrono>
#include <cmath>
#include <csignal>
#include <fcntl.h>
#include <functional>
#include <limits>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <thread>
#include <unistd.h>

using namespace kelvra;
using namespace kelvra::test;
using namespace std::chrono;
using namespace std::chrono_literals;

namespace
{

constexpr int Azimuth = 42; // where the simulated antenna stands throughout
constexpr auto LongestTickAllowed = 50ms;
constexpr int ReadingTicks = 12; // at least, and until the fault has shown itself
constexpr int MemoryTicks = 400; // measured after the first ones
constexpr long MemoryGrowthKiB = 384;

// The simulator, started in a program folder, where it links com1 to its own line.
class Simulator : public SimulatorProcess
{
public:
    Simulator(const std::filesystem::path& folder, const QStringList& fault)
        : SimulatorProcess(QStringList{"--folder", QString::fromStdString(folder.string()), "--port", "1", "--start",
                                       QString::number(Azimuth), "--quiet"} +
                           fault)
    {
    }
};

// A console on the simulator's line. The test keeps the line's console side open too, never
// reading from it, only to see how many bytes wait there for the console's next take.
class FaultConsole
{
public:
    explicit FaultConsole(const QStringList& fault) : m_simulator(m_folder.path(), fault)
    {
        m_folder.write("kelvra.ini", "[Default]\r\nCOM_PORT=1\r\n");
        if (!m_simulator.device().isEmpty())
            m_observer = ::open(m_simulator.device().toLocal8Bit().constData(), O_RDONLY | O_NOCTTY | O_NONBLOCK);
        m_console = std::make_unique<Kelvra>(m_folder.path());
        m_console->window().findChild<QTimer*>(QStringLiteral("Timer1"))->stop();
    }
    ~FaultConsole()
    {
        m_console.reset(); // the port closes before the simulator is stopped
        if (m_observer >= 0)
            ::close(m_observer);
    }
    FaultConsole(const FaultConsole&) = delete;
    FaultConsole& operator=(const FaultConsole&) = delete;

    [[nodiscard]] bool linked() const
    {
        std::error_code ec;
        return m_observer >= 0 && std::filesystem::read_symlink(m_folder.path() / "com1", ec).string() ==
                                      m_simulator.device().toStdString();
    }
    MainWindow& window() { return m_console->window(); }
    [[nodiscard]] Status load() { return m_console->Load(); }
    Simulator& simulator() { return m_simulator; }

    // Bytes received for the console and not yet taken.
    [[nodiscard]] int waiting() const
    {
        int count = 0;
        return ::ioctl(m_observer, TIOCINQ, &count) == 0 ? count : 0;
    }
    // Waits, handling events, until `count` bytes wait for the console; false past the deadline.
    bool waitForBytes(int count, milliseconds deadline)
    {
        const auto end = steady_clock::now() + deadline;
        while (waiting() < count) {
            if (steady_clock::now() > end)
                return false;
            QTest::qWait(2);
        }
        return true;
    }

    struct Take {
        double reading;
        int waiting; // bytes that were there just before the take
    };
    // One tick; returns what it read and how many bytes it found waiting.
    Take tick()
    {
        const int before = waiting();
        const auto start = steady_clock::now();
        window().PollCycle();
        m_longestTick = std::max(m_longestTick, duration_cast<microseconds>(steady_clock::now() - start));
        return {window().station().currentAzimuth(), before};
    }
    [[nodiscard]] microseconds longestTick() const { return m_longestTick; }

    // Lets the event loop run for a moment; false if an event posted before did not get handled.
    bool handleEvents(milliseconds time = 2ms)
    {
        bool handled = false;
        QTimer::singleShot(0, &window(), [&handled] { handled = true; });
        QTest::qWait(static_cast<int>(time.count()));
        return handled;
    }

private:
    TempFolder m_folder;
    Simulator m_simulator;
    int m_observer = -1;
    std::unique_ptr<Kelvra> m_console;
    microseconds m_longestTick{0};
};

using TakeCheck = std::function<bool(const FaultConsole::Take&)>;

struct FaultCase {
    const char* name;
    QStringList fault; // the simulator's arguments
    int burst;         // ticks back to back before waiting
    int answerBytes;   // bytes to wait for after a burst; 0 for a controller that sends nothing
    TakeCheck allowed; // whether a take reads as the console's rules make of this controller
    TakeCheck telling; // a take that shows the fault at work; each run must see one
    double zeroShare;  // of the takes that found something, at least this share reads 0
    bool vanishes;
};

// A reading of more digits than a double holds: the largest double, or infinity.
bool isBeyondRange(double x)
{
    return x >= std::numeric_limits<double>::max();
}

// Answers that ran together: the reading of the azimuth's digits repeated, or of nothing at all.
bool isRunTogether(double x)
{
    std::string answers;
    for (std::size_t taken = 0; taken <= MSComm::ReceiveBufferSize; taken += 2, answers += std::to_string(Azimuth)) {
        if (x == LeadingNumber(answers))
            return true;
    }
    return false;
}

const std::vector<FaultCase>& faultCases()
{
    const auto answered = [](const FaultConsole::Take& t) {
        return t.waiting > 0 ? t.reading == Azimuth : (t.reading == 0 || t.reading == Azimuth);
    };
    const auto readsAzimuth = [](const FaultConsole::Take& t) { return t.reading == Azimuth; };
    const auto readsZero = [](const FaultConsole::Take& t) { return t.reading == 0; };
    const auto foundNoNumber = [](const FaultConsole::Take& t) { return t.waiting > 0 && t.reading == 0; };
    static const std::vector<FaultCase> table{
        // The healthy controller first, so that the checks are seen to tell faults apart.
        {"healthy", {}, 1, 4, answered, readsAzimuth, 0, false},
        {"silent", {"--fault", "silent"}, 1, 0, readsZero, nullptr, 1, false},
        {"slow", {"--fault", "slow"}, 2, 4, answered, readsAzimuth, 0, false},
        {"garbage",
         {"--fault", "garbage"},
         1,
         1,
         [](const FaultConsole::Take& t) { return std::isfinite(t.reading); },
         foundNoNumber,
         0.75,
         false},
        {"flood",
         {"--fault", "flood"},
         1,
         1500,
         [](const FaultConsole::Take& t) {
             // A take of a whole flood holds 1024 digits, a number beyond the range of a double;
             // one of more than 320 has over 309 digits after any leading zero.
             if (t.waiting > 320)
                 return isBeyondRange(t.reading);
             return t.reading >= 0 && (isBeyondRange(t.reading) || t.reading == std::floor(t.reading));
         },
         [](const FaultConsole::Take& t) { return t.waiting >= 1500 && isBeyondRange(t.reading); },
         0,
         false},
        {"run-on",
         {"--fault", "runon"},
         3,
         2,
         [](const FaultConsole::Take& t) { return isRunTogether(t.reading) && (t.waiting == 0 || t.reading != 0); },
         [](const FaultConsole::Take& t) { return t.reading > 100 * Azimuth; },
         0,
         false},
        // A take begins with the echo and reads 0, unless the take before it came between the
        // echo and the answer.
        {"echo",
         {"--fault", "echo"},
         1,
         5,
         [](const FaultConsole::Take& t) { return t.reading == 0 || t.reading == Azimuth; },
         foundNoNumber,
         0.75,
         false},
        {"vanish", {"--fault", "vanish=1"}, 1, 4, answered, nullptr, 0, true},
    };
    return table;
}

} // namespace

class FaultsTest : public QObject
{
    Q_OBJECT
private slots:
    void controllerFaults_data();
    void controllerFaults();
    void readingBeyondADouble();
    void noFalseNorthUnderLoad();
    void silentControllerIsMarked();

private:
    static void vanish(FaultConsole& console, QSignalSpy& failed);
};

void FaultsTest::controllerFaults_data()
{
    QTest::addColumn<int>("index");
    for (std::size_t i = 0; i < faultCases().size(); ++i)
        QTest::newRow(faultCases()[i].name) << int(i);
}

void FaultsTest::controllerFaults()
{
    QFETCH(int, index);
    const FaultCase& fault = faultCases()[static_cast<std::size_t>(index)];
    // The checks read whole answers also from quick ticks: the controller answers at once.
    FaultConsole console(QStringList{"--instant"} + fault.fault);
    QVERIFY2(console.linked(), "the simulator did not link com1 to its line");
    const auto failure = console.load();
    QVERIFY2(failure.ok(), failure.failed() ? failure.failure().description.c_str() : "");
    QSignalSpy failed(&console.window(), &MainWindow::failed);
    console.window().show();
    QVERIFY(QTest::qWaitForWindowExposed(&console.window()));

    int ticks = 0;
    int found = 0; // takes that found something waiting
    int zeros = 0; // of those, the ones that read 0
    bool told = !fault.telling;
    const auto take = [&] {
        const auto t = console.tick();
        ++ticks;
        if (t.waiting > 0) {
            ++found;
            zeros += t.reading == 0 ? 1 : 0;
        }
        told = told || fault.telling(t);
        return t;
    };
    const auto check = [&](const FaultConsole::Take& t) {
        QVERIFY2(fault.allowed(t), qPrintable(QStringLiteral("tick %1 read %2 with %3 bytes waiting")
                                                  .arg(ticks)
                                                  .arg(QString::fromStdString(NumberText(t.reading)))
                                                  .arg(t.waiting)));
    };

    if (fault.vanishes) {
        vanish(console, failed);
        return;
    }

    // Readings, at the controller's own pace: wait for its answers after each burst of ticks.
    const auto deadline = steady_clock::now() + 15s;
    while ((ticks < ReadingTicks || !told) && steady_clock::now() < deadline) {
        for (int i = 0; i < fault.burst; ++i) {
            check(take());
            if (QTest::currentTestFailed())
                return;
        }
        if (fault.answerBytes > 0)
            console.waitForBytes(fault.answerBytes, 2s);
        QVERIFY2(console.handleEvents(), "the window stopped handling events");
    }
    QVERIFY2(told, "the fault never showed in what the console read");

    // Memory, over many quick ticks after the first ones.
    const std::size_t before = MemoryInUse();
    for (int i = 0; i < MemoryTicks; ++i) {
        check(take());
        if (QTest::currentTestFailed())
            return;
        if (i % fault.burst == fault.burst - 1)
            QVERIFY2(console.handleEvents(1ms), "the window stopped handling events");
    }
    const long growth = GrowthKiB(before, MemoryInUse());

    qInfo("%s: %d ticks, %d found bytes waiting, %d of those read 0, longest tick %lld us, memory +%ld KiB", fault.name,
          ticks, found, zeros, static_cast<long long>(console.longestTick().count()), growth);
    QVERIFY(console.longestTick() < LongestTickAllowed);
    QVERIFY2(growth <= MemoryGrowthKiB, qPrintable(QStringLiteral("memory grew by %1 KiB").arg(growth)));
    QVERIFY(found == 0 || zeros >= fault.zeroShare * found);
    QCOMPARE(failed.size(), 0);
    QVERIFY(console.window().isVisible());
}

// The device goes away while the console polls it: the next tick at the latest ends the console
// with the lost-port report, once, and nothing hangs afterwards.
void FaultsTest::vanish(FaultConsole& console, QSignalSpy& failed)
{
    const auto deadline = steady_clock::now() + 15s;
    int ticks = 0;
    while (!console.simulator().exited() && steady_clock::now() < deadline) {
        const auto t = console.tick();
        ++ticks;
        // The line may close just before the simulator exits; a tick then reads nothing.
        QVERIFY(t.reading == 0 || t.reading == Azimuth);
        console.waitForBytes(4, 50ms);
        QVERIFY(console.handleEvents());
    }
    QVERIFY2(console.simulator().exited(), "the simulator did not vanish");
    if (failed.isEmpty())
        console.tick(); // the one tick after the device went away
    QVERIFY(!failed.isEmpty() || failed.wait(2000));
    QCOMPARE(failed.first().at(0).toInt(), error::PortLost);
    QVERIFY(!failed.first().at(1).toString().isEmpty());
    qInfo("vanish: %d ticks while the device was there, then error %d: %s", ticks, failed.first().at(0).toInt(),
          qPrintable(failed.first().at(1).toString()));

    // Ended: further ticks and the operator's actions send nothing and report nothing more.
    for (int i = 0; i < 10; ++i)
        console.tick();
    console.window().writeTarget(QStringLiteral("90"));
    console.window().sendMoveCommand();
    console.window().stopRotator();
    QVERIFY(console.handleEvents(20ms));
    QCOMPARE(failed.size(), 1);
    QVERIFY(console.longestTick() < LongestTickAllowed);
}

// A take of more than 309 digits, as a flood brings, is a number beyond the range of a double.
// The needle still points somewhere (a line with no end point once overflowed the repaint area),
// and the next answer reads as ever.
void FaultsTest::readingBeyondADouble()
{
    const auto console = Console::started();
    QVERIFY(console);
    console->window().show();
    QVERIFY(QTest::qWaitForWindowExposed(&console->window()));
    QCOMPARE(console->tick(std::string(400, '9')), QStringLiteral("C"));
    QVERIFY(isBeyondRange(console->window().station().currentAzimuth()));
    const QPointF end = console->child<Dial>("PicTarcza")->needle().to;
    QVERIFY(std::isfinite(end.x()) && std::isfinite(end.y()));
    QCoreApplication::processEvents(); // the dial repaints
    QCOMPARE(console->tick("90\r\n"), QStringLiteral("C"));
    QCOMPARE(console->text("Azymut"), QStringLiteral("90"));
    QCOMPARE(console->child<Dial>("PicTarcza")->needle().to, QPointF(69, 37));
}

// Every processor busy while the console polls, so that the console is held up at random between
// its poll and its take, as on a loaded desktop.
class Load
{
public:
    Load()
    {
        for (unsigned i = 0; i < std::max(2u, std::thread::hardware_concurrency()); ++i)
            m_threads.emplace_back([](std::stop_token stop) {
                volatile unsigned spin = 0;
                while (!stop.stop_requested())
                    spin = spin + 1;
            });
    }

private:
    std::vector<std::jthread> m_threads;
};

// A controller on a line at its real speed, polled under load, never reads as north: its answer
// cannot beat the console's take, so no take holds two answers and none is left empty. Each tick
// follows once the previous answer is in, sooner than 200 ms, so that many fit into the test.
void FaultsTest::noFalseNorthUnderLoad()
{
    FaultConsole console({});
    QVERIFY2(console.linked(), "the simulator did not link com1 to its line");
    const auto failure = console.load();
    QVERIFY2(failure.ok(), failure.failed() ? failure.failure().description.c_str() : "");
    console.tick();
    QVERIFY(console.waitForBytes(4, 2s)); // the first answer
    const Load load;
    int norths = 0;
    int unanswered = 0; // ticks with no answer waiting five seconds later
    int unchecked = 0;  // ticks left to pass over after such a miss
    constexpr int Ticks = 500;
    for (int i = 0; i < Ticks; ++i) {
        const auto t = console.tick();
        // After a miss (a machine too loaded even for seconds) the next takes read a part of an
        // answer and then its rest, as a real line delivers it: only the others count.
        if (unchecked == 0) {
            norths += t.reading == 0 ? 1 : 0;
            QVERIFY2(t.reading == 0 || t.reading == Azimuth, qPrintable(QString::number(t.reading)));
        } else {
            --unchecked;
        }
        if (!console.waitForBytes(4, 5s)) {
            ++unanswered;
            unchecked = 2;
        }
    }
    qInfo("%d ticks under load, %d with no answer waiting 5 s later, %d read 0", Ticks, unanswered, norths);
    QCOMPARE(norths, 0);
    QVERIFY(!console.window().station().controllerSilent());
}

// The silent controller: from the fifth empty take the azimuth display is grey, with a tooltip
// naming the port, and one line on standard error says so; the reading goes on as 0.
void FaultsTest::silentControllerIsMarked()
{
    const StandardError standardError;
    FaultConsole console({"--fault", "silent"});
    QVERIFY2(console.linked(), "the simulator did not link com1 to its line");
    const auto failure = console.load();
    QVERIFY2(failure.ok(), failure.failed() ? failure.failure().description.c_str() : "");
    console.window().show();
    QVERIFY(QTest::qWaitForWindowExposed(&console.window()));
    QLabel* display = console.window().findChild<Dial*>(QStringLiteral("PicTarcza"))->azimuthDisplay();
    const auto background = [display] { return display->grab().toImage().pixelColor(3, 3); };
    const QColor green(0x00, 0xC0, 0x00);
    const std::string line = "kelvra: the controller on port 1 does not answer";

    for (int i = 0; i < 4; ++i)
        QCOMPARE(console.tick().reading, 0.0);
    QCOMPARE(background(), green);
    QCOMPARE(display->toolTip(), QString());
    QCOMPARE(standardError.count(line), 0);
    for (int i = 0; i < 50; ++i) {
        QCOMPARE(console.tick().reading, 0.0);
        QVERIFY(console.handleEvents(1ms));
    }
    const QColor grey = background();
    QVERIFY2(grey != green && grey.red() == grey.green() && grey.green() == grey.blue(), qPrintable(grey.name()));
    QCOMPARE(display->toolTip(), QStringLiteral("The controller on port 1 does not answer"));
    QCOMPARE(display->text(), QStringLiteral("0"));
    QVERIFY(console.window().station().controllerSilent());
    QCOMPARE(standardError.count(line), 1);
}

QTEST_MAIN(FaultsTest)
#include "tst_faults.moc"
