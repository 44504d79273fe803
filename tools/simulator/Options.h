#pragma once
// kelvra-sim's command line: what it plays, where, and how.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace kelvra::sim
{

inline constexpr double MaxAzimuth = 360.0;

inline constexpr std::string_view Usage =
    "usage: kelvra-sim --folder DIR --port N [--speed DEG_PER_S=6] [--start AZ=0]\n"
    "                  [--fault silent|slow|garbage|flood|runon|echo|vanish=SECONDS]\n"
    "                  [--instant] [--record FILE] [--quiet]\n"
    "                  [--unplug-after SECONDS] [--replug-after SECONDS]\n"
    "       kelvra-sim --help\n";

inline constexpr std::string_view OptionHelp =
    "Plays the KELVRA rotator controller on a pseudo-terminal linked as DIR/comN.\n"
    "  --folder DIR     the console's program folder, where the link comN is made\n"
    "  --port N         the port number the console opens (COM_PORT), 1 to 32767\n"
    "  --speed D        how fast the antenna turns, in degrees a second\n"
    "  --start AZ       where the antenna stands at start, 0 to 360\n"
    "  --fault MODE     play a misbehaving controller, one of the modes in the usage above\n"
    "  --instant        read and answer at once instead of at the line's 9600 baud\n"
    "  --record FILE    append every byte received from the console to FILE\n"
    "  --quiet          no log lines on standard error\n"
    "  --unplug-after S unplug the line S seconds after the start, as a pulled adapter: the\n"
    "                   console's next read or write fails; SIGUSR1 unplugs at any time\n"
    "  --replug-after S plug it in again S seconds after each unplug: a new line under the same\n"
    "                   link DIR/comN; SIGUSR2 replugs at any time\n"
    "  --help           this text\n";

enum class Fault { None, Silent, Slow, Garbage, Flood, RunOn, Echo, Vanish };

struct Options {
    std::filesystem::path folder;
    int port = 0;
    double speed = 6.0;
    double start = 0.0;
    Fault fault = Fault::None;
    double vanishAfter = 0.0; // seconds
    bool quiet = false;
    bool paced = true; // at the line's real speed
    std::filesystem::path record;
    std::optional<double> unplugAfter; // seconds after the start
    std::optional<double> replugAfter; // seconds after each unplug
};

struct HelpAsked {
};

// The options, a request for help, or a message saying what is wrong with the options.
[[nodiscard]] std::variant<Options, HelpAsked, std::string> ParseOptions(int argc, char** argv);

} // namespace kelvra::sim
