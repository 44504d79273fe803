// The plain socket layer over real loopback sockets, on Linux and (cross-built) under Wine: a TCP
// line each way, output that waits for a reader, the end of a peer's input, and UDP datagrams.

#include "Sockets.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
using RawSocket = SOCKET;
using socklen_t = int;
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>
using RawSocket = int;
#endif

#include <chrono>
#include <string>

using namespace kelvra;

namespace
{

constexpr auto Deadline = std::chrono::seconds(5);

RawSocket raw(NativeSocket socket)
{
    return static_cast<RawSocket>(socket);
}

// Waits until the socket can be read (or written), up to `wait`.
bool ready(NativeSocket socket, bool forWriting, std::chrono::milliseconds wait = Deadline)
{
    fd_set set;
    FD_ZERO(&set);
    FD_SET(raw(socket), &set);
    timeval timeout{static_cast<long>(wait.count() / 1000), static_cast<long>(wait.count() % 1000 * 1000)};
    return ::select(static_cast<int>(raw(socket)) + 1, forWriting ? nullptr : &set, forWriting ? &set : nullptr,
                    nullptr, &timeout) > 0;
}

// A blocking client socket of the test's own, connected to 127.0.0.1:port. (The listener is
// made first, so on Windows the socket layer has started Winsock.)
SocketHandle connectTo(std::uint16_t port)
{
    SocketHandle client(static_cast<NativeSocket>(::socket(AF_INET, SOCK_STREAM, 0)));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(0x7F000001);
    if (::connect(raw(client.get()), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        return SocketHandle{};
    return client;
}

std::string receiveSome(const SocketHandle& client)
{
    char buffer[4096];
    if (!ready(client.get(), false))
        return {};
    const auto n = ::recv(raw(client.get()), buffer, sizeof buffer, 0);
    return n > 0 ? std::string(buffer, static_cast<std::size_t>(n)) : std::string();
}

// A listener on an ephemeral loopback port with one client connected and accepted.
struct Connected {
    TcpListener listener;
    SocketHandle client;
    TcpStream server;

    Connected()
    {
        EXPECT_TRUE(listener.listen(IpAddress::LocalHost(), 0));
        client = connectTo(listener.port());
        EXPECT_TRUE(client.valid());
        EXPECT_TRUE(ready(listener.native(), false));
        server = TcpStream(listener.accept());
        EXPECT_TRUE(server.isOpen());
    }

    // What the server receives within the deadline, up to `limit` bytes in all.
    TcpStream::Receipt receive(std::string& into, std::size_t limit = 1024)
    {
        EXPECT_TRUE(ready(server.native(), false));
        return server.receive(into, limit);
    }
};

} // namespace

TEST(TcpSockets, LineEachWayThenTheEnd)
{
    Connected c;
    ASSERT_NE(c.listener.port(), 0);
    EXPECT_FALSE(c.listener.accept().valid()); // nobody else waits
    int noDelay = 0;
    socklen_t size = sizeof noDelay;
    ASSERT_EQ(::getsockopt(raw(c.server.native()), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<char*>(&noDelay), &size),
              0);
    EXPECT_NE(noDelay, 0); // each reply goes out at once

    ASSERT_TRUE(c.server.write("RPRT 0\n"));
    EXPECT_EQ(c.server.bytesToWrite(), 0u);
    EXPECT_EQ(receiveSome(c.client), "RPRT 0\n");

    ASSERT_EQ(::send(raw(c.client.get()), "p\n", 2, 0), 2);
    std::string input;
    TcpStream::Receipt receipt = c.receive(input);
    EXPECT_EQ(input, "p\n");
    EXPECT_FALSE(receipt.ended || receipt.failed);

    c.client.close();
    receipt = c.receive(input);
    EXPECT_TRUE(receipt.ended);
    EXPECT_EQ(receipt.bytes, 0u);
}

TEST(TcpSockets, PeerAddressOfAnAcceptedConnection)
{
    TcpListener listener;
    ASSERT_TRUE(listener.listen(IpAddress::LocalHost(), 0));
    const SocketHandle client = connectTo(listener.port());
    ASSERT_TRUE(ready(listener.native(), false));
    const SocketHandle accepted = listener.accept();
    EXPECT_EQ(PeerAddress(accepted), IpAddress::LocalHost());
    EXPECT_EQ(PeerAddress(SocketHandle{}), std::nullopt);
}

TEST(TcpSockets, InputStopsAtTheLimit)
{
    Connected c;
    ASSERT_EQ(::send(raw(c.client.get()), "abcdefgh", 8, 0), 8);
    std::string input = "xy";
    EXPECT_EQ(c.receive(input, 5).bytes, 3u);
    EXPECT_EQ(input, "xyabc");
    input.clear();
    EXPECT_EQ(c.receive(input, 100).bytes, 5u);
    EXPECT_EQ(input, "defgh");
}

// More than the system takes at once waits in the output buffer and goes, in order, as the
// client reads.
TEST(TcpSockets, OutputWaitsForTheReader)
{
    Connected c;
    std::string sent;
    for (int i = 0; sent.size() < 16u << 20; ++i)
        sent += std::to_string(i) + '\n';
    ASSERT_TRUE(c.server.write(sent));
    ASSERT_GT(c.server.bytesToWrite(), 0u);

    std::string received;
    const auto until = std::chrono::steady_clock::now() + 4 * Deadline;
    while (received.size() < sent.size() && std::chrono::steady_clock::now() < until) {
        if (c.server.bytesToWrite() > 0 && ready(c.server.native(), true, std::chrono::milliseconds(0))) {
            ASSERT_TRUE(c.server.flush());
        }
        if (ready(c.client.get(), false, std::chrono::milliseconds(10)))
            received += receiveSome(c.client);
    }
    EXPECT_EQ(c.server.bytesToWrite(), 0u);
    EXPECT_TRUE(received == sent) << received.size() << " of " << sent.size() << " bytes";
}

// Writing to a client that has gone reports the broken connection (and raises no signal).
TEST(TcpSockets, WriteToAPeerThatHasGoneFails)
{
    Connected c;
    c.client.close();
    bool written = true;
    const auto until = std::chrono::steady_clock::now() + Deadline;
    while (written && std::chrono::steady_clock::now() < until) {
        written = c.server.write("RPRT 0\n");
        (void)ready(c.server.native(), false, std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(written);
}

TEST(TcpSockets, SecondListenerOnATakenPortIsRefused)
{
    TcpListener first;
    ASSERT_TRUE(first.listen(IpAddress::LocalHost(), 0));
    TcpListener second;
    EXPECT_FALSE(second.listen(IpAddress::LocalHost(), first.port()));
    EXPECT_EQ(second.port(), 0);
    EXPECT_FALSE(second.error().empty()); // the system's reason, for the error report
}

TEST(UdpSockets, DatagramEachWay)
{
    UdpSocket server;
    ASSERT_TRUE(server.bind(IpAddress::LocalHost(), 0));
    ASSERT_NE(server.localPort(), 0);
    UdpSocket logger; // unbound: the system picks its port on the first send
    EXPECT_FALSE(server.receive(100).has_value());

    ASSERT_TRUE(logger.send("<N1MMRotor/>", IpAddress::LocalHost(), server.localPort()));
    ASSERT_TRUE(ready(server.native(), false));
    const auto request = server.receive(100);
    ASSERT_TRUE(request.has_value());
    EXPECT_EQ(request->data, "<N1MMRotor/>");
    EXPECT_EQ(request->sender, IpAddress::LocalHost());
    EXPECT_EQ(request->senderPort, logger.localPort());

    ASSERT_TRUE(server.send("Tower @ 1234", request->sender, request->senderPort));
    ASSERT_TRUE(ready(logger.native(), false));
    const auto report = logger.receive(100);
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->data, "Tower @ 1234");
}

TEST(UdpSockets, LargerDatagramIsCutAndEmptyOneKept)
{
    UdpSocket server;
    ASSERT_TRUE(server.bind(IpAddress::LocalHost(), 0));
    UdpSocket logger;
    ASSERT_TRUE(logger.send(std::string(2000, 'x'), IpAddress::LocalHost(), server.localPort()));
    ASSERT_TRUE(logger.send("", IpAddress::LocalHost(), server.localPort()));
    ASSERT_TRUE(ready(server.native(), false));
    const auto large = server.receive(1025);
    ASSERT_TRUE(large.has_value());
    EXPECT_EQ(large->data.size(), 1025u);
    ASSERT_TRUE(ready(server.native(), false));
    const auto empty = server.receive(1025);
    ASSERT_TRUE(empty.has_value());
    EXPECT_EQ(empty->data, "");
}

TEST(UdpSockets, TakenPortIsNotShared)
{
    UdpSocket first;
    ASSERT_TRUE(first.bind(IpAddress::LocalHost(), 0));
    UdpSocket second;
    EXPECT_FALSE(second.bind(IpAddress::LocalHost(), first.localPort()));
    EXPECT_FALSE(second.bind(IpAddress(), first.localPort())); // nor on every address
    EXPECT_FALSE(second.error().empty());
}

// Address text through the system's own conversions, on either system alike (the full table is
// the servers' test's).
TEST(IpAddresses, ReadAndWritten)
{
    struct Row {
        const char* text;
        const char* written; // empty: refused
    };
    const Row rows[] = {
        {"192.168.1.10", "192.168.1.10"},
        {"127.1", ""},
        {"01.2.3.4", ""},
        {"1.2.3", ""},
        {"2001:0DB8::0001", "2001:db8::1"},
        {"::1:4533", "::1:4533"},
        {"0::0:1.2.3.4", "::102:304"},
        {"::ffff:1.2.3.4", "::ffff:1.2.3.4"},
        {"1:0:0:2:0:0:0:3", "1:0:0:2::3"},
        {"fe80::1%7", "fe80::1%7"},
        {"1:::2", ""},
        {"[::1]", ""},
    };
    for (const Row& row : rows) {
        const std::string_view text = row.text;
        const auto address =
            text.find(':') == std::string_view::npos ? IpAddress::ParseIPv4(text) : IpAddress::ParseIPv6(text);
        EXPECT_EQ(address ? address->toString() : std::string(), row.written) << row.text;
    }
}
