// The remote-control server over real loopback sockets: Hamlib's own client, raw sockets
// that talk like the trackers do, and clients that misbehave.

#include "ServerRig.h"

#include <QProcess>
#include <QStandardPaths>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace kelvra;
using namespace kelvra::test;

class RotatorServerTest : public QObject
{
    Q_OBJECT
private slots:
    void replies_data();
    void replies();
    void hamlibClient_data();
    void hamlibClient();
    void closesConnection_data();
    void closesConnection();
    void pipelinedAndStalledClients();
    void lastLineWithoutLineEnd();
    void silentController_data();
    void silentController();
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
// be the same but for the figures, unless the case names the row of docs/remote.md's table of
// differences that explains it; such a case must differ, so that the table stays true.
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

QTEST_GUILESS_MAIN(RotatorServerTest)
#include "RotatorServer_test.moc"
