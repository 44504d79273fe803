// The page's HTTP server over loopback, with its clock in the test's hands: the deadline for a
// whole request (not per byte), the idle time-out, the places per address and who gives way,
// and the event stream that is not read.

#include "HttpServer.h"
#include "SpinUntil.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QtTest>

#include <chrono>
#include <memory>
#include <vector>

using namespace kelvra;
using namespace std::chrono_literals;

namespace
{

constexpr int Deadline = 5000; // ms for anything to arrive on the wire

struct Rig {
    std::chrono::steady_clock::time_point now{std::chrono::hours(1)};
    int requests = 0;
    HttpServer server{[this](const HttpRequest& request, const IpAddress&) {
                          ++requests;
                          HttpResponse response;
                          response.contentType = "text/plain";
                          response.body = request.path;
                          response.stream = request.path == "/events";
                          return response;
                      },
                      {},
                      nullptr,
                      [this] { return now; }};

    Rig() { QVERIFY(server.listen(IpAddress::LocalHost(), 0)); }

    [[nodiscard]] std::unique_ptr<QTcpSocket> connect(const char* from = "127.0.0.1") const
    {
        auto socket = std::make_unique<QTcpSocket>();
        socket->bind(QHostAddress(QString::fromLatin1(from)));
        socket->connectToHost(QHostAddress::LocalHost, server.serverPort());
        return socket;
    }

    // Time passes by the server's clock, and it looks at its deadlines.
    void pass(std::chrono::milliseconds time)
    {
        now += time;
        server.checkDeadlines();
    }
};

bool connected(QTcpSocket& socket)
{
    return test::SpinUntil([&] { return socket.state() == QAbstractSocket::ConnectedState; }, Deadline);
}

bool closed(QTcpSocket& socket)
{
    return test::SpinUntil([&] { return socket.state() == QAbstractSocket::UnconnectedState; }, Deadline);
}

// Sends the bytes and waits until the answer's body (the path) has come.
bool answered(QTcpSocket& socket, const QByteArray& request, const QByteArray& path, QByteArray* head = nullptr)
{
    socket.write(request);
    QByteArray got;
    const bool done = test::SpinUntil(
        [&] {
            got += socket.readAll();
            return got.endsWith("\r\n\r\n" + path) || socket.state() != QAbstractSocket::ConnectedState;
        },
        Deadline);
    if (head)
        *head = got;
    return done && got.endsWith("\r\n\r\n" + path);
}

// The bytes have left the client, and the server has had a turn to read them.
void delivered(QTcpSocket& socket, const QByteArray& bytes)
{
    socket.write(bytes);
    (void)socket.waitForBytesWritten(Deadline);
    QCoreApplication::processEvents();
}

QByteArray get(const QByteArray& path)
{
    return "GET " + path + " HTTP/1.1\r\nHost: a\r\n\r\n";
}

} // namespace

class HttpServerTest : public QObject
{
    Q_OBJECT
private slots:
    void wholeRequestDeadline();
    void idleTimeOut();
    void placesPerAddress();
    void placesInAll();
    void streamThatIsNotRead();
};

// Bytes that keep coming do not move the deadline: 5 s from the end of the request before.
void HttpServerTest::wholeRequestDeadline()
{
    Rig rig;
    const auto client = rig.connect();
    QVERIFY(connected(*client));
    QVERIFY(answered(*client, get("/a"), "/a"));
    const QByteArray next = "GET /b HTTP/1.1\r\nHost: a\r\nX-Slow: ";
    for (const char byte : next) {
        delivered(*client, QByteArray(1, byte));
        rig.pass(140ms);
    }
    rig.pass(HttpServer::HeadDeadline - 140ms * next.size() - 10ms);
    QCOMPARE(client->state(), QAbstractSocket::ConnectedState);
    delivered(*client, "a");
    rig.pass(20ms);
    QVERIFY(closed(*client));
    QCOMPARE(rig.requests, 1);
}

void HttpServerTest::idleTimeOut()
{
    Rig rig;
    const auto client = rig.connect();
    QVERIFY(connected(*client));
    QVERIFY(answered(*client, get("/a"), "/a"));
    rig.pass(HttpServer::IdleTimeout - 10ms);
    QVERIFY(answered(*client, get("/b"), "/b")); // kept alive, and the time-out starts again
    rig.pass(HttpServer::IdleTimeout - 10ms);
    QCOMPARE(client->state(), QAbstractSocket::ConnectedState);
    rig.pass(20ms);
    QVERIFY(closed(*client));
}

// Beyond an address's share, its oldest connection without a request under way gives way; an
// event stream holds its place, so with all of them streams the newcomer is refused.
void HttpServerTest::placesPerAddress()
{
    Rig rig;
    std::vector<std::unique_ptr<QTcpSocket>> idle;
    for (int i = 0; i < HttpServer::MaxPerAddress; ++i) {
        idle.push_back(rig.connect());
        QVERIFY(connected(*idle.back()));
        QVERIFY(test::SpinUntil([&] { return rig.server.connections() == i + 1; }, Deadline));
    }
    const auto newcomer = rig.connect();
    QVERIFY(connected(*newcomer));
    QVERIFY(closed(*idle.front()));
    QVERIFY(answered(*newcomer, get("/x"), "/x"));
    QCOMPARE(idle[1]->state(), QAbstractSocket::ConnectedState);

    std::vector<std::unique_ptr<QTcpSocket>> streams;
    for (int i = 0; i < HttpServer::MaxPerAddress; ++i) {
        streams.push_back(rig.connect("127.0.0.2"));
        QVERIFY(connected(*streams.back()));
        QVERIFY(answered(*streams.back(), get("/events"), "/events"));
    }
    const auto refused = rig.connect("127.0.0.2");
    QVERIFY(closed(*refused));
    QVERIFY(refused->readAll().startsWith("HTTP/1.1 503 "));
    QCOMPARE(rig.server.streams(), HttpServer::MaxPerAddress);
}

// Beyond the cap in all, the oldest connection anywhere that holds its place idle gives way.
void HttpServerTest::placesInAll()
{
    Rig rig;
    std::vector<std::unique_ptr<QTcpSocket>> clients;
    for (int i = 0; i < HttpServer::MaxConnections; ++i) {
        clients.push_back(rig.connect(QByteArray("127.0.1." + QByteArray::number(1 + i)).constData()));
        QVERIFY(connected(*clients.back()));
        QVERIFY(test::SpinUntil([&] { return rig.server.connections() == i + 1; }, Deadline));
    }
    QVERIFY(answered(*clients.front(), get("/first"), "/first")); // idle now, and still the oldest
    const auto newcomer = rig.connect("127.0.2.1");
    QVERIFY(connected(*newcomer));
    QVERIFY(closed(*clients.front()));
    QVERIFY(answered(*newcomer, get("/x"), "/x"));
    QCOMPARE(rig.server.connections(), HttpServer::MaxConnections);
}

// A watcher that reads is served on; one whose unsent output passes the bound is dropped.
void HttpServerTest::streamThatIsNotRead()
{
    Rig rig;
    const auto reader = rig.connect();
    const auto sleeper = rig.connect();
    sleeper->setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
    sleeper->setReadBufferSize(1); // Qt reads no more than this from the socket for us
    QVERIFY(connected(*reader));
    QVERIFY(connected(*sleeper));
    QVERIFY(answered(*reader, get("/events"), "/events"));
    sleeper->write(get("/events"));
    QVERIFY(test::SpinUntil([&] { return rig.server.streams() == 2; }, Deadline));

    const std::string event(16 * 1024, 'e');
    QByteArray read;
    for (int sent = 0; sent < 4096 && rig.server.streams() == 2; ++sent) {
        rig.server.sendToStreams(event);
        (void)test::SpinUntil([&] { return (read += reader->readAll()).size() >= (sent + 1) * 16 * 1024; }, Deadline);
    }
    QCOMPARE(rig.server.streams(), 1); // the sleeper, once the system's buffers and the bound were full
    rig.server.sendToStreams("data: 1\n\n");
    QVERIFY(test::SpinUntil([&] { return (read += reader->readAll()).endsWith("data: 1\n\n"); }, Deadline));
}

QTEST_GUILESS_MAIN(HttpServerTest)
#include "HttpServer_test.moc"
