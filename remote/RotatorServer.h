#pragma once
// Remote control over TCP in the line protocol of Hamlib's rotctld (RotatorProtocol.h), so that
// loggers and satellite trackers (gpredict, CQRLog, anything built on Hamlib's "NET rotctl"
// model) can turn the antenna through the console. Runs on the calling thread: non-blocking
// sockets watched by Qt's event loop. A request line ends with LF, CR LF or a lone CR.

#include "RotatorHooks.h"
#include "RotatorProtocol.h"
#include "Sockets.h"
#include "failure.h"
#include "numbers.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

class QSocketNotifier;

namespace kelvra
{

class RotatorServer : public QObject
{
    Q_OBJECT
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    explicit RotatorServer(const RotatorHooks& hooks, QObject* parent = nullptr,
                           Clock clock = std::chrono::steady_clock::now);

    // Failure (error::NetworkSetup) naming address and port when it cannot bind.
    [[nodiscard]] Status listen(const IpAddress& address, quint16 port);
    [[nodiscard]] quint16 serverPort() const;
    // Closes every connection and accepts no more; for good.
    void shutDown();

    // A tracker, a logger and a few scripts are the real load; with IdleTakeover a forgotten
    // connection gives its place up, so more places would only hold more squatters.
    static constexpr int MaxClients = 8;
    static constexpr int MaxLineLength = static_cast<int>(rotctld::MaxLineLength);
    // With every place taken, a newcomer takes the place of the client whose last request is
    // this old or older.
    static constexpr std::chrono::seconds IdleTakeover{30};
    // Connections taken from the listener in one turn of the event loop.
    static constexpr int AcceptsPerTurn = 16;

private:
    class Connection; // a client's socket, its buffers and notifiers; a child of this
    struct Client {
        Connection* connection = nullptr;
        std::chrono::steady_clock::time_point lastHeard; // its last request, or its arrival
    };
    void acceptClients();
    [[nodiscard]] bool makeRoom();
    void readFrom(Connection* client);
    void writeTo(Connection* client);
    void heard(Connection* client);
    void serve(Connection* client);
    void closeWhenSent(Connection* client);
    void finishInput(Connection* client);
    void forget(Connection* client);
    void drop(Connection* client);

    rotctld::Rotator m_rotator;
    Clock m_clock;
    TcpListener m_listener;
    QSocketNotifier* m_accepting = nullptr; // child of this, while listening
    std::vector<Client> m_clients;          // connected and being served
    bool m_shutDown = false;
};

// The two optional settings: Net_Port (1..65535; empty, missing or 0 means off, port 0) and
// Net_Bind (default 127.0.0.1), as raw text from the settings file.
// A bad value gives a Failure naming the key and the value.
struct NetSettings {
    quint16 port = 0;
    IpAddress bind = IpAddress::LocalHost();
};
[[nodiscard]] Result<NetSettings> ParseNetSettings(std::string_view netPort, std::string_view netBind);

// A listening or destination address as the settings give it: four dotted decimal numbers 0 to
// 255 without leading zeros, an IPv6 address, or "localhost" (127.0.0.1). Blanks around allowed.
// Empty for anything else, among it the C library's shorthands (0, 1, 127.1, octal 017.0.0.1).
[[nodiscard]] std::optional<IpAddress> ParseAddress(std::string_view text);

// An address and a port as a destination setting gives them: the address, blanks, the port
// ("::1 13010"); an IPv4 address may also be followed by a colon and the port
// ("127.0.0.1:13010"). Blanks around allowed. Empty for anything else, brackets among it.
[[nodiscard]] std::optional<std::pair<IpAddress, quint16>> ParseAddressAndPort(std::string_view text);

// 127.0.0.0/8 or ::1.
[[nodiscard]] bool IsLoopback(const IpAddress& address);

// For an address setting whose line holds '[' and so ends the settings section unread
// (Net_Bind=[::1], Udp_Report=[::1]:13010): a failure that says what to write instead.
[[nodiscard]] Failure BracketedSetting(std::string_view key, std::string_view value);

// A port setting: blanks around allowed, 0 to 65535 in decimal digits; empty otherwise.
[[nodiscard]] std::optional<quint16> ParsePort(std::string_view text);

} // namespace kelvra
