#include "WebServer.h"

#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaObject>
#include <QRandomGenerator>

#include <httplib.h>

#include <algorithm>
#include <future>

namespace kelvra
{
namespace
{

using namespace std::chrono_literals;

const std::string SessionCookie = "kelvra_session";

// Connections are served by a pool of this many threads: room for twenty watching pages (each
// holds one for its event stream) and their commands, beside clients that hold one idle.
constexpr std::size_t PoolThreads = 48;
// A request that sends nothing for this long is dropped, and so is any body beyond the limit:
// the page's own requests carry a few bytes.
constexpr auto ReadTimeout = 2s;
constexpr std::size_t BodyLimit = 4096;
// An idle event stream sends a comment this often, so that a dead peer is noticed.
constexpr auto KeepAlive = 10s;

std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    return text;
}

// The host name of an authority ("name:8080", "[::1]:8080", "name"), in lower case.
std::string hostName(std::string authority)
{
    authority = lower(std::move(authority));
    if (authority.starts_with('[')) {
        const auto close = authority.find(']');
        return close == std::string::npos ? std::string() : authority.substr(1, close - 1);
    }
    const auto colon = authority.find(':');
    if (colon != std::string::npos && authority.find(':', colon + 1) == std::string::npos)
        return authority.substr(0, colon);
    return authority;
}

// Compares two texts in a time that does not depend on where they first differ.
bool sameSecret(const std::string& given, const std::string& secret)
{
    const QByteArray a = QCryptographicHash::hash(QByteArray::fromStdString(given), QCryptographicHash::Sha256);
    const QByteArray b = QCryptographicHash::hash(QByteArray::fromStdString(secret), QCryptographicHash::Sha256);
    unsigned char difference = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        difference |= static_cast<unsigned char>(a[i] ^ b[i]);
    return difference == 0;
}

std::string newSessionToken()
{
    quint32 words[4];
    QRandomGenerator::system()->fillRange(words);
    return QByteArray(reinterpret_cast<const char*>(words), sizeof words).toHex().toStdString();
}

std::string resource(const char* name)
{
    QFile file(QString::fromLatin1(name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll().toStdString();
}

void answerJson(httplib::Response& response, const WebRefusal& refusal)
{
    QJsonObject answer{{QStringLiteral("ok"), !refusal}};
    if (refusal)
        answer.insert(QStringLiteral("error"), QString::fromStdString(*refusal));
    response.status = refusal ? 409 : 200;
    response.set_content(QJsonDocument(answer).toJson(QJsonDocument::Compact).toStdString(), "application/json");
}

void refuse(httplib::Response& response, int status, const std::string& why)
{
    response.status = status;
    response.set_content(why + "\n", "text/plain; charset=utf-8");
}

} // namespace

WebServer::WebServer(WebSettings settings, WebHooks hooks, std::vector<WebPreset> presets, QObject* parent)
    : QObject(parent), m_settings(std::move(settings)), m_hooks(std::move(hooks)), m_presets(std::move(presets)),
      m_server(std::make_unique<httplib::Server>())
{
    // Loopback addresses cannot be what a hostile name resolves to in a DNS rebinding, so they
    // are always accepted, beside localhost, the bound address and the names the settings list.
    m_hosts = {"localhost", "127.0.0.1", "::1", lower(m_settings.bind.toString())};
    m_hosts.insert(m_settings.hosts.begin(), m_settings.hosts.end());

    QJsonArray presetList;
    for (const WebPreset& preset : m_presets)
        presetList.append(QJsonObject{{QStringLiteral("text"), QString::fromStdString(preset.text)},
                                      {QStringLiteral("azimuth"), QString::fromStdString(preset.azimuth)}});
    m_presetsJson = QJsonDocument(presetList).toJson(QJsonDocument::Compact).toStdString();
    m_page = resource(":/kelvra/web/index.html");
    m_loginForm = resource(":/kelvra/web/login.html");
    m_script = resource(":/kelvra/web/app.js");
    m_style = resource(":/kelvra/web/style.css");
    route();
}

WebServer::~WebServer()
{
    shutDown();
    if (m_thread.joinable())
        m_thread.join(); // the pool's threads end with it, each after its request
}

Status WebServer::listen()
{
    const std::string address = m_settings.bind.toString();
    if (!m_server->bind_to_port(address, m_settings.port))
        return Failure{error::NetworkSetup, "The web page cannot listen on address " + address + " port " +
                                                std::to_string(m_settings.port) +
                                                ": the port is in use or the address is not this computer's. "
                                                "Choose another Web_Port or Web_Bind in kelvra.ini."};
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    // The library's stop() does nothing before its loop has begun, and that loop would then run
    // on for good: shutDown() may only come once it runs, which is a moment after the thread starts.
    while (!m_server->is_running())
        std::this_thread::yield();
    return Status::Ok();
}

void WebServer::shutDown()
{
    if (m_stopping.exchange(true))
        return;
    {
        const std::lock_guard lock(m_viewMutex);
        m_viewChanged.notify_all();
    }
    // No waiting here: shutDown can run inside a command that a pool thread waits for.
    m_server->stop();
}

void WebServer::publish(const WebView& view)
{
    constexpr const char* States[] = {"answering", "silent", "lost"};
    QJsonObject json{
        {QStringLiteral("caption"), QString::fromStdString(view.caption)},
        {QStringLiteral("needle"), view.needle},
        {QStringLiteral("target"), QString::fromStdString(view.target)},
        {QStringLiteral("state"), QString::fromLatin1(States[static_cast<int>(view.state)])},
        {QStringLiteral("reason"), QString::fromStdString(view.reason)},
        {QStringLiteral("autoStart"), view.autoStart},
    };
    if (view.setPoint)
        json.insert(QStringLiteral("setPoint"), *view.setPoint);
    std::string text = QJsonDocument(json).toJson(QJsonDocument::Compact).toStdString();
    const std::lock_guard lock(m_viewMutex);
    m_viewJson = std::move(text);
    ++m_viewNumber;
    m_viewChanged.notify_all();
}

void WebServer::route()
{
    httplib::Server& server = *m_server;
    server.new_task_queue = [] { return new httplib::ThreadPool(PoolThreads); };
    server.set_read_timeout(ReadTimeout);
    server.set_write_timeout(ReadTimeout);
    server.set_payload_max_length(BodyLimit);
    server.set_keep_alive_timeout(5);
    // An event goes out as three small writes (chunk size, data, line end): without this, the
    // later ones wait for the peer's delayed acknowledgement, up to a tick.
    server.set_tcp_nodelay(true);
    server.set_default_headers({{"Cache-Control", "no-store"},
                                {"X-Content-Type-Options", "nosniff"},
                                {"X-Frame-Options", "DENY"},
                                {"Content-Security-Policy", "default-src 'self'; frame-ancestors 'none'"}});
    // Every request names the console in Host before anything else is looked at.
    server.set_pre_routing_handler([this](const httplib::Request& request, httplib::Response& response) {
        if (hostAllowed(request))
            return httplib::Server::HandlerResponse::Unhandled;
        refuse(response, 421, "This console does not answer to that name; list it in Web_Hosts in kelvra.ini.");
        return httplib::Server::HandlerResponse::Handled;
    });

    server.Get("/", [this](const httplib::Request& request, httplib::Response& response) {
        response.set_content(hasSession(request) ? m_page : m_loginForm, "text/html; charset=utf-8");
    });
    // The script and the style hold nothing of the station, and the login form needs the style.
    server.Get("/app.js", [this](const httplib::Request&, httplib::Response& response) {
        response.set_content(m_script, "text/javascript; charset=utf-8");
    });
    server.Get("/style.css", [this](const httplib::Request&, httplib::Response& response) {
        response.set_content(m_style, "text/css; charset=utf-8");
    });
    server.Post("/login", [this](const httplib::Request& request, httplib::Response& response) {
        if (admitted(request, response, false))
            login(request, response);
    });
    server.Get("/presets", [this](const httplib::Request& request, httplib::Response& response) {
        if (admitted(request, response, false))
            response.set_content(m_presetsJson, "application/json");
    });
    server.Get("/events", [this](const httplib::Request& request, httplib::Response& response) {
        if (admitted(request, response, false))
            events(response);
    });
    server.Post("/stop", [this](const httplib::Request& request, httplib::Response& response) {
        if (admitted(request, response, true))
            command(response, [this] { return m_hooks.stop(); });
    });
    server.Post("/start", [this](const httplib::Request& request, httplib::Response& response) {
        if (!admitted(request, response, true))
            return;
        std::string target = request.get_param_value("target");
        if (!IsTargetText(target))
            return refuse(response, 400, "A target is at most three digits or points.");
        command(response, [this, target] { return m_hooks.start(target); });
    });
    server.Post("/point", [this](const httplib::Request& request, httplib::Response& response) {
        if (!admitted(request, response, true))
            return;
        const std::string degrees = request.get_param_value("degrees");
        const auto point = std::find_if(std::begin(CompassDegrees), std::end(CompassDegrees),
                                        [&](int d) { return std::to_string(d) == degrees; });
        if (point == std::end(CompassDegrees))
            return refuse(response, 400, "No such compass point.");
        command(response, [this, degrees = *point] { return m_hooks.press(degrees); });
    });
    server.Post("/preset", [this](const httplib::Request& request, httplib::Response& response) {
        if (!admitted(request, response, true))
            return;
        const std::string n = request.get_param_value("n");
        std::size_t index = 0;
        for (std::size_t i = 0; i < m_presets.size(); ++i)
            if (std::to_string(i + 1) == n)
                index = i + 1;
        if (index == 0)
            return refuse(response, 400, "No such preset.");
        command(response, [this, index] { return m_hooks.recall(static_cast<int>(index)); });
    });
}

bool WebServer::hostAllowed(const httplib::Request& request) const
{
    return request.has_header("Host") && m_hosts.contains(hostName(request.get_header_value("Host")));
}

bool WebServer::originAllowed(const httplib::Request& request) const
{
    // The page's own origin (scheme and Host), or a listed name behind a proxy that adds TLS.
    const std::string origin = lower(request.get_header_value("Origin"));
    const std::string host = lower(request.get_header_value("Host"));
    for (const std::string scheme : {"http://", "https://"}) {
        if (!origin.starts_with(scheme))
            continue;
        const std::string authority = origin.substr(scheme.size());
        if ((scheme == "http://" && authority == host) ||
            std::find(m_settings.hosts.begin(), m_settings.hosts.end(), hostName(authority)) != m_settings.hosts.end())
            return true;
    }
    return false;
}

bool WebServer::hasSession(const httplib::Request& request) const
{
    if (m_settings.password.empty())
        return true;
    // Cookie: a=1; kelvra_session=TOKEN
    const std::string cookies = request.get_header_value("Cookie");
    const std::string key = SessionCookie + "=";
    for (std::size_t at = 0; at < cookies.size();) {
        const std::size_t end = std::min(cookies.find(';', at), cookies.size());
        std::string pair = cookies.substr(at, end - at);
        pair.erase(0, std::min(pair.find_first_not_of(' '), pair.size()));
        if (pair.starts_with(key)) {
            const std::lock_guard lock(m_authMutex);
            if (m_sessions.contains(pair.substr(key.size())))
                return true;
        }
        at = end + 1;
    }
    return false;
}

bool WebServer::admitted(const httplib::Request& request, httplib::Response& response, bool changes) const
{
    if ((changes || request.method == "POST") && !originAllowed(request)) {
        refuse(response, 403, "Refused: the request does not come from the console's own page.");
        return false;
    }
    if (request.path != "/login" && !hasSession(request)) {
        refuse(response, 401, "Log in first.");
        return false;
    }
    return true;
}

void WebServer::login(const httplib::Request& request, httplib::Response& response)
{
    if (m_settings.password.empty()) {
        response.set_redirect("/", 303);
        return;
    }
    const auto now = Clock::now();
    {
        const std::lock_guard lock(m_authMutex);
        Guesses& guesses = m_guesses[request.remote_addr];
        if (guesses.failures >= FreeGuesses && now - guesses.last < GuessInterval) {
            refuse(response, 429, "Too many wrong passwords: wait a second before the next try.");
            return;
        }
        guesses.last = now;
    }
    const bool right = sameSecret(request.get_param_value("password"), m_settings.password);
    const std::lock_guard lock(m_authMutex);
    if (!right) {
        ++m_guesses[request.remote_addr].failures;
        response.status = 401;
        std::string page = m_loginForm;
        const std::string mark = "<!--message-->";
        if (const auto at = page.find(mark); at != std::string::npos)
            page.replace(at, mark.size(), "<p id=\"wrong\">Wrong password.</p>");
        response.set_content(page, "text/html; charset=utf-8");
        return;
    }
    m_guesses.erase(request.remote_addr);
    const std::string token = newSessionToken();
    m_sessions.insert(token);
    response.set_header("Set-Cookie", SessionCookie + "=" + token + "; Path=/; HttpOnly; SameSite=Strict");
    response.set_redirect("/", 303);
}

void WebServer::events(httplib::Response& response)
{
    response.set_header("X-Accel-Buffering", "no"); // a proxy passes each event on at once
    response.set_chunked_content_provider(
        "text/event-stream", [this, seen = std::uint64_t{0}](std::size_t, httplib::DataSink& sink) mutable {
            std::unique_lock lock(m_viewMutex);
            m_viewChanged.wait_for(lock, KeepAlive, [&] { return m_stopping || m_viewNumber != seen; });
            if (m_stopping)
                return false;
            const std::string chunk = m_viewNumber != seen ? "data: " + m_viewJson + "\n\n" : ": idle\n\n";
            seen = m_viewNumber;
            lock.unlock();
            return sink.write(chunk.data(), chunk.size());
        });
}

void WebServer::command(httplib::Response& response, std::function<WebRefusal()> action)
{
    // Run on the console's thread; this thread waits for the answer.
    auto answer = std::make_shared<std::promise<WebRefusal>>();
    std::future<WebRefusal> result = answer->get_future();
    QMetaObject::invokeMethod(
        this, [answer, action = std::move(action)] { answer->set_value(action()); }, Qt::QueuedConnection);
    if (result.wait_for(CommandTimeout) != std::future_status::ready)
        return answerJson(response, std::string("The console did not take the command."));
    try {
        answerJson(response, result.get());
    } catch (const std::future_error&) { // the console ended before it took the command
        answerJson(response, std::string("The console has stopped."));
    }
}

} // namespace kelvra
