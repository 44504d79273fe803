// Who may use the web page, on its own: Host, Origin, trusted proxies, the limits on guesses and
// the sessions, with time driven by the tests (also built for Windows).

#include "WebAccess.h"

#include <gtest/gtest.h>

#include <cctype>
#include <ostream>
#include <set>
#include <string>
#include <vector>

using namespace kelvra;
using namespace std::chrono_literals;
using Outcome = WebAccess::Outcome;

namespace
{

// Checks the rules that decide who may use the web page by calling WebAccess directly, with no
// server or real clock. Host, origin and proxy rules run from tables against a const object, since
// those questions change nothing. Logins and sessions change state: login counts wrong guesses and
// hands out a session, which the cookie helper wraps in a header for sessionValid and logout.
// Times are passed in as offsets from Start and stand still or go forward within a test, so the
// calls cannot be reordered freely. No WebAccess object is shared between tests.
const std::string Password = "correct-horse";
const std::string Right = "password=correct-horse";
// The Scripts table copies Right and Wrong during static initialisation, which runs in order of
// definition within a file, so both must stay above it.
const std::string Wrong = "password=guess";
// A fixed moment a day past the time type's default value. Tests add their offsets to it, so
// results do not depend on when or how fast they run.
const WebAccess::Time Start = WebAccess::Time{} + 24h;

IpAddress address(const char* text)
{
    const auto parsed = std::string_view(text).find(':') != std::string_view::npos ? IpAddress::ParseIPv6(text)
                                                                                   : IpAddress::ParseIPv4(text);
    // EXPECT does not stop the function, so a mistyped address is reported here with its text and
    // the test carries on with a default address.
    EXPECT_TRUE(parsed) << text;
    return parsed.value_or(IpAddress{});
}

WebAccessSettings stationSettings()
{
    return {address("192.168.1.5"), Password, {"station.example.org"}, {address("127.0.0.1"), address("::1")}};
}

// The names the page answers to: the port does not count, the name does.
struct HostCase {
    const char* host;
    bool allowed;
};

const HostCase HostCases[] = {
    {"localhost:8080", true},
    {"LocalHost", true},
    {"127.0.0.1:8080", true},
    {"127.0.0.2:8080", true}, // any loopback address
    {"127.255.255.254", true},
    {"[::1]:8080", true},
    {"[0:0:0:0:0:0:0:1]", true},
    {"::1", true},
    {"192.168.1.5:8080", true}, // Web_Bind
    {"station.example.org", true},
    {"Station.Example.ORG:443", true},
    {"192.168.1.6:8080", false},
    {"128.0.0.1", false},
    {"rebind.example.com:8080", false},
    {"station.example.org.evil.com", false},
    {"evil.com@127.0.0.1", false},
    {"127.0.0.1/x", false},
    {"localhost:", false},
    {"localhost:99999", false},
    {"localhost:80:80", false},
    {"[::1", false},
    {"[127.0.0.1]", false},
    {"", false},
};

TEST(WebAccessHost, NamesTheConsole)
{
    const WebAccess access(stationSettings());
    for (const HostCase& c : HostCases)
        EXPECT_EQ(access.hostAllowed(c.host), c.allowed) << c.host;
}

// Origin against the page's own: scheme, host and port.
struct OriginCase {
    const char* origin;
    const char* host; // what pageHost gave
    // Whether the page itself was reached over HTTPS, as viaHttps would say; it sets the scheme
    // the origin must have and the port meant when the host gives none.
    bool https;
    bool allowed;
};

const OriginCase OriginCases[] = {
    {"http://127.0.0.1:8080", "127.0.0.1:8080", false, true},
    {"http://localhost:8080", "localhost:8080", false, true},
    {"http://[::1]:8080", "[::1]:8080", false, true},
    {"http://station.example.org:8080", "station.example.org:8080", false, true},
    {"HTTP://Station.Example.org:8080", "station.example.org:8080", false, true},
    // Another service on the same host: SameSite does not tell ports apart.
    {"http://station.example.org:9999", "station.example.org:8080", false, false},
    {"http://127.0.0.1:9999", "127.0.0.1:8080", false, false},
    // A tunnel that maps another local port: the browser's Host and Origin agree.
    {"http://localhost:9000", "localhost:9000", false, true},
    // The scheme: plain HTTP unless a trusted proxy says HTTPS.
    {"https://127.0.0.1:8080", "127.0.0.1:8080", false, false},
    {"http://station.example.org", "station.example.org", true, false},
    {"https://station.example.org", "station.example.org", true, true},
    {"https://station.example.org:443", "station.example.org", true, true},
    {"https://station.example.org", "station.example.org:443", true, true},
    {"https://station.example.org:8443", "station.example.org:8443", true, true},
    {"https://station.example.org:8443", "station.example.org", true, false},
    {"http://station.example.org", "station.example.org:80", false, true},
    // Other hosts, and what is not an origin.
    {"http://localhost:8080", "127.0.0.1:8080", false, false},
    {"http://evil.example.com:8080", "evil.example.com:8080", false, false},
    {"http://127.0.0.1:8080/", "127.0.0.1:8080", false, false},
    {"http://127.0.0.1:8080/stop", "127.0.0.1:8080", false, false},
    {"null", "127.0.0.1:8080", false, false},
    {"", "127.0.0.1:8080", false, false},
    {"http://", "127.0.0.1:8080", false, false},
    {"ftp://127.0.0.1:8080", "127.0.0.1:8080", false, false},
};

TEST(WebAccessOrigin, IsThePagesOwn)
{
    const WebAccess access(stationSettings());
    for (const OriginCase& c : OriginCases)
        EXPECT_EQ(access.originAllowed(c.origin, c.host, c.https), c.allowed)
            << c.origin << " on " << c.host << (c.https ? " over https" : "");
}

// What a request's forwarding headers are worth: only from Web_Proxies.
struct ProxyCase {
    const char* peer;
    const char* forwardedFor;
    const char* forwardedProto;
    const char* forwardedHost;
    // What clientAddress should give, as text: toString drops the brackets that a forwarded IPv6
    // address may carry.
    const char* client;
    bool https;
    const char* pageHost; // with Host "127.0.0.1:8080"
};

const ProxyCase ProxyCases[] = {
    {"127.0.0.1", "203.0.113.7", "https", "station.example.org", "203.0.113.7", true, "station.example.org"},
    // The last hop is what the proxy saw; the ones before it are the client's own claims.
    {"127.0.0.1", "10.0.0.1, 203.0.113.7", "http", "", "203.0.113.7", false, "127.0.0.1:8080"},
    {"127.0.0.1", "10.0.0.1,2001:db8::7", "HTTPS", "a.example, station.example.org", "2001:db8::7", true,
     "station.example.org"},
    {"::1", "[2001:db8::7]", "https", "", "2001:db8::7", true, "127.0.0.1:8080"},
    {"::ffff:127.0.0.1", "203.0.113.7", "https", "", "203.0.113.7", true, "127.0.0.1:8080"},
    {"127.0.0.1", "", "", "", "127.0.0.1", false, "127.0.0.1:8080"},
    {"127.0.0.1", "203.0.113.7, unknown", "", "", "127.0.0.1", false, "127.0.0.1:8080"},
    {"127.0.0.1", "203.0.113.7:5555", "", "", "127.0.0.1", false, "127.0.0.1:8080"},
    // From anybody else the headers count for nothing.
    {"127.0.0.2", "203.0.113.7", "https", "station.example.org", "127.0.0.2", false, "127.0.0.1:8080"},
    {"192.168.1.9", "127.0.0.1", "https", "", "192.168.1.9", false, "127.0.0.1:8080"},
};

TEST(WebAccessProxy, BelievesTrustedProxiesAlone)
{
    const WebAccess access(stationSettings());
    for (const ProxyCase& c : ProxyCases) {
        const IpAddress peer = address(c.peer);
        EXPECT_EQ(access.clientAddress(peer, c.forwardedFor).toString(), c.client) << c.peer << " " << c.forwardedFor;
        EXPECT_EQ(access.viaHttps(peer, c.forwardedProto), c.https) << c.peer << " " << c.forwardedProto;
        EXPECT_EQ(access.pageHost(peer, "127.0.0.1:8080", c.forwardedHost), c.pageHost) << c.peer;
    }
    const WebAccess none({address("127.0.0.1"), Password, {}, {}});
    EXPECT_EQ(none.clientAddress(address("127.0.0.1"), "203.0.113.7").toString(), "127.0.0.1");
    EXPECT_FALSE(none.viaHttps(address("127.0.0.1"), "https"));
}

// A run of logins, each at its time from the start, from its client, with its body.
struct Login {
    // Counted from Start, not from the login before, so the entries of a script must be in rising
    // order.
    int ms;
    const char* client;
    std::string form;
    Outcome outcome;
};

// One script runs against one WebAccess, so a login's expected outcome depends on the ones above
// it; inserting or moving an entry shifts the budgets of those that follow.
struct Script {
    const char* name;
    std::vector<Login> logins;
};

const Script Scripts[] = {
    {"three free wrong guesses, then one a second",
     {{0, "10.0.0.1", Wrong, Outcome::Wrong},
      {0, "10.0.0.1", Wrong, Outcome::Wrong},
      {0, "10.0.0.1", Wrong, Outcome::Wrong},
      {0, "10.0.0.1", Wrong, Outcome::Throttled},
      {999, "10.0.0.1", Right, Outcome::Throttled}, // over its budget, not looked at
      {1000, "10.0.0.1", Wrong, Outcome::Wrong},
      {1500, "10.0.0.1", Wrong, Outcome::Throttled},
      {2000, "10.0.0.1", Right, Outcome::Accepted},
      // The right password cleared the count.
      {2000, "10.0.0.1", Wrong, Outcome::Wrong},
      {2000, "10.0.0.1", Wrong, Outcome::Wrong}}},
    {"a guesser's budget is its own",
     {{0, "127.0.0.1", Wrong, Outcome::Wrong},
      {0, "127.0.0.1", Wrong, Outcome::Wrong},
      {0, "127.0.0.1", Wrong, Outcome::Wrong},
      {200, "127.0.0.1", Wrong, Outcome::Throttled},
      {200, "203.0.113.7", Right, Outcome::Accepted},
      {400, "127.0.0.1", Wrong, Outcome::Throttled},
      {400, "203.0.113.8", Wrong, Outcome::Wrong}}},
    {"at most ten wrong passwords a second in all",
     {{0, "10.0.0.1", Wrong, Outcome::Wrong},
      {0, "10.0.0.1", Wrong, Outcome::Wrong},
      {0, "10.0.0.1", Wrong, Outcome::Wrong},
      {0, "10.0.0.2", Wrong, Outcome::Wrong},
      {0, "10.0.0.2", Wrong, Outcome::Wrong},
      {0, "10.0.0.2", Wrong, Outcome::Wrong},
      {0, "10.0.0.3", Wrong, Outcome::Wrong},
      {0, "10.0.0.3", Wrong, Outcome::Wrong},
      {0, "10.0.0.3", Wrong, Outcome::Wrong},
      {0, "10.0.0.4", Wrong, Outcome::Wrong},
      {0, "10.0.0.4", Wrong, Outcome::Throttled},
      // The shared limit is the one thing another client's guesses cost: the right password too.
      {0, "10.0.0.5", Right, Outcome::Throttled},
      {100, "10.0.0.5", Right, Outcome::Accepted},
      {100, "10.0.0.4", Wrong, Outcome::Wrong},
      {100, "10.0.0.4", Wrong, Outcome::Throttled},
      {1100, "10.0.0.1", Wrong, Outcome::Wrong}}},
    {"IPv6 clients by their /64, IPv4 ones whole",
     {{0, "2001:db8:1:2::1", Wrong, Outcome::Wrong},
      {0, "2001:db8:1:2:aaaa::2", Wrong, Outcome::Wrong},
      {0, "2001:db8:1:2:ffff:ffff:ffff:ffff", Wrong, Outcome::Wrong},
      {0, "2001:db8:1:2::9", Wrong, Outcome::Throttled},
      {0, "2001:db8:1:3::1", Wrong, Outcome::Wrong},
      {0, "10.0.0.1", Wrong, Outcome::Wrong},
      {0, "::ffff:10.0.0.1", Wrong, Outcome::Wrong},
      {0, "10.0.0.1", Wrong, Outcome::Wrong},
      {0, "::ffff:10.0.0.1", Wrong, Outcome::Throttled},
      {0, "10.0.0.2", Wrong, Outcome::Wrong}}},
    {"the password is the body's password field",
     {{0, "10.0.0.1", "password=correct-horse&x=1", Outcome::Accepted},
      {0, "10.0.0.1", "x=1&password=correct%2Dhorse", Outcome::Accepted},
      {0, "10.0.0.1", "password=correct-horse+", Outcome::Wrong},
      {0, "10.0.0.1", "passwordx=correct-horse", Outcome::Wrong},
      {0, "10.0.0.1", "correct-horse", Outcome::Wrong},
      {0, "10.0.0.1", Right, Outcome::Throttled}}},
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in Script's namespace.
// Without it a failure would show the parameter as raw bytes.
void PrintTo(const Script& script, std::ostream* out)
{
    *out << script.name;
}

class WebAccessLogin : public testing::TestWithParam<Script>
{
};

// Each script starts with a fresh WebAccess, so no guesses carry over from another script.
TEST_P(WebAccessLogin, Throttles)
{
    WebAccess access(stationSettings());
    int step = 0;
    for (const Login& login : GetParam().logins) {
        const auto answer =
            access.login(address(login.client), login.form, Start + std::chrono::milliseconds(login.ms));
        EXPECT_EQ(answer.outcome, login.outcome) << "login " << step << " from " << login.client;
        // A session comes back exactly when the login is accepted; a wrong or throttled one must
        // leave it empty.
        EXPECT_EQ(answer.session.empty(), login.outcome != Outcome::Accepted) << "login " << step;
        ++step;
    }
}

// GoogleTest wants parameter names that are unique and made of letters, digits and underscores.
// Other characters become underscores, so "guesses, then" turns into "guesses__then"; two script
// names that differ in punctuation alone would collide.
INSTANTIATE_TEST_SUITE_P(Scripts, WebAccessLogin, testing::ValuesIn(Scripts),
                         [](const testing::TestParamInfo<Script>& info) {
                             std::string name;
                             // The cast below matters because isalnum is undefined for negative
                             // values, which a plain char can hold.
                             for (const char* c = info.param.name; *c; ++c)
                                 name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
                             return name;
                         });

// With time standing still nothing is regained, so the count stops at the free guesses. That is
// below the shared ten, so it is the client's own limit being measured.
TEST(WebAccessLoginMany, FortyAtOnceFromOneAddressGetThreeChecks)
{
    WebAccess access(stationSettings());
    int wrong = 0;
    for (int i = 0; i < 40; ++i)
        wrong += access.login(address("10.0.0.1"), Wrong, Start).outcome == Outcome::Wrong;
    EXPECT_EQ(wrong, WebAccess::FreeGuesses);
}

// A guesser from each of 100 000 addresses: the table stays bounded; what the guessers gain in
// all is the shared limit's ten a second.
TEST(WebAccessLoginMany, TableIsBounded)
{
    WebAccess access(stationSettings());
    auto now = Start;
    int checked = 0;
    // The loop covers 100,000 × 10 ms = 1000 s, well under the hour after which a guesser is
    // forgotten, so the table is held down by its bound and not by age.
    for (std::uint32_t n = 0; n < 100'000; ++n) {
        checked += access.login(IpAddress::IPv4(0x7F000000 + n), Wrong, now).outcome == Outcome::Wrong;
        now += 10ms;
    }
    EXPECT_EQ(access.guessers(), WebAccess::GuessersKept);
    // At ten a second, 1000 s allow 10,000 checked guesses, plus the ten available at the start:
    // 10,010 at most. The lower bound, 9,999, shows that guesses keep being checked even while the
    // table is full.
    EXPECT_LE(checked, 1000 * WebAccess::GuessesPerSecond + WebAccess::GuessesPerSecond);
    EXPECT_GE(checked, 1000 * WebAccess::GuessesPerSecond - 1);
}

IpAddress client(std::uint32_t n)
{
    return IpAddress::IPv4(0x0A000000 + n);
}

// Fills the table exactly, client 0 first, then adds one more client and tells the remembered from
// the forgotten by what they may still do.
TEST(WebAccessLoginMany, TheGuesserSeenLongestAgoGoesFirst)
{
    WebAccess access(stationSettings());
    auto now = Start;
    for (std::uint32_t n = 0; n < WebAccess::GuessersKept; ++n)
        for (int i = 0; i < WebAccess::FreeGuesses; ++i) {
            // A step of 100 ms is the pace of the shared limit, so the ASSERT cannot fail because
            // of other clients' guesses. The filling must also end within the hour a guesser is
            // remembered: at three guesses each, a bound of 12,000 would already take 3600 s.
            now += 100ms;
            ASSERT_EQ(access.login(client(n), Wrong, now).outcome, Outcome::Wrong);
        }
    now += 100ms;
    // One client more than the table holds. The count stays at the bound, so somebody was dropped;
    // the checks below show that it was client 0 and not client 1.
    ASSERT_EQ(access.login(client(WebAccess::GuessersKept), Wrong, now).outcome, Outcome::Wrong);
    EXPECT_EQ(access.guessers(), WebAccess::GuessersKept);
    // Lets client 1 wait out its second and refills the shared limit, so the four wrong guesses
    // that follow at this one moment are not held back by it.
    now += 1s;
    EXPECT_EQ(access.login(client(1), Wrong, now).outcome, Outcome::Wrong);
    EXPECT_EQ(access.login(client(1), Wrong, now).outcome, Outcome::Throttled); // still known
    for (int i = 0; i < WebAccess::FreeGuesses; ++i)
        EXPECT_EQ(access.login(client(0), Wrong, now).outcome, Outcome::Wrong); // its free guesses again
}

// The hour runs from the last try, throttled ones included. Client 1 was last seen at 500 ms, so
// at 1 h 250 ms it is still kept, though its last checked guess is more than an hour old. At 1 h
// 500 ms, exactly an hour, it is gone.
TEST(WebAccessLoginMany, AGuesserIsForgottenAnHourAfterItWasLastSeen)
{
    WebAccess access(stationSettings());
    for (int i = 0; i < WebAccess::FreeGuesses; ++i)
        ASSERT_EQ(access.login(client(1), Wrong, Start).outcome, Outcome::Wrong);
    ASSERT_EQ(access.login(client(1), Wrong, Start + 500ms).outcome, Outcome::Throttled); // seen, though not checked
    EXPECT_EQ(access.login(client(2), Wrong, Start + 1h + 250ms).outcome, Outcome::Wrong);
    EXPECT_EQ(access.guessers(), 2u);
    EXPECT_EQ(access.login(client(2), Wrong, Start + 1h + 500ms).outcome, Outcome::Wrong);
    // The one left is client 2. The login of one client clears out the others that are too old;
    // client 1 did nothing here itself.
    EXPECT_EQ(access.guessers(), 1u);
    for (int i = 0; i < WebAccess::FreeGuesses; ++i)
        EXPECT_EQ(access.login(client(1), Wrong, Start + 1h + 500ms).outcome, Outcome::Wrong);
    EXPECT_EQ(access.login(client(1), Wrong, Start + 1h + 500ms).outcome, Outcome::Throttled);
}

// Puts another cookie in front, so the tests that use this also need the session to be found by
// name and not by place.
std::string cookie(const std::string& session)
{
    return "theme=dark; kelvra_session=" + session;
}

// A successful check counts as use and restarts the idle time, so sessionValid is more than a
// question. The last use is at 22 h, which makes 34 h twelve hours idle.
TEST(WebAccessSession, IdlesOut)
{
    WebAccess access(stationSettings());
    const std::string session = access.login(address("10.0.0.1"), Right, Start).session;
    ASSERT_EQ(session.size(), 32u);
    EXPECT_TRUE(access.sessionValid(cookie(session), Start + 11h));
    EXPECT_TRUE(access.sessionValid(cookie(session), Start + 22h)); // eleven hours after its last use
    EXPECT_FALSE(access.sessionValid(cookie(session), Start + 34h));
    EXPECT_FALSE(access.sessionValid(cookie(session), Start + 35h)); // gone, not only refused
}

TEST(WebAccessSession, EndsAWeekAfterTheLoginInAnyCase)
{
    WebAccess access(stationSettings());
    const std::string session = access.login(address("10.0.0.1"), Right, Start).session;
    // Use every 10 h keeps the session from idling out. The last pass is at 160 h, so at 168 h it
    // has been idle for just 8 h and its age alone ends it.
    for (auto now = Start; now < Start + WebAccess::SessionLifetime; now += 10h)
        ASSERT_TRUE(access.sessionValid(cookie(session), now));
    EXPECT_FALSE(access.sessionValid(cookie(session), Start + WebAccess::SessionLifetime));
}

TEST(WebAccessSession, TheOldestGoesBeyondTheBound)
{
    WebAccess access(stationSettings());
    std::vector<std::string> sessions;
    // The bound is included, so this makes MaxSessions + 1 logins, a second apart to give them a
    // clear order.
    for (std::size_t i = 0; i <= WebAccess::MaxSessions; ++i) {
        const auto now = Start + std::chrono::seconds(i);
        if (!sessions.empty()) {
            // Keeps the first session the most recently used right up to the login that pushes it
            // out, so dropping by last use would fail this test: the age of the login decides.
            ASSERT_TRUE(access.sessionValid(cookie(sessions.front()), now));
        }
        sessions.push_back(access.login(address("10.0.0.1"), Right, now).session);
    }
    // A set drops duplicates, so equal sizes mean that no session was handed out twice.
    EXPECT_EQ(std::set(sessions.begin(), sessions.end()).size(), sessions.size());
    const auto later = Start + 1h;
    EXPECT_FALSE(access.sessionValid(cookie(sessions[0]), later)); // the oldest, though used the most
    for (std::size_t i = 1; i < sessions.size(); ++i)
        EXPECT_TRUE(access.sessionValid(cookie(sessions[i]), later)) << i;
}

// The logout result says whether a session was ended: true the first time, false when the cookie
// names a session already gone or there is none to name.
TEST(WebAccessSession, LogOutEndsThatSessionAlone)
{
    WebAccess access(stationSettings());
    const std::string phone = access.login(address("10.0.0.1"), Right, Start).session;
    const std::string laptop = access.login(address("10.0.0.2"), Right, Start).session;
    EXPECT_TRUE(access.logout(cookie(phone)));
    EXPECT_FALSE(access.sessionValid(cookie(phone), Start));
    EXPECT_TRUE(access.sessionValid(cookie(laptop), Start));
    EXPECT_FALSE(access.logout(cookie(phone)));
    EXPECT_FALSE(access.logout(""));
}

TEST(WebAccessSession, CookieHeaderNamesIt)
{
    WebAccess access(stationSettings());
    const std::string session = access.login(address("10.0.0.1"), Right, Start).session;
    // Cookies may be separated with or without a space. A stale cookie of the same name does not
    // hide a good one after it, and the value must match in full: 31 or 33 characters of a
    // 32-character session are refused.
    const std::pair<std::string, bool> cases[] = {
        {"kelvra_session=" + session, true},
        {"a=1;kelvra_session=" + session + ";b=2", true},
        {"kelvra_session=stale; kelvra_session=" + session, true},
        {"kelvra_session=" + session.substr(0, 31), false},
        {"kelvra_session=" + session + "0", false},
        {"kelvra_session=", false},
        {"other_session=" + session, false},
        {"", false},
    };
    for (const auto& [header, valid] : cases)
        EXPECT_EQ(access.sessionValid(header, Start), valid) << header;

    // With these settings a request passes before there has been a login, and login still reports
    // Accepted, so a caller need not treat that outcome differently.
    WebAccess open({IpAddress::LocalHost(), "", {}, {}});
    EXPECT_TRUE(open.sessionValid("", Start));
    const auto answer = open.login(IpAddress::LocalHost(), "", Start);
    EXPECT_EQ(answer.outcome, Outcome::Accepted);
    EXPECT_EQ(answer.session, "");
}

// Clearing repeats the name and path of the cookie that was set, since a browser would otherwise
// take it for a different cookie and keep the old one. Max-Age=0 makes it expire at once.
TEST(WebAccessSession, CookieIsSecureOverHttps)
{
    EXPECT_EQ(WebAccess::setCookieHeader("abc", false), "kelvra_session=abc; Path=/; HttpOnly; SameSite=Strict");
    EXPECT_EQ(WebAccess::setCookieHeader("abc", true), "kelvra_session=abc; Path=/; HttpOnly; SameSite=Strict; Secure");
    EXPECT_EQ(WebAccess::clearCookieHeader(false), "kelvra_session=; Max-Age=0; Path=/; HttpOnly; SameSite=Strict");
    EXPECT_EQ(WebAccess::clearCookieHeader(true),
              "kelvra_session=; Max-Age=0; Path=/; HttpOnly; SameSite=Strict; Secure");
}

// Having a digit somewhere is not enough: it must come before a second dot. "..5" is refused
// although it holds a 5, while ".5" and "5.." pass.
TEST(WebAccessTarget, StartNeedsADigit)
{
    const std::pair<const char*, bool> cases[] = {
        {"", false},   {".", false}, {"..", false}, {"...", false}, {"..5", false}, {"0", true},
        {"0..", true}, {".5", true}, {"5..", true}, {"360", true},  {"1.5", true},
    };
    for (const auto& [target, digit] : cases)
        EXPECT_EQ(TargetHasDigit(target), digit) << '"' << target << '"';
}

} // namespace
