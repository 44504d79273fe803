#pragma once
// The window's geometry: the twips grid its layout and the dial's click areas are written in, and
// where an azimuth points on the dial.

#include <QPointF>

#include <cmath>
#include <cstdint>

namespace kelvra
{

// 15 twips to a pixel at 96 dots per inch; a position or size rounds to the nearest pixel.
inline constexpr int TwipsPerPixel = 15;

[[nodiscard]] constexpr int Pixels(int twips)
{
    return (twips + TwipsPerPixel / 2) / TwipsPerPixel;
}

// An azimuth's point on the dial lies 30 mm from the compass centre at (39, 37) mm, clockwise
// from straight up. The angle is taken from 180 minus the azimuth, in radians by 3.1415926 / 180
// (not a more precise pi), so that the needle ends on the pixels of the reference pictures the
// console is compared with.
inline constexpr std::int16_t HalfCircleValue = 180;
inline constexpr double DegToRadValue = 3.1415926 / 180;
inline constexpr double HandLength = 30.0;
inline constexpr double CentreX = 39.0;
inline constexpr double CentreY = 37.0;

// End point in millimetres, each coordinate computed in double and kept in single precision.
[[nodiscard]] inline QPointF DialEndPoint(double azimuth, std::int16_t halfCircle, double degToRad)
{
    const double angle = (halfCircle - azimuth) * degToRad;
    // volatile makes the narrowing to single precision happen: g++ 12's SLP vectoriser at -O2
    // has been seen to drop it when both coordinates are computed side by side.
    const volatile float x = static_cast<float>(HandLength * std::sin(angle) + CentreX);
    const volatile float y = static_cast<float>(HandLength * std::cos(angle) + CentreY);
    return {x, y};
}

} // namespace kelvra
