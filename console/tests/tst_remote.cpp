// Remote control through the network rotator protocol, end to end: a client's request turns
// into the same commands on the serial line as the operator's actions.

#include "ConsoleFixture.h"
#include "FreePorts.h"
#include "INIread.h"
#include "SpinUntil.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QNetworkDatagram>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QUdpSocket>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

using namespace kelvra;
using namespace kelvra::test;

namespace
{

// One request and the reply to it, the event loop running meanwhile as it does in the console.
QByteArray ask(QTcpSocket& socket, const QByteArray& request, int lines = 1)
{
    socket.write(request);
    QByteArray reply;
    QDeadlineTimer deadline(3000);
    while (reply.count('\n') < lines && !deadline.hasExpired()) {
        QTest::qWait(5);
        reply += socket.readAll();
    }
    return reply;
}

std::string setting(const char* key, quint16 value)
{
    return std::string(key) + "=" + std::to_string(value) + "\r\n";
}

// What the console sends until it is `expected`, the event loop running meanwhile: a remote
// command may wait a few milliseconds for the line.
QString wireUntil(Console& console, const QString& expected)
{
    QString sent;
    (void)QTest::qWaitFor(
        [&] {
            sent += console.wire();
            return sent.size() >= expected.size();
        },
        3000);
    return sent;
}

// A client whose requests reach the console in one TCP segment; null when it cannot connect.
std::unique_ptr<QTcpSocket> sentInOneSegment(quint16 port, const QByteArray& requests)
{
    auto socket = std::make_unique<QTcpSocket>();
    socket->connectToHost(QHostAddress::LocalHost, port);
    if (!socket->waitForConnected(3000))
        return nullptr;
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    socket->write(requests);
    if (!socket->waitForBytesWritten(3000))
        return nullptr;
    return socket;
}

// The first `size` characters on the line, read without running the console's events: what the
// pacer holds back stays held meanwhile.
QString lineWithoutEvents(Console& console, qsizetype size)
{
    QString sent;
    (void)test::SpinUntil(
        [&] {
            sent += QString::fromLatin1(console.line().read(4, std::chrono::milliseconds(5)));
            return sent.size() >= size;
        },
        3000);
    return sent;
}

bool refused(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    return !socket.waitForConnected(1000);
}

bool closedByPeer(QTcpSocket& socket)
{
    return QTest::qWaitFor([&] { return socket.state() == QAbstractSocket::UnconnectedState; }, 3000);
}

// Takes what the console sends at most as fast as a 9600-baud line carries it (960 bytes a
// second), on a thread of its own while the test's thread runs the console.
class PacedReader
{
public:
    explicit PacedReader(PseudoTerminal& line) : m_line(line), m_thread([this] { run(); }) {}
    ~PacedReader() { stop(); }
    PacedReader(const PacedReader&) = delete;
    PacedReader& operator=(const PacedReader&) = delete;

    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    std::string taken() const
    {
        const std::lock_guard lock(m_mutex);
        return m_taken;
    }

private:
    void run()
    {
        using namespace std::chrono;
        constexpr microseconds byteTime{1042};
        const auto start = steady_clock::now();
        std::size_t count = 0;
        while (!m_stop) {
            const auto budget = static_cast<std::size_t>((steady_clock::now() - start) / byteTime);
            if (budget <= count) {
                std::this_thread::sleep_for(byteTime);
                continue;
            }
            const std::string chunk = m_line.read(budget - count, milliseconds(5));
            count += chunk.size();
            const std::lock_guard lock(m_mutex);
            m_taken += chunk;
        }
    }

    PseudoTerminal& m_line;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex;
    std::string m_taken;
    std::thread m_thread;
};

QString python()
{
    const QString system = QStringLiteral("/usr/bin/python3"); // where Debian's python3-hamlib lives
    return QFileInfo::exists(system) ? system : QStandardPaths::findExecutable(QStringLiteral("python3"));
}

} // namespace

class RemoteTest : public QObject
{
    Q_OBJECT
private slots:
    void requestsBecomeCommands();
    void operatorOverrulesHeldMoves_data();
    void operatorOverrulesHeldMoves();
    void heldStopGoesOutAtTheEnd_data();
    void heldStopGoesOutAtTheEnd();
    void hamlibClientTurnsTheAntenna();
    void offWithoutNetPort();
    void gpredictStreams_data();
    void gpredictStreams();
    void hamlibBindings_data();
    void hamlibBindings();
    void silentControllerTimesOut();
    void loggerTurnsTheAntenna();
    void loggerOverIPv6();
    void pstClientTurnsAndParks();
    void bracketedAddressSaysWhatToWrite_data();
    void bracketedAddressSaysWhatToWrite();
    void floodKeepsToTheLine();
    void failedStartUpIsSilent_data();
    void failedStartUpIsSilent();
    void lostLineEndsServing();
};

void RemoteTest::requestsBecomeCommands()
{
    const quint16 port = test::FreeTcpPort();
    const auto console = Console::started(MinimalSettings + "Net_Port=" + std::to_string(port) + "\r\n");
    QVERIFY(console);
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(socket.waitForConnected(3000));

    QCOMPARE(ask(socket, "P 200 0\n"), QByteArray("RPRT 0\n"));
    QCOMPARE(console->wire(), QStringLiteral("M200"));
    QCOMPARE(console->text("SetAzymut"), QStringLiteral("200"));

    console->tick("123\r\n");
    const QByteArray position = ask(socket, "p\n", 2);
    QCOMPARE(position.split('\n').value(0).toDouble(), 123.0);

    QCOMPARE(ask(socket, "S\n"), QByteArray("RPRT 0\n"));
    QCOMPARE(console->wire(), QStringLiteral("S"));
    QCOMPARE(console->text("SetAzymut"), QString());

    // Out of range: an error reply and nothing on the line.
    QVERIFY(ask(socket, "P 400 0\n").startsWith("RPRT -"));
    QCOMPARE(console->wire(), QString());

    // With Auto START the entry itself sends the move; it is not sent twice.
    console->child<QCheckBox>("chkAutoStart")->setCheckState(Qt::Checked);
    QCOMPARE(ask(socket, "P 90.4 0\n"), QByteArray("RPRT 0\n"));
    QCOMPARE(console->wire(), QStringLiteral("M90"));
}

void RemoteTest::operatorOverrulesHeldMoves_data()
{
    QTest::addColumn<QByteArray>("requests"); // one TCP segment: the first move goes out, the rest waits
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("sent");
    QTest::addColumn<QString>("text");

    QTest::newRow("STOP") << QByteArray("P 100 0\nP 200 0\n") << "stop"
                          << "S"
                          << "";
    QTest::newRow("STOP, three moves") << QByteArray("P 100 0\nP 300 0\nP 100 0\n") << "stop"
                                       << "S"
                                       << "";
    QTest::newRow("press on the dial") << QByteArray("P 100 0\nP 200 0\n") << "dial"
                                       << "S"
                                       << "100";
    QTest::newRow("Enter") << QByteArray("P 100 0\nP 200 0\n") << "enter"
                           << "M100"
                           << "100";
}

// The operator's STOP, press on the dial or own move while a remote move waits for the line:
// the waiting move never follows it; a remote request after it is carried out as ever.
void RemoteTest::operatorOverrulesHeldMoves()
{
    QFETCH(QByteArray, requests);
    QFETCH(QString, action);
    QFETCH(QString, sent);
    QFETCH(QString, text);
    const quint16 port = test::FreeTcpPort();
    const auto console = Console::started(MinimalSettings + setting("Net_Port", port));
    QVERIFY(console);
    MainWindow& window = console->window();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const auto socket = sentInOneSegment(port, requests);
    QVERIFY(socket);
    // No event is handled between the first move on the line and the operator's action, so the
    // next one is still waiting in the pacer (it waits twice the first one's line time).
    QCOMPARE(lineWithoutEvents(*console, 4), QStringLiteral("M100"));
    if (action == "stop") {
        QTest::mouseClick(console->child("Stop"), Qt::LeftButton);
    } else if (action == "dial") {
        QTest::mouseClick(console->child("PicTarcza"), Qt::LeftButton, {}, QPoint(147, 120));
    } else {
        console->child("SetAzymut")->setFocus();
        QTest::keyClick(console->child("SetAzymut"), Qt::Key_Return);
    }
    QCOMPARE(console->wire(), sent);
    QTest::qWait(100); // many times the time the pacer holds a move
    QCOMPARE(console->wire(), QString());
    QCOMPARE(console->text("SetAzymut"), text);

    QCOMPARE(ask(*socket, "P 300 0\n", int(requests.count('\n')) + 1).right(7), QByteArray("RPRT 0\n"));
    QCOMPARE(wireUntil(*console, QStringLiteral("M300")), QStringLiteral("M300"));
}

void RemoteTest::heldStopGoesOutAtTheEnd_data()
{
    QTest::addColumn<QByteArray>("requests"); // one TCP segment: the first goes out, the second waits
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("atTheEnd");

    QTest::newRow("STOP after a move") << QByteArray("P 250 0\nS\n") << "M250"
                                       << "S";
    QTest::newRow("move after a STOP") << QByteArray("S\nP 250 0\n") << "S"
                                       << "";
}

// Both requests answered RPRT 0, then the console ends (its window goes as main returns, after
// a signal or a close) while the second still waits for the line: a STOP goes out, a move not.
void RemoteTest::heldStopGoesOutAtTheEnd()
{
    QFETCH(QByteArray, requests);
    QFETCH(QString, first);
    QFETCH(QString, atTheEnd);
    const quint16 port = test::FreeTcpPort();
    const auto console = Console::started(MinimalSettings + setting("Net_Port", port));
    QVERIFY(console);
    const auto socket = sentInOneSegment(port, requests);
    QVERIFY(socket);
    QCOMPARE(lineWithoutEvents(*console, first.size()), first);
    // The replies were written with the first command; waiting for them runs no event of the
    // console's, so the second command still waits in the pacer.
    QByteArray replies;
    while (replies.count('\n') < 2 && socket->waitForReadyRead(3000))
        replies += socket->readAll();
    QCOMPARE(replies, QByteArray("RPRT 0\nRPRT 0\n"));

    console->end();
    QCOMPARE(console->wire(), atTheEnd);
}

void RemoteTest::hamlibClientTurnsTheAntenna()
{
    const QString rotctl = QStandardPaths::findExecutable(QStringLiteral("rotctl"));
    QVERIFY2(!rotctl.isEmpty(), "rotctl (Debian package libhamlib-utils) is needed");
    const quint16 port = test::FreeTcpPort();
    const auto console = Console::started(MinimalSettings + "Net_Port=" + std::to_string(port) + "\r\n");
    QVERIFY(console);
    console->tick("42\r\n");

    QProcess client;
    client.start(rotctl, {"-m", "2", "-r", QStringLiteral("127.0.0.1:%1").arg(port), "P", "200", "0", "p"});
    QSignalSpy finished(&client, &QProcess::finished);
    QVERIFY(finished.wait(10000));
    QCOMPARE(client.exitCode(), 0);
    QCOMPARE(console->wire(), QStringLiteral("M200"));
    const QByteArray output = client.readAllStandardOutput();
    QVERIFY2(output.split('\n').contains("42.00") || output.contains("42.0"), output.constData());
}

void RemoteTest::offWithoutNetPort()
{
    const quint16 port = test::FreeTcpPort();
    const auto console = Console::started();
    QVERIFY(console);
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(!socket.waitForConnected(500));
}

QTEST_MAIN(RemoteTest)
#include "tst_remote.moc"

void RemoteTest::gpredictStreams_data()
{
    QTest::addColumn<QByteArrayList>("targets"); // gpredict's "P %.2f %.2f" in the tracker's locale
    QTest::addColumn<QString>("wire");

    QTest::newRow("decimal point") << QByteArrayList{"180.00 0.00", "181.50 45.00", "183.25 90.00"}
                                   << QStringLiteral("M180M182M183");
    QTest::newRow("decimal comma") << QByteArrayList{"180,00 0,00", "181,50 45,00", "183,25 90,00"}
                                   << QStringLiteral("M180M182M183");
}

// gpredict keeps one connection and alternates reading the position with setting it.
void RemoteTest::gpredictStreams()
{
    QFETCH(QByteArrayList, targets);
    QFETCH(QString, wire);
    const quint16 port = test::FreeTcpPort();
    const auto console = Console::started(MinimalSettings + setting("Net_Port", port));
    QVERIFY(console);
    console->tick("100\r\n");
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(socket.waitForConnected(3000));

    QString sent;
    for (const QByteArray& target : targets) {
        QCOMPARE(ask(socket, "p\n", 2), QByteArray("100.00\n0.00\n"));
        QCOMPARE(ask(socket, "P " + target + "\n"), QByteArray("RPRT 0\n"));
        sent += console->wire();
    }
    QCOMPARE(sent, wire);
}

void RemoteTest::hamlibBindings_data()
{
    QTest::addColumn<QString>("locale");
    QTest::newRow("decimal point") << QStringLiteral("C");
    QTest::newRow("decimal comma") << QStringLiteral("pl_PL.UTF-8");
}

// Hamlib writes the numbers with the C library, so a tracker in a comma locale sends
// "P 200,400000 45,000000".
void RemoteTest::hamlibBindings()
{
    QFETCH(QString, locale);
    const QString interpreter = python();
    QVERIFY2(!interpreter.isEmpty(), "python3 is needed, with the Debian package python3-hamlib");
    const quint16 port = test::FreeTcpPort();
    const auto console = Console::started(MinimalSettings + setting("Net_Port", port));
    QVERIFY(console);
    console->tick("123\r\n");

    // A locale other than C is made here, into a folder of the test's own that the client finds
    // through LOCPATH, so that the test runs whether or not the machine has generated it.
    QTemporaryDir locales;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (locale != QLatin1String("C")) {
        QProcess localedef;
        localedef.start(QStringLiteral("localedef"),
                        {"-i", locale.section('.', 0, 0), "-f", locale.section('.', 1), locales.filePath(locale)});
        QVERIFY2(localedef.waitForFinished(60000) && localedef.exitStatus() == QProcess::NormalExit &&
                     localedef.exitCode() == 0,
                 qPrintable("localedef (Debian's packages libc-bin and locales) could not make " + locale + ": " +
                            localedef.readAllStandardError()));
        environment.insert(QStringLiteral("LOCPATH"), locales.path());
    }

    QProcess client;
    client.setProcessEnvironment(environment);
    client.start(interpreter, {QStringLiteral(KELVRA_HAMLIB_CLIENT), QString::number(port), locale, "200.4", "45"});
    QSignalSpy finished(&client, &QProcess::finished);
    QVERIFY(finished.wait(20000));
    const QString output = QString::fromUtf8(client.readAllStandardOutput());
    QVERIFY2(client.exitCode() == 0, qPrintable(output + client.readAllStandardError()));
    QCOMPARE(output, QStringLiteral("open 0\nset_position 0\nget_position 0 123.00\nstop 0\n"));
    QCOMPARE(wireUntil(*console, QStringLiteral("M200S")), QStringLiteral("M200S"));
}

void RemoteTest::silentControllerTimesOut()
{
    const quint16 port = test::FreeTcpPort();
    const auto console = Console::started(MinimalSettings + setting("Net_Port", port));
    QVERIFY(console);
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(socket.waitForConnected(3000));
    QCOMPARE(ask(socket, "p\n"), QByteArray("RPRT -5\n")); // no answer yet
    console->tick("123\r\n");
    QCOMPARE(ask(socket, "p\n", 2), QByteArray("123.00\n0.00\n"));

    // The dial reads 0 from the first empty take; a client gets the last answer until the
    // controller counts as silent.
    for (int i = 0; i < 4; ++i) {
        console->tick();
        QCOMPARE(console->text("Azymut"), QStringLiteral("0"));
        QCOMPARE(ask(socket, "p\n", 2), QByteArray("123.00\n0.00\n"));
    }
    console->tick();
    QVERIFY(console->window().station().controllerSilent());
    QCOMPARE(ask(socket, "p\n"), QByteArray("RPRT -5\n"));
    QCOMPARE(ask(socket, "+p\n", 2), QByteArray("get_pos:\nRPRT -5\n"));
    // Nothing could reach the antenna: no move or stop is taken.
    QCOMPARE(ask(socket, "P 10 0\n"), QByteArray("RPRT -5\n"));
    QCOMPARE(ask(socket, "S\n"), QByteArray("RPRT -5\n"));
    QCOMPARE(console->wire(), QString());
    QCOMPARE(console->text("SetAzymut"), QString());

    console->tick("124\r\n");
    QCOMPARE(ask(socket, "p\n", 2), QByteArray("124.00\n0.00\n"));
    // A cut answer, or one out of range, is no azimuth to pass on; the dial shows it as ever.
    console->tick("12");
    QCOMPARE(ask(socket, "p\n"), QByteArray("RPRT -8\n"));
    console->tick("3\r\n");
    QCOMPARE(console->text("Azymut"), QStringLiteral("3"));
    QCOMPARE(ask(socket, "p\n"), QByteArray("RPRT -8\n"));
    console->tick("360.5\r\n");
    QCOMPARE(ask(socket, "p\n"), QByteArray("RPRT -8\n"));
    console->tick("45\r\n");
    QCOMPARE(ask(socket, "p\n", 2), QByteArray("45.00\n0.00\n"));
}

void RemoteTest::loggerTurnsTheAntenna()
{
    const quint16 port = test::FreeUdpPort();
    QUdpSocket logger;
    QVERIFY(logger.bind(QHostAddress::LocalHost, 0));
    const auto console =
        Console::started(MinimalSettings + setting("Udp_Port", port) +
                         "Udp_Rotor=Tower\r\nUdp_Report=127.0.0.1:" + std::to_string(logger.localPort()) + "\r\n");
    QVERIFY(console);
    const auto send = [&](const QByteArray& datagram) {
        logger.writeDatagram(datagram, QHostAddress::LocalHost, port);
    };

    send("<N1MMRotor><rotor>Mast</rotor><goazi>90</goazi><offset>0</offset></N1MMRotor>");
    send("<N1MMRotor><rotor>Tower</rotor><goazi>200.4</goazi><offset>10</offset><bidirectional>0</bidirectional>"
         "<freqband>14</freqband></N1MMRotor>");
    QVERIFY(QTest::qWaitFor([&] { return console->text("SetAzymut") == "210"; }, 3000));
    QCOMPARE(console->wire(), QStringLiteral("M210"));

    console->tick("123.4\r\n");
    QByteArrayList reports;
    QVERIFY(QTest::qWaitFor(
        [&] {
            while (logger.hasPendingDatagrams())
                reports << logger.receiveDatagram().data();
            return reports.contains("Tower @ 1234");
        },
        3000));
    QCOMPARE(reports.back(), QByteArray("Tower @ 1234"));

    send("<N1MMRotor><stop><rotor>Tower</rotor><freqband>14</freqband></stop></N1MMRotor>");
    QVERIFY(QTest::qWaitFor([&] { return console->text("SetAzymut").isEmpty(); }, 3000));
    QCOMPARE(console->wire(), QStringLiteral("S"));
}

// The IPv6 form of docs/remote.md: the reports go from the logger port's own socket to ::1, under the
// default name, whatever name the logger's messages carry.
void RemoteTest::loggerOverIPv6()
{
    QUdpSocket logger;
    if (!logger.bind(QHostAddress::LocalHostIPv6, 0)) {
        // A machine without ::1 must not pass this silently: it fails unless told to skip.
        if (qEnvironmentVariableIsSet("KELVRA_ALLOW_NO_IPV6"))
            QSKIP("no IPv6 loopback (::1) here, and KELVRA_ALLOW_NO_IPV6 is set: the IPv6 form is not tested");
        QFAIL("no IPv6 loopback (::1) here: turn it on (sysctl net.ipv6.conf.lo.disable_ipv6=0), or set "
              "KELVRA_ALLOW_NO_IPV6=1 to skip this test");
    }
    QUdpSocket probe;
    QVERIFY(probe.bind(QHostAddress::LocalHostIPv6, 0));
    const quint16 port = probe.localPort();
    probe.close();
    const auto console =
        Console::started(MinimalSettings + setting("Udp_Port", port) + "Udp_Bind=::1\r\nUdp_Report=::1 " +
                         std::to_string(logger.localPort()) + "\r\n");
    QVERIFY(console);
    logger.writeDatagram("<N1MMRotor><rotor>Evil\nname</rotor><goazi>90</goazi></N1MMRotor>",
                         QHostAddress::LocalHostIPv6, port);
    QCOMPARE(wireUntil(*console, QStringLiteral("M90")), QStringLiteral("M90"));

    console->tick("123.4\r\n");
    QVERIFY(QTest::qWaitFor([&] { return logger.hasPendingDatagrams(); }, 3000));
    const QNetworkDatagram report = logger.receiveDatagram();
    QCOMPARE(report.data(), QByteArray("KELVRA @ 1234"));
    QCOMPARE(report.senderAddress(), QHostAddress(QHostAddress::LocalHostIPv6));
    QCOMPARE(report.senderPort(), int(port));
}

// PstRotator's datagrams through the whole console: the target box and the line as for the other
// clients, the replies at the next port with the box's target and the dial's answer, and a park
// as a stop and a move.
void RemoteTest::pstClientTurnsAndParks()
{
    QUdpSocket client; // sends, and takes the replies at Pst_Port + 1
    quint16 port = 0;
    while (port == 0) {
        const quint16 candidate = test::FreeUdpPort();
        if (candidate < 65535 && client.bind(QHostAddress::LocalHost, candidate + 1))
            port = candidate;
    }
    const auto console = Console::started(MinimalSettings + setting("Pst_Port", port) + "Park_Azimuth=200\r\n");
    QVERIFY(console);
    const auto send = [&](const QByteArray& datagram) {
        client.writeDatagram(datagram, QHostAddress::LocalHost, port);
    };
    const auto replies = [&](const QByteArray& datagram, int count) {
        send(datagram);
        QByteArrayList got;
        (void)QTest::qWaitFor(
            [&] {
                while (client.hasPendingDatagrams())
                    got << client.receiveDatagram().data();
                return got.size() >= count;
            },
            3000);
        return got;
    };

    send("<PST><AZIMUTH>123.000000.2</AZIMUTH></PST><PST><ELEVATION>0.000000.2</ELEVATION></PST>");
    QCOMPARE(wireUntil(*console, QStringLiteral("M123")), QStringLiteral("M123"));
    QCOMPARE(console->text("SetAzymut"), QStringLiteral("123"));
    console->tick("42\r\n");
    QCOMPARE(replies("<PST>AZ?</PST><PST>TGA?</PST>", 2), (QByteArrayList{"AZ:42\r", "TGA:123\r"}));

    send("<PST><STOP>1</STOP></PST>");
    QCOMPARE(wireUntil(*console, QStringLiteral("S")), QStringLiteral("S"));
    // The box is empty after a stop: no target to tell.
    QCOMPARE(replies("<PST>TGA?EL?</PST>", 1), QByteArrayList{"EL:0\r"});

    send("<PST><PARK>1</PARK></PST>");
    QCOMPARE(wireUntil(*console, QStringLiteral("SM200")), QStringLiteral("SM200"));
    QCOMPARE(console->text("SetAzymut"), QStringLiteral("200"));
}

void RemoteTest::bracketedAddressSaysWhatToWrite_data()
{
    QTest::addColumn<std::string>("settings"); // after COM_PORT
    QTest::addColumn<QString>("advice");
    QTest::newRow("Net_Bind") << std::string("Net_Port=4533\r\nNet_Bind=[::1]\r\n") << "Net_Bind=::1";
    QTest::newRow("Udp_Bind") << std::string("Udp_Port=12040\r\nudp_bind=[::1]\r\n") << "Udp_Bind=::1";
    QTest::newRow("Udp_Report") << std::string("Udp_Port=12040\r\nUdp_Report=[::1]:13011\r\nUdp_Rotor=Tower\r\n")
                                << "Udp_Report=::1 13011";
}

// A line with '[' ends the section, so the value would never be read: start-up stops and says
// what to write rather than listen elsewhere.
void RemoteTest::bracketedAddressSaysWhatToWrite()
{
    QFETCH(std::string, settings);
    QFETCH(QString, advice);
    Console console(MinimalSettings + settings);
    const Status failure = console.load();
    QVERIFY(failure.failed());
    QCOMPARE(failure.failure().number, error::InvalidValue);
    const QString description = QString::fromStdString(failure.failure().description);
    QVERIFY2(description.endsWith(advice), qPrintable(description));
    // The file by its full path, as every start-up failure names it.
    QVERIFY2(description.contains(QString::fromStdString(" in " + SettingsPath(console.folder().path()).string())),
             qPrintable(description));
}

// One client asks for 10 000 positions as fast as it can while the line takes at most 960
// bytes a second: the console lives, sends only commands, and the last target it sends is the
// last one asked for.
void RemoteTest::floodKeepsToTheLine()
{
    constexpr int count = 10000;
    const quint16 port = test::FreeTcpPort();
    const auto console = Console::started(MinimalSettings + setting("Net_Port", port));
    QVERIFY(console);
    QSignalSpy failed(&console->window(), &MainWindow::failed);
    auto* timer = console->child<QTimer>(QStringLiteral("Timer1"));
    timer->start(); // the console runs as it does for the operator, polling five times a second
    PacedReader reader(console->line());

    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(client.waitForConnected(3000));
    QByteArray requests;
    for (int i = 0; i < count - 1; ++i)
        requests += "P " + QByteArray::number(i % 360) + ".40 0\n";
    requests += "P 360 0\n"; // the last target, asked for nowhere else

    QElapsedTimer clock;
    clock.start();
    client.write(requests);
    QByteArray replies;
    QVERIFY(test::SpinUntil(
        [&] {
            replies += client.readAll();
            return replies.size() >= count * qsizetype(sizeof "RPRT 0\n" - 1);
        },
        60000));
    const qint64 answered = clock.elapsed();
    QCOMPARE(replies, QByteArray("RPRT 0\n").repeated(count));
    QVERIFY(test::SpinUntil([&] { return reader.taken().find("M360") != std::string::npos; }, 20000));
    const qint64 lastOnLine = clock.elapsed();
    timer->stop();
    reader.stop();

    const QString wire = QString::fromStdString(reader.taken()) + console->wire();
    QVERIFY2(QRegularExpression(QStringLiteral("^(C|S|M\\d{1,3})*$")).match(wire).hasMatch(),
             qPrintable(wire.left(400)));
    const qsizetype lastMove = wire.lastIndexOf('M');
    QCOMPARE(wire.mid(lastMove).remove('C'), QStringLiteral("M360"));
    QVERIFY(failed.isEmpty());
    QCOMPARE(ask(client, "S\n"), QByteArray("RPRT 0\n"));
    qInfo("%d requests answered in %lld ms; the last target on the line after %lld ms; %lld moves and %lld polls "
          "on the line",
          count, answered, lastOnLine, static_cast<long long>(wire.count('M')),
          static_cast<long long>(wire.count('C')));
}

void RemoteTest::failedStartUpIsSilent_data()
{
    QTest::addColumn<std::string>("settings"); // besides COM_PORT=1 and Net_Port
    QTest::addColumn<bool>("udpTaken");        // Udp_Port names a port another program holds

    QTest::newRow("Auto_Start 3") << std::string("Auto_Start=3\r\n") << false;
    QTest::newRow("Auto_Start -1") << std::string("Auto_Start=-1\r\n") << false;
    QTest::newRow("Auto_Start 256") << std::string("Auto_Start=256\r\n") << false;
    QTest::newRow("Net_Bind shorthand") << std::string("Net_Bind=1\r\n") << false;
    QTest::newRow("bad Udp_Report") << std::string("Udp_Port=12040\r\nUdp_Report=13010\r\n") << false;
    // The network server was already listening when the logger's port turned out to be taken.
    QTest::newRow("logger port taken") << std::string() << true;
}

// The error box runs an event loop over the window: nothing may reach the controller from then
// on, and no client may be served.
void RemoteTest::failedStartUpIsSilent()
{
    QFETCH(std::string, settings);
    QFETCH(bool, udpTaken);
    const quint16 port = test::FreeTcpPort();
    QUdpSocket holder;
    if (udpTaken) {
        QVERIFY(holder.bind(QHostAddress::LocalHost, 0, QAbstractSocket::DontShareAddress));
        settings += setting("Udp_Port", holder.localPort());
    }
    Console console(MinimalSettings + setting("Net_Port", port) + settings);
    auto* timer = console.child<QTimer>(QStringLiteral("Timer1"));
    timer->start(); // running from the window's creation, as in the program

    QVERIFY(console.load().failed());
    QVERIFY(!timer->isActive());
    QVERIFY(refused(port));
    MainWindow& window = console.window();
    window.PollCycle();
    window.sendMoveCommand();
    window.stopRotator();
    window.station().submit(command::MoveTo{90}, CommandOrigin::Remote);
    QCOMPARE(console.wire(), QString());
}

void RemoteTest::lostLineEndsServing()
{
    const quint16 port = test::FreeTcpPort();
    const quint16 udpPort = test::FreeUdpPort();
    const auto console = Console::started(MinimalSettings + setting("Net_Port", port) + setting("Udp_Port", udpPort));
    QVERIFY(console);
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(client.waitForConnected(3000));
    QCOMPARE(ask(client, "P 10 0\n"), QByteArray("RPRT 0\n"));
    QCOMPARE(console->wire(), QStringLiteral("M10"));
    QSignalSpy failed(&console->window(), &MainWindow::failed);

    console->line().closeMaster();
    console->window().PollCycle();
    QVERIFY(closedByPeer(client));
    QVERIFY(refused(port));
    QUdpSocket logger;
    logger.writeDatagram("<N1MMRotor><rotor>x</rotor><goazi>90</goazi></N1MMRotor>", QHostAddress::LocalHost, udpPort);
    QTRY_COMPARE(failed.count(), 1);
    QCOMPARE(console->text("SetAzymut"), QStringLiteral("10"));
}
