#pragma once
// What the poll cycle makes of each take from the controller, and whether the controller has
// fallen silent. Plain C++: the window only shows the result.

#include <string_view>

namespace kelvra
{

// Answers in the text that end with a line end (CR, LF or CR LF), blank lines not counted.
[[nodiscard]] int CompleteAnswers(std::string_view received);

class ControllerReplies
{
public:
    struct Reading {
        double azimuth = 0;
        bool silenceChanged = false; // this take made the controller silent, or answering again
    };

    // The reading of one take: its leading number, 0 for an empty take, except that an empty take
    // right after one that held two or more complete answers keeps the previous reading. Such a
    // pair is the line's timing (the controller answered a poll before the console took), not
    // silence; a second empty take in a row reads 0 again.
    [[nodiscard]] Reading take(std::string_view received);

    // True from the fifth empty take in a row (a second with no answer) until a byte other than a
    // line end arrives. A take of line ends alone counts as empty here; its reading is still its
    // leading number, 0.
    [[nodiscard]] bool silent() const { return m_silent; }

    static constexpr int SilentTakes = 5;

private:
    double m_lastReading = 0;
    bool m_lastHeldSeveral = false;
    int m_emptyTakes = 0;
    bool m_silent = false;
};

} // namespace kelvra
