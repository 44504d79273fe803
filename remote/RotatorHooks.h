#pragma once
// What a remote-control server needs from the console: a struct of functions, so that no server
// knows the window. Every protocol (rotctld over TCP, the contest loggers' UDP) takes the same.

#include "RemoteReading.h"

#include <QString>

#include <functional>

namespace kelvra
{

struct RotatorHooks {
    std::function<RemoteReading()> reading;     // the controller's azimuth as remote clients may be told it
    std::function<void(const QString&)> moveTo; // target text (whole degrees, e.g. "123"), entered like an operator's
    std::function<void()> stop;                 // same as the STOP button
};

// True while the controller counts as silent or its port is lost: remote moves and stops are then
// refused, as none could reach the antenna.
[[nodiscard]] inline bool ControllerSilent(const RotatorHooks& hooks)
{
    return hooks.reading().unreachable();
}

} // namespace kelvra
