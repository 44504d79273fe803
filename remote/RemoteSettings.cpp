/*
 * Turns the remote keys of the settings file into checked values for the servers.
 * ReadRemoteSettings() fetches the texts first, then passes them to one parser per server or key,
 * and the first bad value ends the reading with a message that names the key, the file and the
 * rule. The parsers share the small readers for ports and addresses at the end, and work on text
 * alone, so they need no file. Port 0 means that a server is off, but its other keys are still
 * parsed.
 */
#include "RemoteSettings.h"

#include "INIread.h"
#include "Maidenhead.h"
#include "numbers.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <iterator>

namespace kelvra
{
namespace
{

// Space to "~". A byte of a UTF-8 sequence fails whether char is signed (it is negative) or
// unsigned (it is 0x80 or more).
bool isPrintable(char c)
{
    return c >= 0x20 && c < 0x7F;
}

// The value is quoted as it was passed in, before trimming, so the operator can find it in the
// file.
Failure badValue(std::string_view key, std::string_view value, const std::string& file, const std::string& rule)
{
    return {error::InvalidValue, std::string(key) + " in " + file + " is \"" + std::string(value) + "\"; " + rule};
}

const std::string AddressRule = "a full IP address such as 127.0.0.1 (this computer only), 0.0.0.0 (every network "
                                "it is on), an IPv6 address such as ::1, or localhost.";

// A server's port and listening address: the port off when empty, the address 127.0.0.1 when
// empty. `what` and `usual` fill the rule of the port's message.
Result<std::pair<quint16, IpAddress>> portAndBind(std::string_view portKey, std::string_view portText,
                                                  std::string_view bindKey, std::string_view bindText,
                                                  const std::string& file, const std::string& usual,
                                                  const std::string& what)
{
    std::pair<quint16, IpAddress> out{0, IpAddress::LocalHost()};
    // Empty text is sorted out here because ParsePort() refuses it. A written 0 passes ParsePort()
    // and gives the same result, a server that is off.
    if (!Trimmed(portText).empty()) {
        const auto port = ParsePort(portText);
        if (!port)
            return badValue(portKey, portText, file,
                            "it must be a port number from 1 to 65535" + usual + ", or 0 or empty to turn " + what +
                                " off.");
        out.first = *port;
    }
    // The address is checked even when the port is 0, so a wrong one is reported before the server
    // is ever turned on.
    if (!Trimmed(bindText).empty()) {
        const auto bind = ParseAddress(bindText);
        if (!bind)
            return badValue(bindKey, bindText, file, "it must be " + AddressRule);
        out.second = *bind;
    }
    return out;
}

} // namespace

Result<RemoteSettings> ReadRemoteSettings(const std::filesystem::path& settingsFile)
{
    const auto& keys = RemoteSettingsKeys;
    // values[i] belongs to keys[i]. The numbers 0 to 10 used below rest on the order of
    // RemoteSettingsKeys, so a new key must go after those eleven.
    std::array<std::string, keys.size()> values;
    const std::string file = settingsFile.string();
    for (std::size_t i = 0; i < keys.size(); ++i) {
        auto value = ReadSetting(settingsFile, "Default", keys[i]);
        if (!value)
            return value.failure();
        values[i] = std::move(value).value();
        // An empty value may stand on a line that the reader never reached, because a "[" ended
        // the section. Without this look the key would quietly take its default.
        if (values[i].empty()) {
            if (const auto hidden = BracketedValue(settingsFile, "Default", keys[i]))
                return BracketedSetting(keys[i], *hidden, file);
        }
    }
    auto net = ParseNetSettings(values[0], values[1], file);
    if (!net)
        return net.failure();
    auto udp = ParseUdpSettings(values[2], values[3], values[4], values[5], file);
    if (!udp)
        return udp.failure();
    auto web = ParseWebSettings(values[6], values[7], values[8], values[9], values[10], file);
    if (!web)
        return web.failure();
    RemoteSettings settings{std::move(net).value(), std::move(udp).value(), std::move(web).value()};
    // The keys added later, looked up by name.
    const auto valueOf = [&](std::string_view key) -> const std::string& {
        // A name that is not in RemoteSettingsKeys would give an index one past the end of the
        // array, so a key used here must be listed there.
        return values[static_cast<std::size_t>(std::find(keys.begin(), keys.end(), key) - keys.begin())];
    };
    auto pst = ParsePstSettings(valueOf("Pst_Port"), valueOf("Pst_Bind"), file);
    if (!pst)
        return pst.failure();
    settings.pst = std::move(pst).value();
    auto park = ParseParkAzimuth(valueOf("Park_Azimuth"), file);
    // A missing park position is no failure: the result then holds an empty optional, which is
    // passed on as it is.
    if (!park)
        return park.failure();
    settings.parkAzimuth = park.value();
    auto locator = ParseLocatorSetting(valueOf("Locator"), file);
    if (!locator)
        return locator.failure();
    settings.locator = std::move(locator).value();
    return settings;
}

Result<std::string> ParseLocatorSetting(std::string_view text, const std::string& settingsFile)
{
    std::string locator(Trimmed(text));
    // An empty locator is allowed and stays empty; the length test below would refuse it.
    if (locator.empty())
        return locator;
    if (locator.size() < 4 || !geo::IsLocator(locator))
        return badValue("Locator", text, settingsFile,
                        "it must be the station's Maidenhead locator of 4, 6, 8 or 10 characters, such as "
                        "Locator=JO91qs.");
    for (std::size_t i = 0; i < locator.size(); ++i) {
        const char c = locator[i];
        // The check above has accepted the text, so only the case is left to settle: "jo91QS"
        // becomes "JO91qs". The ranges are compared as ASCII, so the program's locale has no say.
        const bool upper = i < 2; // the field; the rest in lower case (the digits have none)
        if (upper && c >= 'a' && c <= 'z')
            locator[i] = static_cast<char>(c - 'a' + 'A');
        else if (!upper && c >= 'A' && c <= 'Z')
            locator[i] = static_cast<char>(c - 'A' + 'a');
    }
    return locator;
}

Result<NetSettings> ParseNetSettings(std::string_view netPort, std::string_view netBind,
                                     const std::string& settingsFile)
{
    // No usual port is named for this server, so that part of the message stays empty.
    const auto server = portAndBind("Net_Port", netPort, "Net_Bind", netBind, settingsFile, "", "remote control");
    if (!server)
        return server.failure();
    return NetSettings{server.value().first, server.value().second};
}

Result<UdpSettings> ParseUdpSettings(std::string_view udpPort, std::string_view udpBind, std::string_view udpRotor,
                                     std::string_view udpReport, const std::string& settingsFile)
{
    const auto server = portAndBind("Udp_Port", udpPort, "Udp_Bind", udpBind, settingsFile, " (the loggers use 12040)",
                                    "logger control");
    if (!server)
        return server.failure();
    UdpSettings settings;
    settings.port = server.value().first;
    settings.bind = server.value().second;
    // An empty name passes both tests, so Udp_Rotor may be left out. The limit counts bytes, which
    // are characters here since only ASCII is let through.
    const std::string_view rotor = Trimmed(udpRotor);
    if (rotor.size() > MaxRotorName || !std::all_of(rotor.begin(), rotor.end(), isPrintable))
        return badValue("Udp_Rotor", udpRotor, settingsFile,
                        "it must be the rotor's name as the logger knows it, at most " + std::to_string(MaxRotorName) +
                            " printable ASCII characters.");
    settings.rotor = QString::fromLatin1(rotor.data(), static_cast<qsizetype>(rotor.size()));
    // The default report address follows the family of Udp_Bind: ::1 for an IPv6 address, the IPv4
    // loopback otherwise. It is set before Udp_Report is read, so that the test further down has
    // an address to compare in either case.
    settings.reportAddress = settings.bind.isIPv6() ? *ParseAddress("::1") : IpAddress::LocalHost();
    if (const std::string_view report = Trimmed(udpReport); !report.empty()) {
        // ParseAddressAndPort() accepts port 0, which is no port to send to, so it is refused
        // here. Leaving Udp_Report empty is what keeps reportPort at its default.
        const auto target = ParseAddressAndPort(report);
        if (!target || target->second == 0)
            return badValue("Udp_Report", udpReport, settingsFile,
                            "it must be an address and a port with a blank between, such as 127.0.0.1 13010 or "
                            "::1 13010.");
        settings.reportAddress = target->first;
        settings.reportPort = target->second;
    }
    if (settings.reportAddress.isIPv6() != settings.bind.isIPv6() ||
        (IsLoopback(settings.bind) && !IsLoopback(settings.reportAddress)))
        return Failure{error::InvalidValue,
                       "Udp_Report in " + settingsFile + " is \"" +
                           (Trimmed(udpReport).empty()
                                ? settings.reportAddress.toString() + " " + std::to_string(settings.reportPort)
                                : std::string(udpReport)) +
                           "\", but the reports leave from Udp_Bind " + settings.bind.toString() +
                           ", which cannot reach it; give both addresses of one family (IPv4 or IPv6), and a "
                           "loopback Udp_Report for a loopback Udp_Bind."};
    return settings;
}

Result<PstSettings> ParsePstSettings(std::string_view pstPort, std::string_view pstBind,
                                     const std::string& settingsFile)
{
    const auto server = portAndBind("Pst_Port", pstPort, "Pst_Bind", pstBind, settingsFile,
                                    " (PstRotator's clients use 12000)", "PstRotator control");
    if (!server)
        return server.failure();
    // The replies go to the next port, which must be one.
    if (server.value().first == 65535)
        return badValue("Pst_Port", pstPort, settingsFile,
                        "it must be a port number from 1 to 65534, as the replies go to the next port (the clients "
                        "use 12000, replies to 12001), or 0 or empty to turn PstRotator control off.");
    const quint16 port = server.value().first;
    // 12000 gives replies to 12001. The sum is an int and at most 65535, as that port itself was
    // refused above, so the cast loses nothing. With the server off the reply port is 0 too.
    return PstSettings{port, server.value().second, static_cast<quint16>(port == 0 ? 0 : port + 1)};
}

Result<std::optional<int>> ParseParkAzimuth(std::string_view parkAzimuth, const std::string& settingsFile)
{
    const std::string_view text = Trimmed(parkAzimuth);
    // No park position is a success that holds an empty optional, unlike a failure, which would
    // end the reading of all settings.
    if (text.empty())
        return std::optional<int>();
    int degrees = -1;
    // The number must use up the whole text: "180.5" stops at the dot and is refused, and so is
    // "+90", as from_chars takes no plus sign. "-5" is read as a number and then fails the range;
    // 0 and 360 both pass.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), degrees);
    if (ec != std::errc{} || end != text.data() + text.size() || degrees < 0 || degrees > 360)
        return badValue("Park_Azimuth", parkAzimuth, settingsFile,
                        "it must be whole degrees from 0 to 360, such as Park_Azimuth=180, or empty for no park "
                        "position.");
    return std::optional<int>(degrees);
}

Result<WebSettings> ParseWebSettings(std::string_view webPort, std::string_view webBind, std::string_view webPassword,
                                     std::string_view webHosts, std::string_view webProxies,
                                     const std::string& settingsFile)
{
    const auto server =
        portAndBind("Web_Port", webPort, "Web_Bind", webBind, settingsFile, " (for example 8080)", "the web page");
    if (!server)
        return server.failure();
    WebSettings settings;
    settings.port = server.value().first;
    settings.bind = server.value().second;
    // Taken as passed in, without trimming, so blanks in it count as part of the password.
    settings.password = std::string(webPassword);
    std::string name;
    // The added blank ends the last name, so the loop needs no extra step after it. From
    // "a.example, B.example" it stores "a.example" at the comma, skips the empty name at the
    // blank, and stores "b.example" at the added one.
    for (const char c : std::string(webHosts) + " ") {
        if (c == ' ' || c == '\t' || c == ',') {
            if (!name.empty())
                settings.hosts.push_back(std::move(name));
            // A string that was moved from has no certain content, so it is cleared before the
            // next name is gathered.
            name.clear();
        } else if (!isPrintable(c)) {
            return badValue("Web_Hosts", webHosts, settingsFile,
                            "it must list host names such as station.example.org, with blanks or commas between.");
        } else {
            // Host names do not depend on case, so they are kept in lower case.
            name += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        }
    }
    // Uses name again, which the added blank of the loop above has left empty; the same trick ends
    // the last address here.
    for (const char c : std::string(webProxies) + " ") {
        if (c != ' ' && c != '\t' && c != ',') {
            name += c;
            continue;
        }
        if (name.empty())
            continue;
        // ParseAddress() takes "localhost" as well, which is stored as the IPv4 loopback address.
        // One bad entry refuses the whole list.
        const auto proxy = ParseAddress(name);
        if (!proxy)
            return badValue("Web_Proxies", webProxies, settingsFile,
                            "it must list the addresses of the reverse proxies in front of the page, such as "
                            "127.0.0.1 or ::1, with blanks or commas between: full addresses, without names, ports "
                            "or ranges.");
        settings.proxies.push_back(*proxy);
        name.clear();
    }

    // Beyond loopback, or through a proxy, the password is all that keeps strangers from the antenna.
    if (settings.port == 0 || (IsLoopback(settings.bind) && settings.proxies.empty()))
        return settings;
    // From here on the page can be reached from elsewhere, and a password is required. If both
    // keys open it, the message names Web_Bind; Web_Proxies is named only when the bind address is
    // loopback.
    const std::string reach = !IsLoopback(settings.bind)
                                  ? "Web_Bind in " + settingsFile + " is \"" + std::string(Trimmed(webBind)) +
                                        "\", which lets other computers reach the web page"
                                  : "Web_Proxies in " + settingsFile + " is \"" + std::string(Trimmed(webProxies)) +
                                        "\", which lets other computers reach the web page through that proxy";
    const std::string keep = !IsLoopback(settings.bind) ? ", or write Web_Bind=127.0.0.1 to keep the page on this "
                                                          "computer."
                                                        : ".";
    if (settings.password.empty())
        return Failure{error::InvalidValue, reach +
                                                ", but Web_Password is not set. Add a line such as "
                                                "Web_Password=a-long-secret to the [Default] section" +
                                                keep};
    // Characters, not bytes: a UTF-8 sequence is one.
    const auto characters = static_cast<std::size_t>(
        std::count_if(settings.password.begin(), settings.password.end(), [](char c) { return (c & 0xC0) != 0x80; }));
    // The count skips the bytes whose top two bits are 10, which continue a UTF-8 character: "né"
    // is the three bytes 6E C3 A9, of which A9 is skipped, so it counts as 2.
    if (characters < MinWebPassword)
        return Failure{error::InvalidValue, reach + ", but Web_Password has only " + std::to_string(characters) +
                                                (characters == 1 ? " character" : " characters") +
                                                ", too few to resist guessing: write a Web_Password of at least " +
                                                std::to_string(MinWebPassword) +
                                                " characters (a long one is best) in the [Default] section" + keep};
    return settings;
}

// Accepts 0, so a caller for whom that is no port must test for it. The digits must fill the
// trimmed text: "80a" leaves a rest, "-1" fails because the number is unsigned, and "65536" is
// past the limit.
std::optional<quint16> ParsePort(std::string_view text)
{
    const std::string_view port = Trimmed(text);
    unsigned number = 0;
    const auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), number);
    if (port.empty() || ec != std::errc{} || end != port.data() + port.size() || number > 65535)
        return std::nullopt;
    return static_cast<quint16>(number);
}

// A colon decides the family, since no IPv4 address holds one. An IPv4 address with a port
// attached therefore goes to the IPv6 reader. The word "localhost" is matched in lower case only.
std::optional<IpAddress> ParseAddress(std::string_view text)
{
    const std::string_view address = Trimmed(text);
    if (address == "localhost")
        return IpAddress::LocalHost();
    if (address.find(':') != std::string_view::npos)
        return IpAddress::ParseIPv6(address);
    return IpAddress::ParseIPv4(address);
}

std::optional<std::pair<IpAddress, quint16>> ParseAddressAndPort(std::string_view text)
{
    const std::string_view trimmed = Trimmed(text);
    // The last blank divides the two, so several blanks between them do no harm: the rest of them
    // is trimmed off the address. A blank is looked for before a colon, because with one even an
    // IPv6 address is clearly parted from its port.
    const auto blank = trimmed.find_last_of(" \t");
    const auto colon = trimmed.find(':');
    std::string_view address;
    std::string_view port;
    if (blank != std::string_view::npos) {
        address = Trimmed(trimmed.substr(0, blank));
        port = trimmed.substr(blank + 1);
    } else if (colon != std::string_view::npos && trimmed.find(':', colon + 1) == std::string_view::npos) {
        address = trimmed.substr(0, colon); // IPv4 only: an IPv6 address holds colons of its own
        port = trimmed.substr(colon + 1);
        // Before a single colon only digits and dots, or "localhost", may stand, so a piece of an
        // IPv6 address such as "fe80:1" is not taken for an address and a port.
        if (address.find_first_not_of("0123456789.") != std::string_view::npos && address != "localhost")
            return std::nullopt;
    } else {
        // Neither a blank nor a single colon: a lone address, or one like "::1:13010", where
        // nothing tells the port from the last group of the address.
        return std::nullopt;
    }
    const auto parsedAddress = ParseAddress(address);
    const auto parsedPort = ParsePort(port);
    if (!parsedAddress || !parsedPort)
        return std::nullopt;
    return std::pair{*parsedAddress, *parsedPort};
}

bool IsLoopback(const IpAddress& address)
{
    if (!address.isIPv6())
        return address.ipv4() >> 24 == 127;
    // IPv6 has a single loopback address, ::1, so all 16 bytes must match.
    constexpr std::array<std::uint8_t, 16> loopback{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    return address.ipv6() == loopback;
}

Failure BracketedSetting(std::string_view key, std::string_view value, const std::string& settingsFile)
{
    // "[::1]:13010" becomes "::1 13010", "[::1]" "::1".
    std::string unbracketed;
    const std::string_view trimmed = Trimmed(value);
    const auto close = trimmed.find("]:");
    if (trimmed.starts_with('[') && close != std::string_view::npos)
        unbracketed = std::string(trimmed.substr(1, close - 1)) + " " + std::string(trimmed.substr(close + 2));
    else
        std::copy_if(trimmed.begin(), trimmed.end(), std::back_inserter(unbracketed),
                     [](char c) { return c != '[' && c != ']'; });
    return Failure{error::InvalidValue, std::string(key) + " in " + settingsFile + " is \"" + std::string(value) +
                                            "\": a line that holds \"[\" ends the [Default] section, so neither "
                                            "it nor any line below it is read. Write it without brackets: " +
                                            std::string(key) + "=" + unbracketed};
}

} // namespace kelvra
