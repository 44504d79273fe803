#pragma once
// A small strict HTTP/1.1 server on the calling thread: non-blocking sockets watched by Qt's event
// loop, as the rotctld server's, so it costs no thread and a request is answered in the turn of
// the event loop its last byte arrives in. Requests are read by ParseHttpRequest (HttpRequest.h),
// with its limits; the handler answers each at once, on this thread.
//
// What a stranger can hold is bounded, whatever they send:
//   - MaxConnections in all and MaxPerAddress from one address (an IPv6 address by its /64). A
//     newcomer beyond either takes the place of the oldest connection (of that address, or of
//     all) that has not completed a request or waits idle between requests; with none such,
//     the newcomer is answered 503 and closed at once.
//   - A request (head and body) must be complete within HeadDeadline of the connection's start,
//     or of the end of the request before: a deadline for the whole request, not per byte. A
//     connection idle between requests is closed after IdleTimeout. An answer the client does not
//     take within HeadDeadline closes its connection.
//   - Every refusal (the parser's, and every answer 400 or above) closes the connection once sent.
//     Pipelined requests are answered in order, the next taken once the answer before is sent.
//   - An event stream (an answer with `stream` set) is a connection that stays open for
//     sendToStreams(); at most MaxStreams, and one whose unsent output passes StreamBacklog (a
//     client that does not read) is dropped.
//   - The listener takes AcceptsPerTurn connections a turn, and pauses for AcceptPause when the
//     process is out of descriptors; its backlog is Backlog, so the cap's connections fit in it.

#include "HttpRequest.h"
#include "IpAddress.h"
#include "Sockets.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>
#include <string>
#include <utility>
#include <vector>

class QSocketNotifier;

namespace kelvra
{

struct HttpResponse {
    int status = 200;
    std::string contentType; // empty: no body type
    std::string body;        // for a stream: its first bytes
    std::vector<std::pair<std::string, std::string>> headers;
    bool stream = false; // an event stream: the connection stays open for sendToStreams()
};

// Reason phrases for the statuses the server and the page use.
[[nodiscard]] const char* HttpReason(int status);
// The answer as it goes on the wire; closes: "Connection: close", else keep-alive.
[[nodiscard]] std::string HttpResponseText(const HttpResponse& response,
                                           const std::vector<std::pair<std::string, std::string>>& common, bool closes);

class HttpServer : public QObject
{
    Q_OBJECT
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    using Handler = std::function<HttpResponse(const HttpRequest& request, const IpAddress& peer)>;

    // common: headers every answer carries.
    HttpServer(Handler handler, std::vector<std::pair<std::string, std::string>> common, QObject* parent = nullptr,
               Clock clock = std::chrono::steady_clock::now);
    ~HttpServer() override;

    // False when it cannot bind or listen; error() then says why, in the system's words.
    [[nodiscard]] bool listen(const IpAddress& address, std::uint16_t port);
    [[nodiscard]] const std::string& error() const { return m_listener.error(); }
    [[nodiscard]] std::uint16_t serverPort() const { return m_listener.port(); }
    // The bytes go to every event stream (as they are, already framed).
    void sendToStreams(std::string_view bytes);
    [[nodiscard]] int connections() const { return static_cast<int>(m_connections.size()); }
    [[nodiscard]] int streams() const;
    // Closes every connection and accepts no more; for good.
    void shutDown();
    // Closes the connections whose deadline has come, by the clock given; a timer calls it at the
    // earliest deadline.
    void checkDeadlines();

    static constexpr int MaxConnections = 64;
    static constexpr int MaxPerAddress = 8;
    static constexpr int MaxStreams = 48;
    static constexpr std::size_t StreamBacklog = 64 * 1024;
    static constexpr std::chrono::seconds HeadDeadline{5};
    static constexpr std::chrono::seconds IdleTimeout{2};
    static constexpr int Backlog = 128;
    static constexpr int AcceptsPerTurn = 16;
    static constexpr std::chrono::milliseconds AcceptPause{100};

private:
    class Connection; // a client's socket, its input, its notifiers; a child of this
    void acceptClients();
    [[nodiscard]] bool makeRoom(const std::string& group);
    void readFrom(Connection* client);
    void writeTo(Connection* client);
    void serve(Connection* client);
    void answered(Connection* client);
    void armDeadline();
    void forget(Connection* client);

    Handler m_handler;
    std::vector<std::pair<std::string, std::string>> m_common;
    Clock m_clock;
    TcpListener m_listener;
    QSocketNotifier* m_accepting = nullptr; // child of this, while listening
    QTimer m_acceptPause;
    QTimer m_deadline; // the earliest deadline of any connection
    bool m_toldExhausted = false;
    bool m_shutDown = false;
    std::vector<Connection*> m_connections; // oldest first
};

} // namespace kelvra
