// line_bridge: holds the controller's end of pseudo-terminals for the link tests that run under
// Wine, which cannot make a pseudo-terminal itself (protocol: link/tests/LineBridgeProtocol.h).
//
// Run (tests/windows/run.sh does it): line_bridge DOSDEVICES SCRATCH
//   DOSDEVICES  the Wine prefix's dosdevices folder; each connection gets a fresh line linked as
//               com5 there, and com6 is linked to a regular file (a port that is not a line)
//   SCRATCH     a folder for that regular file
// It listens on 127.0.0.1, prints the TCP port on its first output line and runs until it is
// killed. Each connection is served on a thread of its own: a test makes a new line (an adapter
// plugged in again) while the connection of the old, hung-up one is still open.
#include "ControllerEnd.h"
#include "LineBridgeProtocol.h"

#include <arpa/inet.h>
#include <cstdio>
#include <fstream>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace
{

namespace fs = std::filesystem;
using namespace kelvra::test;

bool SendAll(int socket, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool ReceiveAll(int socket, char* out, std::size_t count)
{
    while (count > 0) {
        const ssize_t n = ::recv(socket, out, count, 0);
        if (n <= 0)
            return false;
        out += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

std::string Number(std::uint32_t value)
{
    const auto bytes = bridge::Encode(value);
    return std::string(bytes.data(), bytes.size());
}

// One connection: one line, from its making to its hang-up.
void Serve(int socket, const fs::path& dosdevices)
{
    ControllerEnd line(dosdevices, ControllerEnd::WinePort);
    const std::string name = line.portDevice().string();
    if (!SendAll(socket, Number(ControllerEnd::WinePort) + Number(static_cast<std::uint32_t>(name.size())) + name))
        return;
    for (;;) {
        char head[9];
        if (!ReceiveAll(socket, head, sizeof head))
            return;
        const std::uint32_t a = bridge::Decode(head + 1);
        const std::uint32_t b = bridge::Decode(head + 5);
        std::string reply;
        switch (head[0]) {
        case bridge::Read: {
            const std::string bytes = line.read(a, std::chrono::milliseconds(b));
            reply = Number(static_cast<std::uint32_t>(bytes.size())) + bytes;
            break;
        }
        case bridge::Write: {
            std::string bytes(a, '\0');
            if (!ReceiveAll(socket, bytes.data(), bytes.size()))
                return;
            reply = line.answer(bytes) ? "\1" : "\0";
            reply.resize(1);
            break;
        }
        case bridge::HangUp:
            line.hangUp();
            reply = "\1";
            break;
        case bridge::Settings: {
            const LineSettings s = line.lineSettings();
            for (const std::uint32_t value :
                 {s.inputSpeed, s.outputSpeed, s.dataBits, s.stopBits, std::uint32_t{s.parity},
                  std::uint32_t{s.hardwareFlow}, std::uint32_t{s.softwareFlow}, std::uint32_t{s.ignoresModemLines},
                  std::uint32_t{s.raw}})
                reply += Number(value);
            break;
        }
        default:
            std::fprintf(stderr, "line_bridge: unknown request %d\n", head[0]);
            return;
        }
        if (!SendAll(socket, reply))
            return;
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: line_bridge DOSDEVICES SCRATCH\n");
        return 2;
    }
    const fs::path dosdevices = argv[1];
    const fs::path plain = fs::path(argv[2]) / "plain-file";
    std::ofstream(plain) << "not a line";
    std::error_code ec;
    fs::remove(dosdevices / ("com" + std::to_string(ControllerEnd::WinePlainFilePort)), ec);
    fs::create_symlink(plain, dosdevices / ("com" + std::to_string(ControllerEnd::WinePlainFilePort)));

    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 4) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::perror("line_bridge: listen");
        return 1;
    }
    std::printf("%d\n", ntohs(address.sin_port));
    std::fflush(stdout);
    for (;;) {
        const int socket = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (socket < 0)
            continue;
        const int one = 1;
        ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // Detached: a connection ends when the test closes it, and the bridge when it is killed.
        std::thread([socket, dosdevices] {
            try {
                Serve(socket, dosdevices);
            } catch (const std::exception& e) {
                std::fprintf(stderr, "line_bridge: %s\n", e.what());
            }
            ::close(socket);
        }).detach();
    }
}
