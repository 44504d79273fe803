/*
 * Turns what each poll received into an azimuth and a silence state; take() uses CompleteAnswers
 * to decide whether the next empty take may repeat the reading.
 */
#include "ControllerReplies.h"

#include "numbers.h"

#include <algorithm>

namespace kelvra
{

int CompleteAnswers(std::string_view received)
{
    int answers = 0;
    bool inAnswer = false;
    for (const char c : received) {
        if (c == '\r' || c == '\n') {
            // CR LF counts once, since the LF finds inAnswer already cleared; text without a line
            // end is left out, so "12\r\n34" gives 1.
            answers += inAnswer ? 1 : 0;
            inAnswer = false;
        } else {
            inAnswer = true;
        }
    }
    return answers;
}

ControllerReplies::Reading ControllerReplies::take(std::string_view received)
{
    Reading reading;
    if (received.empty()) {
        reading.azimuth = m_lastHeldSeveral ? m_lastReading : 0;
        m_lastHeldSeveral = false;
    } else {
        reading.azimuth = LeadingNumber(received);
        m_lastHeldSeveral = CompleteAnswers(received) >= 2;
    }
    // Line ends alone answer nothing: a controller that sends only them is as silent as one that
    // sends no byte.
    if (std::all_of(received.begin(), received.end(), [](char c) { return c == '\r' || c == '\n'; })) {
        // The count stops at SilentTakes, so a long silence is reported once, on the fifth take,
        // and the counter cannot overflow.
        if (m_emptyTakes < SilentTakes && ++m_emptyTakes == SilentTakes) {
            m_silent = true;
            reading.silenceChanged = true;
        }
    } else {
        m_emptyTakes = 0;
        if (m_silent) {
            m_silent = false;
            reading.silenceChanged = true;
        }
    }
    m_lastReading = reading.azimuth;
    return reading;
}

} // namespace kelvra
