#pragma once
// Rotor control for contest loggers of the N1MM Logger+ family, over UDP. The logger sends one
// XML datagram per request to its rotor port (12040 by default):
//   <N1MMRotor><rotor>Tower</rotor><goazi>123.0</goazi><offset>0</offset>
//              <bidirectional>0</bidirectional><freqband>14</freqband></N1MMRotor>   turn to 123
//   <N1MMRotor><stop><rotor>Tower</rotor><freqband>14</freqband></stop></N1MMRotor>  stop
// and listens (port 13010 by default) for the heading in plain text, degrees times ten:
//   Tower @ 1234                                                                       123.4 degrees
// A turn is entered in whole degrees (goazi plus offset, brought into 0 to 360) and goes the way
// of a network position request. Datagrams for another rotor, malformed or over MaxDatagram
// bytes are ignored, and so is everything while the controller is silent. The reports go out
// from the socket the requests come in on, and carry the name from the settings.

#include "RemoteSettings.h"
#include "RotatorHooks.h"
#include "Sockets.h"
#include "failure.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>
#include <optional>
#include <string_view>

class QSocketNotifier;

namespace kelvra
{

class N1mmRotorServer : public QObject
{
    Q_OBJECT
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    N1mmRotorServer(RotatorHooks hooks, UdpSettings settings, QObject* parent = nullptr,
                    Clock clock = std::chrono::steady_clock::now);

    // Failure (error::NetworkSetup) naming address and port when it cannot bind; once bound, the
    // heading is reported from then on.
    [[nodiscard]] Status listen();
    [[nodiscard]] quint16 localPort() const;
    // Takes no more requests and sends no more reports; for good.
    void shutDown();

    // Sends the heading report when the reading has changed since the last one, or ReportEvery
    // has passed. Runs every ReportCheck; tests call it directly.
    void reportHeading();

    static constexpr qsizetype MaxDatagram = 1024;
    // Datagrams taken in one turn of the event loop: a flood must leave the poll and the
    // operator their turns. Only the newest move matters, and the pacer keeps only that.
    static constexpr int DatagramsPerTurn = 32;
    static constexpr std::chrono::seconds ReportEvery{10};
    static constexpr std::chrono::milliseconds ReportCheck{200};

private:
    void readDatagrams();
    void handle(const QByteArray& datagram);

    RotatorHooks m_hooks;
    UdpSettings m_settings;
    Clock m_clock;
    UdpSocket m_socket;                   // the requests in, the reports out
    QSocketNotifier* m_reading = nullptr; // child of this, on m_socket while bound
    QTimer m_reportTimer;
    QByteArray m_reportName; // Udp_Rotor, or DefaultRotorName
    std::optional<long long> m_reported;
    std::chrono::steady_clock::time_point m_reportedAt{};
    bool m_shutDown = false;
};

} // namespace kelvra
