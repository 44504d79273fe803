#include "Options.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iterator>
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
        const auto seconds = Number(name.substr(vanish.size()));
        if (seconds && *seconds >= 0) {
            vanishAfter = *seconds;
            return Fault::Vanish;
        }
    }
    return std::nullopt;
}

} // namespace

std::variant<Options, HelpAsked, std::string> ParseOptions(int argc, char** argv)
{
    Options options;
    bool havePort = false;
    for (int i = 1; i < argc; ++i) {
        std::string_view name = argv[i];
        std::optional<std::string_view> value;
        if (const auto equals = name.find('='); name.starts_with("--") && equals != std::string_view::npos) {
            value = name.substr(equals + 1);
            name = name.substr(0, equals);
        }
        if (name == "--help" || name == "-h")
            return HelpAsked{};
        if (name == "--quiet" || name == "--instant") {
            if (value)
                return std::string(name) + " takes no value";
            if (name == "--quiet")
                options.quiet = true;
            else
                options.paced = false;
            continue;
        }
        constexpr std::string_view withValue[] = {"--folder", "--port", "--speed", "--start", "--fault", "--record"};
        if (std::find(std::begin(withValue), std::end(withValue), name) == std::end(withValue))
            return "unknown option " + std::string(name);
        if (!value) {
            if (i + 1 >= argc)
                return std::string(name) + " needs a value";
            value = argv[++i];
        }
        if (name == "--folder") {
            options.folder = std::string(*value);
        } else if (name == "--port") {
            const auto port = Number(*value);
            if (!port || *port < 1 || *port > 32767 || *port != std::floor(*port))
                return "--port needs a whole number from 1 to 32767";
            options.port = static_cast<int>(*port);
            havePort = true;
        } else if (name == "--speed") {
            const auto speed = Number(*value);
            if (!speed || *speed <= 0)
                return "--speed needs degrees per second above 0";
            options.speed = *speed;
        } else if (name == "--start") {
            const auto start = Number(*value);
            if (!start || *start < 0 || *start > MaxAzimuth)
                return "--start needs an azimuth from 0 to 360";
            options.start = *start;
        } else if (name == "--fault") {
            const auto fault = FaultNamed(*value, options.vanishAfter);
            if (!fault)
                return "unknown fault mode " + std::string(*value);
            options.fault = *fault;
        } else {
            if (value->empty())
                return "--record needs a file name";
            options.record = std::string(*value);
        }
    }
    if (options.folder.empty() || !havePort)
        return "--folder and --port are required";
    return options;
}

} // namespace kelvra::sim
