#pragma once
// What the web page shows of the window: the dial as the last tick left it, and the presets.
// Plain C++, made of the station's state by RemoteControl.

#include <optional>
#include <string>

namespace kelvra
{

struct WebView {
    enum class State { Answering, Silent, PortLost };
    std::string caption;         // the azimuth as the window's dial shows it
    double needle = 0;           // the needle's azimuth
    std::optional<int> setPoint; // the red line's azimuth, while it shows
    std::string target;          // the target text
    State state = State::Answering;
    std::string reason; // why the dial is grey (silent, port lost)
    bool autoStart = false;
};

struct WebPreset {
    std::string text;    // UTF-8
    std::string azimuth; // as the window's label shows it
};

} // namespace kelvra
