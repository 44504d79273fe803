#pragma once
// The KELVRA controller as the simulator plays it: the commands that arrive on the line (poll,
// move, stop), the antenna they turn, and the answers, faulty ones when asked for.
//
// Commands arrive back to back with nothing between them ("M1M12M123C"):
//   C         answered with the azimuth in whole degrees (rounded) and CR LF
//   M<text>   text is the digits and points that follow; its leading number, clamped to 0..360,
//             is the new target. A text with no digit ("M", "M.") leaves the target as it was.
//   S         stop where the antenna is
// Any other byte is ignored (and ends a move text).

#include "Options.h"
#include "PacedLine.h"
#include "Rotator.h"

#include <deque>
#include <random>
#include <string>
#include <string_view>

namespace kelvra::sim
{

class Controller
{
public:
    // record: a file that every byte received is appended to, -1 for none.
    Controller(const Options& options, PacedLine& line, int record, Clock::time_point now);

    // Serves until SIGINT, SIGTERM or SIGHUP arrives on signalFd or the line vanishes; SIGUSR1 and
    // SIGUSR2 there unplug and replug the line. Returns the exit status.
    [[nodiscard]] int run(int signalFd);

    void log(const std::string& text) const;

private:
    void received(std::string_view bytes, Clock::time_point now);
    void applyMove();
    void reportArrival();
    void answerPoll(Clock::time_point now);
    void sendDueAnswers(Clock::time_point now);

    const Options& m_options;
    PacedLine& m_line;
    int m_record;
    Rotator m_rotator;
    std::mt19937 m_random;
    bool m_inMove = false;
    std::string m_moveText;
    std::string m_appliedText;
    bool m_reportedArrival = true;
    std::deque<std::pair<Clock::time_point, std::string>> m_delayed; // the slow fault's answers
};

} // namespace kelvra::sim
