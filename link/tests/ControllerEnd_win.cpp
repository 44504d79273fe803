// The controller's end under Wine: the master side is held by line_bridge on the Linux side, which
// this file drives over TCP (see LineBridgeProtocol.h).
#include "ControllerEnd.h"
#include "LineBridgeProtocol.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace kelvra::test
{

namespace fs = std::filesystem;
using namespace std::chrono;

struct ControllerEnd::Line {
    SOCKET socket = INVALID_SOCKET;
    bool winsock = false;

    ~Line()
    {
        if (socket != INVALID_SOCKET)
            closesocket(socket); // the bridge hangs the line up
        if (winsock)
            WSACleanup();
    }

    void send(std::string_view bytes) const
    {
        while (!bytes.empty()) {
            const int n = ::send(socket, bytes.data(), static_cast<int>(bytes.size()), 0);
            if (n <= 0)
                throw std::runtime_error("the line bridge went away");
            bytes.remove_prefix(static_cast<std::size_t>(n));
        }
    }
    [[nodiscard]] std::string receive(std::size_t count) const
    {
        std::string out(count, '\0');
        std::size_t got = 0;
        while (got < count) {
            const int n = ::recv(socket, out.data() + got, static_cast<int>(count - got), 0);
            if (n <= 0)
                throw std::runtime_error("the line bridge went away");
            got += static_cast<std::size_t>(n);
        }
        return out;
    }
    [[nodiscard]] std::uint32_t receiveNumber() const { return bridge::Decode(receive(4).data()); }
    void request(bridge::Request what, std::uint32_t a = 0, std::uint32_t b = 0, std::string_view payload = {}) const
    {
        std::string bytes(1, static_cast<char>(what));
        for (const std::uint32_t value : {a, b}) {
            const auto encoded = bridge::Encode(value);
            bytes.append(encoded.data(), encoded.size());
        }
        bytes.append(payload);
        send(bytes);
    }
};

ControllerEnd::ControllerEnd(const fs::path& /*programFolder: COM ports are not looked up there*/)
    : m_line(std::make_unique<Line>())
{
    const char* port = std::getenv("KELVRA_LINE_BRIDGE");
    if (!port || !*port)
        throw std::runtime_error("KELVRA_LINE_BRIDGE is not set: run these tests through tests/windows/run.sh, "
                                 "which starts the line bridge");
    WSADATA data{};
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0)
        throw std::runtime_error("WSAStartup failed");
    m_line->winsock = true;
    m_line->socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(std::atoi(port)));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (m_line->socket == INVALID_SOCKET ||
        ::connect(m_line->socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        throw std::runtime_error(std::string("cannot reach the line bridge on port ") + port);
    const BOOL noDelay = TRUE;
    setsockopt(m_line->socket, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay), sizeof noDelay);
    // The bridge answers once the new line is mapped as the COM port.
    if (m_line->receiveNumber() != static_cast<std::uint32_t>(Port))
        throw std::runtime_error("the line bridge maps another COM port");
    (void)m_line->receive(m_line->receiveNumber()); // the slave's name, for the bridge's log only
}

ControllerEnd::~ControllerEnd() = default;

fs::path ControllerEnd::portDevice() const
{
    return "\\\\.\\COM" + std::to_string(Port);
}

std::string ControllerEnd::read(std::size_t count, milliseconds deadline)
{
    m_line->request(bridge::Read, static_cast<std::uint32_t>(count), static_cast<std::uint32_t>(deadline.count()));
    return m_line->receive(m_line->receiveNumber());
}

bool ControllerEnd::answer(std::string_view bytes)
{
    m_line->request(bridge::Write, static_cast<std::uint32_t>(bytes.size()), 0, bytes);
    return m_line->receive(1) == "\1";
}

void ControllerEnd::hangUp()
{
    m_line->request(bridge::HangUp);
    (void)m_line->receive(1);
}

LineSettings ControllerEnd::lineSettings() const
{
    m_line->request(bridge::Settings);
    std::uint32_t field[bridge::SettingsFields] = {};
    for (std::uint32_t& value : field)
        value = m_line->receiveNumber();
    return {field[0],      field[1],      field[2],      field[3],     field[4] != 0,
            field[5] != 0, field[6] != 0, field[7] != 0, field[8] != 0};
}

} // namespace kelvra::test
