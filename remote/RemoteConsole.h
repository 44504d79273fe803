#pragma once
// What the remote side may ask of the console it serves: the console's face towards
// RemoteControl. Azimuths are whole degrees from here to the window; the window turns one into
// its target text.

#include "WebView.h"

#include <functional>
#include <vector>

namespace kelvra
{

// Who caused a move or stop: the operator's own commands drop a remote one still waiting for the
// line, the remote clients' never do.
enum class CommandOrigin { Operator, Remote };

struct RemoteConsole {
    std::function<void(int azimuth)> moveTo; // enter the target and send it, as a remote command
    std::function<void()> stop;              // as the STOP button, as a remote command
    std::function<bool()> lineIdle;          // the link's transmit queue is empty
    // For the web page. A press of a compass point (whole degrees) or of preset n (1 to 30) as
    // in the window: the target is entered, and Auto START decides whether it is sent.
    std::function<void(int azimuth)> press = {};
    std::function<void(int preset)> recall = {};
    std::function<WebView()> display = {};                // the dial as the last tick left it
    std::function<std::vector<WebPreset>()> presets = {}; // read once, after start-up
};

} // namespace kelvra
