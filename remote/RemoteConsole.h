#pragma once
// What the remote side may ask of the console it serves: the console's face towards
// RemoteControl. Azimuths are whole degrees from here to the window; the window turns one into
// its target text.

#include <functional>

namespace kelvra
{

// Who caused a move or stop: the operator's own commands drop a remote one still waiting for the
// line, the remote clients' never do.
enum class CommandOrigin { Operator, Remote };

struct RemoteConsole {
    std::function<void(int azimuth)> moveTo; // enter the target and send it, as a remote command
    std::function<void()> stop;              // as the STOP button, as a remote command
    std::function<bool()> lineIdle;          // the link's transmit queue is empty
};

} // namespace kelvra
