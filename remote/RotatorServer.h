#pragma once
// Remote control over TCP in the line protocol of Hamlib's rotctld, so that loggers and satellite
// trackers (gpredict, CQRLog, anything built on Hamlib's "NET rotctl" model) can turn the antenna
// through the console. Runs on the calling thread with Qt's asynchronous sockets.

#include "failure.h"

#include <QHostAddress>
#include <QObject>
#include <QString>

#include <functional>
#include <string_view>
#include <vector>

class QTcpServer;
class QTcpSocket;

namespace kelvra
{

// What the server needs from the console; the console gives lambdas.
struct RotatorHooks {
    std::function<double()> position;           // CurrentAzimuth as last shown on the dial
    std::function<void(const QString&)> moveTo; // target text (whole degrees, e.g. "123"), entered like an operator's
    std::function<void()> stop;                 // same as the STOP button
};

class RotatorServer : public QObject
{
    Q_OBJECT
public:
    explicit RotatorServer(RotatorHooks hooks, QObject* parent = nullptr);

    // Failure (error::NetworkSetup) naming address and port when it cannot bind.
    [[nodiscard]] Status listen(const QHostAddress& address, quint16 port);
    [[nodiscard]] quint16 serverPort() const;

    static constexpr int MaxClients = 8;
    static constexpr int MaxLineLength = 256; // bytes, without the CR LF or LF that ends the line

private:
    void acceptClients();
    void serve(QTcpSocket* client);
    void forget(QTcpSocket* client);
    void drop(QTcpSocket* client);

    RotatorHooks m_hooks;
    QTcpServer* m_server = nullptr;     // child of this; owns the client sockets
    std::vector<QTcpSocket*> m_clients; // connected and being served
};

// The two optional settings: Net_Port (1..65535; empty, missing or 0 means off, port 0) and
// Net_Bind (an IP address, default 127.0.0.1), as raw text from the settings file.
// A bad value gives a Failure naming the key and the value.
struct NetSettings {
    quint16 port = 0;
    QHostAddress bind{QHostAddress::LocalHost};
};
[[nodiscard]] Result<NetSettings> ParseNetSettings(std::string_view netPort, std::string_view netBind);

} // namespace kelvra
