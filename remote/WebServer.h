#pragma once
// The console's web page, for the operator away from the station: the dial, the presets, the
// target entry with START, and STOP, served over HTTP by cpp-httplib.
//
// cpp-httplib serves each connection on a thread of its own pool. Those threads never touch the
// window or the line: they read the last published view under a lock, and hand each command to
// the console's thread (a queued call) and wait there for its answer. So a request, however
// slow or large, costs the poll cycle nothing but that one queued call.
//
// The exchange (all answers JSON or the page itself):
//   GET  /            the page (or the login form, while a password is set and no session)
//   GET  /app.js, /style.css   its script and style
//   POST /login       password=...      -> 303 to /, with the session cookie when right
//   GET  /presets     [{"text":"Europe","azimuth":"45"}, ...] (30 entries)
//   GET  /events      text/event-stream: one "data: {view}" per tick
//   POST /stop        -> {"ok":true} or {"ok":false,"error":"..."}
//   POST /start       target=123   START with this target text
//   POST /point       degrees=22   a compass point pressed
//   POST /preset      n=3          a preset pressed
// Requests that change anything must carry the page's own Origin; every request must name the
// console in Host (its bound address, localhost or a name of Web_Hosts).

#include "RemoteSettings.h"
#include "TargetRules.h"
#include "WebView.h"
#include "failure.h"

#include <QObject>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace httplib
{
class Server;
struct Request;
struct Response;
} // namespace httplib

namespace kelvra
{

// The answer to a command: empty when it was taken, else why not (shown on the page).
using WebRefusal = std::optional<std::string>;

// What the page may ask of the console; called on the console's thread. Each is a press the
// window itself offers, and goes the way remote commands go (the pacer, the silent check).
struct WebHooks {
    std::function<WebRefusal()> stop;
    std::function<WebRefusal(const std::string& target)> start; // START with this target text
    std::function<WebRefusal(int degrees)> press;               // a compass point pressed
    std::function<WebRefusal(int preset)> recall;               // a preset (1 to 30) pressed
};

// The sixteen compass points of the dial, as the window's hot-spots enter them.
inline constexpr int CompassDegrees[16] = {0, 22, 45, 67, 90, 112, 135, 157, 180, 205, 225, 247, 270, 292, 315, 337};

class WebServer : public QObject
{
    Q_OBJECT
public:
    using Clock = std::chrono::steady_clock;

    WebServer(WebSettings settings, WebHooks hooks, std::vector<WebPreset> presets, QObject* parent = nullptr);
    ~WebServer() override;

    // Binds the port (on the console's thread, so a taken port fails start-up) and starts serving.
    [[nodiscard]] Status listen();
    // The view of this tick, sent to every watching page.
    void publish(const WebView& view);
    // Listens no more and ends the event streams; requests under way finish.
    void shutDown();

    // Wrong passwords from one address: after this many, one try a second.
    static constexpr int FreeGuesses = 3;
    static constexpr std::chrono::seconds GuessInterval{1};
    // A command the console does not answer within this time is reported as not taken.
    static constexpr std::chrono::seconds CommandTimeout{2};

private:
    struct Guesses {
        int failures = 0;
        Clock::time_point last{};
    };
    void route();
    [[nodiscard]] bool hostAllowed(const httplib::Request& request) const;
    [[nodiscard]] bool originAllowed(const httplib::Request& request) const;
    [[nodiscard]] bool hasSession(const httplib::Request& request) const;
    [[nodiscard]] bool admitted(const httplib::Request& request, httplib::Response& response, bool changes) const;
    void login(const httplib::Request& request, httplib::Response& response);
    void events(httplib::Response& response);
    void command(httplib::Response& response, std::function<WebRefusal()> action);

    WebSettings m_settings;
    WebHooks m_hooks;
    std::vector<WebPreset> m_presets;
    std::string m_presetsJson;
    std::string m_page, m_loginForm, m_script, m_style; // the page's files, from the executable
    std::set<std::string> m_hosts;                      // what Host may name, in lower case, without the port
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    std::atomic<bool> m_stopping{false};

    mutable std::mutex m_viewMutex;
    std::condition_variable m_viewChanged;
    std::string m_viewJson;
    std::uint64_t m_viewNumber = 0;

    mutable std::mutex m_authMutex;
    std::set<std::string> m_sessions;
    std::map<std::string, Guesses> m_guesses; // by remote address
};

} // namespace kelvra
