// Round-trip times of this server against Hamlib's rotctld (its dummy rotator, -m 1) in one run:
// 1000 "p" and 200 "P" requests on one connection to each, the two servers asked in turn.
// One plain blocking socket client measures both, from a second thread, while this server
// runs on the main thread's event loop as it does in the console.
//
//   remote_bench [p-count] [P-count]
//
// Where the scheduler puts the three threads (client, this server, rotctld) changes the figures
// from run to run by up to half; pinned to one core (taskset -c 2 remote_bench) they repeat
// within a few per cent.

#include "RotatorServer.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace
{

using Clock = std::chrono::steady_clock;

constexpr int WarmUp = 50;

// A blocking, Nagle-free connection to 127.0.0.1:port.
class Connection
{
public:
    explicit Connection(quint16 port)
    {
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (Clock::now() < deadline) {
            m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(port);
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
                const int on = 1;
                ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
                return;
            }
            ::close(m_fd);
            m_fd = -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(20)); // rotctld still starting
        }
    }
    ~Connection()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    [[nodiscard]] bool ok() const { return m_fd >= 0; }

    // Sends one request and reads until the reply's last line; returns the reply.
    std::string ask(std::string_view request, int lines)
    {
        ::send(m_fd, request.data(), request.size(), MSG_NOSIGNAL);
        std::string reply;
        char buffer[512];
        while (std::count(reply.begin(), reply.end(), '\n') < lines) {
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                return reply;
            reply.append(buffer, static_cast<std::size_t>(n));
        }
        return reply;
    }

private:
    int m_fd = -1;
};

struct Series {
    std::vector<double> ours;    // microseconds
    std::vector<double> rotctld; // microseconds
    bool valid = true;
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

double timeOne(Connection& connection, std::string_view request, int lines, std::string_view expectEnd, bool& valid)
{
    const auto start = Clock::now();
    const std::string reply = connection.ask(request, lines);
    const auto stop = Clock::now();
    if (reply.size() < expectEnd.size() || reply.compare(reply.size() - expectEnd.size(), expectEnd.size(), expectEnd))
        valid = false;
    return std::chrono::duration<double, std::micro>(stop - start).count();
}

// Asks both servers in turn, one request each, so that load on the machine falls on both alike.
void measure(Connection& ours, Connection& rotctld, int count, bool setPos, Series& series)
{
    for (int i = -WarmUp; i < count; ++i) {
        const std::string request = setPos ? "P " + std::to_string((i * 7 + 360) % 360) + ".25 0\n" : "p\n";
        const int lines = setPos ? 1 : 2;
        const std::string_view end = setPos ? "RPRT 0\n" : "\n";
        const double a = timeOne(ours, request, lines, end, series.valid);
        const double b = timeOne(rotctld, request, lines, end, series.valid);
        if (i >= 0) {
            series.ours.push_back(a);
            series.rotctld.push_back(b);
        }
    }
}

void print(const char* name, const Series& series)
{
    const double ours = median(series.ours);
    const double theirs = median(series.rotctld);
    std::printf("%-4s x%-5zu  median ours %7.1f us   rotctld %7.1f us   ratio ours/rotctld %.2f%s\n", name,
                series.ours.size(), ours, theirs, ours / theirs, series.valid ? "" : "   (unexpected replies!)");
}

std::optional<quint16> freePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return std::nullopt;
    return probe.serverPort();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const int getCount = std::max(1, argc > 1 ? std::atoi(argv[1]) : 1000);
    const int setCount = std::max(1, argc > 2 ? std::atoi(argv[2]) : 200);

    const QString rotctldPath = QStandardPaths::findExecutable("rotctld");
    const std::optional<quint16> rotctldPort = freePort();
    if (rotctldPath.isEmpty() || !rotctldPort) {
        std::fprintf(stderr, "rotctld not found on PATH (install libhamlib-utils) or no free port\n");
        return 1;
    }
    QProcess rotctld;
    rotctld.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    rotctld.start(rotctldPath, {"-m", "1", "-T", "127.0.0.1", "-t", QString::number(*rotctldPort)});

    int moves = 0;
    kelvra::RotatorServer server{
        kelvra::RotatorHooks{[] {
                                 return kelvra::RemoteReading{kelvra::RemoteReading::State::Azimuth, 123.4};
                             },
                             [&](const kelvra::Command& command) {
                                 moves += std::holds_alternative<kelvra::command::MoveTo>(command) ? 1 : 0;
                             }}};
    if (const kelvra::Status status = server.listen(kelvra::IpAddress::LocalHost(), 0); status.failed()) {
        std::fprintf(stderr, "%s\n", status.failure().description.c_str());
        return 1;
    }

    Series get;
    Series set;
    bool connected = false;
    std::thread client([&] {
        Connection ours(server.serverPort());
        Connection theirs(*rotctldPort);
        connected = ours.ok() && theirs.ok();
        if (connected) {
            measure(ours, theirs, getCount, false, get);
            measure(ours, theirs, setCount, true, set);
        }
        QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
    });
    app.exec();
    client.join();
    rotctld.terminate();
    rotctld.waitForFinished(3000);

    if (!connected) {
        std::fprintf(stderr, "could not connect to both servers\n");
        return 1;
    }
    std::printf("round trips on one loopback connection each (%d set_pos reached the hook)\n", moves);
    print("p", get);
    print("P", set);
    return get.valid && set.valid ? 0 : 1;
}
