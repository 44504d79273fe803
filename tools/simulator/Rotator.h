/*
 * Derives the antenna's position from elapsed time: advance() does the turning, the other calls
 * only set or read state, so azimuth() is as old as the last advance().
 */
#pragma once
// The antenna as the simulator plays it.

#include "Options.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>

namespace kelvra::sim
{

using Clock = std::chrono::steady_clock;

// The antenna: turns at a fixed speed towards its target along 0..360.
class Rotator
{
public:
    Rotator(double start, double speed, Clock::time_point now)
        : m_azimuth(start), m_target(start), m_speed(speed), m_last(now)
    {
    }

    void advance(Clock::time_point now)
    {
        const double step = m_speed * std::chrono::duration<double>(now - m_last).count();
        // Updated even at rest, or idle time would count as turning in the next move.
        m_last = now;
        // Landing exactly on the target prevents overshoot and lets moving() compare doubles
        // exactly: at speed 60, 0.5 s makes a step of 30, so 80 towards 90 ends at 90.
        if (std::abs(m_target - m_azimuth) <= step)
            m_azimuth = m_target;
        else
            m_azimuth += m_target > m_azimuth ? step : -step;
    }
    void moveTo(double target) { m_target = std::clamp(target, 0.0, MaxAzimuth); }
    // Turning time since the last advance() is dropped.
    void stop() { m_target = m_azimuth; }

    [[nodiscard]] double azimuth() const { return m_azimuth; }
    [[nodiscard]] double target() const { return m_target; }
    [[nodiscard]] bool moving() const { return m_azimuth != m_target; }

private:
    double m_azimuth;
    double m_target;
    double m_speed;
    Clock::time_point m_last;
};

[[nodiscard]] inline std::string Degrees(double azimuth)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", azimuth);
    return text;
}

} // namespace kelvra::sim
