#pragma once
// What a remote-control protocol may do to the rotator: read what clients may be told, and submit
// commands (Command.h), so that no protocol knows the window, the station or the pacer. Every
// protocol (rotctld over TCP, the contest loggers' UDP, the web page) takes the same, from
// RemoteControl. Plain C++, so that the rotctld protocol builds for the Windows tests and the
// fuzzer on its own.

#include "Command.h"
#include "RemoteReading.h"

#include <functional>
#include <optional>

namespace kelvra
{

struct RotatorHooks {
    std::function<RemoteReading()> reading;     // the controller's azimuth as remote clients may be told it
    std::function<void(const Command&)> submit; // a remote command, paced on its way to the line
    std::optional<int> parkAzimuth = {};        // Park_Azimuth: where a park turns; empty where it is not set
};

// True while the controller counts as silent or its port is lost: remote moves and stops are then
// refused, as none could reach the antenna.
[[nodiscard]] inline bool ControllerSilent(const RotatorHooks& hooks)
{
    return hooks.reading().unreachable();
}

} // namespace kelvra
