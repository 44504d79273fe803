#include "RotatorServer.h"

#include <QSocketNotifier>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace kelvra
{
namespace
{

// Unread input kept per client; once full, TCP flow control holds the sender back.
constexpr std::size_t ReadBufferSize = 4 * (RotatorServer::MaxLineLength + 2);

} // namespace

// One client: its socket, what it sent that is not yet served, and the notifiers that call the
// server when the socket can be read or written.
class RotatorServer::Connection : public QObject
{
public:
    Connection(SocketHandle socket, QObject* parent)
        : QObject(parent), stream(std::move(socket)),
          reading(static_cast<qintptr>(stream.native()), QSocketNotifier::Read, this),
          writing(static_cast<qintptr>(stream.native()), QSocketNotifier::Write, this)
    {
        writing.setEnabled(false);
    }

    // Reads while there is room for input and the client has more to send; writes while
    // output waits.
    void watch()
    {
        reading.setEnabled(stream.isOpen() && !closing && !ended && input.size() < ReadBufferSize);
        writing.setEnabled(stream.isOpen() && stream.bytesToWrite() > 0);
    }

    void close()
    {
        reading.setEnabled(false);
        writing.setEnabled(false);
        stream.close();
    }

    TcpStream stream;
    std::string input;    // received, not yet served; at most ReadBufferSize bytes
    bool ended = false;   // the client has shut its sending side down, and all it sent is in input
    bool closing = false; // quit: the connection closes once its output is sent
    QSocketNotifier reading;
    QSocketNotifier writing;
};

RotatorServer::RotatorServer(RotatorHooks hooks, QObject* parent, Clock clock)
    : QObject(parent), m_hooks(std::move(hooks)), m_clock(std::move(clock)), m_acceptPause(this)
{
    m_acceptPause.setSingleShot(true);
    m_acceptPause.setInterval(AcceptPause);
    connect(&m_acceptPause, &QTimer::timeout, this, &RotatorServer::resumeAccepting);
}

Status RotatorServer::listen(const IpAddress& address, quint16 port)
{
    if (!m_shutDown && !m_accepting && m_listener.listen(address, port)) {
        m_accepting = new QSocketNotifier(static_cast<qintptr>(m_listener.native()), QSocketNotifier::Read, this);
        connect(m_accepting, &QSocketNotifier::activated, this, &RotatorServer::acceptClients);
        return Status::Ok();
    }
    const std::string reason = m_shutDown    ? "remote control is shut down"
                               : m_accepting ? "it listens already"
                                             : m_listener.error();
    return Failure{error::NetworkSetup, "Remote control cannot listen on address " + address.toString() + " port " +
                                            std::to_string(port) + ": " + reason};
}

quint16 RotatorServer::serverPort() const
{
    return m_listener.port();
}

void RotatorServer::shutDown()
{
    m_shutDown = true;
    m_acceptPause.stop();
    delete m_accepting;
    m_accepting = nullptr;
    m_listener.close();
    while (!m_clients.empty())
        forget(m_clients.back().connection);
}

// A bounded number a turn, so that a storm of connections leaves the event loop free for the
// poll and the operator; the listener's notifier calls again for the rest.
void RotatorServer::acceptClients()
{
    for (int accepted = 0; accepted < AcceptsPerTurn; ++accepted) {
        SocketHandle socket = m_listener.accept();
        if (!socket) {
            if (m_listener.exhausted())
                pauseAccepting();
            break;
        }
        if (m_shutDown || !makeRoom())
            continue; // closed unserved as the handle goes
        auto* client = new Connection(std::move(socket), this);
        m_clients.push_back({client, m_clock()});
        connect(&client->reading, &QSocketNotifier::activated, this, [this, client] { readFrom(client); });
        connect(&client->writing, &QSocketNotifier::activated, this, [this, client] { writeTo(client); });
        serve(client);
    }
}

// Out of descriptors, accept fails at once and leaves the connection waiting, so the listener
// stays readable: watched on, it would call back at every turn of the event loop and burn a
// core. It is left alone for AcceptPause instead; the newcomers wait in the backlog until a
// descriptor comes free, and the clients being served are served on.
void RotatorServer::pauseAccepting()
{
    m_accepting->setEnabled(false);
    m_acceptPause.start();
    if (m_toldExhausted)
        return;
    m_toldExhausted = true;
    std::fputs("kelvra: out of file descriptors: remote control takes new connections only as descriptors come "
               "free\n",
               stderr);
    std::fflush(stderr);
}

void RotatorServer::resumeAccepting()
{
    if (m_accepting)
        m_accepting->setEnabled(true);
}

// With every place taken, the client whose last request is oldest gives its place up if that was
// IdleTakeover ago: a tracker that was closed without closing its connection must not keep the
// console from being served for good. Only a request counts, so blank lines, blanks or half a
// line keep no place.
bool RotatorServer::makeRoom()
{
    if (m_clients.size() < MaxClients)
        return true;
    const auto quietest = std::min_element(m_clients.begin(), m_clients.end(),
                                           [](const Client& a, const Client& b) { return a.lastHeard < b.lastHeard; });
    if (m_clock() - quietest->lastHeard < IdleTakeover)
        return false;
    forget(quietest->connection);
    return true;
}

void RotatorServer::readFrom(Connection* client)
{
    const TcpStream::Receipt receipt = client->stream.receive(client->input, ReadBufferSize);
    client->ended = client->ended || receipt.ended;
    if (receipt.failed) {
        endConnection(client);
        return;
    }
    serve(client);
}

void RotatorServer::writeTo(Connection* client)
{
    if (!client->stream.flush()) {
        endConnection(client);
        return;
    }
    if (client->stream.bytesToWrite() > 0)
        return;
    if (client->closing)
        endConnection(client);
    else
        serve(client);
}

void RotatorServer::heard(Connection* client)
{
    for (Client& known : m_clients) {
        if (known.connection == client)
            known.lastHeard = m_clock();
    }
}

// Answers the client's complete lines in order, one request at a time: each reply goes out in
// one write, and the next line is taken only once the kernel has accepted all of it (the
// socket's becoming writable calls back here otherwise). So a client that does not read its
// answers stalls only itself, and as at most ReadBufferSize bytes are kept per client, one turn
// is short. Every line received is answered before an end of input closes the connection (nc
// does that); a last line without its line end counts once the client has ended its input.
void RotatorServer::serve(Connection* client)
{
    while (!m_shutDown && client->stream.isOpen() && !client->closing && client->stream.bytesToWrite() == 0) {
        const std::string_view head = std::string_view(client->input).substr(0, MaxLineLength + 2);
        const auto endAt = std::find_if(head.cbegin(), head.cend(), rotctld::IsLineEnd);
        const bool complete = endAt != head.cend();
        const auto length = static_cast<std::size_t>(endAt - head.cbegin());
        if (std::any_of(head.cbegin(), endAt, rotctld::IsJunk) || length > MaxLineLength) {
            forget(client);
            return;
        }
        if (!complete && (head.empty() || !client->ended))
            break; // the rest of the line is still on its way
        const std::string line(head.substr(0, length));
        client->input.erase(0, complete ? length + 1 : length);
        const std::optional<rotctld::Reply> reply = rotctld::Answer(line, m_hooks);
        if (!reply)
            continue; // blank line (or the LF of a CR LF): nothing to answer
        heard(client);
        if (reply->quit) {
            closeWhenSent(client);
            return;
        }
        if (m_shutDown)
            return; // the request ended the console; the connection is gone
        if (!client->stream.write(reply->text)) {
            endConnection(client); // the client has gone
            return;
        }
    }
    if (!client->stream.isOpen())
        return;
    if (client->ended && client->input.empty() && client->stream.bytesToWrite() == 0)
        endConnection(client); // all it sent is answered
    else
        client->watch();
}

// Quit: no more requests are taken; the connection closes once the replies before it are sent.
void RotatorServer::closeWhenSent(Connection* client)
{
    client->closing = true;
    if (client->stream.bytesToWrite() == 0)
        endConnection(client);
    else
        client->watch();
}

// The connection ends. A last line without its line end that the client sent just before is
// still carried out, though no answer can reach it any more.
void RotatorServer::endConnection(Connection* client)
{
    const std::string rest = std::move(client->input);
    forget(client);
    if (m_shutDown || rest.size() > MaxLineLength || std::any_of(rest.cbegin(), rest.cend(), rotctld::IsJunk) ||
        std::any_of(rest.cbegin(), rest.cend(), rotctld::IsLineEnd))
        return;
    (void)rotctld::Answer(rest, m_hooks); // a quit among them changes nothing now
}

// Closes the client's socket and lets the connection go once control is back in the event loop
// (the caller may still be in one of its handlers).
void RotatorServer::forget(Connection* client)
{
    m_clients.erase(std::remove_if(m_clients.begin(), m_clients.end(),
                                   [client](const Client& known) { return known.connection == client; }),
                    m_clients.end());
    client->close();
    client->input.clear();
    client->deleteLater();
}

} // namespace kelvra
