// Remote control through the network rotator protocol, end to end: a client's request turns
// into the same commands on the serial line as the operator's actions.

#include "ConsoleFixture.h"

#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>

using namespace kelvra;
using namespace kelvra::test;

namespace
{

quint16 freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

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

} // namespace

class RemoteTest : public QObject
{
    Q_OBJECT
private slots:
    void requestsBecomeCommands();
    void hamlibClientTurnsTheAntenna();
    void offWithoutNetPort();
};

void RemoteTest::requestsBecomeCommands()
{
    const quint16 port = freePort();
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

void RemoteTest::hamlibClientTurnsTheAntenna()
{
    const QString rotctl = QStandardPaths::findExecutable(QStringLiteral("rotctl"));
    QVERIFY2(!rotctl.isEmpty(), "rotctl (Debian package libhamlib-utils) is needed");
    const quint16 port = freePort();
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
    const quint16 port = freePort();
    const auto console = Console::started();
    QVERIFY(console);
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(!socket.waitForConnected(500));
}

QTEST_MAIN(RemoteTest)
#include "tst_remote.moc"
