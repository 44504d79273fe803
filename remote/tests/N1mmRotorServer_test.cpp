// The contest loggers' rotor protocol over real loopback UDP sockets.

#include "N1mmRotorServer.h"

#include <QNetworkDatagram>
#include <QUdpSocket>
#include <QtTest>

#include <cerrno>
#include <chrono>
#include <memory>
#include <system_error>

using namespace kelvra;
using namespace std::chrono_literals;

namespace
{

// Runs N1mmRotorServer against a real UDP socket and checks both directions: requests that become
// calls of the hooks, and headings that go out as reports. Rig holds what the two sides share: the
// reading the server asks for, the clock it goes by, and the list its hooks write to. Since UDP
// gives no answer to a request, the tests prove that nothing happened by sending a marker after it
// and looking at what came before. The last tests cover a port in use and ParseUdpSettings.
constexpr int Deadline = 5000; // ms for a datagram to be handled

// The texts go in unescaped, so a row can pass blanks, an entity reference or plain rubbish as a
// heading.
QByteArray go(const QByteArray& rotor, const QByteArray& azimuth, const QByteArray& offset = "0")
{
    return "<N1MMRotor><rotor>" + rotor + "</rotor><goazi>" + azimuth + "</goazi><offset>" + offset +
           "</offset><bidirectional>0</bidirectional><freqband>14</freqband></N1MMRotor>";
}

// Here the rotor's name sits inside the stop element, not directly under the root as in go().
QByteArray stop(const QByteArray& rotor)
{
    return "<N1MMRotor><stop><rotor>" + rotor + "</rotor><freqband>14</freqband></stop></N1MMRotor>";
}

// A server on an ephemeral loopback port, reporting to a socket of the test's.
struct Rig {
    // What the hooks were asked, in order, as "moveTo 123" or "stop".
    QStringList calls;
    double position = 123.4;
    RemoteReading::State state = RemoteReading::State::Azimuth;
    // The server's only clock in these tests. It stands still until a test adds to it, so
    // intervals of seconds or hours cost no waiting.
    std::chrono::steady_clock::time_point now{1h};
    QUdpSocket logger; // sends the requests and receives the reports
    // Made in the constructor's body, because its settings need the port logger was given.
    // Declared after the members its hooks and clock read, so it is destroyed before them.
    std::unique_ptr<N1mmRotorServer> server;

    const QString rotor;

    explicit Rig(const QString& rotorName) : rotor(rotorName)
    {
        // Port 0 lets the system pick a free one, so test programs running side by side do not
        // collide. Without this socket no test could work, hence qFatal, which ends the whole
        // program.
        if (!logger.bind(QHostAddress::LocalHost, 0))
            qFatal("no loopback UDP port");
        UdpSettings settings;
        settings.rotor = rotor;
        settings.reportPort = logger.localPort();
        server = std::make_unique<N1mmRotorServer>(
            RotatorHooks{[this] {
                             // Read afresh at each question, so a test that changes state or
                             // position changes the server's next answer.
                             return RemoteReading{state, position};
                         },
                         [this](int azimuth) { calls << "moveTo " + QString::number(azimuth); },
                         [this] { calls << "stop"; }},
            settings, nullptr, [this] { return now; });
    }

    // listen() returns a failure or nothing, so an empty result is the success.
    [[nodiscard]] bool start() { return !server->listen().has_value(); }

    // Needs start() first, as the server's port is not known before.
    void send(const QByteArray& datagram)
    {
        logger.writeDatagram(datagram, QHostAddress::LocalHost, server->localPort());
    }

    // Sends the datagram, then a stop that is surely handled: once that one's call is there, the
    // first has had its turn.
    [[nodiscard]] bool sendAndSettle(const QByteArray& datagram)
    {
        const qsizetype before = calls.size();
        send(datagram);
        // A server with a rotor name ignores a stop for another, so the marker must carry that
        // name. A server without one takes any name.
        send(stop(rotor.isEmpty() ? "marker" : rotor.toUtf8()));
        // The count is compared as well as the last call, because an earlier use leaves its own
        // "stop" at the end of the list.
        return QTest::qWaitFor([&] { return calls.size() > before && calls.back() == "stop"; }, Deadline);
    }

    // Takes what has arrived and does not wait, so an empty list may only mean that nothing has
    // come yet. Each report is handed out once; callers that poll must add the parts together.
    [[nodiscard]] QStringList reports()
    {
        QStringList received;
        while (logger.hasPendingDatagrams())
            received << QString::fromUtf8(logger.receiveDatagram().data());
        return received;
    }
};

} // namespace

// Qt Test runs the private slots in the order declared, and runs a slot once for each row that the
// slot of the same name with _data has set up.
class N1mmRotorServerTest : public QObject
{
    Q_OBJECT
private slots:
    void datagrams_data();
    void datagrams();
    void headingReports();
    void reportsOnlyWhatIsSure();
    void shutDownStopsEverything();
    void takenPortIsRefused();
    void settings_data();
    void settings();
};

void N1mmRotorServerTest::datagrams_data()
{
    // Names and types of the columns must match the QFETCH lines in datagrams(), and each row must
    // fill them in this order. An empty rotor makes a server that takes requests for any name.
    QTest::addColumn<QString>("rotor"); // Udp_Rotor
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<QStringList>("calls");

    const QStringList none;
    const QString any;
    const QByteArray header = "<?xml version=\"1.0\" encoding=\"utf-8\"?>";
    QTest::newRow("turn") << any << go("Tower", "123") << QStringList{"moveTo 123"};
    QTest::newRow("XML declaration, blanks")
        << any << header + "\r\n" + go(" Tower ", " 123.0 ") << QStringList{"moveTo 123"};
    QTest::newRow("offset added") << any << go("Tower", "100", "20") << QStringList{"moveTo 120"};
    // 350 + 20 is 370, brought back into the circle as 10.
    QTest::newRow("past north") << any << go("Tower", "350", "20") << QStringList{"moveTo 10"};
    // 10 - 20 is -10, which becomes 350.
    QTest::newRow("below north") << any << go("Tower", "10", "-20") << QStringList{"moveTo 350"};
    QTest::newRow("negative heading") << any << go("Tower", "-90") << QStringList{"moveTo 270"};
    // Halves go to the even neighbour: 22.5 gives 22, where ordinary rounding would give 23.
    QTest::newRow("half to even") << any << go("Tower", "22.5") << QStringList{"moveTo 22"};
    // 360 itself is left as it is and not turned into 0; only what lies beyond it is wrapped.
    QTest::newRow("360 kept") << any << go("Tower", "360") << QStringList{"moveTo 360"};
    QTest::newRow("decimal comma") << any << go("Tower", "123,6") << QStringList{"moveTo 124"};
    QTest::newRow("no offset") << any << QByteArray("<N1MMRotor><rotor>Tower</rotor><goazi>45</goazi></N1MMRotor>")
                               << QStringList{"moveTo 45"};
    QTest::newRow("stop") << any << stop("Tower") << QStringList{"stop"};
    QTest::newRow("own name") << "Tower" << go("Tower", "200") << QStringList{"moveTo 200"};
    QTest::newRow("own stop") << "Tower" << stop("Tower") << QStringList{"stop"};

    QTest::newRow("other rotor") << "Tower" << go("Mast", "200") << none;
    QTest::newRow("other rotor's stop") << "Tower" << stop("Mast") << none;
    // With a name in the settings, a request that names no rotor is not taken as meant for this
    // one.
    QTest::newRow("no rotor named") << "Tower" << QByteArray("<N1MMRotor><goazi>45</goazi></N1MMRotor>") << none;
    QTest::newRow("no heading") << any << QByteArray("<N1MMRotor><rotor>Tower</rotor></N1MMRotor>") << none;
    QTest::newRow("heading not a number") << any << go("Tower", "0x10") << none;
    QTest::newRow("heading nan") << any << go("Tower", "nan") << none;
    QTest::newRow("trailing letters") << any << go("Tower", "12a") << none;
    QTest::newRow("bad offset") << any << go("Tower", "12", "x") << none;
    QTest::newRow("other root") << any << QByteArray("<Rotor><rotor>Tower</rotor><goazi>45</goazi></Rotor>") << none;
    // Cuts the last three bytes, "or>", so the heading is complete but the root's end tag is not.
    // Nothing may be acted on before the whole document has proved well formed.
    QTest::newRow("unclosed") << any << go("Tower", "45").chopped(3) << none;
    QTest::newRow("content after the root") << any << go("Tower", "45") + "<x/>" << none;
    QTest::newRow("element in the heading")
        << any << QByteArray("<N1MMRotor><goazi><b>45</b></goazi></N1MMRotor>") << none;
    // If the entity were expanded, the heading would be a valid 45 and a move would follow.
    QTest::newRow("document type") << any << "<!DOCTYPE N1MMRotor [<!ENTITY a \"45\">]>" + go("Tower", "&a;") << none;
    // The 1024 blanks stand between elements, so the request stays well formed and its length
    // alone is the reason to drop it.
    QTest::newRow("over 1 KiB") << any << go("Tower", "45").replace("<freqband>", QByteArray(1024, ' ') + "<freqband>")
                                << none;
    QTest::newRow("rotctld text") << any << QByteArray("P 45 0\n") << none;
    QTest::newRow("empty") << any << QByteArray() << none;
}

void N1mmRotorServerTest::datagrams()
{
    QFETCH(QString, rotor);
    QFETCH(QByteArray, datagram);
    QFETCH(QStringList, calls);
    Rig rig(rotor);
    QVERIFY(rig.start());

    QVERIFY(rig.sendAndSettle(datagram));
    // The last call is the marker's stop and is cut off: "moveTo 123", "stop" leaves "moveTo 123",
    // and an ignored datagram leaves an empty list.
    QCOMPARE(rig.calls.mid(0, rig.calls.size() - 1), calls);
}

void N1mmRotorServerTest::headingReports()
{
    Rig rig("Tower");
    QVERIFY(rig.start());
    // One tick: the new position and time are set first, as reportHeading() decides by both
    // whether to send.
    const auto step = [&](double position, std::chrono::seconds later) {
        rig.position = position;
        rig.now += later;
        rig.server->reportHeading();
    };
    step(123.4, 0s); // first: reported
    step(123.4, 1s); // unchanged: not
    step(5, 1s);     // changed: reported, no leading zeros
    step(5, 9s);     // unchanged, 9 s: not
    step(5, 1s);     // 10 s since the last: reported again
    step(0, 1s);
    // Reports are in tenths of a degree: 359.96 is 3599.6 tenths, sent as 3600 and not wrapped to
    // 0.
    step(359.96, 1s); // rounds to 3600
    QStringList reports;
    QVERIFY(QTest::qWaitFor(
        [&] {
            // Reports may arrive over several turns of the event loop, so they are gathered until
            // the five expected of the seven steps are in.
            reports += rig.reports();
            return reports.size() >= 5;
        },
        Deadline));
    QCOMPARE(reports, (QStringList{"Tower @ 1234", "Tower @ 50", "Tower @ 50", "Tower @ 0", "Tower @ 3600"}));
}

// The name is the settings' alone, the sender the request socket, and a reading that no complete
// answer gave, or none at all from a silent controller, is not reported; a silent controller's
// rotor takes no request.
void N1mmRotorServerTest::reportsOnlyWhatIsSure()
{
    Rig rig("");
    QVERIFY(rig.start());
    // With no rotor name set, this request is accepted although its name has a line break and 500
    // more letters. That gives the server a foreign name it could wrongly repeat in its report.
    QVERIFY(rig.sendAndSettle(go("Evil\nname" + QByteArray(500, 'x'), "10")));
    QCOMPARE(rig.calls, (QStringList{"moveTo 10", "stop"}));
    rig.server->reportHeading();
    QVERIFY(QTest::qWaitFor([&] { return rig.logger.hasPendingDatagrams(); }, Deadline));
    const QNetworkDatagram report = rig.logger.receiveDatagram();
    // With no name in the settings the report says KELVRA, and nothing of the name the request
    // carried.
    QCOMPARE(report.data(), QByteArray("KELVRA @ 1234"));
    QCOMPARE(report.senderPort(), int(rig.server->localPort()));

    for (const auto state : {RemoteReading::State::Unusable, RemoteReading::State::NoAnswer,
                             RemoteReading::State::Silent, RemoteReading::State::PortLost}) {
        rig.state = state;
        // An hour is far beyond the 10 s after which an unchanged heading is repeated, so a
        // missing report can only be due to the state.
        rig.now += 1h;
        rig.server->reportHeading();
    }
    // Loopback datagrams are queued at the server's socket before send returns; one turn of the
    // event loop hands them over.
    const QStringList before = rig.calls;
    // Only these two states are tried with requests; Unusable and NoAnswer are checked above for
    // reports alone.
    for (const auto state : {RemoteReading::State::Silent, RemoteReading::State::PortLost}) {
        rig.state = state;
        rig.send(go("Tower", "20"));
        rig.send(stop("Tower"));
        QCoreApplication::processEvents();
        QCOMPARE(rig.calls, before);
    }
    rig.state = RemoteReading::State::Azimuth;
    // A changed position makes a report due at once. Had one of the four states above sent
    // something, it would stand in the list before this one, and the comparison with a single
    // report would fail.
    rig.position = 5;
    rig.server->reportHeading(); // the marker: all before it has been sent
    QVERIFY(QTest::qWaitFor([&] { return rig.logger.hasPendingDatagrams(); }, Deadline));
    QCOMPARE(rig.reports(), QStringList{"KELVRA @ 50"});
}

void N1mmRotorServerTest::shutDownStopsEverything()
{
    Rig rig("");
    QVERIFY(rig.start());
    QVERIFY(rig.sendAndSettle(go("Tower", "10")));
    // Kept now, since the closed socket can no longer tell its port after the shut-down.
    const quint16 port = rig.server->localPort();
    (void)rig.reports(); // what was reported before the shut-down
    rig.server->shutDown();
    rig.logger.writeDatagram(go("Tower", "20"), QHostAddress::LocalHost, port);
    // Makes a report overdue, so that silence afterwards comes from the shut-down and not from an
    // unchanged heading.
    rig.now += 1h;
    rig.server->reportHeading();
    // Loopback delivers a datagram within the send: a socket still open would have it pending
    // now, and its notifier would fire in this turn of the event loop.
    QCoreApplication::processEvents();
    QCOMPARE(rig.calls, (QStringList{"moveTo 10", "stop"}));
    QCOMPARE(rig.reports(), QStringList{});
}

// A port another program holds is refused, with the system's reason for the operator.
void N1mmRotorServerTest::takenPortIsRefused()
{
    QUdpSocket holder;
    // The system picks the port and holder keeps it bound until the test ends, so the server's
    // attempt is sure to meet a port in use.
    QVERIFY(holder.bind(QHostAddress::LocalHost, 0));
    UdpSettings settings;
    settings.port = holder.localPort();
    // The hooks do nothing, as a server that cannot listen gets no request to pass on.
    N1mmRotorServer server(RotatorHooks{[] { return RemoteReading{}; }, [](int) {}, [] {}}, settings);
    const Status status = server.listen();
    QVERIFY(status.has_value());
    const QString description = QString::fromStdString(status->description);
    // The text is asked from the system at run time, because its wording differs between
    // platforms.
    const QString reason = QString::fromStdString(": " + std::generic_category().message(EADDRINUSE));
    QVERIFY2(description.contains(QString::number(settings.port)) && description.endsWith(reason),
             qPrintable(description));
}

void N1mmRotorServerTest::settings_data()
{
    // The four values stand in the order of ParseUdpSettings' parameters, and settings() finds the
    // faulty one by that order.
    QTest::addColumn<QStringList>("values"); // Udp_Port, Udp_Bind, Udp_Rotor, Udp_Report
    // An empty rotor leaves two blanks in a row in the expected text. One that starts with Udp_
    // means that the settings must be refused because of that key.
    QTest::addColumn<QString>("expected");   // port bind rotor report, or the failing key

    // The defaults: port 0, which is off, the loopback address to bind to, and reports to port
    // 13010 there.
    QTest::newRow("missing: off") << QStringList{"", "", "", ""} << "0 127.0.0.1  127.0.0.1:13010";
    QTest::newRow("logger's port") << QStringList{"12040", "", "", ""} << "12040 127.0.0.1  127.0.0.1:13010";
    QTest::newRow("all given") << QStringList{" 12040 ", "0.0.0.0", " Tower ", "192.168.1.255:13011"}
                               << "12040 0.0.0.0 Tower 192.168.1.255:13011";
    // For IPv6 a blank divides address and port; the rows below refuse both [::1]:13010 and
    // ::1:13010. The colon in the expected text is only how settings() prints it.
    QTest::newRow("IPv6 report") << QStringList{"12040", "::1", "", "::1 13011"} << "12040 ::1  ::1:13011";
    QTest::newRow("IPv6 bind, report to its loopback") << QStringList{"12040", "::", "", ""} << "12040 ::  ::1:13010";
    QTest::newRow("address, blanks, port")
        << QStringList{"12040", "", "", " 127.0.0.2 \t13011 "} << "12040 127.0.0.1  127.0.0.2:13011";
    // 32 characters are the most a name may have; the next row has 33.
    QTest::newRow("longest name") << QStringList{"12040", "", QString(32, 'N'), ""}
                                  << "12040 127.0.0.1 " + QString(32, 'N') + " 127.0.0.1:13010";
    QTest::newRow("name too long") << QStringList{"12040", "", QString(33, 'N'), ""} << "Udp_Rotor";
    QTest::newRow("name with a control character") << QStringList{"12040", "", "To\x7fwer", ""} << "Udp_Rotor";
    QTest::newRow("name, 8-bit") << QStringList{"12040", "", "Wie\u017ca", ""} << "Udp_Rotor";
    QTest::newRow("IPv6 report in brackets") << QStringList{"12040", "::1", "", "[::1]:13010"} << "Udp_Report";
    QTest::newRow("report, other family") << QStringList{"12040", "::1", "", "127.0.0.1 13010"} << "Udp_Report";
    QTest::newRow("IPv6 report, default bind") << QStringList{"12040", "", "", "::1 13010"} << "Udp_Report";
    // Same family, but a socket bound to loopback is not allowed a report address outside it.
    QTest::newRow("loopback bind, report elsewhere")
        << QStringList{"12040", "127.0.0.1", "", "192.168.1.255 13010"} << "Udp_Report";
    QTest::newRow("localhost report") << QStringList{"12040", "", "", "localhost:13010"}
                                      << "12040 127.0.0.1  127.0.0.1:13010";
    QTest::newRow("bad port") << QStringList{"12040x", "", "", ""} << "Udp_Port";
    // One above 65535, the highest port there is.
    QTest::newRow("port too high") << QStringList{"65536", "", "", ""} << "Udp_Port";
    QTest::newRow("shorthand bind") << QStringList{"12040", "0", "", ""} << "Udp_Bind";
    QTest::newRow("report without port") << QStringList{"12040", "", "", "127.0.0.1"} << "Udp_Report";
    // Port 0 switches the server off in Udp_Port, but as a destination it is an error.
    QTest::newRow("report port 0") << QStringList{"12040", "", "", "127.0.0.1:0"} << "Udp_Report";
    QTest::newRow("report port only") << QStringList{"12040", "", "", ":13010"} << "Udp_Report";
    QTest::newRow("report shorthand") << QStringList{"12040", "", "", "127.1:13010"} << "Udp_Report";
    QTest::newRow("IPv6 report without brackets") << QStringList{"12040", "", "", "::1:13010"} << "Udp_Report";
}

void N1mmRotorServerTest::settings()
{
    QFETCH(QStringList, values);
    QFETCH(QString, expected);
    // Reads from values when called, so it is usable only within this function.
    const auto text = [&](int i) { return values[i].toStdString(); };
    const Result<UdpSettings> result = ParseUdpSettings(text(0), text(1), text(2), text(3));
    if (expected.startsWith("Udp_")) {
        QVERIFY(!result.ok());
        QCOMPARE(result.failure().number, error::InvalidValue);
        const QString description = QString::fromStdString(result.failure().description);
        const QStringList keys{"Udp_Port", "Udp_Bind", "Udp_Rotor", "Udp_Report"};
        // Works because keys and values share one order: Udp_Rotor is at index 2, and so is its
        // value. A row naming a key outside this list would give index -1.
        const QString value = values[keys.indexOf(expected)];
        // The operator must be able to find the mistake from the message, so it has to begin with
        // the key and quote the value as it was entered.
        QVERIFY2(description.startsWith(expected) && description.contains('"' + value + '"'), qPrintable(description));
        return;
    }
    QVERIFY(result.ok());
    const UdpSettings& s = result.value();
    // Puts the parsed settings back into one line, so a single comparison covers all five fields
    // and a failure shows them together.
    QCOMPARE(
        QStringLiteral("%1 %2 %3 %4:%5")
            .arg(s.port)
            .arg(QString::fromStdString(s.bind.toString()), s.rotor, QString::fromStdString(s.reportAddress.toString()))
            .arg(s.reportPort),
        expected);
}

// Gives the tests a QCoreApplication, whose event loop the sockets need, without requiring a
// display. The moc file has to be included below because the class with Q_OBJECT is defined in a
// source file and not in a header.
QTEST_GUILESS_MAIN(N1mmRotorServerTest)
#include "N1mmRotorServer_test.moc"
