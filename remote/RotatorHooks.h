#pragma once
// What a remote-control protocol may do to the rotator: a struct of functions, so that no
// protocol knows the window or the pacer. Every protocol (rotctld over TCP, the contest loggers'
// UDP) takes the same, from RemoteControl. Plain C++, so that the rotctld protocol builds for
// the Windows tests and the fuzzer on its own.

#include "RemoteReading.h"

#include <functional>

namespace kelvra
{

struct RotatorHooks {
    std::function<RemoteReading()> reading;  // the controller's azimuth as remote clients may be told it
    std::function<void(int azimuth)> moveTo; // whole degrees, 0 to 360, entered like an operator's target
    std::function<void()> stop;              // same as the STOP button
    std::function<void()> park = {};         // stop, then turn to Park_Azimuth; empty where it is not set
};

// True while the controller counts as silent or its port is lost: remote moves and stops are then
// refused, as none could reach the antenna.
[[nodiscard]] inline bool ControllerSilent(const RotatorHooks& hooks)
{
    return hooks.reading().unreachable();
}

} // namespace kelvra
