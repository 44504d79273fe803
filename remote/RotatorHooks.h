#pragma once
// What a remote-control server needs from the console: a struct of functions, so that no server
// knows the window. Every protocol (rotctld over TCP, the contest loggers' UDP) takes the same.

#include <QString>

#include <functional>

namespace kelvra
{

struct RotatorHooks {
    std::function<double()> position;           // CurrentAzimuth as last shown on the dial
    std::function<void(const QString&)> moveTo; // target text (whole degrees, e.g. "123"), entered like an operator's
    std::function<void()> stop;                 // same as the STOP button
    // True while the controller has not answered for a while; empty means it always answers.
    std::function<bool()> controllerSilent{};
};

} // namespace kelvra
