// The rotctld server and the web page's server in a process out of file descriptors: accept
// fails with EMFILE while connections wait, and the listener must not be asked again at every
// turn of the event loop.
// The test counts the failed accept calls by standing in front of the C library's accept4.

#include "HttpServer.h"
#include "ServerRig.h"
#include "StandardError.h"

#include <arpa/inet.h>
#include <cerrno>
#include <dlfcn.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <vector>

using namespace kelvra;
using namespace kelvra::test;

namespace
{

std::atomic<int> failedAccepts{0}; // accept4 calls that found no descriptor

// A blocking client socket connected to 127.0.0.1:port: the kernel completes the connection in
// the listener's backlog, whether or not the server takes it.
int connectedClient(quint16 port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
        return fd;
    if (fd >= 0)
        ::close(fd);
    return -1;
}

} // namespace

extern "C" int accept4(int fd, sockaddr* address, socklen_t* length, int flags)
{
    using Accept4 = int (*)(int, sockaddr*, socklen_t*, int);
    static const auto system = reinterpret_cast<Accept4>(::dlsym(RTLD_NEXT, "accept4"));
    const int client = system(fd, address, length, flags);
    if (client < 0 && errno == EMFILE)
        ++failedAccepts;
    return client;
}

class ServersExhaustedTest : public QObject
{
    Q_OBJECT
private slots:
    void outOfDescriptors_data();
    void outOfDescriptors();
};

void ServersExhaustedTest::outOfDescriptors_data()
{
    QTest::addColumn<bool>("web");
    QTest::newRow("rotctld") << false;
    QTest::newRow("web page") << true;
}

// While no descriptor is free, a client already served is answered on, and the listener is
// tried a few times a second, not thousands; once descriptors come free the waiting clients
// are served. Standard error says so once.
void ServersExhaustedTest::outOfDescriptors()
{
    QFETCH(bool, web);
    const StandardError standardError;
    Rig rig;
    QVERIFY(rig.start());
    HttpResponse page;
    page.body = "page";
    HttpServer pageServer([&](const HttpRequest&, const IpAddress&) { return page; }, {});
    QVERIFY(pageServer.listen(IpAddress::LocalHost(), 0));
    const quint16 port = web ? pageServer.serverPort() : rig.server.serverPort();
    const QByteArray request = web ? "GET / HTTP/1.1\r\nHost: a\r\n\r\n" : "p\n";
    const QByteArray reply = web ? QByteArray::fromStdString(HttpResponseText(page, {}, false)) : "123.40\n0.00\n";
    QTcpSocket tracker;
    tracker.connectToHost(QHostAddress::LocalHost, port);
    QVERIFY(connected(tracker));
    QCOMPARE(ask(tracker, request), reply);

    rlimit saved{};
    QVERIFY(::getrlimit(RLIMIT_NOFILE, &saved) == 0);
    const auto open = std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {});
    rlimit low = saved;
    low.rlim_cur = static_cast<rlim_t>(open + 8);
    QVERIFY(::setrlimit(RLIMIT_NOFILE, &low) == 0);
    std::vector<int> waiting;
    for (int i = 0; i < 3; ++i)
        waiting.push_back(connectedClient(port));
    std::vector<int> fillers;
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
        fillers.push_back(fd);
    QCOMPARE(errno, EMFILE);
    for (const int fd : waiting)
        QVERIFY(fd >= 0);

    failedAccepts = 0;
    (void)spinUntil([] { return false; }, 500);
    const int failed = failedAccepts;
    QCOMPARE(ask(tracker, request), reply);

    for (const int fd : fillers)
        ::close(fd);
    QVERIFY(::setrlimit(RLIMIT_NOFILE, &saved) == 0);
    QVERIFY2(failed > 0 && failed <= 20, qPrintable(QString::number(failed) + " failed accept calls in 500 ms"));

    // The waiting clients are taken and served once descriptors are free again.
    for (const int fd : waiting) {
        QVERIFY(::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == request.size());
        char got[1024];
        ssize_t size = -1;
        QVERIFY(spinUntil([&] { return (size = ::recv(fd, got, sizeof got, MSG_DONTWAIT)) > 0; }));
        QCOMPARE(QByteArray(got, size), reply);
        ::close(fd);
    }
    const std::string said = standardError.text();
    const std::string line = "kelvra: out of file descriptors";
    QVERIFY2(said.find(line) != std::string::npos && said.find(line) == said.rfind(line), said.c_str());
}

QTEST_GUILESS_MAIN(ServersExhaustedTest)
#include "ServersExhausted_test.moc"
