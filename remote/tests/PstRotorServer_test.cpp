// PstRotator's UDP control over real loopback sockets: what reaches the rotator, what is replied
// and where to, and what a silent controller or a lost port leaves of it.

#include "PstRotorServer.h"

#include "CommandCalls.h"

#include <QNetworkDatagram>
#include <QUdpSocket>
#include <QtTest>

#include <cerrno>
#include <memory>
#include <system_error>

using namespace kelvra;

namespace
{

// This is a ceiling, not a delay: the wait returns as soon as its condition holds, so only a case
// that gets no marker reply costs the full five seconds.
constexpr int Deadline = 5000;              // ms for a datagram to be handled
const QByteArray Marker = "<PST>EL?</PST>"; // always answered: once its reply is there, all before it was handled

// A server on an ephemeral loopback port; the client's socket sends the datagrams and takes the
// replies, as the settings' reply port names it.
struct Rig {
    QStringList calls;
    // The hooks read state and target at the moment of each call, so a test can change them after
    // the rig is built, as datagrams() does with state.
    RemoteReading::State state = RemoteReading::State::Azimuth;
    std::optional<int> target = 85;
    QUdpSocket client;
    std::unique_ptr<PstRotorServer> server;

    // The client is bound first because the settings need its port number as the reply port before
    // the server is built. The hooks capture this, which stays valid because the QUdpSocket member
    // makes a Rig impossible to copy or move.
    explicit Rig(bool parkSet = true)
    {
        if (!client.bind(QHostAddress::LocalHost, 0))
            qFatal("no loopback UDP port");
        PstSettings settings;
        settings.replyPort = client.localPort();
        RotatorHooks hooks{[this] {
                               return RemoteReading{state, 123.4};
                           },
                           [this](const Command& command) { calls << test::CallOf(command); }};
        // Left unset, a park request has no position to go to, and the "no park position" row
        // expects no call at all.
        if (parkSet)
            hooks.parkAzimuth = 90;
        server = std::make_unique<PstRotorServer>(hooks, settings, [this] { return target; });
    }

    [[nodiscard]] bool start() { return server->listen().ok(); }

    // Call start() first: the destination is the port the server is listening on, known only once
    // it is bound.
    void send(const QByteArray& datagram)
    {
        client.writeDatagram(datagram, QHostAddress::LocalHost, server->localPort());
    }

    // Sends the datagram and the marker; the replies before the marker's, once it is there.
    [[nodiscard]] std::optional<QStringList> sendAndSettle(const QByteArray& datagram)
    {
        send(datagram);
        // The marker goes second on the same socket, so its reply shows that the first datagram
        // has been dealt with, even when that one is rightly answered with nothing.
        send(Marker);
        QStringList replies;
        const bool settled = QTest::qWaitFor(
            [&] {
                while (client.hasPendingDatagrams()) {
                    const QNetworkDatagram reply = client.receiveDatagram();
                    // A reply from a foreign port adds an extra entry, so the list no longer
                    // equals the expected one and the case fails.
                    if (reply.senderPort() != server->localPort())
                        replies << "from elsewhere";
                    replies << QString::fromLatin1(reply.data());
                }
                return !replies.isEmpty() && replies.back() == "EL:0\r";
            },
            Deadline);
        // A timeout gives nullopt, which differs from an empty list: a move or a stop that is
        // handled correctly has no replies.
        if (!settled)
            return std::nullopt;
        // The marker's own "EL:0\r" is taken off, so a case lists just what its datagram asked
        // for.
        replies.removeLast();
        return replies;
    }
};

} // namespace

class PstRotorServerTest : public QObject
{
    Q_OBJECT
private slots:
    void datagrams_data();
    void datagrams();
    void shutDownStopsEverything();
    void takenPortIsRefused();
};

// Each row runs datagrams() once. The values must follow the column order below, and QFETCH there
// finds them by column name.
void PstRotorServerTest::datagrams_data()
{
    // The enum travels as an int, which needs no meta type of its own; datagrams() casts it back.
    QTest::addColumn<int>("state"); // RemoteReading::State
    QTest::addColumn<bool>("parkSet");
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QStringList>("replies");

    const int sure = int(RemoteReading::State::Azimuth);
    const int silent = int(RemoteReading::State::Silent);
    const int lost = int(RemoteReading::State::PortLost);
    const int noAnswer = int(RemoteReading::State::NoAnswer);
    const QStringList none;
    const QByteArray queries = "<PST>AZ?</PST><PST>EL?</PST><PST>TGA?</PST>";
    // What Hamlib 4.6's model 3 sends for "P 90 0", "p" and "K".
    QTest::newRow("Hamlib's move") << sure << true << QByteArray("<PST><AZIMUTH>90.000000.2</AZIMUTH></PST>")
                                   << QStringList{"moveTo 90"} << none;
    // The rig's reading of 123.4 is rounded to the whole degree 123.
    QTest::newRow("Hamlib's query") << sure << true << QByteArray("<PST>AZ?</PST>") << none << QStringList{"AZ:123\r"};
    QTest::newRow("Hamlib's park") << sure << true << QByteArray("<PST><PARK>1</PARK></PST>") << QStringList{"park"}
                                   << none;
    QTest::newRow("stop") << sure << true << QByteArray("<PST><STOP>1</STOP></PST>") << QStringList{"stop"} << none;
    QTest::newRow("move then stop in one datagram")
        << sure << true << QByteArray("<PST><AZIMUTH>90</AZIMUTH></PST><PST><STOP>1</STOP></PST>")
        << QStringList{"stop"} << none;
    QTest::newRow("every query, in order")
        << sure << true << queries << none << QStringList{"AZ:123\r", "EL:0\r", "TGA:85\r"};
    // The reply carries the rig's reading, 123, and not the 10 just asked for.
    QTest::newRow("a move and a query") << sure << true << QByteArray("<PST><AZIMUTH>10</AZIMUTH>AZ?</PST>")
                                        << QStringList{"moveTo 10"} << QStringList{"AZ:123\r"};
    QTest::newRow("no park position") << sure << false << QByteArray("<PST><PARK>1</PARK></PST>") << none << none;
    // An azimuth that is not known yet gets no reply rather than a zero; elevation and target do
    // not depend on it.
    QTest::newRow("no answer yet") << noAnswer << true << queries << none << QStringList{"EL:0\r", "TGA:85\r"};
    // Nothing can reach the antenna, and no azimuth is sure.
    QTest::newRow("silent") << silent << true
                            << "<PST><AZIMUTH>10</AZIMUTH></PST><PST><STOP>1</STOP><PARK>1</PARK></PST>" + queries
                            << none << QStringList{"EL:0\r", "TGA:85\r"};
    QTest::newRow("port lost") << lost << true << "<PST><PARK>1</PARK></PST>" + queries << none
                               << QStringList{"EL:0\r", "TGA:85\r"};
    QTest::newRow("unterminated") << sure << true << QByteArray("<PST><AZIMUTH>1<STOP>1</STOP></PST>AZ?") << none
                                  << none;
    QTest::newRow("nested groups") << sure << true << QByteArray("<PST><PST><STOP>1</STOP></PST></PST>") << none
                                   << none;
    // The length is given because the literal holds a NUL: without it the QByteArray would end
    // after 19 bytes, at the NUL, and the case would test a different text.
    QTest::newRow("NUL bytes") << sure << true << QByteArray("<PST><STOP>1</STOP>\0</PST>", 26) << none << none;
    // Blanks between elements are allowed by the grammar, yet this datagram of 1049 bytes is
    // expected to move nothing.
    QTest::newRow("a stop past 1 KiB of blanks")
        << sure << true << "<PST>" + QByteArray(1024, ' ') + "<STOP>1</STOP></PST>" << none << none;
    // 65000 bytes stay under the 65507 that a UDP datagram over IPv4 can carry, so the garbage can
    // go out in one piece.
    QByteArray garbage(65000, '\0');
    // A fixed formula gives the same bytes on every run: index 1 gives 7919 >> 3 = 989, whose low
    // byte is 221.
    for (qsizetype i = 0; i < garbage.size(); ++i)
        garbage[i] = char((i * 7919) >> 3);
    QTest::newRow("64 KB of garbage") << sure << true << garbage << none << none;
}

void PstRotorServerTest::datagrams()
{
    QFETCH(int, state);
    QFETCH(bool, parkSet);
    QFETCH(QByteArray, datagram);
    QFETCH(QStringList, calls);
    QFETCH(QStringList, replies);
    Rig rig(parkSet);
    rig.state = RemoteReading::State(state);
    QVERIFY(rig.start());

    const auto got = rig.sendAndSettle(datagram);
    QVERIFY(got);
    QCOMPARE(*got, replies);
    // The calls can be compared without a further wait, since the marker's reply came after the
    // datagram was handled.
    QCOMPARE(rig.calls, calls);
}

void PstRotorServerTest::shutDownStopsEverything()
{
    Rig rig;
    QVERIFY(rig.start());
    // The move shows that the server worked before the shut-down; otherwise the silence checked
    // below would prove nothing.
    QVERIFY(rig.sendAndSettle("<PST><AZIMUTH>10</AZIMUTH></PST>"));
    const quint16 port = rig.server->localPort();
    rig.server->shutDown();
    rig.client.writeDatagram("<PST><STOP>1</STOP>AZ?</PST>", QHostAddress::LocalHost, port);
    // No marker can be answered any more, so a fixed wait takes its place. It keeps the event loop
    // running, so a late call or reply would still show.
    QTest::qWait(200);
    QCOMPARE(rig.calls, QStringList{"moveTo 10"});
    QVERIFY(!rig.client.hasPendingDatagrams());
}

// A port another program holds is refused, with the system's reason for the operator.
void PstRotorServerTest::takenPortIsRefused()
{
    // The holder stays in scope to the end of the test, which keeps the port taken while the
    // server tries to bind it.
    QUdpSocket holder;
    QVERIFY(holder.bind(QHostAddress::LocalHost, 0));
    PstSettings settings;
    settings.port = holder.localPort();
    PstRotorServer server(RotatorHooks{[] { return RemoteReading{}; }, [](const Command&) {}}, settings, {});
    const Status status = server.listen();
    QVERIFY(status.failed());
    const QString description = QString::fromStdString(status.failure().description);
    // The expected reason is built from the error code, so the test does not depend on how one
    // platform words it.
    const QString reason = QString::fromStdString(": " + std::generic_category().message(EADDRINUSE));
    QVERIFY2(description.contains(QString::number(settings.port)) && description.endsWith(reason),
             qPrintable(description));
}

// The sockets need an event loop but no display, so a core application is enough.
QTEST_GUILESS_MAIN(PstRotorServerTest)
#include "PstRotorServer_test.moc"
