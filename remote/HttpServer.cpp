#include "HttpServer.h"

#include <QSocketNotifier>

#include <algorithm>
#include <cstdio>
#include <variant>

namespace kelvra
{
namespace
{

using TimePoint = std::chrono::steady_clock::time_point;

// What is kept of an event stream's input: nothing is read from it, only its end noticed.
constexpr std::size_t StreamInputLimit = 512;

// Connections are counted by this: an IPv4 address, or an IPv6 address's first 64 bits (one
// host's network, as a provider hands them out).
std::string groupOf(const IpAddress& address)
{
    if (!address.isIPv6())
        return address.toString();
    const auto& bytes = address.ipv6();
    std::string group = "v6:";
    for (int i = 0; i < 8; ++i) {
        constexpr char Hex[] = "0123456789abcdef";
        group += Hex[bytes[static_cast<std::size_t>(i)] >> 4];
        group += Hex[bytes[static_cast<std::size_t>(i)] & 15];
    }
    return group;
}

std::string refusalText(int status, const std::string& reason,
                        const std::vector<std::pair<std::string, std::string>>& common)
{
    HttpResponse response;
    response.status = status;
    response.contentType = "text/plain; charset=utf-8";
    response.body = reason + "\n";
    return HttpResponseText(response, common, true);
}

} // namespace

const char* HttpReason(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 303:
        return "See Other";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 409:
        return "Conflict";
    case 413:
        return "Content Too Large";
    case 421:
        return "Misdirected Request";
    case 429:
        return "Too Many Requests";
    case 431:
        return "Request Header Fields Too Large";
    case 501:
        return "Not Implemented";
    case 503:
        return "Service Unavailable";
    case 505:
        return "HTTP Version Not Supported";
    default:
        return "Unknown";
    }
}

std::string HttpResponseText(const HttpResponse& response,
                             const std::vector<std::pair<std::string, std::string>>& common, bool closes)
{
    std::string text = "HTTP/1.1 " + std::to_string(response.status) + " " + HttpReason(response.status) + "\r\n";
    for (const auto& [name, value] : common)
        text += name + ": " + value + "\r\n";
    for (const auto& [name, value] : response.headers)
        text += name + ": " + value + "\r\n";
    if (!response.contentType.empty())
        text += "Content-Type: " + response.contentType + "\r\n";
    // An event stream's body ends with the connection.
    if (!response.stream)
        text += "Content-Length: " + std::to_string(response.body.size()) + "\r\n";
    text += closes || response.stream ? "Connection: close\r\n\r\n" : "Connection: keep-alive\r\n\r\n";
    return text + response.body;
}

// One client: its socket, what it sent that is not yet answered, where its exchange stands.
class HttpServer::Connection : public QObject
{
public:
    enum class Phase {
        Request, // a request is awaited or coming in
        Idle,    // between requests: nothing received since the last answer
        Writing, // an answer is going out; nothing more is read until it has
        Stream,  // an event stream
    };

    Connection(SocketHandle socket, const IpAddress& peer, TimePoint now, QObject* parent)
        : QObject(parent), stream(std::move(socket)), peer(peer), group(groupOf(peer)), since(now),
          deadline(now + HeadDeadline), reading(static_cast<qintptr>(stream.native()), QSocketNotifier::Read, this),
          writing(static_cast<qintptr>(stream.native()), QSocketNotifier::Write, this)
    {
        writing.setEnabled(false);
    }

    void watch()
    {
        const std::size_t limit = phase == Phase::Stream ? StreamInputLimit : HttpRequestLimit;
        reading.setEnabled(stream.isOpen() && phase != Phase::Writing && !ended && input.size() < limit);
        writing.setEnabled(stream.isOpen() && stream.bytesToWrite() > 0);
    }

    void close()
    {
        reading.setEnabled(false);
        writing.setEnabled(false);
        stream.close();
    }

    // Another newcomer may take its place: it has sent no complete request yet, or it is idle.
    [[nodiscard]] bool evictable() const { return phase == Phase::Idle || phase == Phase::Request; }

    TcpStream stream;
    IpAddress peer;
    std::string group;
    std::string input;
    Phase phase = Phase::Request;
    bool ended = false;      // the client has shut its sending side down
    bool closeAfter = false; // the answer going out is the last
    TimePoint since;         // the connection's start, or the end of its last request
    TimePoint deadline;      // when it is closed unless something happens first
    QSocketNotifier reading;
    QSocketNotifier writing;
};

HttpServer::HttpServer(Handler handler, std::vector<std::pair<std::string, std::string>> common, QObject* parent,
                       Clock clock)
    : QObject(parent), m_handler(std::move(handler)), m_common(std::move(common)), m_clock(std::move(clock)),
      m_acceptPause(this), m_deadline(this)
{
    m_acceptPause.setSingleShot(true);
    m_acceptPause.setInterval(AcceptPause);
    connect(&m_acceptPause, &QTimer::timeout, this, [this] {
        if (m_accepting)
            m_accepting->setEnabled(true);
    });
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, &HttpServer::checkDeadlines);
}

HttpServer::~HttpServer()
{
    shutDown();
}

bool HttpServer::listen(const IpAddress& address, std::uint16_t port)
{
    if (m_shutDown || m_accepting || !m_listener.listen(address, port, Backlog))
        return false;
    m_accepting = new QSocketNotifier(static_cast<qintptr>(m_listener.native()), QSocketNotifier::Read, this);
    connect(m_accepting, &QSocketNotifier::activated, this, &HttpServer::acceptClients);
    return true;
}

int HttpServer::streams() const
{
    return static_cast<int>(std::count_if(m_connections.begin(), m_connections.end(),
                                          [](const Connection* c) { return c->phase == Connection::Phase::Stream; }));
}

void HttpServer::shutDown()
{
    m_shutDown = true;
    m_acceptPause.stop();
    m_deadline.stop();
    delete m_accepting;
    m_accepting = nullptr;
    m_listener.close();
    while (!m_connections.empty())
        forget(m_connections.back());
}

// A bounded number a turn, so that a storm of connections leaves the event loop free for the
// poll and the operator; the listener's notifier calls again for the rest.
void HttpServer::acceptClients()
{
    for (int accepted = 0; accepted < AcceptsPerTurn && !m_shutDown; ++accepted) {
        SocketHandle socket = m_listener.accept();
        if (!socket) {
            if (m_listener.exhausted()) {
                // Watched on, the listener would call back at every turn and burn a core.
                m_accepting->setEnabled(false);
                m_acceptPause.start();
                if (!m_toldExhausted) {
                    m_toldExhausted = true;
                    std::fputs("kelvra: out of file descriptors: the web page takes new connections only as "
                               "descriptors come free\n",
                               stderr);
                    std::fflush(stderr);
                }
            }
            break;
        }
        const std::optional<IpAddress> peer = PeerAddress(socket);
        if (!peer)
            continue; // gone already
        if (!makeRoom(groupOf(*peer))) {
            TcpStream refused(std::move(socket));
            (void)refused.write(refusalText(503, "Too many connections: try again shortly.", m_common));
            continue; // closed as it goes
        }
        auto* client = new Connection(std::move(socket), *peer, m_clock(), this);
        m_connections.push_back(client);
        connect(&client->reading, &QSocketNotifier::activated, this, [this, client] { readFrom(client); });
        connect(&client->writing, &QSocketNotifier::activated, this, [this, client] { writeTo(client); });
        client->watch();
    }
    armDeadline();
}

// The oldest connection that holds its place without a request under way gives it up: first
// within the newcomer's address, once that has its share, then within all.
bool HttpServer::makeRoom(const std::string& group)
{
    const auto sameGroup = [&](const Connection* c) { return c->group == group; };
    const auto oldestEvictable = [&](auto&& among) {
        const auto found = std::find_if(m_connections.begin(), m_connections.end(),
                                        [&](const Connection* c) { return among(c) && c->evictable(); });
        return found == m_connections.end() ? nullptr : *found;
    };
    if (std::count_if(m_connections.begin(), m_connections.end(), sameGroup) >= MaxPerAddress) {
        Connection* const oldest = oldestEvictable(sameGroup);
        if (!oldest)
            return false;
        forget(oldest);
    }
    if (m_connections.size() >= static_cast<std::size_t>(MaxConnections)) {
        Connection* const oldest = oldestEvictable([](const Connection*) { return true; });
        if (!oldest)
            return false;
        forget(oldest);
    }
    return true;
}

void HttpServer::readFrom(Connection* client)
{
    const bool streaming = client->phase == Connection::Phase::Stream;
    const TcpStream::Receipt receipt =
        client->stream.receive(client->input, streaming ? StreamInputLimit : HttpRequestLimit);
    client->ended = client->ended || receipt.ended;
    if (receipt.failed || (streaming && client->ended)) {
        forget(client);
        armDeadline();
        return;
    }
    if (streaming)
        client->input.clear(); // a watcher has nothing to say
    else
        serve(client);
    if (client->stream.isOpen())
        client->watch();
    armDeadline();
}

void HttpServer::writeTo(Connection* client)
{
    if (!client->stream.flush()) {
        forget(client);
    } else if (client->stream.bytesToWrite() == 0 && client->phase == Connection::Phase::Writing) {
        answered(client);
        if (client->stream.isOpen())
            serve(client);
    }
    if (client->stream.isOpen())
        client->watch();
    armDeadline();
}

// Answers the client's complete requests in order, each once the answer before is sent.
void HttpServer::serve(Connection* client)
{
    using Phase = Connection::Phase;
    while (!m_shutDown && client->stream.isOpen() &&
           (client->phase == Phase::Request || client->phase == Phase::Idle)) {
        if (client->input.empty()) {
            if (client->ended)
                forget(client); // all it sent is answered
            return;
        }
        if (client->phase == Phase::Idle) {
            client->phase = Phase::Request;
            client->deadline = client->since + HeadDeadline;
        }
        HttpParseResult parsed = ParseHttpRequest(client->input);
        if (std::holds_alternative<HttpIncomplete>(parsed)) {
            if (client->ended)
                forget(client); // it can never be complete
            return;
        }
        std::string answer;
        if (const auto* refusal = std::get_if<HttpRefusal>(&parsed)) {
            client->closeAfter = true;
            answer = refusalText(refusal->status, refusal->reason, m_common);
        } else {
            auto& request = std::get<HttpParsed>(parsed);
            client->input.erase(0, request.consumed);
            HttpResponse response = m_handler(request.request, client->peer);
            if (m_shutDown || !client->stream.isOpen())
                return; // the request ended the server
            if (response.stream && streams() >= MaxStreams) {
                response = {};
                response.status = 503;
                response.contentType = "text/plain; charset=utf-8";
                response.body = "Too many pages watch this console: try again shortly.\n";
            }
            client->closeAfter = request.request.wantsClose || response.status >= 400;
            if (response.stream) {
                client->phase = Phase::Stream;
                client->input.clear();
                if (!client->stream.write(HttpResponseText(response, m_common, true)))
                    forget(client);
                return;
            }
            answer = HttpResponseText(response, m_common, client->closeAfter);
        }
        client->input.erase(0, client->closeAfter ? client->input.size() : 0);
        client->phase = Phase::Writing;
        client->deadline = m_clock() + HeadDeadline;
        if (!client->stream.write(answer)) {
            forget(client);
            return;
        }
        if (client->stream.bytesToWrite() > 0)
            return; // the rest once the socket takes it
        answered(client);
    }
}

// The answer is sent: the connection closes, or waits for the next request.
void HttpServer::answered(Connection* client)
{
    if (client->closeAfter) {
        forget(client);
        return;
    }
    const TimePoint now = m_clock();
    client->phase = Connection::Phase::Idle;
    client->since = now;
    client->deadline = now + IdleTimeout;
}

void HttpServer::sendToStreams(std::string_view bytes)
{
    const std::vector<Connection*> all = m_connections;
    for (Connection* client : all) {
        if (client->phase != Connection::Phase::Stream)
            continue;
        if (client->stream.bytesToWrite() + bytes.size() > StreamBacklog || !client->stream.write(bytes)) {
            forget(client); // a watcher that does not read, or has gone
            continue;
        }
        client->watch();
    }
}

void HttpServer::checkDeadlines()
{
    const TimePoint now = m_clock();
    const std::vector<Connection*> all = m_connections;
    for (Connection* client : all) {
        if (client->phase != Connection::Phase::Stream && client->deadline <= now)
            forget(client);
    }
    armDeadline();
}

void HttpServer::armDeadline()
{
    const Connection* first = nullptr;
    for (const Connection* client : m_connections) {
        if (client->phase != Connection::Phase::Stream && (!first || client->deadline < first->deadline))
            first = client;
    }
    if (!first || m_shutDown) {
        m_deadline.stop();
        return;
    }
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(first->deadline - m_clock());
    m_deadline.start(std::max(wait, std::chrono::milliseconds(0)));
}

// Closes the client's socket and lets the connection go once control is back in the event loop
// (the caller may still be in one of its handlers).
void HttpServer::forget(Connection* client)
{
    m_connections.erase(std::remove(m_connections.begin(), m_connections.end(), client), m_connections.end());
    client->close();
    client->input.clear();
    client->deleteLater();
}

} // namespace kelvra
