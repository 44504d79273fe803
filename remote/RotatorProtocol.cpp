#include "RotatorProtocol.h"

#include "LocatorVerbs.h"
#include "numbers.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

namespace kelvra::rotctld
{
namespace
{

// The limits announced by \dump_state and enforced on set_pos. The rotator turns in azimuth only;
// an elevation up to 90 (a tracker following a pass) is accepted and ignored.
constexpr double MinAzimuth = 0.0;
constexpr double MaxAzimuth = 360.0;
constexpr double MinElevation = 0.0;
constexpr double MaxElevation = 90.0;

// Return codes as rotctld reports them after "RPRT" (Hamlib's error codes, negated).
constexpr int Ok = 0;
constexpr int InvalidParameter = -1; // RIG_EINVAL
constexpr int TimedOut = -5;         // RIG_ETIMEOUT: the controller does not answer, or its port is lost
constexpr int ProtocolError = -8;    // RIG_EPROTO: its last answer gave no azimuth to pass on
constexpr int NotAvailable = -11;    // RIG_ENAVAIL

constexpr std::string_view InfoText = "KELVRA console";

enum class Kind { GetPos, SetPos, Stop, Park, GetInfo, GetStatus, DumpState, Quit, Unsupported, Computed };

struct Command {
    char shortName; // '\0' when the command has only a long name
    std::string_view longName;
    Kind kind;
};

// rotctld's command set; the ones this console cannot do are answered as unavailable, the computed
// ones (locators, bearings) by LocatorVerbs.
constexpr std::array Commands{
    Command{'p', "get_pos", Kind::GetPos},
    Command{'P', "set_pos", Kind::SetPos},
    Command{'S', "stop", Kind::Stop},
    Command{'_', "get_info", Kind::GetInfo},
    Command{'s', "get_status", Kind::GetStatus},
    Command{'\0', "dump_state", Kind::DumpState},
    Command{'q', "quit", Kind::Quit},
    Command{'Q', "quit", Kind::Quit},
    Command{'M', "move", Kind::Unsupported},
    Command{'K', "park", Kind::Park},
    Command{'C', "set_conf", Kind::Unsupported},
    Command{'R', "reset", Kind::Unsupported},
    Command{'1', "dump_caps", Kind::Unsupported},
    Command{'w', "send_cmd", Kind::Unsupported},
    Command{'L', "lonlat2loc", Kind::Computed},
    Command{'l', "loc2lonlat", Kind::Computed},
    Command{'D', "dms2dec", Kind::Computed},
    Command{'d', "dec2dms", Kind::Computed},
    Command{'E', "dmmm2dec", Kind::Computed},
    Command{'e', "dec2dmmm", Kind::Computed},
    Command{'B', "qrb", Kind::Computed},
    Command{'A', "a_sp2a_lp", Kind::Computed},
    Command{'a', "d_sp2d_lp", Kind::Computed},
    Command{'\0', "pause", Kind::Unsupported},
};

struct Request {
    // The extended reply's separator between its parts: '\n' for the '+' prefix, or the
    // prefix itself (';', '|', ','); '\0' for the plain reply.
    char separator = '\0';
    std::string_view name; // long name, or the word as sent when the command is unknown
    Kind kind = Kind::Unsupported;
    std::vector<std::string_view> args;
};

bool isPrefix(char c)
{
    return c == '+' || c == ';' || c == '|' || c == ',';
}

// The words of a line, split at runs of blanks.
std::vector<std::string_view> words(std::string_view line)
{
    std::vector<std::string_view> out;
    for (std::size_t start = line.find_first_not_of(" \t"); start != std::string_view::npos;) {
        const std::size_t end = std::min(line.find_first_of(" \t", start), line.size());
        out.push_back(line.substr(start, end - start));
        start = line.find_first_not_of(" \t", end);
    }
    return out;
}

// One request line (without its line end) split into words; empty when the line is blank.
std::optional<Request> parse(std::string_view line)
{
    std::vector<std::string_view> parts = words(line);
    // A prefix standing alone, blank after it, asks for nothing: rotctld then replies plainly,
    // and to a prefix alone on its line not at all.
    if (!parts.empty() && parts.front().size() == 1 && isPrefix(parts.front().front()))
        parts.erase(parts.begin());
    if (parts.empty())
        return std::nullopt;
    Request request;
    std::string_view word = parts.front();
    if (word.size() > 1 && isPrefix(word.front())) {
        request.separator = word.front() == '+' ? '\n' : word.front();
        word.remove_prefix(1);
    }
    const bool isLong = word.starts_with('\\');
    if (isLong)
        word.remove_prefix(1);
    const auto found = std::find_if(Commands.begin(), Commands.end(), [&](const Command& c) {
        return isLong ? c.longName == word : word.size() == 1 && c.shortName == word.front();
    });
    if (found != Commands.end()) {
        request.name = found->longName;
        request.kind = found->kind;
    } else {
        request.name = word;
    }
    request.args.assign(parts.begin() + 1, parts.end());
    return request;
}

struct Value {
    std::string_view key; // label in the extended form; empty for a part that is sent as it is
    std::string text;
};
using Values = std::vector<Value>;

std::string degrees(double value, int decimals)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.*f", decimals, value + 0.0);
    return text;
}

Values positionValues(double azimuth)
{
    return {{"Azimuth", degrees(azimuth, 2)}, {"Elevation", degrees(0.0, 2)}};
}

Values dumpState(bool extended)
{
    if (!extended) {
        return {{{}, "1"},
                {{}, "0"},
                {{}, "min_az=" + degrees(MinAzimuth, 6)},
                {{}, "max_az=" + degrees(MaxAzimuth, 6)},
                {{}, "min_el=" + degrees(MinElevation, 6)},
                {{}, "max_el=" + degrees(MaxElevation, 6)},
                {{}, "south_zero=0"},
                {{}, "rot_type=Az"},
                {{}, "done"}};
    }
    return {{"rotctld Protocol Ver", "1"},
            {"Rotor Model", "0"},
            {"Minimum Azimuth", degrees(MinAzimuth, 6)},
            {"Maximum Azimuth", degrees(MaxAzimuth, 6)},
            {"Minimum Elevation", degrees(MinElevation, 6)},
            {"Maximum Elevation", degrees(MaxElevation, 6)},
            {"South Zero", "0"},
            {{}, "rot_type=Az"},
            {{}, "done"}};
}

// The reply in rotctld's layout: plain "get" answers are just the values, one a line, and
// everything else "RPRT code"; the extended form is the echo, the labelled values and the
// RPRT line, with the separator after each part but the last, which ends with LF.
std::string reply(const Request& request, int code, const Values& values = {})
{
    std::string out;
    const bool extended = request.separator != '\0';
    const char separator = extended ? request.separator : '\n';
    if (extended) {
        out.append(request.name).append(":");
        for (const std::string_view arg : request.args)
            out.append(" ").append(arg);
        out += separator;
    }
    if (code == Ok) {
        for (const Value& value : values) {
            if (extended && !value.key.empty())
                out.append(value.key).append(": ");
            out.append(value.text) += separator;
        }
    }
    if (extended || code != Ok || values.empty())
        out.append("RPRT ").append(std::to_string(code)) += '\n';
    return out;
}

// Checks "az el" against the limits; on success the whole-degree azimuth becomes the target.
int setPosition(const Request& request, const RotatorHooks& rotator)
{
    if (request.args.size() != 2)
        return InvalidParameter;
    const auto azimuth = ParseDegrees(request.args[0]);
    const auto elevation = ParseDegrees(request.args[1]);
    if (!azimuth || !elevation || *azimuth < MinAzimuth || *azimuth > MaxAzimuth || *elevation < MinElevation ||
        *elevation > MaxElevation)
        return InvalidParameter;
    const auto whole = RoundToInt16(*azimuth);
    if (!whole)
        return InvalidParameter;
    rotator.submit(command::MoveTo{*whole});
    return Ok;
}

// A tracker must learn that there is no azimuth to steer by rather than read 0 or a stale one.
std::string position(const Request& request, const RotatorHooks& rotator)
{
    if (!request.args.empty())
        return reply(request, InvalidParameter);
    const RemoteReading reading = rotator.reading();
    switch (reading.state) {
    case RemoteReading::State::Azimuth:
        return reply(request, Ok, positionValues(reading.azimuth));
    case RemoteReading::State::Unusable:
        return reply(request, ProtocolError);
    case RemoteReading::State::NoAnswer:
    case RemoteReading::State::Silent:
    case RemoteReading::State::PortLost:
        break;
    }
    return reply(request, TimedOut);
}

std::string stop(const Request& request, const RotatorHooks& rotator)
{
    if (!request.args.empty())
        return reply(request, InvalidParameter);
    if (ControllerSilent(rotator))
        return reply(request, TimedOut);
    rotator.submit(command::Stop{});
    return reply(request, Ok);
}

// Unavailable where kelvra.ini gives no park position.
std::string park(const Request& request, const RotatorHooks& rotator)
{
    if (!rotator.parkAzimuth)
        return reply(request, NotAvailable);
    if (!request.args.empty())
        return reply(request, InvalidParameter);
    if (ControllerSilent(rotator))
        return reply(request, TimedOut);
    rotator.submit(command::Park{*rotator.parkAzimuth});
    return reply(request, Ok);
}

std::string noArguments(const Request& request, const Values& values)
{
    return request.args.empty() ? reply(request, Ok, values) : reply(request, InvalidParameter);
}

// The reply to a request other than quit.
std::string answer(const Request& request, const RotatorHooks& rotator)
{
    switch (request.kind) {
    case Kind::GetPos:
        return position(request, rotator);
    case Kind::SetPos: // nothing could reach the antenna from a silent controller: nothing is taken
        return reply(request, ControllerSilent(rotator) ? TimedOut : setPosition(request, rotator));
    case Kind::Stop:
        return stop(request, rotator);
    case Kind::Park:
        return park(request, rotator);
    case Kind::GetInfo:
        return noArguments(request, {{"Info", std::string(InfoText)}});
    case Kind::GetStatus: // no status flags: the controller reports none
        return noArguments(request, {{"Status flags", ""}});
    case Kind::DumpState:
        return noArguments(request, dumpState(request.separator != '\0'));
    case Kind::Computed: {
        const std::optional<Computed> computed = ComputeVerb(request.name, request.args);
        if (!computed)
            break;
        Values values;
        for (const auto& [key, text] : computed->values)
            values.push_back({key, text});
        return reply(request, computed->code, values);
    }
    case Kind::Quit:
    case Kind::Unsupported:
        break;
    }
    return reply(request, NotAvailable);
}

} // namespace

std::optional<Reply> Answer(std::string_view line, const RotatorHooks& rotator)
{
    const std::optional<Request> request = parse(line);
    if (!request)
        return std::nullopt;
    if (request->kind == Kind::Quit)
        return Reply{{}, true};
    return Reply{answer(*request, rotator), false};
}

} // namespace kelvra::rotctld
