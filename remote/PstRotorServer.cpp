/*
 * Binds a UDP socket and answers the datagrams that arrive on it. After listen(), a notifier on
 * the socket drives readDatagrams(), which hands datagrams of allowed size to handle(); there the
 * parsed command goes to the hooks first and the queries are answered after it. shutDown() sets a
 * flag that ends a running read loop and makes a later listen() fail.
 */
#include "PstRotorServer.h"

#include "PstProtocol.h"

#include <QSocketNotifier>

#include <string>
#include <utility>

namespace kelvra
{

PstRotorServer::PstRotorServer(RotatorHooks hooks, PstSettings settings, Target target, QObject* parent)
    : QObject(parent), m_hooks(std::move(hooks)), m_settings(std::move(settings)), m_target(std::move(target))
{
}

Status PstRotorServer::listen()
{
    // The flag and the notifier are tested before bind(), so a second call leaves the bound socket
    // alone. The message below asks in the same order, so it names the condition that stopped the
    // call.
    if (!m_shutDown && !m_reading && m_socket.bind(m_settings.bind, m_settings.port)) {
        m_reading = new QSocketNotifier(static_cast<qintptr>(m_socket.native()), QSocketNotifier::Read, this);
        connect(m_reading, &QSocketNotifier::activated, this, &PstRotorServer::readDatagrams);
        return Status::Ok();
    }
    return Failure{error::NetworkSetup, "PstRotator control cannot listen on address " + m_settings.bind.toString() +
                                            " UDP port " + std::to_string(m_settings.port) + ": " +
                                            (m_shutDown  ? "PstRotator control is shut down"
                                             : m_reading ? "it listens already"
                                                         : m_socket.error())};
}

quint16 PstRotorServer::localPort() const
{
    return m_socket.localPort();
}

void PstRotorServer::shutDown()
{
    m_shutDown = true;
    // The notifier goes before the socket closes, so it never watches a closed descriptor.
    delete m_reading;
    m_reading = nullptr;
    m_socket.close();
}

void PstRotorServer::readDatagrams()
{
    // One byte more than allowed, so that an oversized datagram shows as such. What is left waits
    // for the notifier's next call.
    for (int taken = 0; taken < DatagramsPerTurn && !m_shutDown; ++taken) {
        const auto datagram = m_socket.receive(MaxDatagram + 1);
        if (!datagram)
            break;
        if (datagram->data.size() <= static_cast<std::size_t>(MaxDatagram))
            handle(*datagram);
    }
}

void PstRotorServer::handle(const UdpSocket::Datagram& datagram)
{
    const std::optional<pst::Request> request = pst::Parse(datagram.data);
    if (!request)
        return;
    if (std::optional<Command> command = request->command; command && !ControllerSilent(m_hooks)) {
        auto* park = std::get_if<command::Park>(&*command);
        if (park && m_hooks.parkAzimuth)
            park->azimuth = *m_hooks.parkAzimuth;
        // Without a park position the whole park is dropped, its stop included.
        if (!park || m_hooks.parkAzimuth)
            m_hooks.submit(*command);
    }
    if (request->queries.empty())
        return;
    // One reading and one target serve all queries of a datagram, so its replies agree with each
    // other.
    const RemoteReading reading = m_hooks.reading();
    const std::optional<int> target = m_target ? m_target() : std::nullopt;
    for (const pst::Query query : request->queries) {
        if (const auto reply = pst::Reply(query, reading, target))
            (void)m_socket.send(*reply, datagram.sender, m_settings.replyPort);
    }
}

} // namespace kelvra
