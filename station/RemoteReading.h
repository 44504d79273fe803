#pragma once
// What the remote clients are told of the controller's azimuth. The dial shows every take of the
// poll cycle as it comes (a silent controller reads 0, a split answer its pieces); a client that
// steers by what it reads is told only an azimuth that one complete answer gave, in 0 to 360, and
// is told when there is none. Both servers take their readings from here. Plain C++.

#include <optional>
#include <string_view>

namespace kelvra
{

struct RemoteReading {
    enum class State {
        Azimuth,  // azimuth holds the controller's last complete answer
        NoAnswer, // nothing complete has come from the controller yet
        Unusable, // the last answer was cut, run together with another, not a number, or out of range
        Silent,   // the controller does not answer: nothing can reach the antenna
        PortLost, // the serial port failed and is being opened again: nothing can reach the antenna
    };
    State state = State::NoAnswer;
    double azimuth = 0;

    // No move or stop can reach the antenna now: remote clients are refused them.
    [[nodiscard]] bool unreachable() const { return state == State::Silent || state == State::PortLost; }
};

// An answer's text without its line end: a plain decimal number (an optional leading plus, digits
// with an optional point, blanks around) from 0 to 360, read as the dial reads it; empty otherwise.
[[nodiscard]] std::optional<double> CheckedAzimuth(std::string_view answer);

class RemoteReadings
{
public:
    // One take of the poll cycle, as the link returned it, and whether the controller now counts as
    // silent. An empty take (or one of line ends alone) changes nothing: until the controller is
    // marked silent the last complete answer stands. Otherwise the take must begin where an answer
    // begins (the previous take ended with a line end) and its first line must be complete.
    void take(std::string_view received, bool silent);

    // The port failed (lost), or has been opened again: a new line, on which nothing has come yet.
    void setPortLost(bool lost);

    [[nodiscard]] RemoteReading current() const;

private:
    RemoteReading m_reading;
    bool m_silent = false;
    bool m_portLost = false;
    bool m_atAnswerStart = true; // the previous take ended with a line end, or there was none
};

} // namespace kelvra
