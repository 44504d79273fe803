#pragma once
// The console's web page, for the operator away from the station: the dial, the presets, the
// target entry with START, and STOP, served over HTTP by HttpServer (HttpServer.h).
//
// The server runs on the console's own thread and event loop, as the rotctld server does, and
// costs no thread: a request is answered in the turn its last byte arrives in, a command (STOP
// first of all) is carried out there and then, through the station's pacer, or not at all:
// nothing waits in a queue, so nothing reaches the line late. Its limits (HttpServer.h,
// HttpRequest.h) bound what strangers can hold: 64 connections, 8 from one address, a 5 s
// deadline for a whole request, 8 KB of head, 4 KB of body in any framing, 48 event streams, 64 KB
// unsent to one of them. Qt's HTTP server module was weighed and left: in Qt 6.4 it has no limit
// on a head's size or count of lines nor on a body's framing, and the Windows Qt is built without
// the network module it needs.
//
// The exchange (all answers JSON or the page itself):
//   GET  /            the page (or the login form, while a password is set and no session)
//   GET  /app.js, /style.css   its script and style
//   POST /login       password=... in the body -> 303 to /, with the session cookie when right
//   POST /logout      -> 303 to /, the session ended and its cookie cleared
//   GET  /presets     [{"text":"Europe","azimuth":"45"}, ...] (30 entries)
//   GET  /events      text/event-stream: one "data: {view}" per tick
//   POST /stop        -> {"ok":true} or {"ok":false,"error":"..."}; so is every command that takes
//                     no arguments from the page, posted to its name (NamedCommand, Command.h)
//   POST /start       target=123   START with this target text
//   POST /point       degrees=22   a compass point pressed
//   POST /preset      n=3          a preset pressed
//   GET  /face        {"points":[{"label":"N","degrees":0}, ...],
//                      "target":{"characters":"0123456789.","maxLength":3}}: the dial's compass
//                      points (DialFace.h) and what the target box admits (TargetRules.h)
//   POST /park        stop, then turn to Park_Azimuth; refused without the key
//   GET  /config      {"locator":"JO91qs" or "","park":true|false,"lang":"pl"|"en"}
//   GET  /station?q=SP5ABC   what the text names, with both paths (StationLookup.h); moves nothing
//   GET  /map         {"ok":true,"radius":20015.1,"land":"M..z ...","coast":"M.. ..."}: the land
//                     round the station, to fill, and the outlines round the antipode, lines only
// The map is the azimuthal equidistant one centred on the station's Locator (AzimuthalMap.h): x
// and y in units where the disc has radius 1000 about (0, 0), north up, east right, y growing
// downwards as in SVG, the edge the antipode; "radius" is the edge's distance in km. Without a
// Locator: {"ok":false,"error":"..."}. The page, its script, style and map go gzipped to a
// browser that takes gzip.
// Who may ask what is WebAccess's (WebAccess.h): requests that change anything must carry the
// page's own Origin (scheme, host and port); every request must name the console in Host (a
// loopback address, localhost, its bound address or a name of Web_Hosts), as a trusted proxy of
// Web_Proxies may forward it. Every answer 400 or above closes its connection.

#include "Command.h"
#include "IpAddress.h"
#include "RemoteSettings.h"
#include "StationLookup.h"
#include "TargetRules.h"
#include "WebAccess.h"
#include "WebView.h"
#include "failure.h"

#include <QObject>
#include <QTimer>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kelvra
{

class HttpServer;
struct HttpRequest;
struct HttpResponse;

// The answer to a command: empty when it was taken, else why not (shown on the page).
using WebRefusal = std::optional<std::string>;

// What the page may ask of the console, called on the console's thread: one command (Command.h)
// for each press the window itself offers, going the way remote commands go (the pacer, the
// silent check).
using WebSubmit = std::function<WebRefusal(const Command& command)>;

// What the station box, the map and the park button need: the station's Locator (empty when not
// set), the program folder, where an operator's cty.dat goes, and Park_Azimuth (none without it).
struct WebStation {
    std::string locator;
    std::filesystem::path programFolder;
    std::optional<int> parkAzimuth = std::nullopt;
};

// The page's language from an Accept-Language value: "pl" when Polish comes before English (by
// q-value, then by order), else "en".
[[nodiscard]] std::string PageLanguage(std::string_view acceptLanguage);

class WebServer : public QObject
{
    Q_OBJECT
public:
    using Clock = std::chrono::steady_clock;

    // The country file is read here, once, when the station has a Locator.
    WebServer(WebSettings settings, WebSubmit submit, std::vector<WebPreset> presets, WebStation station = {},
              QObject* parent = nullptr);
    ~WebServer() override;

    // Binds the port (a taken one fails start-up) and starts serving.
    [[nodiscard]] Status listen();
    // The view of this tick, sent to every watching page.
    void publish(const WebView& view);
    // Closes every connection and listens no more, for good.
    void shutDown();

private:
    // What WebAccess made of a request's peer and headers.
    struct Access {
        IpAddress client; // whose wrong passwords count
        bool https = false;
        std::string host; // the authority the browser addressed
        Clock::time_point now;
    };
    [[nodiscard]] HttpResponse answer(const HttpRequest& request, const IpAddress& peer);
    [[nodiscard]] bool hasSession(const HttpRequest& request, const Access& access);
    [[nodiscard]] HttpResponse login(const HttpRequest& request, const Access& access);
    [[nodiscard]] std::optional<HttpResponse> refusedAccess(const HttpRequest& request, const Access& access);
    [[nodiscard]] HttpResponse events() const;
    // A page file, gzipped when the browser takes it.
    struct Served {
        std::string plain, gzip;
    };
    [[nodiscard]] const Served& map(); // made on the first request
    [[nodiscard]] static Served served(std::string plain);
    [[nodiscard]] static HttpResponse serveFile(const Served& file, const char* type, const HttpRequest& request);

    WebSettings m_settings;
    WebSubmit m_submit;
    std::optional<int> m_parkAzimuth;
    std::vector<WebPreset> m_presets;
    std::string m_presetsJson;
    std::string m_faceJson;           // the compass points and the target box's rule
    Served m_page, m_script, m_style; // the page's files, from the executable
    std::string m_loginForm;
    StationLookup m_station;
    std::optional<Served> m_map; // made on the first request
    WebAccess m_access;          // names, origins, proxies, logins and sessions
    std::unique_ptr<HttpServer> m_server;
    std::string m_viewJson; // the last tick's view, empty before the first
    QTimer m_keepAlive;     // an idle stream's comment, so that a dead peer is noticed
};

} // namespace kelvra
