#pragma once
// Rotor control for the programs that speak PstRotator's UDP (loggers, spotting programs,
// Hamlib's model 3): datagrams in on Pst_Port, their grammar PstProtocol's. Replies to queries
// go from the same socket to the sender's address at Pst_Port + 1, where those programs listen;
// moves and stops get none. Moves, stops and parks go the way of a network request, through the
// hooks; while the controller is silent or its port is lost they are dropped, and "AZ?" gets no
// reply. Datagrams over MaxDatagram bytes are ignored.

#include "RemoteSettings.h"
#include "RotatorHooks.h"
#include "Sockets.h"
#include "failure.h"

#include <QObject>

#include <functional>
#include <optional>

class QSocketNotifier;

namespace kelvra
{

class PstRotorServer : public QObject
{
    Q_OBJECT
public:
    // The console's target, whole degrees, for "TGA?"; empty while its box holds none.
    using Target = std::function<std::optional<int>()>;

    PstRotorServer(RotatorHooks hooks, PstSettings settings, Target target, QObject* parent = nullptr);

    // Failure (error::NetworkSetup) naming address and port when it cannot bind.
    [[nodiscard]] Status listen();
    [[nodiscard]] quint16 localPort() const;
    // Takes no more datagrams and sends no more replies; for good.
    void shutDown();

    static constexpr qsizetype MaxDatagram = 1024;
    // Datagrams taken in one turn of the event loop, as the N1MM server takes them: a flood must
    // leave the poll and the operator their turns.
    static constexpr int DatagramsPerTurn = 32;

private:
    void readDatagrams();
    void handle(const UdpSocket::Datagram& datagram);

    RotatorHooks m_hooks;
    PstSettings m_settings;
    Target m_target;
    UdpSocket m_socket;                   // the datagrams in, the replies out
    QSocketNotifier* m_reading = nullptr; // child of this, on m_socket while bound
    bool m_shutDown = false;
};

} // namespace kelvra
