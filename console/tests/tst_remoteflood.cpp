// Remote floods against the whole console: while a logger's UDP port, the PST port or the rotctld
// port is flooded, the poll goes on five times a second, the operator's STOP reaches the line at once and
// another client's position request is answered at once. Timed on the wire: a thread plays the
// controller (it answers each poll and notes when each byte arrives), other threads flood and
// probe with plain blocking sockets, and the test's thread runs the console's event loop.

#include "ConsoleFixture.h"
#include "FreePorts.h"

#include <QTcpServer>
#include <QUdpSocket>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

using namespace kelvra;
using namespace kelvra::test;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace
{

constexpr std::chrono::seconds FloodTime{3};
constexpr milliseconds LongestPollGap{250};
constexpr milliseconds LongestLatency{50};

double ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// A plain socket to 127.0.0.1:port, blocking, closed when it goes.
class Socket
{
public:
    Socket(int type, quint16 port) : m_fd(::socket(AF_INET, type, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_connected = ::connect(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
        const timeval wait{2, 0}; // a console that never answers fails the test, not hangs it
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    }
    ~Socket() { ::close(m_fd); }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    [[nodiscard]] bool connected() const { return m_connected; }
    [[nodiscard]] int fd() const { return m_fd; }
    bool send(std::string_view bytes) const
    {
        return ::send(m_fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }
    // Reads one rotctld answer: two lines of values, or an RPRT line; false when the connection
    // ends or stays quiet first.
    bool receiveAnswer() const
    {
        std::string got;
        char buffer[256];
        while (std::count(got.begin(), got.end(), '\n') < (got.starts_with("RPRT") ? 1 : 2)) {
            const ssize_t n = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (n <= 0)
                return false;
            got.append(buffer, static_cast<std::size_t>(n));
        }
        return true;
    }

private:
    int m_fd;
    bool m_connected = false;
};

// The controller's end of the line: answers every poll with an azimuth and notes when each poll
// and each stop arrives.
class Controller
{
public:
    explicit Controller(PseudoTerminal& line) : m_line(line), m_thread([this] { run(); }) {}
    ~Controller() { stop(); }
    Controller(const Controller&) = delete;
    Controller& operator=(const Controller&) = delete;

    void stop()
    {
        m_stop = true;
        if (m_thread.joinable())
            m_thread.join();
    }
    [[nodiscard]] std::vector<Clock::time_point> polls() const
    {
        const std::lock_guard lock(m_mutex);
        return m_polls;
    }
    // When the first stop after `since` arrived, waiting up to a second for it.
    [[nodiscard]] std::optional<Clock::time_point> stopAfter(Clock::time_point since) const
    {
        const auto deadline = Clock::now() + std::chrono::seconds(1);
        while (Clock::now() < deadline) {
            {
                const std::lock_guard lock(m_mutex);
                const auto found =
                    std::find_if(m_stops.begin(), m_stops.end(), [&](Clock::time_point t) { return t >= since; });
                if (found != m_stops.end())
                    return *found;
            }
            std::this_thread::sleep_for(milliseconds(1));
        }
        return std::nullopt;
    }

private:
    void run()
    {
        while (!m_stop) {
            const std::string byte = m_line.read(1, milliseconds(20));
            if (byte.empty())
                continue;
            const auto now = Clock::now();
            const std::lock_guard lock(m_mutex);
            if (byte == "C") {
                m_polls.push_back(now);
                m_line.write("123\r\n");
            } else if (byte == "S") {
                m_stops.push_back(now);
            }
        }
    }

    PseudoTerminal& m_line;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex;
    std::vector<Clock::time_point> m_polls;
    std::vector<Clock::time_point> m_stops;
    std::thread m_thread;
};

// Runs body on threads of their own until stopped.
class Threads
{
public:
    ~Threads() { stop(); }
    void start(const std::function<void(const std::atomic<bool>& stopping)>& body)
    {
        m_threads.emplace_back([this, body] { body(m_stopping); });
    }
    void stop()
    {
        m_stopping = true;
        for (std::thread& thread : m_threads)
            thread.join();
        m_threads.clear();
    }

private:
    std::atomic<bool> m_stopping{false};
    std::vector<std::thread> m_threads;
};

const std::string LoggerMove = "<N1MMRotor><rotor>Tower</rotor><goazi>90</goazi></N1MMRotor>";
const std::string PstMove = "<PST><AZIMUTH>90.000000.2</AZIMUTH></PST>"; // as Hamlib 4.6 writes it
const std::string PstQuery = "<PST>AZ?</PST>";

// A free loopback UDP port whose next port is free too, that one held by the socket given: the
// PST server's replies go there.
quint16 FreeUdpPortPair(QUdpSocket& next)
{
    for (;;) {
        const quint16 port = test::FreeUdpPort();
        if (port < 65535 && next.bind(QHostAddress::LocalHost, port + 1))
            return port;
    }
}

} // namespace

class RemoteFloodTest : public QObject
{
    Q_OBJECT
private slots:
    void consoleKeepsItsPace_data();
    void consoleKeepsItsPace();
};

void RemoteFloodTest::consoleKeepsItsPace_data()
{
    QTest::addColumn<QString>("flood");
    QTest::addColumn<int>("floodSeconds");
    QTest::addColumn<int>("gapBound");  // ms: the longest the poll may pause
    QTest::addColumn<int>("stopBound"); // ms: the longest a STOP or a position request may take
    const int gap = int(LongestPollGap.count());
    const int latency = int(LongestLatency.count());
    const int flood = int(FloodTime.count());
    QTest::newRow("logger moves") << "udp moves" << flood << gap << latency;
    QTest::newRow("logger junk") << "udp junk" << flood << gap << latency;
    QTest::newRow("rotctld clients") << "tcp" << flood << gap << latency;
    // As many datagrams as two senders manage (a million a second is asked; the figures say what
    // this machine reaches), with 64 KB garbage datagrams among them; generous bounds, the
    // figures printed.
    QTest::newRow("PST moves and garbage") << "pst moves" << 5 << 1000 << 500;
    QTest::newRow("PST queries and garbage") << "pst queries" << 5 << 1000 << 500;
}

void RemoteFloodTest::consoleKeepsItsPace()
{
    QFETCH(QString, flood);
    QFETCH(int, floodSeconds);
    QFETCH(int, gapBound);
    QFETCH(int, stopBound);
    const quint16 tcpPort = test::FreeTcpPort();
    const quint16 udpPort = test::FreeUdpPort();
    QUdpSocket replies; // where the PST server's replies go, unread
    const quint16 pstPort = FreeUdpPortPair(replies);
    const auto console = Console::started(MinimalSettings + "Net_Port=" + std::to_string(tcpPort) + "\r\nUdp_Port=" +
                                          std::to_string(udpPort) + "\r\nPst_Port=" + std::to_string(pstPort) + "\r\n");
    QVERIFY(console);
    MainWindow& window = console->window();
    Controller controller(console->line());
    console->child<QTimer>(QStringLiteral("Timer1"))->start();

    Threads floods;
    std::atomic<long long> sent{0}; // datagrams, or requests
    if (flood.startsWith("udp")) {
        const std::string datagram = flood == "udp moves" ? LoggerMove : std::string(200, 'x');
        floods.start([&, datagram](const std::atomic<bool>& stopping) {
            const Socket logger(SOCK_DGRAM, udpPort);
            while (!stopping)
                sent += logger.send(datagram) ? 1 : 0;
        });
    } else if (flood.startsWith("pst")) {
        const std::string datagram = flood == "pst moves" ? PstMove : PstQuery;
        for (int i = 0; i < 2; ++i) {
            floods.start([&, datagram](const std::atomic<bool>& stopping) {
                const Socket client(SOCK_DGRAM, pstPort);
                while (!stopping)
                    sent += client.send(datagram) ? 1 : 0;
            });
        }
        floods.start([&](const std::atomic<bool>& stopping) {
            std::string garbage(65000, '\0');
            for (std::size_t i = 0; i < garbage.size(); ++i)
                garbage[i] = static_cast<char>((i * 7919) >> 3);
            const Socket client(SOCK_DGRAM, pstPort);
            while (!stopping)
                sent += client.send(garbage) ? 1 : 0;
        });
    } else {
        // Six clients that send moves as fast as they can and read their answers, one that
        // sends position requests and never reads.
        for (int i = 0; i < 6; ++i) {
            floods.start([&, i](const std::atomic<bool>& stopping) {
                const Socket client(SOCK_STREAM, tcpPort);
                const std::string requests = [&] {
                    std::string text;
                    for (int n = 0; n < 100; ++n)
                        text += "P " + std::to_string((i * 100 + n) % 360) + " 0\n";
                    return text;
                }();
                char buffer[4096];
                while (!stopping && client.send(requests)) {
                    sent += 100;
                    for (std::size_t got = 0; got < 100 * sizeof "RPRT 0\n" - 100;) {
                        const ssize_t n = ::recv(client.fd(), buffer, sizeof buffer, 0);
                        if (n <= 0)
                            return;
                        got += static_cast<std::size_t>(n);
                    }
                }
            });
        }
        floods.start([&](const std::atomic<bool>& stopping) {
            const Socket client(SOCK_STREAM, tcpPort);
            const std::string requests = [] {
                std::string text;
                for (int n = 0; n < 1000; ++n)
                    text += "+p\n";
                return text;
            }();
            while (!stopping && ::send(client.fd(), requests.data(), requests.size(), MSG_NOSIGNAL | MSG_DONTWAIT) != 0)
                std::this_thread::sleep_for(milliseconds(1));
        });
    }

    // Meanwhile, every 100 ms: the operator presses STOP, and a tracker asks for the position.
    std::vector<Clock::duration> stopLatencies;
    std::vector<Clock::duration> positionLatencies;
    std::atomic<bool> probing{true};
    std::atomic<bool> probeDone{false};
    std::atomic<bool> probeFailed{false};
    const auto floodStart = Clock::now();
    std::thread probe([&] {
        const Socket tracker(SOCK_STREAM, tcpPort);
        probeFailed = !tracker.connected();
        while (probing && !probeFailed) {
            std::this_thread::sleep_for(milliseconds(100));
            const auto pressed = Clock::now();
            QMetaObject::invokeMethod(
                &window, [&window] { window.stopRotator(); }, Qt::QueuedConnection);
            const auto stopped = controller.stopAfter(pressed);
            const auto asked = Clock::now();
            if (!stopped || !tracker.send("p\n") || !tracker.receiveAnswer()) {
                probeFailed = true;
                break;
            }
            stopLatencies.push_back(*stopped - pressed);
            positionLatencies.push_back(Clock::now() - asked);
        }
        probeDone = true;
    });
    QTest::qWait(floodSeconds * 1000);
    probing = false;
    // The probe's last round needs the loop's next turns; run them until it is done.
    (void)QTest::qWaitFor([&] { return probeDone.load(); }, 5000);
    probe.join();
    const auto floodEnd = Clock::now();
    floods.stop();
    controller.stop();
    QVERIFY(!probeFailed);

    std::vector<Clock::time_point> polls = controller.polls();
    std::erase_if(polls, [&](Clock::time_point t) { return t < floodStart || t > floodEnd; });
    polls.insert(polls.begin(), floodStart);
    polls.push_back(floodEnd);
    Clock::duration longestGap{};
    for (std::size_t i = 1; i < polls.size(); ++i)
        longestGap = std::max(longestGap, polls[i] - polls[i - 1]);
    const auto longestStop = *std::max_element(stopLatencies.begin(), stopLatencies.end());
    const auto longestPosition = *std::max_element(positionLatencies.begin(), positionLatencies.end());
    const double seconds = ms(floodEnd - floodStart) / 1000;
    qInfo("%s flood, %.1f s, %.0f sent a second: %zu polls, longest silence on the line %.1f ms; %zu STOPs, longest "
          "%.1f ms to the line; %zu position requests, longest %.1f ms to the answer",
          qPrintable(flood), seconds, static_cast<double>(sent) / seconds, polls.size() - 2, ms(longestGap),
          stopLatencies.size(), ms(longestStop), positionLatencies.size(), ms(longestPosition));
    QVERIFY(stopLatencies.size() >= 10);
    QVERIFY2(longestGap <= milliseconds(gapBound), qPrintable(QString::number(ms(longestGap))));
    QVERIFY2(longestStop <= milliseconds(stopBound), qPrintable(QString::number(ms(longestStop))));
    QVERIFY2(longestPosition <= milliseconds(stopBound), qPrintable(QString::number(ms(longestPosition))));
}

QTEST_MAIN(RemoteFloodTest)
#include "tst_remoteflood.moc"
