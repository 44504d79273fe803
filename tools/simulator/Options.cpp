#include "Options.h"

#include <charconv>
#include <cmath>
#include <getopt.h>
#include <optional>

namespace kelvra::sim
{
namespace
{

[[nodiscard]] std::optional<double> Number(std::string_view text)
{
    double value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

[[nodiscard]] std::optional<double> Seconds(std::string_view text)
{
    const auto seconds = Number(text);
    return seconds && *seconds >= 0 ? seconds : std::nullopt;
}

[[nodiscard]] std::optional<Fault> FaultNamed(std::string_view name, double& vanishAfter)
{
    constexpr std::pair<std::string_view, Fault> names[] = {
        {"silent", Fault::Silent}, {"slow", Fault::Slow},   {"garbage", Fault::Garbage},
        {"flood", Fault::Flood},   {"runon", Fault::RunOn}, {"echo", Fault::Echo},
    };
    for (const auto& [text, fault] : names) {
        if (name == text)
            return fault;
    }
    constexpr std::string_view vanish = "vanish=";
    if (name.starts_with(vanish)) {
        if (const auto seconds = Seconds(name.substr(vanish.size()))) {
            vanishAfter = *seconds;
            return Fault::Vanish;
        }
    }
    return std::nullopt;
}

enum Option {
    Help = 'h',
    Folder = 256,
    Port,
    Speed,
    Start,
    FaultMode,
    Instant,
    Record,
    Quiet,
    UnplugAfter,
    ReplugAfter
};

constexpr option LongOptions[] = {
    {"help", no_argument, nullptr, Help},
    {"folder", required_argument, nullptr, Folder},
    {"port", required_argument, nullptr, Port},
    {"speed", required_argument, nullptr, Speed},
    {"start", required_argument, nullptr, Start},
    {"fault", required_argument, nullptr, FaultMode},
    {"instant", no_argument, nullptr, Instant},
    {"record", required_argument, nullptr, Record},
    {"quiet", no_argument, nullptr, Quiet},
    {"unplug-after", required_argument, nullptr, UnplugAfter},
    {"replug-after", required_argument, nullptr, ReplugAfter},
    {nullptr, 0, nullptr, 0},
};

// The option as written, without a value given after '='.
[[nodiscard]] std::string Written(const char* argument)
{
    const std::string_view text = argument;
    return std::string(text.substr(0, text.find('=')));
}

// What is wrong with the option just read, or nothing; fills options.
[[nodiscard]] std::optional<std::string> Take(int option, std::string_view value, Options& options, bool& havePort)
{
    switch (option) {
    case Folder:
        options.folder = std::string(value);
        return std::nullopt;
    case Port: {
        const auto port = Number(value);
        if (!port || *port < 1 || *port > 32767 || *port != std::floor(*port))
            return "--port needs a whole number from 1 to 32767";
        options.port = static_cast<int>(*port);
        havePort = true;
        return std::nullopt;
    }
    case Speed: {
        const auto speed = Number(value);
        if (!speed || *speed <= 0)
            return "--speed needs degrees per second above 0";
        options.speed = *speed;
        return std::nullopt;
    }
    case Start: {
        const auto start = Number(value);
        if (!start || *start < 0 || *start > MaxAzimuth)
            return "--start needs an azimuth from 0 to 360";
        options.start = *start;
        return std::nullopt;
    }
    case FaultMode: {
        const auto fault = FaultNamed(value, options.vanishAfter);
        if (!fault)
            return "unknown fault mode " + std::string(value);
        options.fault = *fault;
        return std::nullopt;
    }
    case Instant:
        options.paced = false;
        return std::nullopt;
    case Record:
        if (value.empty())
            return "--record needs a file name";
        options.record = std::string(value);
        return std::nullopt;
    case Quiet:
        options.quiet = true;
        return std::nullopt;
    case UnplugAfter:
    case ReplugAfter: {
        const auto seconds = Seconds(value);
        if (!seconds)
            return std::string(option == UnplugAfter ? "--unplug-after" : "--replug-after") +
                   " needs seconds, 0 or more";
        (option == UnplugAfter ? options.unplugAfter : options.replugAfter) = *seconds;
        return std::nullopt;
    }
    default:
        return "unknown option";
    }
}

} // namespace

std::variant<Options, HelpAsked, std::string> ParseOptions(int argc, char** argv)
{
    Options options;
    bool havePort = false;
    ::opterr = 0; // the messages are ours
    ::optind = 0; // getopt's own state, started afresh
    // '+': stop at the first word that is no option rather than move it to the end; ':': a missing
    // value is told apart from an unknown option.
    for (;;) {
        const int code = ::getopt_long(argc, argv, "+:h", LongOptions, nullptr);
        if (code == -1)
            break;
        const std::string written = Written(argv[::optind - 1]);
        if (code == ':')
            return written + " needs a value";
        if (code == '?') {
            for (const option& known : LongOptions) {
                if (known.name && known.has_arg == no_argument && written == "--" + std::string(known.name))
                    return written + " takes no value";
            }
            return "unknown option " +
                   (::optopt != 0 && ::optopt < 256 ? "-" + std::string(1, char(::optopt)) : written);
        }
        if (code == Help)
            return HelpAsked{};
        if (auto problem = Take(code, ::optarg ? ::optarg : "", options, havePort))
            return *problem;
    }
    if (::optind < argc)
        return "unknown option " + std::string(argv[::optind]);
    if (options.folder.empty() || !havePort)
        return "--folder and --port are required";
    return options;
}

} // namespace kelvra::sim
