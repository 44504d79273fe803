#pragma once
// The remote-control keys of kelvra.ini, read and checked in one place for both servers. A bad
// value gives a Failure (error::InvalidValue) that names the key, the value, the settings file
// by the path given, and what to write instead.

#include "IpAddress.h"
#include "failure.h"

#include <QString>

#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvra
{

// Net_Port (1..65535; empty, missing or 0 means off, port 0) and Net_Bind (default 127.0.0.1).
struct NetSettings {
    quint16 port = 0;
    IpAddress bind = IpAddress::LocalHost();
};

// Udp_Port (missing, empty or 0: off), Udp_Bind (default 127.0.0.1), Udp_Rotor (the rotor name
// answered to and reported, at most MaxRotorName printable ASCII characters; empty: every name is
// answered to, and DefaultRotorName reported), Udp_Report (the address and the port of the
// heading reports apart, "::1 13010"; an IPv4 address may also be written 127.0.0.1:13010;
// default the loopback address of Udp_Bind's family, port 13010). The reports leave from
// Udp_Bind, so they must go to an address of its family, and to the loopback when Udp_Bind is
// a loopback address.
struct UdpSettings {
    quint16 port = 0;
    IpAddress bind = IpAddress::LocalHost();
    QString rotor;
    IpAddress reportAddress = IpAddress::LocalHost();
    quint16 reportPort = 13010;
};
inline constexpr int MaxRotorName = 32;
inline constexpr const char* DefaultRotorName = "KELVRA";

// Web_Port (missing, empty or 0: no page, no socket), Web_Bind (default 127.0.0.1), Web_Password
// (required, of at least MinWebPassword characters, when other computers reach the page: Web_Bind
// not a loopback address, or Web_Proxies set), Web_Hosts (further names the browser may use for
// the console in the Host header, blanks or commas between, such as the name a reverse proxy or a
// tunnel gives it; the bound address and localhost are always accepted), Web_Proxies (the
// addresses of the reverse proxies in front of the page, in the forms of Web_Bind, blanks or
// commas between: their X-Forwarded-For, X-Forwarded-Proto and X-Forwarded-Host are believed).
struct WebSettings {
    quint16 port = 0;
    IpAddress bind = IpAddress::LocalHost();
    std::string password;
    std::vector<std::string> hosts;
    std::vector<IpAddress> proxies;
};
inline constexpr std::size_t MinWebPassword = 8;

// Pst_Port (1 to 65534; missing, empty or 0: off) and Pst_Bind (default 127.0.0.1). The replies
// go to the sender's address at the next port, where PstRotator's clients listen.
struct PstSettings {
    quint16 port = 0;
    IpAddress bind = IpAddress::LocalHost();
    quint16 replyPort = 0; // port + 1
};

struct RemoteSettings {
    NetSettings net;
    UdpSettings udp;
    WebSettings web;
    PstSettings pst = {};
    // Park_Azimuth, whole degrees 0 to 360: where a client's park turns the antenna; missing or
    // empty: no park.
    std::optional<int> parkAzimuth = std::nullopt;
    // Locator: the station's Maidenhead locator as ParseLocatorSetting gives it; empty when
    // missing, and then nothing turns to a station.
    std::string locator = {};
};

// The keys of the remote control, in the order ReadRemoteSettings reads them; start-up warns of
// each one written in a form the lookup passes over. A new key is one more line here.
// clang-format off
inline constexpr std::array RemoteSettingsKeys{
    "Net_Port", "Net_Bind", "Udp_Port",     "Udp_Bind",  "Udp_Rotor",   "Udp_Report",
    "Web_Port", "Web_Bind", "Web_Password", "Web_Hosts", "Web_Proxies", "Pst_Port",
    "Pst_Bind", "Park_Azimuth", "Locator",
};
// clang-format on

// Reads RemoteSettingsKeys from the settings file, in that order, and checks them: the lookup's own failure, or a key
// whose line holds '[' (which ends the section unread), stops at that key; then the TCP, the UDP and the web page's
// values are checked.
[[nodiscard]] Result<RemoteSettings> ReadRemoteSettings(const std::filesystem::path& settingsFile);

// The checks alone, on the raw texts; `settingsFile` names the file in the messages.
[[nodiscard]] Result<NetSettings> ParseNetSettings(std::string_view netPort, std::string_view netBind,
                                                   const std::string& settingsFile = "kelvra.ini");
[[nodiscard]] Result<UdpSettings> ParseUdpSettings(std::string_view udpPort, std::string_view udpBind,
                                                   std::string_view udpRotor, std::string_view udpReport,
                                                   const std::string& settingsFile = "kelvra.ini");

[[nodiscard]] Result<PstSettings> ParsePstSettings(std::string_view pstPort, std::string_view pstBind,
                                                   const std::string& settingsFile = "kelvra.ini");
[[nodiscard]] Result<std::optional<int>> ParseParkAzimuth(std::string_view parkAzimuth,
                                                          const std::string& settingsFile = "kelvra.ini");

[[nodiscard]] Result<WebSettings> ParseWebSettings(std::string_view webPort, std::string_view webBind,
                                                   std::string_view webPassword, std::string_view webHosts,
                                                   std::string_view webProxies = {},
                                                   const std::string& settingsFile = "kelvra.ini");

// Locator: 4, 6, 8 or 10 characters of a Maidenhead locator in either case, blanks around
// allowed; given back with the field and square upper case and the rest lower case ("JO91qs").
// Missing or empty gives empty.
[[nodiscard]] Result<std::string> ParseLocatorSetting(std::string_view text,
                                                      const std::string& settingsFile = "kelvra.ini");

// A listening or destination address as the settings give it: four dotted decimal numbers 0 to
// 255 without leading zeros, an IPv6 address, or "localhost" (127.0.0.1). Blanks around allowed.
// Empty for anything else, among it the C library's shorthands (0, 1, 127.1, octal 017.0.0.1).
[[nodiscard]] std::optional<IpAddress> ParseAddress(std::string_view text);

// A port setting: blanks around allowed, 0 to 65535 in decimal digits; empty otherwise.
[[nodiscard]] std::optional<quint16> ParsePort(std::string_view text);

// An address and a port as a destination setting gives them: the address, blanks, the port
// ("::1 13010"); an IPv4 address may also be followed by a colon and the port
// ("127.0.0.1:13010"). Blanks around allowed. Empty for anything else, brackets among it.
[[nodiscard]] std::optional<std::pair<IpAddress, quint16>> ParseAddressAndPort(std::string_view text);

// 127.0.0.0/8 or ::1.
[[nodiscard]] bool IsLoopback(const IpAddress& address);

// For an address setting whose line holds '[' and so ends the settings section unread
// (Net_Bind=[::1], Udp_Report=[::1]:13010): a failure that says what to write instead.
[[nodiscard]] Failure BracketedSetting(std::string_view key, std::string_view value,
                                       const std::string& settingsFile = "kelvra.ini");

} // namespace kelvra
