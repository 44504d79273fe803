// Reopen_Port=1: a port lost while the console runs greys the dial, keeps the remote clients with
// the truth (RPRT -5, no heading report), drops whatever waited for the line, and is opened again
// once a second; the first complete answer on the new line ends the grey display.

#include "ConsoleFixture.h"
#include "FreePorts.h"
#include "MemoryUse.h"
#include "SimulatorProcess.h"
#include "StandardError.h"

#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUdpSocket>
#include <QtTest>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <numeric>

using namespace kelvra;
using namespace kelvra::test;
using namespace std::chrono;

namespace
{

const QString LostText = QStringLiteral("port 1 lost, trying to reopen");

std::string Settings(quint16 net, quint16 udp = 0, quint16 report = 0)
{
    std::string text = "[Default]\r\nCOM_PORT=1\r\nReopen_Port=1\r\nNet_Port=" + std::to_string(net) + "\r\n";
    if (udp != 0)
        text += "Udp_Port=" + std::to_string(udp) + "\r\nUdp_Report=127.0.0.1:" + std::to_string(report) + "\r\n";
    return text;
}

// A rotctld client on a connection of its own: each request and its reply.
class Client
{
public:
    explicit Client(quint16 port) { m_socket.connectToHost(QHostAddress::LocalHost, port); }
    [[nodiscard]] bool connected() { return m_socket.waitForConnected(3000); }
    QByteArray ask(const QByteArray& request, int lines = 1)
    {
        m_socket.write(request);
        QByteArray reply;
        QDeadlineTimer deadline(3000);
        while (reply.count('\n') < lines && !deadline.hasExpired()) {
            QTest::qWait(5);
            reply += m_socket.readAll();
        }
        return reply;
    }
    [[nodiscard]] bool open() const { return m_socket.state() == QAbstractSocket::ConnectedState; }

private:
    QTcpSocket m_socket;
};

QLabel* DisplayOf(MainWindow& window)
{
    return window.findChild<Dial*>(QStringLiteral("PicTarcza"))->azimuthDisplay();
}

bool Greyed(MainWindow& window)
{
    const QColor colour = DisplayOf(window)->grab().toImage().pixelColor(3, 3);
    return colour.red() == colour.green() && colour.green() == colour.blue();
}

int OpenDescriptors()
{
    return static_cast<int>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {}));
}

// The devices this process holds open that no comN link names: the system's own serial ports.
int SystemPortsHeld()
{
    int held = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        held += std::filesystem::read_symlink(entry.path(), ec).string().starts_with("/dev/ttyS") ? 1 : 0;
    }
    return held;
}

} // namespace

class ReopenTest : public QObject
{
    Q_OBJECT
private slots:
    void lostPortIsReopenedWithNothingKept();
    void startUpStillFailsOnAPortThatCannotBeOpened();
    void unplugWhileTurningAndReplug();
    void reopenedLineThatStaysSilentIsToldOnce();
    void simulatorEndedStaysLostUntilItsLinkIsBack();
};

// Ticks driven by the test: the loss, the remote clients meanwhile, the new line.
void ReopenTest::lostPortIsReopenedWithNothingKept()
{
    const StandardError standardError;
    const quint16 net = test::FreeTcpPort();
    const auto console = Console::started(Settings(net));
    QVERIFY(console);
    MainWindow& window = console->window();
    QSignalSpy failed(&window, &MainWindow::failed);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    Client client(net);
    QVERIFY(client.connected());
    console->tick("100\r\n");
    QCOMPARE(console->tick("100\r\n"), QStringLiteral("C"));
    QCOMPARE(client.ask("p\n", 2), QByteArray("100.00\n0.00\n"));

    // A move and a stop in one request: the move goes out at once, the stop waits in the pacer,
    // and the line goes away before it may follow.
    QTcpSocket burst;
    burst.connectToHost(QHostAddress::LocalHost, net);
    QVERIFY(burst.waitForConnected(3000));
    burst.write("P 200 0\nS\n");
    QVERIFY(burst.waitForBytesWritten(3000));
    QString sent;
    for (QDeadlineTimer deadline(3000); !sent.contains('M') && !deadline.hasExpired();) {
        QCoreApplication::processEvents();
        sent += QString::fromLatin1(console->line().read(4, milliseconds(5)));
    }
    QVERIFY2(sent == QStringLiteral("M200"), qPrintable(sent + " / " + burst.readAll()));
    console->line().closeMaster();
    window.PollCycle();

    QCOMPARE(DisplayOf(window)->toolTip(), LostText);
    QVERIFY(Greyed(window));
    QCOMPARE(DisplayOf(window)->text(), QStringLiteral("100"));
    QCOMPARE(standardError.count("kelvra: " + LostText.toStdString()), 1);
    for (const QByteArray request : {"p\n", "P 10 0\n", "S\n"})
        QCOMPARE(client.ask(request), QByteArray("RPRT -5\n"));
    // The operator's commands go nowhere, and nothing is kept for the line.
    window.writeTarget(QStringLiteral("45"));
    window.sendMoveCommand();
    window.stopRotator();
    window.PollCycle();

    PseudoTerminal replugged;
    replugged.linkAs(console->folder().path(), 1);
    QElapsedTimer since;
    since.start();
    // Opened again within the second, and polled at once; nothing else reaches the new line.
    QCOMPARE(QString::fromLatin1(replugged.read(1, milliseconds(100))), QString());
    QVERIFY(QTest::qWaitFor([&] { return standardError.count("kelvra: port 1 reopened") == 1; }, 1500));
    QCOMPARE(QString::fromLatin1(replugged.read(2, milliseconds(300))), QStringLiteral("C"));
    QVERIFY(since.elapsed() < 1500);
    QVERIFY(Greyed(window));
    QCOMPARE(client.ask("p\n"), QByteArray("RPRT -5\n")); // nothing complete yet

    // Takes without a complete answer leave the display alone; the first complete one ends the
    // grey display, and remote clients steer again.
    QVERIFY(replugged.writeAndSettle("12"));
    window.PollCycle();
    QVERIFY(Greyed(window));
    QCOMPARE(DisplayOf(window)->text(), QStringLiteral("100"));
    QCOMPARE(QString::fromLatin1(replugged.drain(milliseconds(100))), QStringLiteral("C"));
    QVERIFY(replugged.writeAndSettle("\n120\r\n"));
    window.PollCycle();
    QVERIFY(!Greyed(window));
    QCOMPARE(DisplayOf(window)->toolTip(), QString());
    QCOMPARE(DisplayOf(window)->text(), QStringLiteral("120"));
    QCOMPARE(window.currentAzimuth(), 120.0);
    QCOMPARE(QString::fromLatin1(replugged.drain(milliseconds(100))), QStringLiteral("C"));
    QCOMPARE(client.ask("p\n", 2), QByteArray("120.00\n0.00\n"));
    QCOMPARE(client.ask("P 30 0\n"), QByteArray("RPRT 0\n"));
    QVERIFY(QTest::qWaitFor([&] { return replugged.drain().find("M30") != std::string::npos; }, 3000));
    QVERIFY(client.open());
    QCOMPARE(failed.size(), 0);
}

void ReopenTest::startUpStillFailsOnAPortThatCannotBeOpened()
{
    TempFolder folder;
    folder.write("kelvra.ini", Settings(test::FreeTcpPort()));
    std::filesystem::create_symlink(folder.path() / "gone", folder.path() / "com1");
    MainWindow window(folder.path());
    const auto failure = window.Load();
    QVERIFY(failure);
    QCOMPARE(failure->number, error::PortOpenFailed);
}

// The real simulator unplugged while the antenna turns and plugged in again 3 s later, with the
// console's own timers running, a rotctl client and a logger connected throughout; then ten
// unplug and replug cycles in a row, counting descriptors and memory.
void ReopenTest::unplugWhileTurningAndReplug()
{
    const StandardError standardError;
    TempFolder folder;
    const std::filesystem::path record = folder.path() / "received";
    SimulatorProcess simulator({"--folder", QString::fromStdString(folder.path().string()), "--port", "1", "--start",
                                "10", "--speed", "20", "--quiet", "--record", QString::fromStdString(record.string())});
    QVERIFY2(!simulator.device().isEmpty(), "the simulator did not come up");
    const quint16 net = test::FreeTcpPort();
    const quint16 udp = test::FreeUdpPort();
    QUdpSocket logger;
    QVERIFY(logger.bind(QHostAddress::LocalHost, 0));
    folder.write("kelvra.ini", Settings(net, udp, logger.localPort()));
    MainWindow window(folder.path());
    const auto failure = window.Load();
    QVERIFY2(!failure, failure ? failure->description.c_str() : "");
    QSignalSpy failed(&window, &MainWindow::failed);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    const QString rotctl = QStandardPaths::findExecutable(QStringLiteral("rotctl"));
    QVERIFY2(!rotctl.isEmpty(), "rotctl (Debian package libhamlib-utils) is needed");
    QProcess tracker; // rotctl reading its commands from standard input, on one connection
    tracker.setProcessChannelMode(QProcess::MergedChannels);
    tracker.start(rotctl, {"-m", "2", "-r", QStringLiteral("127.0.0.1:%1").arg(net)});
    QVERIFY(tracker.waitForStarted(5000));
    const auto track = [&tracker](const QByteArray& command, const QByteArray& expected) {
        tracker.readAll();
        tracker.write(command + "\n");
        QByteArray out;
        (void)QTest::qWaitFor(
            [&] {
                out += tracker.readAll();
                return out.contains(expected);
            },
            5000);
        return out;
    };
    QVERIFY(track("P 200 0", "Rotator command").contains("Rotator command"));
    Client client(net);
    QVERIFY(client.connected());
    const QString display = DisplayOf(window)->text();
    QVERIFY(QTest::qWaitFor([&] { return DisplayOf(window)->text().toInt() > 12; }, 5000));
    QVERIFY(QTest::qWaitFor([&] { return logger.hasPendingDatagrams(); }, 3000));

    const auto recorded = [&record] { return std::filesystem::file_size(record); };
    QElapsedTimer clock;
    const auto unplug = [&] {
        simulator.signal(SIGUSR1);
        clock.start();
        return QTest::qWaitFor([&] { return DisplayOf(window)->toolTip() == LostText; }, 1000) && Greyed(window);
    };
    QVERIFY2(unplug(), "the window did not grey within a second");
    const qint64 greyedAfter = clock.elapsed();
    const QString shown = DisplayOf(window)->text();
    QTest::qWait(300); // reports sent before the loss
    while (logger.hasPendingDatagrams())
        logger.receiveDatagram();
    const auto sizeAtLoss = recorded();

    // Unplugged for 3 s: both clients connected and told the truth, no report, nothing sent.
    QCOMPARE(client.ask("p\n"), QByteArray("RPRT -5\n"));
    QCOMPARE(client.ask("P 100 0\n"), QByteArray("RPRT -5\n"));
    QCOMPARE(client.ask("S\n"), QByteArray("RPRT -5\n"));
    const QByteArray told = track("p", "Rotator command");
    QVERIFY2(!told.contains("Azimuth"), told.constData());
    QTest::qWait(static_cast<int>(3000 - clock.elapsed()));
    QVERIFY(!logger.hasPendingDatagrams());
    QCOMPARE(DisplayOf(window)->text(), shown);
    QCOMPARE(recorded(), sizeAtLoss);

    // Replugged: polls within 1.5 s and nothing else until someone sends a command; the dial
    // shows the reading again.
    std::vector<qint64> firstPoll;
    const auto replug = [&] {
        const auto before = recorded();
        simulator.signal(SIGUSR2);
        clock.start();
        if (!QTest::qWaitFor([&] { return recorded() > before; }, 1500))
            return false;
        firstPoll.push_back(clock.elapsed());
        return QTest::qWaitFor([&] { return !Greyed(window); }, 1500);
    };
    QVERIFY2(replug(), "no poll within 1.5 s of the replug, or the dial stayed grey");
    QTest::qWait(600);
    {
        std::ifstream in(record, std::ios::binary);
        const std::string all{std::istreambuf_iterator<char>(in), {}};
        const std::string after = all.substr(sizeAtLoss);
        QVERIFY2(after.find_first_not_of('C') == std::string::npos, after.c_str());
    }
    QVERIFY(DisplayOf(window)->text() != display);
    QVERIFY(QTest::qWaitFor([&] { return client.ask("p\n", 2).endsWith("0.00\n"); }, 3000));
    QVERIFY(QTest::qWaitFor([&] { return logger.hasPendingDatagrams(); }, 12000));
    QVERIFY(track("p", "Azimuth").contains("Azimuth"));

    // Ten cycles in a row: no descriptor kept, memory flat.
    const qint64 firstReplug = firstPoll.front();
    firstPoll.clear();
    const int descriptors = OpenDescriptors();
    const std::size_t memory = MemoryInUse();
    for (int cycle = 0; cycle < 10; ++cycle) {
        QVERIFY2(unplug(), qPrintable(QStringLiteral("cycle %1: no grey display").arg(cycle)));
        QVERIFY2(replug(), qPrintable(QStringLiteral("cycle %1: no poll after the replug").arg(cycle)));
    }
    const int leaked = OpenDescriptors() - descriptors;
    const long growth = GrowthKiB(memory, MemoryInUse());
    QVERIFY2(leaked <= 0, qPrintable(QStringLiteral("%1 descriptors more").arg(leaked)));
    QVERIFY2(growth <= 384, qPrintable(QStringLiteral("memory grew by %1 KiB").arg(growth)));
    QVERIFY(client.open());
    QCOMPARE(tracker.state(), QProcess::Running);
    QCOMPARE(failed.size(), 0);

    std::sort(firstPoll.begin(), firstPoll.end());
    const qint64 sum = std::accumulate(firstPoll.begin(), firstPoll.end(), qint64{0});
    qInfo("greyed %lld ms after the unplug; first poll %lld ms after the replug 3 s later; over %zu cycles: "
          "min %lld ms, median %lld ms, mean %lld ms, max %lld ms",
          static_cast<long long>(greyedAfter), static_cast<long long>(firstReplug), firstPoll.size(),
          static_cast<long long>(firstPoll.front()), static_cast<long long>(firstPoll[firstPoll.size() / 2]),
          static_cast<long long>(sum / static_cast<qint64>(firstPoll.size())),
          static_cast<long long>(firstPoll.back()));
    tracker.write("q\n");
    tracker.closeWriteChannel();
    tracker.waitForFinished(3000);
}

// A controller that does not answer on the reopened line: the grey display turns from the loss to
// the silence, with one line on standard error.
void ReopenTest::reopenedLineThatStaysSilentIsToldOnce()
{
    const StandardError standardError;
    const auto console = Console::started(Settings(test::FreeTcpPort()));
    QVERIFY(console);
    MainWindow& window = console->window();
    console->tick("100\r\n");
    console->line().closeMaster();
    window.PollCycle();
    QCOMPARE(DisplayOf(window)->toolTip(), LostText);

    PseudoTerminal replugged;
    replugged.linkAs(console->folder().path(), 1);
    QVERIFY(QTest::qWaitFor([&] { return standardError.count("kelvra: port 1 reopened") == 1; }, 3000));
    for (int i = 0; i < 3 * ControllerReplies::SilentTakes; ++i)
        window.PollCycle();
    QVERIFY(window.controllerSilent());
    QVERIFY(Greyed(window));
    QCOMPARE(DisplayOf(window)->toolTip(), QStringLiteral("The controller on port 1 does not answer"));
    QCOMPARE(standardError.count("kelvra: the controller on port 1 does not answer"), 1);
}

// The simulator ends and takes com1 with it: the port stays lost, with no other device tried,
// however often the console tries; a simulator started again under com1 is taken at once.
void ReopenTest::simulatorEndedStaysLostUntilItsLinkIsBack()
{
    const StandardError standardError;
    TempFolder folder;
    const QStringList arguments{
        "--folder", QString::fromStdString(folder.path().string()), "--port", "1", "--start", "10", "--quiet"};
    folder.write("kelvra.ini", Settings(test::FreeTcpPort()));
    auto first = std::make_unique<SimulatorProcess>(arguments);
    QVERIFY2(!first->device().isEmpty(), "the simulator did not come up");
    MainWindow window(folder.path());
    const auto failure = window.Load();
    QVERIFY2(!failure, failure ? failure->description.c_str() : "");
    QSignalSpy failed(&window, &MainWindow::failed);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(QTest::qWaitFor([&] { return DisplayOf(window)->text() == QStringLiteral("10"); }, 3000));

    first->signal(SIGINT);
    QVERIFY(QTest::qWaitFor([&] { return first->exited(); }, 5000));
    QVERIFY(!std::filesystem::exists(std::filesystem::symlink_status(folder.path() / "com1")));
    QVERIFY(QTest::qWaitFor([&] { return DisplayOf(window)->toolTip() == LostText; }, 3000));
    QSignalSpy attempts(window.findChild<QTimer*>(QStringLiteral("ReopenTimer")), &QTimer::timeout);
    for (int attempt = 0; attempt < 2; ++attempt)
        (void)attempts.wait(3000);
    QCOMPARE(standardError.count("kelvra: port 1 reopened"), 0);
    QCOMPARE(SystemPortsHeld(), 0);
    QCOMPARE(attempts.size(), 2);
    QCOMPARE(DisplayOf(window)->toolTip(), LostText);

    const std::filesystem::path record = folder.path() / "received";
    SimulatorProcess second(arguments + QStringList{"--record", QString::fromStdString(record.string())});
    QVERIFY2(!second.device().isEmpty(), "the simulator did not come up again");
    QVERIFY(QTest::qWaitFor([&] { return standardError.count("kelvra: port 1 reopened") == 1; }, 3000));
    QVERIFY(QTest::qWaitFor([&] { return std::filesystem::exists(record) && std::filesystem::file_size(record) > 0; },
                            3000));
    QVERIFY(QTest::qWaitFor([&] { return !Greyed(window); }, 3000));
    QCOMPARE(DisplayOf(window)->toolTip(), QString());
    QCOMPARE(SystemPortsHeld(), 0);
    QCOMPARE(failed.size(), 0);
}

QTEST_MAIN(ReopenTest)
#include "tst_reopen.moc"
