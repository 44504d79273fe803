#pragma once
// Who may use the web page, decided apart from any socket or HTTP library: the names the page
// answers to (Host), the page's own origin (Origin), the client and the scheme behind a trusted
// reverse proxy (X-Forwarded-For, -Proto, -Host), the login with its limits on guesses, and the
// sessions. The page's server hands in what a request's head and body say and sends back what
// the answers say. Time comes in as an argument, so that the limits are driven, not waited for.
// Every member may be called from any thread.
//
// A request, as the server goes through it:
//   peer   = the socket's remote address
//   client = clientAddress(peer, X-Forwarded-For)          the address whose guesses are counted
//   https  = viaHttps(peer, X-Forwarded-Proto)             the cookie's Secure, Origin's scheme
//   host   = pageHost(peer, Host, X-Forwarded-Host)        the authority the browser addressed
//   hostAllowed(host)                                      else 421, before anything else
//   originAllowed(Origin, host, https)                     else 403, for every POST
//   sessionValid(Cookie, now)                              else 401 (the login form for GET /)
//   POST /login:  login(client, body, now)                 Accepted: 303 to / with
//                                                          Set-Cookie: setCookieHeader(session, https)
//                                                          Wrong: 401 and the form; Throttled: 429
//   POST /logout: logout(Cookie)                           303 to /, Set-Cookie: clearCookieHeader(https)
// A header sent more than once is handed in as its values joined by ", " in the order received.

#include "IpAddress.h"

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kelvra
{

// The keys of the page that decide who may use it (Web_Bind, Web_Password, Web_Hosts, Web_Proxies).
struct WebAccessSettings {
    IpAddress bind = IpAddress::LocalHost();
    std::string password;           // empty: no login, every request has a session
    std::vector<std::string> hosts; // further names for Host, in lower case
    std::vector<IpAddress> proxies; // reverse proxies whose X-Forwarded-* headers are believed
};

class WebAccess
{
public:
    using Clock = std::chrono::steady_clock;
    using Time = Clock::time_point;

    // Wrong passwords from one client: this many are checked at once, then one a second.
    static constexpr int FreeGuesses = 3;
    static constexpr std::chrono::seconds GuessInterval{1};
    // Wrong passwords checked from all clients together: at most this many a second (and as
    // many at once). Beyond it no password is checked, the right one neither: that is what makes
    // guessing from many addresses slow, and the price is that such an attack keeps the
    // operator out while it lasts. One client alone, at one a second, cannot bring it about.
    static constexpr int GuessesPerSecond = 10;
    // The clients whose wrong passwords are remembered: the one seen longest ago goes first, and
    // each is forgotten an hour after it was last seen. IPv6 clients count by their /64.
    static constexpr std::size_t GuessersKept = 1024;
    static constexpr std::chrono::hours GuessesForgotten{1};

    // A session ends when unused for SessionIdle, and SessionLifetime after the login in any
    // case. At most MaxSessions at once: a login beyond them ends the oldest.
    static constexpr std::chrono::hours SessionIdle{12};
    static constexpr std::chrono::hours SessionLifetime{7 * 24};
    static constexpr std::size_t MaxSessions = 32;
    static constexpr std::string_view CookieName = "kelvra_session";

    explicit WebAccess(WebAccessSettings settings);

    // The client a request counts as: from a trusted proxy the last hop of X-Forwarded-For (the
    // address the proxy itself saw), from anybody else the peer. A trusted proxy's request
    // whose last hop is missing or not an address counts as the proxy.
    [[nodiscard]] IpAddress clientAddress(const IpAddress& peer, std::string_view forwardedFor) const;
    // Whether the browser reached the page over HTTPS: only a trusted proxy can say so, with
    // X-Forwarded-Proto: https. The console itself speaks plain HTTP.
    [[nodiscard]] bool viaHttps(const IpAddress& peer, std::string_view forwardedProto) const;
    // The authority ("name", "name:port", "[v6]:port") the browser addressed: a trusted proxy's
    // X-Forwarded-Host when it sends one (its last value), else Host.
    [[nodiscard]] std::string_view pageHost(const IpAddress& peer, std::string_view host,
                                            std::string_view forwardedHost) const;
    // Whether the page answers to this authority's host (the port is not looked at): localhost,
    // any loopback address (127.0.0.0/8, ::1), the Web_Bind address or a Web_Hosts name. Any
    // other name may be a DNS rebinding.
    [[nodiscard]] bool hostAllowed(std::string_view host) const;
    // Whether Origin is the page's own: its scheme is https when `https`, else http; its host
    // and port are those of `host` (pageHost's), a missing port being the scheme's default (80,
    // 443); and that host passes hostAllowed. "null", a path or anything else is refused.
    [[nodiscard]] bool originAllowed(std::string_view origin, std::string_view host, bool https) const;

    enum class Outcome { Accepted, Wrong, Throttled };
    struct LoginAnswer {
        Outcome outcome = Outcome::Wrong;
        std::string session; // Accepted: the new session's cookie value (empty with no password set)
    };
    // POST /login. `form` is the request's body as received (application/x-www-form-urlencoded)
    // and the password is its field "password": never give it the query string, which proxies
    // and browsers write into their logs. A client over its own limit, or all clients over
    // theirs, is answered Throttled without the password being looked at; other clients'
    // guesses cost a client nothing but the shared limit.
    [[nodiscard]] LoginAnswer login(const IpAddress& client, std::string_view form, Time now);
    // Whether the Cookie header names a live session (always true with no password set); using
    // it keeps it from idling out.
    [[nodiscard]] bool sessionValid(std::string_view cookieHeader, Time now);
    // Ends the sessions the Cookie header names; false when it named none.
    bool logout(std::string_view cookieHeader);

    // The Set-Cookie values that give the browser a session and take it away again; `secure`
    // (viaHttps) keeps the cookie off plain HTTP.
    [[nodiscard]] static std::string setCookieHeader(std::string_view session, bool secure);
    [[nodiscard]] static std::string clearCookieHeader(bool secure);

    // The clients whose wrong passwords are remembered now.
    [[nodiscard]] std::size_t guessers() const;

private:
    using Key = std::array<std::uint8_t, 16>;
    struct Guesser {
        Key key{};
        int failures = 0;
        Time lastWrong{};
        Time lastSeen{};
    };
    struct Session {
        std::string token;
        Time created{};
        Time lastUsed{};
    };
    [[nodiscard]] bool trusted(const IpAddress& peer) const;
    [[nodiscard]] bool allowedName(const std::string& name) const; // canonical
    void forgetGuessers(Time now);
    void dropExpired(Time now);
    [[nodiscard]] std::vector<Session>::iterator findSession(std::string_view token);

    const WebAccessSettings m_settings;
    std::vector<std::string> m_names; // Web_Hosts, as hosts are compared
    mutable std::mutex m_mutex;
    std::list<Guesser> m_guessers; // the one seen last first
    std::map<Key, std::list<Guesser>::iterator> m_guesserIndex;
    Time m_guessesDue{}; // the shared limit: when the next wrong password would be due at the full rate
    std::vector<Session> m_sessions;
};

// Whether START may send this target text: its leading number holds a digit. "", ".", "..",
// "...", "..5" hold none, and would turn the antenna to 0, north, where no direction was typed:
// the page's /start refuses them (400) as the page does. "0..", ".5" and "360" hold one.
[[nodiscard]] bool TargetHasDigit(std::string_view target);

} // namespace kelvra
