#include "WebAccess.h"

#include "HttpRequest.h"

#include "numbers.h"

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <bcrypt.h>
#else
#include <sys/random.h>

#include <cerrno>
#endif

#include <algorithm>
#include <random>
#include <span>

namespace kelvra
{
namespace
{

using namespace std::chrono_literals;

// The shared limit as a rate: each wrong password checked puts the next one this much later.
constexpr auto GuessCost = std::chrono::milliseconds(1000 / WebAccess::GuessesPerSecond);
constexpr auto GuessBurst = GuessCost * WebAccess::GuessesPerSecond;

constexpr std::size_t TokenBytes = 16; // 128 bits

char lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lowered(std::string_view text)
{
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), lower);
    return out;
}

std::string_view trimmed(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// The last of a header's comma-separated values, trimmed.
std::string_view lastValue(std::string_view header)
{
    const auto comma = header.rfind(',');
    return trimmed(comma == std::string_view::npos ? header : header.substr(comma + 1));
}

// An address as IPv4 when it is one written IPv4-mapped (a dual-stack socket's ::ffff:1.2.3.4),
// without an IPv6 scope: the form addresses are compared in.
IpAddress plain(const IpAddress& address)
{
    const auto& b = address.ipv6();
    if (!address.isIPv6())
        return address;
    if (std::all_of(b.begin(), b.begin() + 10, [](auto x) { return x == 0; }) && b[10] == 0xFF && b[11] == 0xFF)
        return IpAddress::IPv4(std::uint32_t{b[12]} << 24 | std::uint32_t{b[13]} << 16 | std::uint32_t{b[14]} << 8 |
                               b[15]);
    return IpAddress::IPv6(b);
}

bool sameAddress(const IpAddress& a, const IpAddress& b)
{
    return plain(a) == plain(b);
}

bool isLoopback(const IpAddress& address)
{
    const IpAddress p = plain(address);
    if (!p.isIPv6())
        return p.ipv4() >> 24 == 127;
    constexpr std::array<std::uint8_t, 16> loopback{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    return p.ipv6() == loopback;
}

// An address as X-Forwarded-For or a host gives it: dotted IPv4, or IPv6 bare or in brackets.
std::optional<IpAddress> addressText(std::string_view text)
{
    if (text.size() >= 2 && text.front() == '[' && text.back() == ']')
        return IpAddress::ParseIPv6(text.substr(1, text.size() - 2));
    if (text.find(':') != std::string_view::npos)
        return IpAddress::ParseIPv6(text);
    return IpAddress::ParseIPv4(text);
}

// A host name as compared: an address in the form IpAddress writes, any other name in lower case.
std::string canonicalHost(std::string_view name)
{
    if (const auto address = addressText(name))
        return plain(*address).toString();
    return lowered(name);
}

struct Authority {
    std::string host; // canonical
    std::optional<std::uint16_t> port;
};

// "name", "name:8080", "[::1]:8080", "1.2.3.4", a bare "::1": Host's forms. Nothing else, not
// even an empty port, user information or a path.
std::optional<Authority> parseAuthority(std::string_view text)
{
    std::string_view host = text;
    std::string_view port;
    bool hasPort = false;
    if (text.starts_with('[')) {
        const auto close = text.find(']');
        if (close == std::string_view::npos || !IpAddress::ParseIPv6(text.substr(1, close - 1)))
            return std::nullopt;
        host = text.substr(0, close + 1);
        const std::string_view rest = text.substr(close + 1);
        if (!rest.empty()) {
            if (!rest.starts_with(':'))
                return std::nullopt;
            port = rest.substr(1);
            hasPort = true;
        }
    } else if (const auto colon = text.find(':'); colon != std::string_view::npos) {
        if (text.find(':', colon + 1) != std::string_view::npos) {
            if (!IpAddress::ParseIPv6(text))
                return std::nullopt;
        } else {
            host = text.substr(0, colon);
            port = text.substr(colon + 1);
            hasPort = true;
        }
    }
    const bool plainName = std::all_of(host.begin(), host.end(), [](char c) {
        return c > 0x20 && c < 0x7F && c != '/' && c != '@' && c != '?' && c != '#' && c != '\\';
    });
    if (host.empty() || !plainName)
        return std::nullopt;
    Authority authority{canonicalHost(host), std::nullopt};
    if (hasPort) {
        unsigned number = 0;
        if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string_view::npos)
            return std::nullopt;
        for (const char c : port)
            number = number * 10 + static_cast<unsigned>(c - '0');
        if (number == 0 || number > 65535)
            return std::nullopt;
        authority.port = static_cast<std::uint16_t>(number);
    }
    return authority;
}

// Compares in a time that depends on the given text's length alone, neither on where it first
// differs from the secret nor on the secret's length.
bool sameSecret(std::string_view given, std::string_view secret)
{
    if (secret.empty())
        return given.empty();
    unsigned difference = given.size() != secret.size() ? 1 : 0;
    for (std::size_t i = 0; i < given.size(); ++i)
        difference |= static_cast<unsigned char>(given[i]) ^ static_cast<unsigned char>(secret[i % secret.size()]);
    return difference == 0;
}

// The operating system's cryptographic source; false if it failed.
bool systemRandom(std::span<std::uint8_t> bytes)
{
#ifdef _WIN32
    return BCryptGenRandom(nullptr, bytes.data(), static_cast<ULONG>(bytes.size()), BCRYPT_USE_SYSTEM_PREFERRED_RNG) >=
           0;
#else
    std::size_t filled = 0;
    while (filled < bytes.size()) {
        const ssize_t got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (got < 0 && errno != EINTR)
            return false;
        if (got > 0)
            filled += static_cast<std::size_t>(got);
    }
    return true;
#endif
}

std::string newToken()
{
    std::array<std::uint8_t, TokenBytes> bytes{};
    if (!systemRandom(bytes)) {
        // Not seen in practice; the standard library's device draws on the same system source
        // with the toolchains the console is built with (GCC's libstdc++ on Linux and MinGW).
        std::random_device device;
        for (auto& byte : bytes)
            byte = static_cast<std::uint8_t>(device());
    }
    constexpr char Hex[] = "0123456789abcdef";
    std::string token;
    for (const std::uint8_t byte : bytes) {
        token += Hex[byte >> 4];
        token += Hex[byte & 0xF];
    }
    return token;
}

// Each value of the cookie named `name` in a Cookie header ("a=1; kelvra_session=TOKEN").
std::vector<std::string_view> cookieValues(std::string_view header, std::string_view name)
{
    std::vector<std::string_view> values;
    while (!header.empty()) {
        const auto end = std::min(header.find(';'), header.size());
        const std::string_view pair = trimmed(header.substr(0, end));
        if (const auto equals = pair.find('='); equals != std::string_view::npos && pair.substr(0, equals) == name)
            values.push_back(pair.substr(equals + 1));
        header.remove_prefix(std::min(end + 1, header.size()));
    }
    return values;
}

std::string cookieAttributes(bool secure)
{
    return std::string("; Path=/; HttpOnly; SameSite=Strict") + (secure ? "; Secure" : "");
}

} // namespace

WebAccess::WebAccess(WebAccessSettings settings) : m_settings(std::move(settings))
{
    for (const std::string& name : m_settings.hosts)
        m_names.push_back(canonicalHost(name));
}

bool WebAccess::trusted(const IpAddress& peer) const
{
    return std::any_of(m_settings.proxies.begin(), m_settings.proxies.end(),
                       [&](const IpAddress& proxy) { return sameAddress(proxy, peer); });
}

IpAddress WebAccess::clientAddress(const IpAddress& peer, std::string_view forwardedFor) const
{
    if (!trusted(peer))
        return peer;
    return addressText(lastValue(forwardedFor)).value_or(peer);
}

bool WebAccess::viaHttps(const IpAddress& peer, std::string_view forwardedProto) const
{
    return trusted(peer) && lowered(lastValue(forwardedProto)) == "https";
}

std::string_view WebAccess::pageHost(const IpAddress& peer, std::string_view host, std::string_view forwardedHost) const
{
    if (trusted(peer) && !lastValue(forwardedHost).empty())
        return lastValue(forwardedHost);
    return trimmed(host);
}

bool WebAccess::allowedName(const std::string& name) const
{
    // Loopback addresses cannot be what a hostile name resolves to in a DNS rebinding.
    if (name == "localhost" || std::find(m_names.begin(), m_names.end(), name) != m_names.end())
        return true;
    const auto address = addressText(name);
    return address && (isLoopback(*address) || sameAddress(*address, m_settings.bind));
}

bool WebAccess::hostAllowed(std::string_view host) const
{
    const auto authority = parseAuthority(trimmed(host));
    return authority && allowedName(authority->host);
}

bool WebAccess::originAllowed(std::string_view origin, std::string_view host, bool https) const
{
    const std::string_view scheme = https ? "https://" : "http://";
    const std::uint16_t defaultPort = https ? 443 : 80;
    origin = trimmed(origin);
    if (origin.size() < scheme.size() || lowered(origin.substr(0, scheme.size())) != scheme)
        return false;
    const auto from = parseAuthority(origin.substr(scheme.size()));
    const auto page = parseAuthority(trimmed(host));
    return from && page && from->host == page->host &&
           from->port.value_or(defaultPort) == page->port.value_or(defaultPort) && allowedName(page->host);
}

std::size_t WebAccess::guessers() const
{
    const std::lock_guard lock(m_mutex);
    return m_guessers.size();
}

void WebAccess::forgetGuessers(Time now)
{
    while (!m_guessers.empty() && now - m_guessers.back().lastSeen >= GuessesForgotten) {
        m_guesserIndex.erase(m_guessers.back().key);
        m_guessers.pop_back();
    }
}

void WebAccess::dropExpired(Time now)
{
    std::erase_if(m_sessions, [&](const Session& session) {
        return now - session.created >= SessionLifetime || now - session.lastUsed >= SessionIdle;
    });
}

std::vector<WebAccess::Session>::iterator WebAccess::findSession(std::string_view token)
{
    auto found = m_sessions.end();
    for (auto session = m_sessions.begin(); session != m_sessions.end(); ++session)
        if (sameSecret(token, session->token) && found == m_sessions.end())
            found = session;
    return found;
}

WebAccess::LoginAnswer WebAccess::login(const IpAddress& client, std::string_view form, Time now)
{
    const std::lock_guard lock(m_mutex);
    if (m_settings.password.empty())
        return {Outcome::Accepted, {}};

    forgetGuessers(now);
    // Whole IPv4 addresses; IPv6 ones by their /64, which one subscriber holds in whole.
    Key key{};
    if (const IpAddress address = plain(client); address.isIPv6()) {
        std::copy(address.ipv6().begin(), address.ipv6().begin() + 8, key.begin());
    } else {
        key[10] = key[11] = 0xFF;
        std::copy(address.ipv6().begin(), address.ipv6().begin() + 4, key.begin() + 12);
    }
    const auto known = m_guesserIndex.find(key);
    Guesser* guesser = nullptr;
    if (known != m_guesserIndex.end()) {
        m_guessers.splice(m_guessers.begin(), m_guessers, known->second);
        guesser = &m_guessers.front();
        guesser->lastSeen = now;
    }
    const bool clientOver = guesser && guesser->failures >= FreeGuesses && now - guesser->lastWrong < GuessInterval;
    const bool allOver = m_guessesDue > now + (GuessBurst - GuessCost);
    if (clientOver || allOver)
        return {Outcome::Throttled, {}};

    const auto password = FormValue(form, "password");
    if (password && sameSecret(*password, m_settings.password)) {
        if (guesser) {
            m_guessers.pop_front();
            m_guesserIndex.erase(known);
        }
        dropExpired(now);
        if (m_sessions.size() >= MaxSessions)
            m_sessions.erase(std::min_element(m_sessions.begin(), m_sessions.end(),
                                              [](const auto& a, const auto& b) { return a.created < b.created; }));
        m_sessions.push_back({newToken(), now, now});
        return {Outcome::Accepted, m_sessions.back().token};
    }

    m_guessesDue = std::max(m_guessesDue, now) + GuessCost;
    if (!guesser) {
        if (m_guessers.size() >= GuessersKept) {
            m_guesserIndex.erase(m_guessers.back().key);
            m_guessers.pop_back();
        }
        m_guessers.push_front(Guesser{key, 0, now, now});
        m_guesserIndex.emplace(key, m_guessers.begin());
        guesser = &m_guessers.front();
    }
    guesser->failures = std::min(guesser->failures + 1, FreeGuesses);
    guesser->lastWrong = now;
    return {Outcome::Wrong, {}};
}

bool WebAccess::sessionValid(std::string_view cookieHeader, Time now)
{
    const std::lock_guard lock(m_mutex);
    if (m_settings.password.empty())
        return true;
    dropExpired(now);
    for (const std::string_view token : cookieValues(cookieHeader, CookieName)) {
        if (const auto session = findSession(token); session != m_sessions.end()) {
            session->lastUsed = now;
            return true;
        }
    }
    return false;
}

bool WebAccess::logout(std::string_view cookieHeader)
{
    const std::lock_guard lock(m_mutex);
    bool ended = false;
    for (const std::string_view token : cookieValues(cookieHeader, CookieName)) {
        if (const auto session = findSession(token); session != m_sessions.end()) {
            m_sessions.erase(session);
            ended = true;
        }
    }
    return ended;
}

std::string WebAccess::setCookieHeader(std::string_view session, bool secure)
{
    return std::string(CookieName) + "=" + std::string(session) + cookieAttributes(secure);
}

std::string WebAccess::clearCookieHeader(bool secure)
{
    return std::string(CookieName) + "=; Max-Age=0" + cookieAttributes(secure);
}

bool TargetHasDigit(std::string_view target)
{
    return StartsWithNumber(target);
}

} // namespace kelvra
