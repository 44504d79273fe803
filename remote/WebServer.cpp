/*
 * Turns each HTTP request into an answer for the operator's page and pushes the console's current
 * view to the pages that are watching. The constructor prepares the fixed answers once: page files
 * in plain and gzipped form, preset list and dial data. HttpServer then hands every request to
 * answer(), which checks the host name, then path and method, then origin and session, and only
 * after that builds data or passes a command to m_submit. publish() keeps the latest view in
 * m_viewJson, so that events() can open a new stream with it, and sends it to the streams already
 * open.
 */
#include "WebServer.h"

#include "AzimuthalMap.h"
#include "DialFace.h"
#include "Gzip.h"
#include "HttpRequest.h"
#include "HttpServer.h"

#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <charconv>

namespace kelvra
{
namespace
{

using namespace std::chrono_literals;

// An idle event stream sends a comment this often, so that a dead peer is noticed.
constexpr auto KeepAlive = 10s;

// Changes A to Z alone, whatever the locale; other bytes, UTF-8 ones included, pass through. The
// lambda takes unsigned char so that bytes above 127 do not turn negative in the comparison.
std::string lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c); });
    return text;
}

// A resource that cannot be opened yields an empty string, which callers cannot tell from an empty
// file.
std::string resource(const char* name)
{
    QFile file(QString::fromLatin1(name));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll().toStdString();
}

HttpResponse content(std::string body, const char* type)
{
    HttpResponse response;
    response.contentType = type;
    response.body = std::move(body);
    return response;
}

// The optional itself decides, not its text: a refusal holding an empty string still gives
// "ok":false and 409. Without a refusal the answer is {"ok":true} with 200.
HttpResponse answerJson(const WebRefusal& refusal)
{
    QJsonObject answer{{QStringLiteral("ok"), !refusal}};
    if (refusal)
        answer.insert(QStringLiteral("error"), QString::fromStdString(*refusal));
    HttpResponse response =
        content(QJsonDocument(answer).toJson(QJsonDocument::Compact).toStdString(), "application/json");
    response.status = refusal ? 409 : 200;
    return response;
}

HttpResponse refuse(int status, const std::string& why)
{
    HttpResponse response = content(why + "\n", "text/plain; charset=utf-8");
    response.status = status;
    return response;
}

// 303 makes the browser fetch the target with GET, so reloading the page after a login or logout
// does not post the form again.
HttpResponse redirect(const std::string& to)
{
    HttpResponse response;
    response.status = 303;
    response.headers.emplace_back("Location", to);
    return response;
}

// A missing header reads as an empty string, so callers need no case of their own for it.
std::string headerValue(const HttpRequest& request, std::string_view name)
{
    return std::string(request.header(name).value_or(std::string_view()));
}

// A command's parameter from the query, or else from a form body.
std::string parameter(const HttpRequest& request, std::string_view name)
{
    // An empty value in the query counts as not given, and the body is tried next.
    if (auto value = FormValue(request.query, name); value && !value->empty())
        return *value;
    // Only the start is compared, because a browser may append a parameter such as ";
    // charset=UTF-8". A body of another type is not read, and the parameter is then empty.
    if (lower(headerValue(request, "content-type")).starts_with("application/x-www-form-urlencoded"))
        return FormValue(request.body, name).value_or(std::string());
    return {};
}

// Every value of a header that may come more than once, joined by ", " in the order received.
std::string allValues(const HttpRequest& request, std::string_view name)
{
    std::string joined;
    for (const auto& [header, value] : request.headers) {
        // An exact comparison: the callers pass names in lower case and rely on the request's
        // header names being held that way. Two headers with the values "a" and "b, c" give "a, b,
        // c".
        if (header != name)
            continue;
        if (!joined.empty())
            joined += ", ";
        joined += value;
    }
    return joined;
}

// Where the country file is looked for after the program folder: on Windows the copy installed
// beside kelvra.exe, elsewhere Debian's.
std::filesystem::path shippedCountryFile()
{
#ifdef _WIN32
    // Goes through the wide string so that a folder name outside the system's code page survives.
    return std::filesystem::path(QCoreApplication::applicationDirPath().toStdWString()) / "cty.dat";
#else
    return geo::DebianCountryFile;
#endif
}

std::optional<std::filesystem::path> countryFile(const WebStation& station)
{
    if (station.locator.empty())
        return std::nullopt; // nothing to look up: the file's memory is spared
    return geo::ChooseCountryFile(station.programFolder, shippedCountryFile());
}

// The path into the map's answer, the edge's distance beside it.
std::string mapJson(const std::string& locator)
{
    // Both failures become an ordinary JSON body with "ok":false, so the page has a text to show.
    // The locator is tried first, which spares reading and parsing the coastline when there is no
    // centre to draw it about.
    const auto home = geo::LocatorCentre(locator);
    if (!home)
        return "{\"ok\":false,\"error\":" + JsonString(NoLocatorMessage) + "}";
    const auto rings = geo::ParseCoastline(resource(":/kelvra/data/land-110m.txt"));
    if (!rings)
        return "{\"ok\":false,\"error\":" + JsonString(rings.failure().description) + "}";
    const auto paths = geo::AzimuthalMap(*home).landPaths(rings.value());
    // The radius is half the way round a sphere of 6371 km: pi times 6371 is about 20015.1.
    return "{\"ok\":true,\"radius\":20015.1,\"land\":" + JsonString(paths.land) +
           ",\"coast\":" + JsonString(paths.coast) + "}";
}

} // namespace

// Takes the list item by item and keeps the best q-value for Polish and for English; other
// languages only advance the position. "en;q=0.8, pl-PL;q=0.9" leaves 0.9 for pl against 0.8 for
// en and gives "pl". An empty header, or one naming neither language, gives "en".
std::string PageLanguage(std::string_view acceptLanguage)
{
    // The best q-value of each language, and which came first at that value.
    double best[2] = {-1, -1}; // pl, en
    int order[2] = {0, 0};
    int position = 0;
    while (!acceptLanguage.empty()) {
        const auto comma = acceptLanguage.find(',');
        std::string item = lower(std::string(acceptLanguage.substr(0, comma)));
        // Without a comma this was the last item, and the empty view ends the loop; otherwise the
        // rest after the comma is next.
        acceptLanguage = comma == std::string_view::npos ? std::string_view() : acceptLanguage.substr(comma + 1);
        item.erase(std::remove_if(item.begin(), item.end(), [](char c) { return c == ' ' || c == '\t'; }), item.end());
        const auto semicolon = item.find(';');
        // The tag ends at the first hyphen or semicolon, whichever comes earlier, so "pl-pl;q=0.9"
        // and "pl" both give "pl". With neither present, min yields npos and the whole item is the
        // tag.
        const std::string tag = item.substr(0, std::min(semicolon, item.find('-')));
        double q = 1.0;
        // Only a q directly after the first semicolon is read; otherwise the item keeps 1.0. The
        // match on two characters also guarantees that the pointer at semicolon + 3 lies no
        // further than the end of the item.
        if (semicolon != std::string::npos && item.compare(semicolon + 1, 2, "q=") == 0) {
            const char* const from = item.data() + semicolon + 3;
            if (std::from_chars(from, item.data() + item.size(), q).ec != std::errc())
                q = 0; // a q-value that cannot be read counts as none
        }
        ++position;
        const int which = tag == "pl" ? 0 : tag == "en" ? 1 : -1;
        // The strict comparison keeps the earliest position when a language comes again at the
        // same q, as in "pl-PL,pl". An item with q=0 is passed over, so that language stays at -1.
        if (which >= 0 && q > 0 && q > best[which]) {
            best[which] = q;
            order[which] = position;
        }
    }
    // Polish needs a higher q or, at equal q, the earlier place: "pl,en" gives 1 against 1 and
    // position 1 before 2, hence "pl", while "en,pl" gives "en".
    if (best[0] > 0 && (best[0] > best[1] || (best[0] == best[1] && order[0] < order[1])))
        return "pl";
    return "en";
}

// Members are initialised in the order the header declares them. m_access must read m_settings,
// already filled by then, because the parameter settings has been moved from. station is only
// copied from, so its fields stay usable throughout the list.
WebServer::WebServer(WebSettings settings, WebSubmit submit, std::vector<WebPreset> presets, WebStation station,
                     QObject* parent)
    : QObject(parent), m_settings(std::move(settings)), m_submit(std::move(submit)), m_parkAzimuth(station.parkAzimuth),
      m_presets(std::move(presets)), m_station(station.locator, countryFile(station), station.programFolder),
      m_access({m_settings.bind, m_settings.password, m_settings.hosts, m_settings.proxies}), m_keepAlive(this)
{

    // The presets do not change after construction, so their JSON is built once and /presets only
    // copies it.
    QJsonArray presetList;
    for (const WebPreset& preset : m_presets)
        presetList.append(QJsonObject{{QStringLiteral("text"), QString::fromStdString(preset.text)},
                                      {QStringLiteral("azimuth"), QString::fromStdString(preset.azimuth)}});
    m_presetsJson = QJsonDocument(presetList).toJson(QJsonDocument::Compact).toStdString();
    // The dial's compass points and the target box's rule, as the window has them.
    QJsonArray points;
    for (const CompassPoint& point : CompassPoints)
        points.append(QJsonObject{{QStringLiteral("label"),
                                   QString::fromLatin1(point.label.data(), static_cast<qsizetype>(point.label.size()))},
                                  {QStringLiteral("degrees"), point.degrees}});
    const QJsonObject target{
        {QStringLiteral("characters"),
         QString::fromLatin1(TargetCharacters.data(), static_cast<qsizetype>(TargetCharacters.size()))},
        {QStringLiteral("maxLength"), TargetMaxLength}};
    m_faceJson = QJsonDocument(QJsonObject{{QStringLiteral("points"), points}, {QStringLiteral("target"), target}})
                     .toJson(QJsonDocument::Compact)
                     .toStdString();
    m_page = served(resource(":/kelvra/web/index.html"));
    // Kept plain, unlike the other files, because login() writes its message into a copy of the
    // text.
    m_loginForm = resource(":/kelvra/web/login.html");
    m_script = served(resource(":/kelvra/web/app.js"));
    m_style = served(resource(":/kelvra/web/style.css"));
    // These headers are given to the server for its answers. The content policy admits scripts and
    // styles from the page's own origin only and blocks inline ones, so additions to the page
    // belong in app.js and style.css.
    m_server = std::make_unique<HttpServer>(
        [this](const HttpRequest& request, const IpAddress& peer) { return answer(request, peer); },
        std::vector<std::pair<std::string, std::string>>{
            {"Cache-Control", "no-store"},
            {"X-Content-Type-Options", "nosniff"},
            {"X-Frame-Options", "DENY"},
            {"Content-Security-Policy", "default-src 'self'; frame-ancestors 'none'"}});
    m_keepAlive.setInterval(KeepAlive);
    // A line starting with a colon is a comment in an event stream: the browser drops it, but the
    // write still goes out on the connection.
    connect(&m_keepAlive, &QTimer::timeout, this, [this] { m_server->sendToStreams(": idle\n\n"); });
}

// Defined here because the header only declares HttpServer, and destroying the unique_ptr needs
// the complete type.
WebServer::~WebServer() = default;

Status WebServer::listen()
{
    const std::string address = m_settings.bind.toString();
    if (!m_server->listen(m_settings.bind, m_settings.port))
        return Failure{error::NetworkSetup,
                       "The web page cannot listen on address " + address + " port " + std::to_string(m_settings.port) +
                           ": " + m_server->error() +
                           ". Another program, or another console, may listen there already, or the address is not "
                           "this computer's. Choose another Web_Port or Web_Bind in kelvra.ini."};
    // Started only once the port is bound; a failed listen() leaves the timer idle.
    m_keepAlive.start();
    return Status::Ok();
}

void WebServer::shutDown()
{
    m_keepAlive.stop();
    m_server->shutDown();
}

void WebServer::publish(const WebView& view)
{
    // Indexed by the numeric value of view.state, so the order here must follow the enum's. A new
    // state needs its name added, or the index runs past the array.
    constexpr const char* States[] = {"answering", "silent", "lost"};
    QJsonObject json{
        {QStringLiteral("caption"), QString::fromStdString(view.caption)},
        {QStringLiteral("needle"), view.needle},
        {QStringLiteral("target"), QString::fromStdString(view.target)},
        {QStringLiteral("state"), QString::fromLatin1(States[static_cast<int>(view.state)])},
        {QStringLiteral("reason"), QString::fromStdString(view.reason)},
        {QStringLiteral("autoStart"), view.autoStart},
    };
    // Without a set point the key is left out rather than sent as null.
    if (view.setPoint)
        json.insert(QStringLiteral("setPoint"), *view.setPoint);
    // Stored even when nobody watches, since events() starts a later stream with it.
    m_viewJson = QJsonDocument(json).toJson(QJsonDocument::Compact).toStdString();
    if (m_server->streams() > 0) {
        m_server->sendToStreams("data: " + m_viewJson + "\n\n");
        m_keepAlive.start(); // the next comment a whole interval after this event
    }
}

// The order of the steps decides which refusal a client sees: 421 for the name, 404 or 405 for
// path and method, 403 for the origin, 401 for the session, and only then 400 or 409 from a
// command. A new path has to be entered in Gets or Posts and handled before the preset code at the
// end, which takes whatever is left.
HttpResponse WebServer::answer(const HttpRequest& request, const IpAddress& peer)
{
    // Who asks, over what and under which name, as a trusted proxy may tell it; every request
    // must name the console before anything else is looked at.
    const std::string hostHeader = headerValue(request, "host");
    const std::string forwardedHost = allValues(request, "x-forwarded-host");
    // pageHost returns a view into one of the two strings above, so they are named variables that
    // outlive the call, and the result is copied. The clock is read once, so the session check and
    // the login of one request use the same moment.
    Access access{m_access.clientAddress(peer, allValues(request, "x-forwarded-for")),
                  m_access.viaHttps(peer, allValues(request, "x-forwarded-proto")),
                  std::string(m_access.pageHost(peer, hostHeader, forwardedHost)), Clock::now()};
    if (!m_access.hostAllowed(access.host))
        return refuse(421, "This console does not answer to that name; list it in Web_Hosts in kelvra.ini.");
    const std::string& path = request.path;
    const bool get = request.method == "GET";
    const bool post = request.method == "POST";
    // The script and the style hold nothing of the station, and the login form needs the style.
    if (get && path == "/") {
        // Answered ahead of refusedAccess, so that a visitor without a session gets the login form
        // here instead of the bare 401.
        if (hasSession(request, access))
            return serveFile(m_page, "text/html; charset=utf-8", request);
        return content(m_loginForm, "text/html; charset=utf-8");
    }
    if (get && path == "/app.js")
        return serveFile(m_script, "text/javascript; charset=utf-8", request);
    if (get && path == "/style.css")
        return serveFile(m_style, "text/css; charset=utf-8", request);
    // "/" and the two files were answered above for GET, but stay listed so that another method on
    // them gets 405 rather than 404.
    static const std::set<std::string> Gets = {"/",       "/app.js", "/style.css", "/presets", "/face",
                                               "/events", "/config", "/station",   "/map"};
    static const std::set<std::string> Posts = {"/login", "/logout", "/start", "/point", "/preset"};
    // A command without arguments from the client is posted to its name: /stop, /park.
    const std::optional<Command> named =
        path.starts_with('/') ? NamedCommand(std::string_view(path).substr(1)) : std::nullopt;
    // A command known to NamedCommand gets its path without an entry in Posts.
    const bool isPost = Posts.contains(path) || named;
    // Passes only a known path with its own method. GET /stop is refused with 405, because the
    // path exists for POST, and a path in neither group gets 404.
    if (!(get && Gets.contains(path)) && !(post && isPost)) {
        if (Gets.contains(path) || isPost)
            return refuse(405, "Not with this method.");
        return refuse(404, "Nothing here.");
    }
    // From here on the origin has been checked for a POST, and the session for everything except
    // login and logout.
    if (auto refusal = refusedAccess(request, access))
        return *refusal;
    if (path == "/login")
        return login(request, access);
    if (path == "/logout") {
        // The result is not looked at: with or without a live session, the browser is sent to /
        // and its cookie is cleared.
        m_access.logout(headerValue(request, "cookie"));
        HttpResponse response = redirect("/");
        response.headers.emplace_back("Set-Cookie", WebAccess::clearCookieHeader(access.https));
        return response;
    }
    if (path == "/presets")
        return content(m_presetsJson, "application/json");
    if (path == "/face")
        return content(m_faceJson, "application/json");
    if (path == "/events")
        return events();
    if (path == "/config") {
        // The locator goes through JsonString for quoting; PageLanguage returns only "pl" or "en",
        // which need no escaping.
        const std::string json = "{\"locator\":" + JsonString(m_station.locator()) +
                                 ",\"park\":" + (m_parkAzimuth ? "true" : "false") + ",\"lang\":\"" +
                                 PageLanguage(allValues(request, "accept-language")) + "\"}";
        return content(json, "application/json");
    }
    if (path == "/station")
        return content(m_station.json(FormValue(request.query, "q").value_or(std::string())), "application/json");
    if (path == "/map")
        return serveFile(map(), "application/json", request);
    // Each command is carried out here and now, on the console's thread: nothing waits in a queue.
    if (named) {
        // A copy, because Park arrives from the path without its azimuth, which is filled in from
        // the settings before the command is submitted.
        Command command = *named;
        if (auto* park = std::get_if<command::Park>(&command)) {
            if (!m_parkAzimuth)
                return answerJson("No park position: set Park_Azimuth under [Default] in kelvra.ini.");
            park->azimuth = *m_parkAzimuth;
        }
        return answerJson(m_submit(command));
    }
    if (path == "/start") {
        const std::string target = parameter(request, "target");
        // Checked before the text reaches ScrollValueForTarget, so the conversion sees only text
        // the target box would admit.
        if (!IsTargetText(target))
            return refuse(400, "A target is at most three digits or points.");
        // No digit: no direction was typed, and the window's own START would leave the target be.
        if (!TargetHasDigit(target))
            return refuse(400, "Type a target in degrees first.");
        // The box's text as whole degrees, as the window's scroll bar takes it.
        return answerJson(m_submit(command::MoveTo{ScrollValueForTarget(target)}));
    }
    if (path == "/point") {
        const std::string degrees = parameter(request, "degrees");
        // The text must equal a table entry's number exactly, so nothing has to be parsed or
        // range-checked: "22" finds the point at 22, while "022" or "23" finds none.
        const auto point = std::find_if(CompassPoints.begin(), CompassPoints.end(),
                                        [&](const CompassPoint& p) { return std::to_string(p.degrees) == degrees; });
        if (point == CompassPoints.end())
            return refuse(400, "No such compass point.");
        return answerJson(m_submit(command::Press{point->degrees}));
    }
    // Only /preset is left at this point. n counts from 1 and is compared as text: "3" matches at
    // i = 2 and gives index 3. "0", "03" or a number past the last preset matches nothing, and
    // index stays 0, which means not found.
    const std::string n = parameter(request, "n");
    std::size_t index = 0;
    for (std::size_t i = 0; i < m_presets.size(); ++i)
        if (std::to_string(i + 1) == n)
            index = i + 1;
    if (index == 0)
        return refuse(400, "No such preset.");
    return answerJson(m_submit(command::Recall{static_cast<int>(index)}));
}

bool WebServer::hasSession(const HttpRequest& request, const Access& access)
{
    return m_access.sessionValid(headerValue(request, "cookie"), access.now);
}

// The origin comes first and covers /login and /logout too, so a foreign page can neither log a
// browser in nor out. A GET is not asked for its Origin. An empty result means the request may go
// on.
std::optional<HttpResponse> WebServer::refusedAccess(const HttpRequest& request, const Access& access)
{
    if (request.method == "POST" && !m_access.originAllowed(headerValue(request, "origin"), access.host, access.https))
        return refuse(403, "Refused: the request does not come from the console's own page. Behind a reverse proxy "
                           "that adds TLS, list the proxy in Web_Proxies in kelvra.ini.");
    if (request.path != "/login" && request.path != "/logout" && !hasSession(request, access))
        return refuse(401, "Log in first.");
    return std::nullopt;
}

// The password is taken from the form body alone: a query string ends up in proxies' logs.
HttpResponse WebServer::login(const HttpRequest& request, const Access& access)
{
    const auto answer = m_access.login(access.client, request.body, access.now);
    if (answer.outcome == WebAccess::Outcome::Throttled) {
        HttpResponse response = refuse(429, "Too many wrong passwords: wait a second before the next try.");
        // One second matches WebAccess::GuessInterval; the two should change together.
        response.headers.emplace_back("Retry-After", "1");
        return response;
    }
    if (answer.outcome == WebAccess::Outcome::Wrong) {
        // Works on a copy, so the marker is still there for the next wrong attempt. If the form
        // holds no marker, it is sent without the message, still with 401.
        std::string page = m_loginForm;
        const std::string mark = "<!--message-->";
        if (const auto at = page.find(mark); at != std::string::npos)
            page.replace(at, mark.size(), "<p id=\"wrong\">Wrong password.</p>");
        HttpResponse response = content(std::move(page), "text/html; charset=utf-8");
        response.status = 401;
        return response;
    }
    HttpResponse response = redirect("/");
    // The session is empty when no password is set; the redirect then goes out without a cookie.
    if (!answer.session.empty())
        response.headers.emplace_back("Set-Cookie", WebAccess::setCookieHeader(answer.session, access.https));
    return response;
}

// The locator is fixed at construction, so the first result serves for good, an error answer
// included. The reference stays valid as long as the server, because m_map is never reset.
const WebServer::Served& WebServer::map()
{
    if (!m_map)
        m_map = served(mapJson(m_station.locator()));
    return *m_map;
}

WebServer::Served WebServer::served(std::string plain)
{
    Served file{std::move(plain), {}};
    // Compresses file.plain, not the parameter, which was moved from on the line above.
    file.gzip = Gzip(file.plain);
    return file;
}

HttpResponse WebServer::serveFile(const Served& file, const char* type, const HttpRequest& request)
{
    const bool gzip = AcceptsGzip(allValues(request, "accept-encoding"));
    HttpResponse response = content(gzip ? file.gzip : file.plain, type);
    if (gzip)
        response.headers.emplace_back("Content-Encoding", "gzip");
    // Sent with both forms, so that a cache between server and browser keeps the gzipped and the
    // plain answer apart.
    response.headers.emplace_back("Vary", "Accept-Encoding");
    return response;
}

// The first event is the last published view, so a new page need not wait for the next tick;
// before the first publish() the body is empty. The stream flag marks the answer as one that stays
// open for what sendToStreams() writes later.
HttpResponse WebServer::events() const
{
    HttpResponse response =
        content(m_viewJson.empty() ? std::string() : "data: " + m_viewJson + "\n\n", "text/event-stream");
    response.headers.emplace_back("X-Accel-Buffering", "no"); // a proxy passes each event on at once
    response.stream = true;
    return response;
}

} // namespace kelvra
