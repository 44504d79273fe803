// The server's places for clients and its listening socket: the limit, who gives way, the shut
// down, and ports that are taken or free again.

#include "RemoteSettings.h"
#include "ServerRig.h"

#include <QHostAddress>
#include <QTcpServer>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <memory>
#include <system_error>
#include <vector>

using namespace kelvra;
using namespace kelvra::test;

namespace
{

// Every place taken by a client that has asked once, `spacing` apart on the rig's clock; fewer
// clients when one is refused or not answered.
std::vector<std::unique_ptr<QTcpSocket>> fillPlaces(Rig& rig, std::chrono::seconds spacing = {})
{
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    for (int i = 0; i < RotatorServer::MaxClients; ++i) {
        auto client = rig.connect();
        if (!connected(*client) || ask(*client, "p\n") != QByteArray("123.40\n0.00\n"))
            break;
        clients.push_back(std::move(client));
        rig.now += spacing;
    }
    return clients;
}

} // namespace

class RotatorServerPlacesTest : public QObject
{
    Q_OBJECT
private slots:
    void clientLimit();
    void idleClientGivesWay();
    void onlyRequestsHoldAPlace_data();
    void onlyRequestsHoldAPlace();
    void shutDownClosesEverything();
    void listenFailure();
    void listenAgainAfterShutDown();
    void listenBeside_data();
    void listenBeside();
};

void RotatorServerPlacesTest::clientLimit()
{
    Rig rig;
    QVERIFY(rig.start());
    const auto clients = fillPlaces(rig);
    QCOMPARE(clients.size(), std::size_t(RotatorServer::MaxClients));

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

void RotatorServerPlacesTest::idleClientGivesWay()
{
    using namespace std::chrono_literals;
    Rig rig;
    QVERIFY(rig.start());
    const auto clients = fillPlaces(rig, 1s);
    QCOMPARE(clients.size(), std::size_t(RotatorServer::MaxClients));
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

void RotatorServerPlacesTest::onlyRequestsHoldAPlace_data()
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
void RotatorServerPlacesTest::onlyRequestsHoldAPlace()
{
    using namespace std::chrono_literals;
    QFETCH(QByteArray, keepAlive);
    QFETCH(bool, givesWay);
    Rig rig;
    QVERIFY(rig.start());
    const auto clients = fillPlaces(rig);
    QCOMPARE(clients.size(), std::size_t(RotatorServer::MaxClients));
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

void RotatorServerPlacesTest::shutDownClosesEverything()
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
    QVERIFY(rig.server.listen(IpAddress::LocalHost(), 0).failed());
}

void RotatorServerPlacesTest::listenFailure()
{
    Rig first;
    QVERIFY(first.start());
    Rig second;
    const quint16 port = first.server.serverPort();
    const Status status = second.server.listen(IpAddress::LocalHost(), port);
    QVERIFY(status.failed());
    QCOMPARE(status.failure().number, error::NetworkSetup);
    const QString description = QString::fromStdString(status.failure().description);
    QVERIFY2(description.contains("127.0.0.1") && description.contains(QString::number(port)), qPrintable(description));
    // The system's reason follows, so that the operator knows what to fix.
    QVERIFY2(description.endsWith(QString::fromStdString(": " + std::generic_category().message(EADDRINUSE))),
             qPrintable(description));
}

// A console started again gets its port back although the connections it closed last time
// linger on it.
void RotatorServerPlacesTest::listenAgainAfterShutDown()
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
    QVERIFY(second.server.listen(IpAddress::LocalHost(), port).ok());
}

void RotatorServerPlacesTest::listenBeside_data()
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

void RotatorServerPlacesTest::listenBeside()
{
    QFETCH(QString, first);
    QFETCH(QString, second);
    QFETCH(bool, secondListens);
    Rig one;
    Rig two;
    QVERIFY(one.server.listen(*ParseAddress(first.toStdString()), 0).ok());
    const Status status = two.server.listen(*ParseAddress(second.toStdString()), one.server.serverPort());
    QCOMPARE(status.ok(), secondListens);
}

QTEST_GUILESS_MAIN(RotatorServerPlacesTest)
#include "RotatorServerPlaces_test.moc"
