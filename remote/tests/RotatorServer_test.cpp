// The remote-control server over real loopback sockets: Hamlib's own client, raw sockets
// that talk like the trackers do, and clients that misbehave.

#include "RotatorServer.h"
#include "SpinUntil.h"

#include <QFile>
#include <QHostAddress>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QtTest>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <system_error>
#include <vector>

using namespace kelvra;

Q_DECLARE_METATYPE(kelvra::RemoteReading::State)

namespace
{

constexpr double Position = 123.4; // what the hooks report as the dial's azimuth
constexpr int Deadline = 5000;     // ms for anything to arrive on the wire

// A server on an ephemeral loopback port whose hooks log every call.
struct Rig {
    QStringList calls;
    int positions = 0;
    RemoteReading::State state = RemoteReading::State::Azimuth; // of the controller's last answer
    std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
    RotatorServer server{RotatorHooks{[this] {
                                          ++positions;
                                          return RemoteReading{state, Position};
                                      },
                                      [this](const QString& text) { calls << "moveTo " + text; },
                                      [this] { calls << "stop"; }},
                         nullptr, [this] { return now; }};

    [[nodiscard]] bool start() { return !server.listen(IpAddress::LocalHost(), 0).has_value(); }

    [[nodiscard]] std::unique_ptr<QTcpSocket> connect() const
    {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress::LocalHost, server.serverPort());
        return socket;
    }
};

bool spinUntil(const std::function<bool()>& done, int ms = Deadline)
{
    return kelvra::test::SpinUntil(done, ms);
}

bool connected(QTcpSocket& socket)
{
    return spinUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; });
}

bool closed(QTcpSocket& socket)
{
    return spinUntil([&] { return socket.state() == QAbstractSocket::UnconnectedState; });
}

// Sends bytes and returns what the first read brings back: a reply must come in one piece.
QByteArray ask(QTcpSocket& socket, const QByteArray& bytes)
{
    socket.write(bytes);
    (void)spinUntil([&] { return socket.bytesAvailable() > 0 || socket.state() != QAbstractSocket::ConnectedState; });
    return socket.readAll();
}

const QByteArray DumpState = "1\n0\nmin_az=0.000000\nmax_az=360.000000\nmin_el=0.000000\nmax_el=90.000000\n"
                             "south_zero=0\nrot_type=Az\ndone\n";
const QByteArray DumpStateExtended = "dump_state:\nrotctld Protocol Ver: 1\nRotor Model: 0\n"
                                     "Minimum Azimuth: 0.000000\nMaximum Azimuth: 360.000000\n"
                                     "Minimum Elevation: 0.000000\nMaximum Elevation: 90.000000\n"
                                     "South Zero: 0\nrot_type=Az\ndone\nRPRT 0\n";

} // namespace

class RotatorServerTest : public QObject
{
    Q_OBJECT
private slots:
    void replies_data();
    void replies();
    void hamlibClient_data();
    void hamlibClient();
    void sameRepliesAsRotctld_data();
    void sameRepliesAsRotctld();
    void closesConnection_data();
    void closesConnection();
    void clientLimit();
    void pipelinedAndStalledClients();
    void lastLineWithoutLineEnd();
    void silentController_data();
    void silentController();
    void idleClientGivesWay();
    void onlyRequestsHoldAPlace_data();
    void onlyRequestsHoldAPlace();
    void shutDownClosesEverything();
    void listenFailure();
    void listenAgainAfterShutDown();
    void listenBeside_data();
    void listenBeside();
    void settings_data();
    void settings();
    void addresses_data();
    void addresses();
    void cleanupTestCase();

private:
    QProcess m_rotctld; // Hamlib's own server, for the comparison; started by its first case
    quint16 m_rotctldPort = 0;
};

void RotatorServerTest::replies_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QStringList>("calls");

    const QStringList none;
    const QByteArray bad = "RPRT -1\n";
    const QByteArray unavailable = "RPRT -11\n";
    const QByteArray longestLine = QByteArray("P 10 0").leftJustified(RotatorServer::MaxLineLength, ' ');

    QTest::newRow("gpredict set_pos") << QByteArray("P 123.45 0.00\n") << QByteArray("RPRT 0\n")
                                      << QStringList{"moveTo 123"};
    QTest::newRow("gpredict get_pos") << QByteArray("p\n") << QByteArray("123.40\n0.00\n") << none;
    QTest::newRow("long get_pos") << QByteArray("\\get_pos\n") << QByteArray("123.40\n0.00\n") << none;
    QTest::newRow("extended get_pos") << QByteArray("+p\n")
                                      << QByteArray("get_pos:\nAzimuth: 123.40\nElevation: 0.00\nRPRT 0\n") << none;
    QTest::newRow("extended long set_pos, half to even")
        << QByteArray("+\\set_pos  20.5\t0 \n") << QByteArray("set_pos: 20.5 0\nRPRT 0\n") << QStringList{"moveTo 20"};
    QTest::newRow("CR LF, half to even") << QByteArray("P 21.5 0\r\n") << QByteArray("RPRT 0\n")
                                         << QStringList{"moveTo 22"};
    QTest::newRow("lowest") << QByteArray("P 0 -0.0\n") << QByteArray("RPRT 0\n") << QStringList{"moveTo 0"};
    QTest::newRow("rounds up to 360") << QByteArray("P 359.7 0\n") << QByteArray("RPRT 0\n")
                                      << QStringList{"moveTo 360"};
    QTest::newRow("exponent") << QByteArray("P 3.6e2 0\n") << QByteArray("RPRT 0\n") << QStringList{"moveTo 360"};
    QTest::newRow("longest line") << longestLine + "\r\n" << QByteArray("RPRT 0\n") << QStringList{"moveTo 10"};

    QTest::newRow("decimal comma") << QByteArray("P 180,00 0,00\n") << QByteArray("RPRT 0\n")
                                   << QStringList{"moveTo 180"};
    QTest::newRow("decimal comma, a pass")
        << QByteArray("P 180,50 45,25\n") << QByteArray("RPRT 0\n") << QStringList{"moveTo 180"};
    QTest::newRow("comma and point mixed")
        << QByteArray("P 180.5 45,25\n") << QByteArray("RPRT 0\n") << QStringList{"moveTo 180"};
    QTest::newRow("lone CR") << QByteArray("P 30 0\r") << QByteArray("RPRT 0\n") << QStringList{"moveTo 30"};
    QTest::newRow("CR first") << QByteArray("\rS\r") << QByteArray("RPRT 0\n") << QStringList{"stop"};
    QTest::newRow("semicolon get_pos") << QByteArray(";p\n")
                                       << QByteArray("get_pos:;Azimuth: 123.40;Elevation: 0.00;RPRT 0\n") << none;
    QTest::newRow("bar get_pos") << QByteArray("|\\get_pos\n")
                                 << QByteArray("get_pos:|Azimuth: 123.40|Elevation: 0.00|RPRT 0\n") << none;
    QTest::newRow("comma set_pos") << QByteArray(",P  10\t20\n") << QByteArray("set_pos: 10 20,RPRT 0\n")
                                   << QStringList{"moveTo 10"};
    QTest::newRow("semicolon bad set_pos")
        << QByteArray(";P -200 0\n") << QByteArray("set_pos: -200 0;RPRT -1\n") << none;
    QTest::newRow("bar stop") << QByteArray("|S\n") << QByteArray("stop:|RPRT 0\n") << QStringList{"stop"};
    QTest::newRow("semicolon info") << QByteArray(";_\n") << QByteArray("get_info:;Info: KELVRA console;RPRT 0\n")
                                    << none;
    QTest::newRow("semicolon dump_state")
        << QByteArray(";\\dump_state\n") << QByteArray(DumpStateExtended).replace('\n', ';').chopped(1) + "\n"
        << none;
    QTest::newRow("prefix standing alone: plain") << QByteArray("; p\n") << QByteArray("123.40\n0.00\n") << none;
    QTest::newRow("above 360") << QByteArray("P 360.01 0\n") << bad << none;
    QTest::newRow("negative") << QByteArray("P -0.5 0\n") << bad << none;
    QTest::newRow("elevation of a pass, ignored")
        << QByteArray("P 10 45\n") << QByteArray("RPRT 0\n") << QStringList{"moveTo 10"};
    QTest::newRow("elevation 90, ignored")
        << QByteArray("P 10 90.00\n") << QByteArray("RPRT 0\n") << QStringList{"moveTo 10"};
    QTest::newRow("elevation over 90") << QByteArray("P 10 90.01\n") << bad << none;
    QTest::newRow("elevation down") << QByteArray("P 10 -1\n") << bad << none;
    QTest::newRow("not a number") << QByteArray("P abc 0\n") << bad << none;
    QTest::newRow("trailing letters") << QByteArray("P 10.5x 0\n") << bad << none;
    QTest::newRow("hex") << QByteArray("P 0x10 0\n") << bad << none;
    QTest::newRow("nan") << QByteArray("P nan 0\n") << bad << none;
    QTest::newRow("two commas") << QByteArray("P 1,2,3 0\n") << bad << none;
    QTest::newRow("point and comma") << QByteArray("P 1.5,5 0\n") << bad << none;
    QTest::newRow("comma alone") << QByteArray("P , 0\n") << bad << none;
    QTest::newRow("huge") << QByteArray("P 1e400 0\n") << bad << none;
    QTest::newRow("bad elevation") << QByteArray("P 10 x\n") << bad << none;
    QTest::newRow("no elevation") << QByteArray("P 10\n") << bad << none;
    QTest::newRow("no arguments") << QByteArray("P\n") << bad << none;
    QTest::newRow("extra argument") << QByteArray("P 10 0 0\n") << bad << none;
    QTest::newRow("extended bad") << QByteArray("+P 10 91\n") << QByteArray("set_pos: 10 91\nRPRT -1\n") << none;
    QTest::newRow("get_pos with argument") << QByteArray("p x\n") << bad << none;

    QTest::newRow("stop") << QByteArray("S\n") << QByteArray("RPRT 0\n") << QStringList{"stop"};
    QTest::newRow("extended long stop") << QByteArray("+\\stop\n") << QByteArray("stop:\nRPRT 0\n")
                                        << QStringList{"stop"};
    QTest::newRow("info") << QByteArray("_\n") << QByteArray("KELVRA console\n") << none;
    QTest::newRow("extended info") << QByteArray("+\\get_info\n")
                                   << QByteArray("get_info:\nInfo: KELVRA console\nRPRT 0\n") << none;
    QTest::newRow("dump_state") << QByteArray("\\dump_state\n") << DumpState << none;
    QTest::newRow("extended dump_state") << QByteArray("+\\dump_state\n") << DumpStateExtended << none;

    QTest::newRow("park") << QByteArray("K\n") << unavailable << none;
    QTest::newRow("extended move") << QByteArray("+M 8 5\n") << QByteArray("move: 8 5\nRPRT -11\n") << none;
    QTest::newRow("long reset") << QByteArray("\\reset 1\n") << unavailable << none;
    QTest::newRow("raw command") << QByteArray("w M200\n") << unavailable << none;
    QTest::newRow("unknown letter") << QByteArray("x\n") << unavailable << none;
    QTest::newRow("unknown long") << QByteArray("+\\foo 1 2\n") << QByteArray("foo: 1 2\nRPRT -11\n") << none;
    QTest::newRow("two letters") << QByteArray("pp\n") << unavailable << none;
    QTest::newRow("blank lines first") << QByteArray("\n \r\n\t\nS\n") << QByteArray("RPRT 0\n") << QStringList{"stop"};
}

void RotatorServerTest::replies()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);
    QFETCH(QStringList, calls);
    Rig rig;
    QVERIFY(rig.start());
    const auto client = rig.connect();
    QVERIFY(connected(*client));

    QCOMPARE(ask(*client, request), reply);
    QCOMPARE(rig.calls, calls);
    QCOMPARE(client->state(), QAbstractSocket::ConnectedState);
}

void RotatorServerTest::hamlibClient_data()
{
    QTest::addColumn<QStringList>("command");
    QTest::addColumn<bool>("succeeds");
    QTest::addColumn<QStringList>("output"); // pieces rotctl must print
    QTest::addColumn<QStringList>("calls");

    QTest::newRow("set_pos") << QStringList{"P", "200", "0"} << true << QStringList{} << QStringList{"moveTo 200"};
    QTest::newRow("get_pos") << QStringList{"p"} << true << QStringList{"123.40\n0.00\n"} << QStringList{};
    QTest::newRow("stop") << QStringList{"S"} << true << QStringList{} << QStringList{"stop"};
    // The client learns the limits from \dump_state and shows them in its capabilities.
    QTest::newRow("limits") << QStringList{"1"} << true
                            << QStringList{"Rot type:\t\tAzimuth", "Min Azimuth:\t\t0.00\n", "Max Azimuth:\t\t360.00\n",
                                           "Min Elevation:\t\t0.00\n", "Max Elevation:\t\t90.00\n"}
                            << QStringList{};
    // ... and refuses out-of-range positions itself.
    QTest::newRow("azimuth over limit") << QStringList{"P", "400", "0"} << false << QStringList{} << QStringList{};
    QTest::newRow("elevation over limit") << QStringList{"P", "200", "91"} << false << QStringList{} << QStringList{};
    QTest::newRow("park unavailable") << QStringList{"K"} << false << QStringList{} << QStringList{};
}

void RotatorServerTest::hamlibClient()
{
    QFETCH(QStringList, command);
    QFETCH(bool, succeeds);
    QFETCH(QStringList, output);
    QFETCH(QStringList, calls);
    const QString rotctl = QStandardPaths::findExecutable("rotctl");
    QVERIFY2(!rotctl.isEmpty(), "rotctl is not on PATH; install libhamlib-utils");
    Rig rig;
    QVERIFY(rig.start());

    QProcess process;
    process.start(rotctl, QStringList{"-m", "2", "-r", QString("127.0.0.1:%1").arg(rig.server.serverPort())} + command);
    // The server answers from this thread's event loop, so wait by spinning it.
    QVERIFY(spinUntil([&] { return process.state() == QProcess::NotRunning; }, 10 * Deadline));
    const QString printed = QString::fromUtf8(process.readAllStandardOutput());

    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QVERIFY2((process.exitCode() == 0) == succeeds, qPrintable(process.readAllStandardError().right(400)));
    for (const QString& piece : output)
        QVERIFY2(printed.contains(piece), qPrintable(printed));
    QCOMPARE(rig.calls, calls);
}

// Every case goes to Hamlib's own rotctld (the dummy rotator) and to this server. The replies must
// be the same but for the figures, unless the case names the row of the README's table of
// differences that explains it; such a case must differ, so that the table stays true.
void RotatorServerTest::sameRepliesAsRotctld_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QString>("difference"); // the README row, or empty
    const auto add = [](const QByteArray& request, const QString& difference = {}) {
        QTest::newRow(QByteArray(request).replace('\n', "\\n").replace('\r', "\\r").replace('\t', "\\t").left(60))
            << request << difference;
    };
    // The same replies.
    const char* const same[] = {"p\n",
                                "\\get_pos\n",
                                "+p\n",
                                ";p\n",
                                "|\\get_pos\n",
                                ",p\n",
                                "; p\n",
                                "+ p\n",
                                "P 10 20\n",
                                "\\set_pos 10 20\n",
                                "+P 10 20\n",
                                ";P  10\t20\n",
                                "|P -200 0\n",
                                ",P 180,00 45,00\n",
                                "P 10.5 0\n",
                                "P 10 91\n",
                                "P 10 -1\n",
                                "P 10 abc\n",
                                "S\n",
                                "\\stop\n",
                                "+S\n",
                                "|S\n",
                                ",\\stop\n",
                                "P 10 0\r",
                                "\rp\r",
                                "P 11 0\r\n",
                                "p",
                                "p\r\n",
                                "\n",
                                "  \n",
                                "\t\n",
                                "+\n",
                                ";\n",
                                "|\n",
                                ",\n",
                                "s\n",
                                "\\get_status\n",
                                "+s\n",
                                ";\\get_status\n",
                                "q\n",
                                "Q\n",
                                "+q\n",
                                "p\nq\np\n",
                                "S\np\n",
                                "p\np\n",
                                "V x 1\n",
                                "U x 1\n",
                                "\\set_level x 1\n",
                                "\\set_func x 1\n"};
    for (const char* request : same)
        add(request);
    add("P 400 0\n", "outside azimuth 0 to 360");
    add("P -0.5 0\n", "outside azimuth 0 to 360");
    add("P 10.5x 0\n", "followed by letters");
    add("P 0x10 0\n", "followed by letters");
    add("P nan 0\n", "followed by letters");
    add("P 10\n", "the elevation missing");
    add("P\n", "the elevation missing");
    add("pp\n", "several commands on one line");
    add("P 10 0 0\n", "several commands on one line");
    add("p x\n", "several commands on one line");
    add("x\n", "unknown command");
    add("\\foo\n", "unknown command");
    add("#\n", "unknown command");
    add("# a comment\n", "unknown command");
    add("*p\n", "other punctuation");
    add("++p\n", "a doubled prefix");
    add("+;p\n", "a doubled prefix");
    add(";;p\n", "a doubled prefix");
    add("\\quit\np\n", "`\\quit`");
    const char* const unavailable[] = {
        "M 8 5\n",         "K\n",      "C x 1\n",        "R 1\n",           "w x\n",          "1\n",
        "L 1 2\n",         "l JO90\n", "D 1 2 3 4\n",    "d 1\n",           "E 1 2 3\n",      "e 1\n",
        "B 1 2 3 4\n",     "A 1\n",    "a 1\n",          "\\pause 1\n",     "v x\n",          "u x\n",
        "X x 1\n",         "x x\n",    "\\get_conf x\n", "\\get_level x\n", "\\get_func x\n", "\\get_parm x\n",
        "\\set_parm x 1\n"};
    for (const char* request : unavailable)
        add(request, "the locator helpers");
    add("\\dump_state\n", "`\\dump_state`");
    add("+\\dump_state\n", "`\\dump_state`");
    add("_\n", "`_`");
    add("+\\get_info\n", "`_`");
    add(QByteArray("P 10 0").leftJustified(300, ' ') + "\n", "a line over 256 bytes");
    add("\x01p\n", "a line over 256 bytes");
}

void RotatorServerTest::sameRepliesAsRotctld()
{
    QFETCH(QByteArray, request);
    QFETCH(QString, difference);
    const QString rotctld = QStandardPaths::findExecutable("rotctld");
    QVERIFY2(!rotctld.isEmpty(), "rotctld is not on PATH; install libhamlib-utils");
    if (!difference.isEmpty()) {
        QFile readme(QStringLiteral(KELVRA_README));
        QVERIFY(readme.open(QIODevice::ReadOnly | QIODevice::Text));
        const QString text = QString::fromUtf8(readme.readAll());
        const qsizetype table = text.indexOf("| request | `rotctld` | this console |");
        QVERIFY(table >= 0);
        const QStringList rows = text.mid(table).section("\n\n", 0, 0).split('\n');
        QVERIFY2(std::any_of(rows.begin(), rows.end(),
                             [&](const QString& row) { return row.section('|', 1, 1).contains(difference); }),
                 qPrintable("the README's table has no row for " + difference));
    }
    Rig rig;
    QVERIFY(rig.start());
    if (m_rotctld.state() != QProcess::Running) {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        m_rotctldPort = probe.serverPort();
        probe.close();
        m_rotctld.start(rotctld, {"-m", "1", "-T", "127.0.0.1", "-t", QString::number(m_rotctldPort)});
        QVERIFY(spinUntil([&] { return m_rotctld.state() == QProcess::Running; }));
    }

    // Sends the request, ends the sending side as a client that is done does, and takes the
    // whole reply.
    const auto replyOf = [&](quint16 to) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, to);
        (void)spinUntil([&] {
            return socket.state() == QAbstractSocket::ConnectedState ||
                   socket.state() == QAbstractSocket::UnconnectedState;
        });
        if (socket.state() != QAbstractSocket::ConnectedState)
            return QByteArray("no connection");
        socket.write(request);
        socket.flush();
        ::shutdown(static_cast<int>(socket.socketDescriptor()), SHUT_WR);
        QByteArray reply;
        (void)spinUntil([&] {
            reply += socket.readAll();
            return socket.state() == QAbstractSocket::UnconnectedState;
        });
        return reply + socket.readAll();
    };
    QByteArray theirs;
    QVERIFY(spinUntil([&] {
        theirs = replyOf(m_rotctldPort);
        return theirs != "no connection";
    }));
    const QByteArray ours = replyOf(rig.server.serverPort());
    // The figures and the status flags are the rotator's own (the dummy's moves on as the cases
    // turn it); a line of flags alone is the plain reply to the status request.
    static const QRegularExpression figures(QStringLiteral("-?\\d+\\.\\d+"));
    static const QRegularExpression labelledFlags(QStringLiteral("Status flags: [A-Z_ ]*"));
    static const QRegularExpression plainFlags(QStringLiteral("^[A-Z_ ]*$"), QRegularExpression::MultilineOption);
    const auto mask = [](const QByteArray& reply) {
        return QString::fromLatin1(reply)
            .replace(figures, "#")
            .replace(labelledFlags, "Status flags: #")
            .replace(plainFlags, "#");
    };
    const QString masked = mask(ours);
    const QString theirsMasked = mask(theirs);
    if (difference.isEmpty())
        QCOMPARE(masked, theirsMasked);
    else
        QVERIFY2(masked != theirsMasked, qPrintable("the same reply, though the README names a difference: " + masked));
}

void RotatorServerTest::cleanupTestCase()
{
    m_rotctld.kill();
    m_rotctld.waitForFinished();
}

void RotatorServerTest::closesConnection_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("endSending"); // shut the sending side down after the bytes, as nc does
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QStringList>("calls");

    const QStringList none;
    const QByteArray longLine = QByteArray("P 10 0").leftJustified(RotatorServer::MaxLineLength + 1, ' ');
    QTest::newRow("line over the limit") << longLine + "\n" << false << QByteArray() << none;
    QTest::newRow("over the limit, no line end yet") << longLine + "  " << false << QByteArray() << none;
    QTest::newRow("NUL") << QByteArray("P 10 0\0\n", 8) << false << QByteArray() << none;
    QTest::newRow("control character") << QByteArray("\x1bP 10 0\n") << false << QByteArray() << none;
    QTest::newRow("DEL") << QByteArray("P 10 0\x7f\n") << false << QByteArray() << none;
    QTest::newRow("8-bit") << QByteArray("P 1\xc3\xa9 0\n") << false << QByteArray() << none;
    QTest::newRow("junk, no line end") << QByteArray("\xff\xfe") << false << QByteArray() << none;
    QTest::newRow("junk after a good line")
        << QByteArray("S\n\x01") << false << QByteArray("RPRT 0\n") << QStringList{"stop"};
    QTest::newRow("quit") << QByteArray("q\n") << false << QByteArray() << none;
    QTest::newRow("long quit") << QByteArray("\\quit\n") << false << QByteArray() << none;
    // More than the server buffers for a client, so it is read in several turns before the end.
    QTest::newRow("requests, then the end of sending")
        << QByteArray("P 10 0\n") + QByteArray("+p\n").repeated(400) << true
        << QByteArray("RPRT 0\n") + QByteArray("get_pos:\nAzimuth: 123.40\nElevation: 0.00\nRPRT 0\n").repeated(400)
        << QStringList{"moveTo 10"};
    QTest::newRow("extended quit after a request")
        << QByteArray("p\n+q\n") << false << QByteArray("123.40\n0.00\n") << none;
}

void RotatorServerTest::closesConnection()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, endSending);
    QFETCH(QByteArray, reply);
    QFETCH(QStringList, calls);
    Rig rig;
    QVERIFY(rig.start());
    const auto client = rig.connect();
    QVERIFY(connected(*client));

    client->write(bytes);
    if (endSending) {
        QVERIFY(client->flush());
        QCOMPARE(::shutdown(static_cast<int>(client->socketDescriptor()), SHUT_WR), 0);
    }
    QVERIFY(closed(*client));
    QCOMPARE(client->readAll(), reply);
    QCOMPARE(rig.calls, calls);
}

void RotatorServerTest::clientLimit()
{
    Rig rig;
    QVERIFY(rig.start());
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    for (int i = 0; i < RotatorServer::MaxClients; ++i) {
        clients.push_back(rig.connect());
        QVERIFY(connected(*clients.back()));
        QCOMPARE(ask(*clients.back(), "p\n"), QByteArray("123.40\n0.00\n"));
    }

    const auto ninth = rig.connect();
    QVERIFY(closed(*ninth));

    clients.front()->disconnectFromHost();
    QVERIFY(closed(*clients.front()));
    // The freed place goes to the next client once the server has seen the departure.
    std::unique_ptr<QTcpSocket> next;
    QVERIFY(spinUntil([&] {
        next = rig.connect();
        return connected(*next) && ask(*next, "p\n") == "123.40\n0.00\n";
    }));
    for (std::size_t i = 1; i < clients.size(); ++i)
        QCOMPARE(ask(*clients[i], "S\n"), QByteArray("RPRT 0\n"));
}

void RotatorServerTest::pipelinedAndStalledClients()
{
    Rig rig;
    QVERIFY(rig.start());

    // A client that sends far more requests than it ever reads answers to (a small receive
    // buffer makes its answers back up soon).
    const int flooder = ::socket(AF_INET, SOCK_STREAM, 0);
    QVERIFY(flooder >= 0);
    const auto closeFlooder = qScopeGuard([&] { ::close(flooder); });
    constexpr int smallBuffer = 4096;
    ::setsockopt(flooder, SOL_SOCKET, SO_RCVBUF, &smallBuffer, sizeof smallBuffer);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(rig.server.serverPort());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QCOMPARE(::connect(flooder, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    ::fcntl(flooder, F_SETFL, O_NONBLOCK);

    // A client that stops in the middle of a line.
    const auto halfLine = rig.connect();
    QVERIFY(connected(*halfLine));
    halfLine->write("P 12");

    const QByteArray burst = QByteArray("+p\n").repeated(8192);
    qsizetype sent = 0;
    for (int blocked = 0; sent < 64 * burst.size() && blocked < 50;) { // all sent, or stuck
        const ssize_t n = ::send(flooder, burst.constData(), burst.size(), MSG_NOSIGNAL);
        if (n > 0) {
            sent += n;
            blocked = 0;
        } else {
            QVERIFY(errno == EAGAIN || errno == EWOULDBLOCK);
            ++blocked;
        }
        QTest::qWait(1);
    }

    // Once the flooder's answers back up, the server stops taking its requests instead of
    // buffering answers without end: the count of answered requests comes to rest far short.
    int answered = -1;
    QDeadlineTimer quiet(300);
    QVERIFY(spinUntil(
        [&] {
            if (rig.positions != answered) {
                answered = rig.positions;
                quiet.setRemainingTime(300);
            }
            return quiet.hasExpired();
        },
        10 * Deadline));
    QVERIFY2(answered < sent / 3, qPrintable(QString("%1 of %2 answered").arg(answered).arg(sent / 3)));

    // The others are still served: one pipelines many requests in one write and gets every
    // answer, in order; the one that stopped mid-line finishes it.
    const auto client = rig.connect();
    QVERIFY(connected(*client));
    constexpr int count = 1000; // more than the server buffers for one client
    const QByteArray expected = QByteArray("123.40\n0.00\n").repeated(count - 1) + "RPRT 0\n";
    client->write(QByteArray("p\n").repeated(count - 1) + "P 300 0\n");
    QByteArray received;
    QVERIFY(spinUntil([&] {
        received += client->readAll();
        return received.size() >= expected.size();
    }));
    QCOMPARE(received, expected);
    QCOMPARE(rig.calls, QStringList{"moveTo 300"});

    QCOMPARE(ask(*halfLine, " 0\n"), QByteArray("RPRT 0\n"));
    QCOMPARE(rig.calls, (QStringList{"moveTo 300", "moveTo 12"}));
}

void RotatorServerTest::lastLineWithoutLineEnd()
{
    Rig rig;
    QVERIFY(rig.start());
    const auto client = rig.connect();
    QVERIFY(connected(*client));

    client->write("S\nP 42 0");
    QVERIFY(client->flush());
    QCOMPARE(::shutdown(static_cast<int>(client->socketDescriptor()), SHUT_WR), 0);
    QVERIFY(closed(*client));
    QCOMPARE(rig.calls, (QStringList{"stop", "moveTo 42"}));
    // Answered when the end of input is seen together with the line, else only carried out.
    const QByteArray reply = client->readAll();
    QVERIFY2(reply == "RPRT 0\n" || reply == "RPRT 0\nRPRT 0\n", reply.constData());
}

void RotatorServerTest::silentController_data()
{
    using State = RemoteReading::State;
    QTest::addColumn<State>("state");
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("reply");
    QTest::newRow("silent get_pos") << State::Silent << QByteArray("p\n") << QByteArray("RPRT -5\n");
    QTest::newRow("silent extended get_pos")
        << State::Silent << QByteArray("+\\get_pos\n") << QByteArray("get_pos:\nRPRT -5\n");
    QTest::newRow("silent semicolon get_pos")
        << State::Silent << QByteArray(";p\n") << QByteArray("get_pos:;RPRT -5\n");
    // Nothing can reach the antenna: no move or stop is taken to wait for the line.
    QTest::newRow("silent set_pos") << State::Silent << QByteArray("P 10 0\n") << QByteArray("RPRT -5\n");
    QTest::newRow("silent stop") << State::Silent << QByteArray("+S\n") << QByteArray("stop:\nRPRT -5\n");
    QTest::newRow("no answer yet") << State::NoAnswer << QByteArray("p\n") << QByteArray("RPRT -5\n");
    QTest::newRow("unusable answer") << State::Unusable << QByteArray("p\n") << QByteArray("RPRT -8\n");
    QTest::newRow("unusable answer, extended")
        << State::Unusable << QByteArray("+p\n") << QByteArray("get_pos:\nRPRT -8\n");
}

// A tracker must learn that there is no azimuth to steer by rather than read 0 or a stale one.
void RotatorServerTest::silentController()
{
    QFETCH(RemoteReading::State, state);
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, reply);
    Rig rig;
    rig.state = state;
    QVERIFY(rig.start());
    const auto client = rig.connect();
    QVERIFY(connected(*client));
    QCOMPARE(ask(*client, request), reply);
    QCOMPARE(rig.calls, QStringList{});

    rig.state = RemoteReading::State::Azimuth;
    QCOMPARE(ask(*client, "p\n"), QByteArray("123.40\n0.00\n"));
}

void RotatorServerTest::idleClientGivesWay()
{
    using namespace std::chrono_literals;
    Rig rig;
    QVERIFY(rig.start());
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    for (int i = 0; i < RotatorServer::MaxClients; ++i) {
        clients.push_back(rig.connect());
        QVERIFY(connected(*clients.back()));
        QCOMPARE(ask(*clients.back(), "p\n"), QByteArray("123.40\n0.00\n"));
        rig.now += 1s;
    }
    // Client 1 is now the one silent longest; client 0 speaks again later.
    const auto lastWord = rig.now;
    rig.now += 10s;
    QCOMPARE(ask(*clients[0], "p\n"), QByteArray("123.40\n0.00\n"));

    rig.now = lastWord - 7s + RotatorServer::IdleTakeover - 1s; // client 1: silent 29 s
    const auto early = rig.connect();
    QVERIFY(closed(*early));
    for (const auto& client : clients)
        QCOMPARE(client->state(), QAbstractSocket::ConnectedState);

    rig.now += 1s; // 30 s
    const auto newcomer = rig.connect();
    QVERIFY(connected(*newcomer));
    QCOMPARE(ask(*newcomer, "S\n"), QByteArray("RPRT 0\n"));
    QVERIFY(closed(*clients[1]));
    for (std::size_t i = 0; i < clients.size(); ++i) {
        if (i != 1)
            QCOMPARE(ask(*clients[i], "p\n"), QByteArray("123.40\n0.00\n"));
    }
}

void RotatorServerTest::onlyRequestsHoldAPlace_data()
{
    QTest::addColumn<QByteArray>("keepAlive"); // what each client sends 25 s after its last request
    QTest::addColumn<bool>("givesWay");        // a newcomer 6 s later takes a place
    QTest::newRow("blank line") << QByteArray("\n") << true;
    QTest::newRow("CR LF") << QByteArray("\r\n") << true;
    QTest::newRow("blanks, no line end") << QByteArray("   ") << true;
    QTest::newRow("half a line") << QByteArray("P 1") << true;
    QTest::newRow("lone prefix") << QByteArray("+\n") << true;
    QTest::newRow("a request") << QByteArray("\\get_info\n") << false;
}

// Clients that keep their connections alive with anything but requests give way to a newcomer
// once their last request is IdleTakeover old.
void RotatorServerTest::onlyRequestsHoldAPlace()
{
    using namespace std::chrono_literals;
    QFETCH(QByteArray, keepAlive);
    QFETCH(bool, givesWay);
    Rig rig;
    QVERIFY(rig.start());
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    for (int i = 0; i < RotatorServer::MaxClients; ++i) {
        clients.push_back(rig.connect());
        QVERIFY(connected(*clients.back()));
        QCOMPARE(ask(*clients.back(), "p\n"), QByteArray("123.40\n0.00\n"));
    }
    rig.now += 25s;
    for (const auto& client : clients) {
        client->write(keepAlive);
        QVERIFY(client->flush());
    }
    // Loopback bytes are queued at the server's sockets once written; a turn hands them over.
    QCoreApplication::processEvents();
    if (!givesWay) {
        for (const auto& client : clients)
            QVERIFY(spinUntil([&] { return client->bytesAvailable() > 0; }));
    }
    rig.now += 6s;

    const auto newcomer = rig.connect();
    if (!givesWay) {
        QVERIFY(closed(*newcomer));
        return;
    }
    QVERIFY(connected(*newcomer));
    QCOMPARE(ask(*newcomer, "p\n"), QByteArray("123.40\n0.00\n"));
    QVERIFY(spinUntil([&] {
        return std::count_if(clients.begin(), clients.end(), [](const auto& client) {
                   return client->state() == QAbstractSocket::UnconnectedState;
               }) == 1;
    }));
}

void RotatorServerTest::shutDownClosesEverything()
{
    Rig rig;
    QVERIFY(rig.start());
    const quint16 port = rig.server.serverPort();
    const auto idle = rig.connect();
    const auto halfLine = rig.connect();
    QVERIFY(connected(*idle) && connected(*halfLine));
    QCOMPARE(ask(*halfLine, "p\n"), QByteArray("123.40\n0.00\n"));
    halfLine->write("P 10");
    QVERIFY(halfLine->flush());

    rig.server.shutDown();
    QVERIFY(closed(*idle));
    QVERIFY(closed(*halfLine));
    QTcpSocket late;
    late.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(!late.waitForConnected(1000));
    QCOMPARE(rig.calls, QStringList{});
    QVERIFY(rig.server.listen(IpAddress::LocalHost(), 0).has_value());
}

void RotatorServerTest::listenFailure()
{
    Rig first;
    QVERIFY(first.start());
    Rig second;
    const quint16 port = first.server.serverPort();
    const Status status = second.server.listen(IpAddress::LocalHost(), port);
    QVERIFY(status.has_value());
    QCOMPARE(status->number, error::NetworkSetup);
    const QString description = QString::fromStdString(status->description);
    QVERIFY2(description.contains("127.0.0.1") && description.contains(QString::number(port)), qPrintable(description));
    // The system's reason follows, so that the operator knows what to fix.
    QVERIFY2(description.endsWith(QString::fromStdString(": " + std::generic_category().message(EADDRINUSE))),
             qPrintable(description));
}

// A console started again gets its port back although the connections it closed last time
// linger on it.
void RotatorServerTest::listenAgainAfterShutDown()
{
    Rig first;
    QVERIFY(first.start());
    const quint16 port = first.server.serverPort();
    const auto client = first.connect();
    QVERIFY(connected(*client));
    QCOMPARE(ask(*client, "p\n"), QByteArray("123.40\n0.00\n"));
    first.server.shutDown(); // the server closes first: its side of the connection waits
    QVERIFY(closed(*client));

    Rig second;
    QVERIFY(!second.server.listen(IpAddress::LocalHost(), port).has_value());
}

void RotatorServerTest::listenBeside_data()
{
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second"); // on the same port
    QTest::addColumn<bool>("secondListens");
    QTest::newRow("same address") << "127.0.0.1"
                                  << "127.0.0.1" << false;
    QTest::newRow("all and loopback") << "0.0.0.0"
                                      << "127.0.0.1" << false;
    // "::" is IPv6 only: IPv4 clients are not taken from a server on 0.0.0.0.
    QTest::newRow("IPv6 any, then IPv4 any") << "::"
                                             << "0.0.0.0" << true;
    QTest::newRow("IPv6 any twice") << "::"
                                    << "::" << false;
}

void RotatorServerTest::listenBeside()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(bool, secondListens);
    Rig one;
    Rig two;
    QVERIFY(!one.server.listen(*ParseAddress(first.toStdString()), 0).has_value());
    const Status status = two.server.listen(*ParseAddress(second.toStdString()), one.server.serverPort());
    QCOMPARE(!status.has_value(), secondListens);
}

void RotatorServerTest::addresses_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("expected"); // the address's text; empty when refused
    QTest::addColumn<bool>("likeQt");      // QHostAddress reads it so too

    QTest::newRow("upper case, leading zeros") << QByteArray("2001:0DB8::0001") << "2001:db8::1" << true;
    QTest::newRow("eight groups") << QByteArray("1:0:0:2:0:0:0:3") << "1:0:0:2::3" << true;
    QTest::newRow("equal runs: the first") << QByteArray("1:0:0:0:2::") << "1::2:0:0:0" << true;
    QTest::newRow("lone zero group kept") << QByteArray("1:2:3:4:5:6:7::") << "1:2:3:4:5:6:7:0" << true;
    QTest::newRow("leading zero group kept") << QByteArray("::2:3:4:5:6:7:8") << "0:2:3:4:5:6:7:8" << true;
    QTest::newRow("run at the end") << QByteArray("a:b:c:d:e:f:0:0") << "a:b:c:d:e:f::" << true;
    QTest::newRow("IPv4-mapped") << QByteArray("::ffff:1.2.3.4") << "::ffff:1.2.3.4" << true;
    // Qt writes the obsolete IPv4-compatible form in dotted decimal, which turns a listening
    // address of ::1:4533 into ::0.1.69.51 in an error message; here only a mapped one is dotted.
    QTest::newRow("IPv4-compatible") << QByteArray("0::0:1.2.3.4") << "::102:304" << false;
    QTest::newRow("IPv4-compatible, low") << QByteArray("::1:0") << "::1:0" << false;
    QTest::newRow("address and port run together") << QByteArray("::1:4533") << "::1:4533" << false;
    QTest::newRow("low groups as hex") << QByteArray("::0.0.1.0") << "::100" << true;
    QTest::newRow("dotted after six groups") << QByteArray("1:2:3:4:5:6:1.2.3.4") << "1:2:3:4:5:6:102:304" << true;
    QTest::newRow("dotted after a prefix") << QByteArray("64:ff9b::1.2.3.4") << "64:ff9b::102:304" << true;
    QTest::newRow("scope") << QByteArray("fe80::1%eth0") << "fe80::1%eth0" << true;
    QTest::newRow("empty scope") << QByteArray("fe80::1%") << "fe80::1" << true;
    QTest::newRow("blanks around") << QByteArray("\t::1 ") << "::1" << true;

    QTest::newRow("brackets") << QByteArray("[::1]") << "" << true;
    QTest::newRow("two scopes") << QByteArray("fe80::1%a%b") << "" << true;
    QTest::newRow("five hex digits") << QByteArray("00000::1") << "" << true;
    QTest::newRow("leading colon") << QByteArray(":1:2:3:4:5:6:7") << "" << true;
    QTest::newRow("trailing colon") << QByteArray("1:2:3:4:5:6:7:") << "" << true;
    QTest::newRow("triple colon") << QByteArray("1:::2") << "" << true;
    QTest::newRow("nine groups") << QByteArray("1:2:3:4:5:6:7:8:9") << "" << true;
    // Qt's reading lets these through: a group with a sign or a C-style hex prefix, and "::"
    // standing for no group at all. Refused here as the C library's forms of IPv4 are.
    QTest::newRow("eight groups and a run") << QByteArray("1:2:3:4:5:6:7:8::") << "" << false;
    QTest::newRow("hex prefix") << QByteArray("::0x1") << "" << false;
    QTest::newRow("blank inside") << QByteArray(":: 1") << "" << false;
    QTest::newRow("dotted after seven groups") << QByteArray("1:2:3:4:5:6:7:1.2.3.4") << "" << true;
    QTest::newRow("dotted, leading zero") << QByteArray("::01.2.3.4") << "" << true;
    QTest::newRow("dotted, three numbers") << QByteArray("::1.2.3") << "" << true;
    QTest::newRow("dotted, not last") << QByteArray("::1.2.3.4:5") << "" << true;
    QTest::newRow("not hex") << QByteArray("::g") << "" << true;
    QTest::newRow("sign") << QByteArray("::+1") << "" << false;
}

// Parsed as Qt's QHostAddress parses IPv6 text (but for its lenient corners) and written back
// as it writes it; what is written reads back as the same address.
void RotatorServerTest::addresses()
{
    QFETCH(QByteArray, text);
    QFETCH(QString, expected);
    QFETCH(bool, likeQt);
    const std::optional<IpAddress> address = ParseAddress(text.toStdString());
    QCOMPARE(address ? QString::fromStdString(address->toString()) : QString(), expected);
    if (likeQt && text.contains(':')) {
        QHostAddress qt;
        QCOMPARE(qt.setAddress(QString::fromLatin1(text.trimmed())) ? qt.toString() : QString(), expected);
    }
    if (address)
        QVERIFY(ParseAddress(address->toString()) == address);
}

void RotatorServerTest::settings_data()
{
    QTest::addColumn<QByteArray>("port");
    QTest::addColumn<QByteArray>("bind");
    QTest::addColumn<int>("expectedPort"); // -1: a failure naming the key and the value
    QTest::addColumn<QString>("expectedBind");
    QTest::addColumn<QString>("failureNames");

    QTest::newRow("missing: off") << QByteArray() << QByteArray() << 0 << "127.0.0.1"
                                  << "";
    QTest::newRow("port") << QByteArray("4533") << QByteArray() << 4533 << "127.0.0.1"
                          << "";
    QTest::newRow("blanks around") << QByteArray(" 4533\t") << QByteArray(" 127.0.0.1 ") << 4533 << "127.0.0.1"
                                   << "";
    QTest::newRow("zero: off") << QByteArray("0") << QByteArray() << 0 << "127.0.0.1"
                               << "";
    QTest::newRow("highest") << QByteArray("65535") << QByteArray() << 65535 << "127.0.0.1"
                             << "";
    QTest::newRow("all networks") << QByteArray("4533") << QByteArray("0.0.0.0") << 4533 << "0.0.0.0"
                                  << "";
    QTest::newRow("IPv6 loopback") << QByteArray("4533") << QByteArray("::1") << 4533 << "::1"
                                   << "";
    QTest::newRow("too high") << QByteArray("70000") << QByteArray() << -1 << ""
                              << "Net_Port\t70000";
    QTest::newRow("just too high") << QByteArray("65536") << QByteArray() << -1 << ""
                                   << "Net_Port\t65536";
    QTest::newRow("letters") << QByteArray("abc") << QByteArray() << -1 << ""
                             << "Net_Port\tabc";
    QTest::newRow("trailing letters") << QByteArray("4533x") << QByteArray() << -1 << ""
                                      << "Net_Port\t4533x";
    QTest::newRow("negative") << QByteArray("-1") << QByteArray() << -1 << ""
                              << "Net_Port\t-1";
    QTest::newRow("fraction") << QByteArray("4533.5") << QByteArray() << -1 << ""
                              << "Net_Port\t4533.5";
    QTest::newRow("localhost") << QByteArray("4533") << QByteArray("localhost") << 4533 << "127.0.0.1"
                               << "";
    QTest::newRow("IPv6 any") << QByteArray("4533") << QByteArray("::") << 4533 << "::"
                              << "";
    QTest::newRow("highest octets") << QByteArray("4533") << QByteArray("255.255.255.255") << 4533 << "255.255.255.255"
                                    << "";
    QTest::newRow("shorthand 0") << QByteArray("4533") << QByteArray("0") << -1 << ""
                                 << "Net_Bind\t0";
    QTest::newRow("shorthand 1") << QByteArray("4533") << QByteArray("1") << -1 << ""
                                 << "Net_Bind\t1";
    QTest::newRow("shorthand 127.1") << QByteArray("4533") << QByteArray("127.1") << -1 << ""
                                     << "Net_Bind\t127.1";
    QTest::newRow("octal") << QByteArray("4533") << QByteArray("017.0.0.1") << -1 << ""
                           << "Net_Bind\t017.0.0.1";
    QTest::newRow("hex") << QByteArray("4533") << QByteArray("0x7f.0.0.1") << -1 << ""
                         << "Net_Bind\t0x7f.0.0.1";
    QTest::newRow("five numbers") << QByteArray("4533") << QByteArray("1.2.3.4.5") << -1 << ""
                                  << "Net_Bind\t1.2.3.4.5";
    QTest::newRow("empty number") << QByteArray("4533") << QByteArray("1..3.4") << -1 << ""
                                  << "Net_Bind\t1..3.4";
    QTest::newRow("trailing dot") << QByteArray("4533") << QByteArray("1.2.3.4.") << -1 << ""
                                  << "Net_Bind\t1.2.3.4.";
    QTest::newRow("sign") << QByteArray("4533") << QByteArray("+1.2.3.4") << -1 << ""
                          << "Net_Bind\t+1.2.3.4";
    QTest::newRow("bad IPv6") << QByteArray("4533") << QByteArray("::1::2") << -1 << ""
                              << "Net_Bind\t::1::2";
    QTest::newRow("bad bind") << QByteArray("4533") << QByteArray("my.host") << -1 << ""
                              << "Net_Bind\tmy.host";
    QTest::newRow("bad bind, port off") << QByteArray() << QByteArray("300.1.1.1") << -1 << ""
                                        << "Net_Bind\t300.1.1.1";
}

void RotatorServerTest::settings()
{
    QFETCH(QByteArray, port);
    QFETCH(QByteArray, bind);
    QFETCH(int, expectedPort);
    QFETCH(QString, expectedBind);
    QFETCH(QString, failureNames);

    const Result<NetSettings> result = ParseNetSettings(port.toStdString(), bind.toStdString());
    if (expectedPort < 0) {
        QVERIFY(!result.ok());
        QCOMPARE(result.failure().number, error::InvalidValue);
        const QString description = QString::fromStdString(result.failure().description);
        for (const QString& name : failureNames.split('\t'))
            QVERIFY2(description.contains(name), qPrintable(description));
        return;
    }
    QVERIFY(result.ok());
    QCOMPARE(result.value().port, expectedPort);
    QCOMPARE(QString::fromStdString(result.value().bind.toString()), expectedBind);
}

QTEST_GUILESS_MAIN(RotatorServerTest)
#include "RotatorServer_test.moc"
