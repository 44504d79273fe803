// kelvra-sim: stands in for the KELVRA rotator controller on a pseudo-terminal, so that the console
// runs and is tested with no hardware.
//
//   kelvra-sim --folder DIR --port N [--speed DEG_PER_S] [--start AZ] [--fault MODE] [--instant]
//              [--record FILE] [--quiet] [--unplug-after SECS] [--replug-after SECS]
//   kelvra-sim --help
//
// It makes DIR when it is missing, links DIR/comN to the slave side of a new pseudo-terminal,
// prints "kelvra-sim: port N is <slave>" and serves until SIGTERM or SIGINT, then removes the
// link. Each time the console closes the port, a fresh pseudo-terminal takes the link.
//
// Unplug and replug, to try the console's Reopen_Port without hardware: SIGUSR1, or
// --unplug-after SECS after the start, pulls the adapter out (the line closes under the console,
// and DIR/comN points at nothing); SIGUSR2, or --replug-after SECS after each unplug, plugs it in
// again as a new line under the same link. The antenna turns on meanwhile, as the controller does.
//
// Commands arrive back to back with nothing between them ("M1M12M123C"):
//   C         answered with the azimuth in whole degrees (rounded) and CR LF
//   M<text>   text is the digits and points that follow; its leading number, clamped to 0..360, is the
//             new target. A text with no digit ("M", "M.") leaves the target as it was.
//   S         stop where the antenna is
// Any other byte is ignored (and ends a move text). The antenna turns at a fixed speed straight
// towards the target within 0..360, never across north, like a rotator with an end stop.
//
// The line runs at its real speed, 9600 baud 8N1, ten bits or about 1.04 ms a byte each way: a
// byte counts as received once all of it is in (so an answer starts after its poll byte is in),
// the simulator takes at most one byte per 1.04 ms from the console, and what it sends arrives one
// byte per 1.04 ms. --instant turns this off: whatever the console wrote is read at once and
// answered at once. --record FILE appends every byte received from the console to FILE.
//
// Fault modes (--fault) play a misbehaving controller:
//   silent        answers nothing
//   slow          answers 300 ms after the poll
//   garbage       answers a few random bytes
//   flood         answers each poll with 1500 digits, more than the console's receive buffer
//   runon         answers with no line end, so that answers run together
//   echo          echoes every byte it receives before answering
//   vanish=SECS   closes the line after SECS seconds and exits, like an unplugged adapter
//
// Options.h reads the command line, Rotator.h plays the antenna, PacedLine.h the line at its
// speed, Controller.h the controller's commands and answers; this file puts them together.

#include "Controller.h"
#include "Options.h"
#include "PacedLine.h"
#include "folders.h"

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <iostream>
#include <string>
#include <sys/signalfd.h>
#include <unistd.h>
#include <variant>
#include <vector>

namespace
{

namespace fs = std::filesystem;
using namespace kelvra::sim;

// The folder made as the console makes its settings folder: a new user may start the simulator
// before the console has ever run.
[[nodiscard]] bool MakeFolder(const fs::path& folder)
{
    const auto problem = kelvra::MakeOwnFolder(folder);
    if (problem && problem->reason.empty())
        std::cerr << "kelvra-sim: " << folder << " is not a folder\n";
    else if (problem)
        std::cerr << "kelvra-sim: cannot make the folder " << problem->path << ": " << problem->reason << '\n';
    return !problem;
}

} // namespace

int main(int argc, char** argv)
{
    const auto parsed = ParseOptions(argc, argv);
    if (std::holds_alternative<HelpAsked>(parsed)) {
        std::cout << Usage << '\n' << OptionHelp;
        return 0;
    }
    if (const auto* message = std::get_if<std::string>(&parsed)) {
        std::cerr << "kelvra-sim: " << *message << '\n' << Usage;
        return 2;
    }
    const Options& options = std::get<Options>(parsed);

    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGHUP);
    sigaddset(&stopSignals, SIGUSR1); // unplug
    sigaddset(&stopSignals, SIGUSR2); // replug
    ::sigprocmask(SIG_BLOCK, &stopSignals, nullptr);
    const int signalFd = ::signalfd(-1, &stopSignals, SFD_CLOEXEC);

    int record = -1;
    if (!options.record.empty()) {
        record = ::open(options.record.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (record < 0) {
            std::perror(("kelvra-sim: cannot open " + options.record.string()).c_str());
            return 1;
        }
    }

    auto terminal = signalFd < 0 ? std::nullopt : OpenTerminal();
    if (!terminal) {
        std::perror("kelvra-sim: cannot create the pseudo-terminal");
        return 1;
    }

    const fs::path link = options.folder / ("com" + std::to_string(options.port));
    if (!MakeFolder(options.folder) || !MakeLink(link, terminal->slave)) {
        ::close(terminal->master);
        return 1;
    }
    std::cout << "kelvra-sim: port " << options.port << " is " << terminal->slave << std::endl;

    int status = 0;
    {
        const bool quiet = options.quiet;
        PacedLine line(std::move(*terminal), link, options.paced, [quiet](const std::string& text) {
            if (!quiet)
                std::cerr << "kelvra-sim: " << text << std::endl;
        });
        Controller controller(options, line, record, Clock::now());
        status = controller.run(signalFd);
        RemoveLink(link, line.slaveName());
    }
    ::close(signalFd);
    if (record >= 0)
        ::close(record);
    return status;
}
