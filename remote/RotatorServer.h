#pragma once
// Remote control over TCP in the line protocol of Hamlib's rotctld (RotatorProtocol.h), so that
// loggers and satellite trackers (gpredict, CQRLog, anything built on Hamlib's "NET rotctl"
// model) can turn the antenna through the console. Runs on the calling thread: non-blocking
// sockets watched by Qt's event loop. A request line ends with LF, CR LF or a lone CR.

#include "IpAddress.h"
#include "RotatorHooks.h"
#include "RotatorProtocol.h"
#include "Sockets.h"
#include "failure.h"

#include <QObject>

#include <chrono>
#include <functional>
#include <vector>

class QSocketNotifier;

namespace kelvra
{

class RotatorServer : public QObject
{
    Q_OBJECT
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    explicit RotatorServer(RotatorHooks hooks, QObject* parent = nullptr, Clock clock = std::chrono::steady_clock::now);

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
    void endConnection(Connection* client);
    void forget(Connection* client);

    RotatorHooks m_hooks;
    Clock m_clock;
    TcpListener m_listener;
    QSocketNotifier* m_accepting = nullptr; // child of this, while listening
    std::vector<Client> m_clients;          // connected and being served
    bool m_shutDown = false;
};

} // namespace kelvra
