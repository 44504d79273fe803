#include "RotatorServer.h"

#include "numbers.h"

#include <QSocketNotifier>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvra
{
namespace
{

// Unread input kept per client; once full, TCP flow control holds the sender back.
constexpr std::size_t ReadBufferSize = 4 * (RotatorServer::MaxLineLength + 2);

} // namespace

std::optional<quint16> ParsePort(std::string_view text)
{
    const std::string_view port = Trimmed(text);
    unsigned number = 0;
    const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), number);
    if (port.empty() || ec != std::errc{} || end != port.data() + port.size() || number > 65535)
        return std::nullopt;
    return static_cast<quint16>(number);
}

std::optional<IpAddress> ParseAddress(std::string_view text)
{
    const std::string_view address = Trimmed(text);
    if (address == "localhost")
        return IpAddress::LocalHost();
    if (address.find(':') != std::string_view::npos)
        return IpAddress::ParseIPv6(address);
    return IpAddress::ParseIPv4(address);
}

std::optional<std::pair<IpAddress, quint16>> ParseAddressAndPort(std::string_view text)
{
    const std::string_view trimmed = Trimmed(text);
    const auto blank = trimmed.find_last_of(" \t");
    const auto colon = trimmed.find(':');
    std::string_view address;
    std::string_view port;
    if (blank != std::string_view::npos) {
        address = Trimmed(trimmed.substr(0, blank));
        port = trimmed.substr(blank + 1);
    } else if (colon != std::string_view::npos && trimmed.find(':', colon + 1) == std::string_view::npos) {
        address = trimmed.substr(0, colon); // IPv4 only: an IPv6 address holds colons of its own
        port = trimmed.substr(colon + 1);
        if (address.find_first_not_of("0123456789.") != std::string_view::npos && address != "localhost")
            return std::nullopt;
    } else {
        return std::nullopt;
    }
    const auto parsedAddress = ParseAddress(address);
    const auto parsedPort = ParsePort(port);
    if (!parsedAddress || !parsedPort)
        return std::nullopt;
    return std::pair{*parsedAddress, *parsedPort};
}

bool IsLoopback(const IpAddress& address)
{
    if (!address.isIPv6())
        return address.ipv4() >> 24 == 127;
    constexpr std::array<std::uint8_t, 16> loopback{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    return address.ipv6() == loopback;
}

Failure BracketedSetting(std::string_view key, std::string_view value)
{
    // "[::1]:13010" becomes "::1 13010", "[::1]" "::1".
    std::string unbracketed;
    const std::string_view trimmed = Trimmed(value);
    const auto close = trimmed.find("]:");
    if (trimmed.starts_with('[') && close != std::string_view::npos)
        unbracketed = std::string(trimmed.substr(1, close - 1)) + " " + std::string(trimmed.substr(close + 2));
    else
        std::copy_if(trimmed.begin(), trimmed.end(), std::back_inserter(unbracketed),
                     [](char c) { return c != '[' && c != ']'; });
    return Failure{error::InvalidValue, std::string(key) + " in kelvra.ini is \"" + std::string(value) +
                                            "\": a line that holds \"[\" ends the [Default] section, so neither "
                                            "it nor any line below it is read. Write it without brackets: " +
                                            std::string(key) + "=" + unbracketed};
}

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

RotatorServer::RotatorServer(const RotatorHooks& hooks, QObject* parent, Clock clock)
    : QObject(parent), m_rotator{hooks.reading,
                                 [moveTo = hooks.moveTo](int azimuth) { moveTo(QString::number(azimuth)); },
                                 hooks.stop},
      m_clock(std::move(clock))
{
}

Status RotatorServer::listen(const IpAddress& address, quint16 port)
{
    if (!m_shutDown && !m_accepting && m_listener.listen(address, port)) {
        m_accepting = new QSocketNotifier(static_cast<qintptr>(m_listener.native()), QSocketNotifier::Read, this);
        connect(m_accepting, &QSocketNotifier::activated, this, &RotatorServer::acceptClients);
        return std::nullopt;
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
    delete m_accepting;
    m_accepting = nullptr;
    m_listener.close();
    while (!m_clients.empty())
        drop(m_clients.back().connection);
}

// A bounded number a turn, so that a storm of connections leaves the event loop free for the
// poll and the operator; the listener's notifier calls again for the rest.
void RotatorServer::acceptClients()
{
    for (int accepted = 0; accepted < AcceptsPerTurn; ++accepted) {
        SocketHandle socket = m_listener.accept();
        if (!socket)
            break;
        if (m_shutDown || !makeRoom())
            continue; // closed unserved as the handle goes
        auto* client = new Connection(std::move(socket), this);
        m_clients.push_back({client, m_clock()});
        connect(&client->reading, &QSocketNotifier::activated, this, [this, client] { readFrom(client); });
        connect(&client->writing, &QSocketNotifier::activated, this, [this, client] { writeTo(client); });
        serve(client);
    }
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
    drop(quietest->connection);
    return true;
}

void RotatorServer::readFrom(Connection* client)
{
    const TcpStream::Receipt receipt = client->stream.receive(client->input, ReadBufferSize);
    client->ended = client->ended || receipt.ended;
    if (receipt.failed) {
        finishInput(client);
        return;
    }
    serve(client);
}

void RotatorServer::writeTo(Connection* client)
{
    if (!client->stream.flush()) {
        finishInput(client);
        return;
    }
    if (client->stream.bytesToWrite() > 0)
        return;
    if (client->closing)
        finishInput(client);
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
            drop(client);
            return;
        }
        if (!complete && (head.empty() || !client->ended))
            break; // the rest of the line is still on its way
        const std::string line(head.substr(0, length));
        client->input.erase(0, complete ? length + 1 : length);
        const std::optional<rotctld::Reply> reply = rotctld::Answer(line, m_rotator);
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
            finishInput(client); // the client has gone
            return;
        }
    }
    if (!client->stream.isOpen())
        return;
    if (client->ended && client->input.empty() && client->stream.bytesToWrite() == 0)
        finishInput(client); // all it sent is answered
    else
        client->watch();
}

// Quit: no more requests are taken; the connection closes once the replies before it are sent.
void RotatorServer::closeWhenSent(Connection* client)
{
    client->closing = true;
    if (client->stream.bytesToWrite() == 0)
        finishInput(client);
    else
        client->watch();
}

// The connection ends. A last line without its line end that the client sent just before is
// still carried out, though no answer can reach it any more.
void RotatorServer::finishInput(Connection* client)
{
    const std::string rest = std::move(client->input);
    forget(client);
    if (m_shutDown || rest.size() > MaxLineLength || std::any_of(rest.cbegin(), rest.cend(), rotctld::IsJunk) ||
        std::any_of(rest.cbegin(), rest.cend(), rotctld::IsLineEnd))
        return;
    (void)rotctld::Answer(rest, m_rotator); // a quit among them changes nothing now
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

// Closes a client at once, unanswered.
void RotatorServer::drop(Connection* client)
{
    forget(client);
}

Result<NetSettings> ParseNetSettings(std::string_view netPort, std::string_view netBind)
{
    NetSettings settings;
    if (!Trimmed(netPort).empty()) {
        const auto port = ParsePort(netPort);
        if (!port)
            return Failure{error::InvalidValue, "Net_Port in kelvra.ini is \"" + std::string(netPort) +
                                                    "\"; it must be a port number from 1 to 65535, or 0 or "
                                                    "empty to turn remote control off."};
        settings.port = *port;
    }
    if (!Trimmed(netBind).empty()) {
        const auto bind = ParseAddress(netBind);
        if (!bind)
            return Failure{error::InvalidValue, "Net_Bind in kelvra.ini is \"" + std::string(netBind) +
                                                    "\"; it must be a full IP address such as 127.0.0.1 (this "
                                                    "computer only), 0.0.0.0 (every network it is on), an IPv6 "
                                                    "address such as ::1, or localhost."};
        settings.bind = *bind;
    }
    return settings;
}

} // namespace kelvra
