#pragma once
// The dial's face as every part of the console draws or reads it: the sixteen compass points with
// the bearings printed beside them and their click areas, and the compass centre. The window's
// hot-spots, the picture tool that paints the dial and the web page's points all take them from
// here. Plain C++.

#include <array>
#include <string_view>

namespace kelvra
{

struct CompassPoint {
    std::string_view label;       // N, NNE, ...; the click area is named Img + label (ImgNNE)
    int degrees;                  // the bearing printed beside the label, entered as the target
    int left, top, width, height; // click area, twips from the picture's top-left corner
};

// Clockwise from north, 22.5 degrees apart. The bearings are the printed ones: the points between
// the main directions drop the half degree, and SSW carries 205.
inline constexpr std::array<CompassPoint, 16> CompassPoints{{
    {"N", 0, 2040, 0, 375, 735},
    {"NNE", 22, 2721, 240, 510, 495},
    {"NE", 45, 3240, 600, 495, 495},
    {"ENE", 67, 3570, 1305, 855, 329},
    {"E", 90, 3600, 1920, 735, 375},
    {"ESE", 112, 3515, 2608, 855, 330},
    {"SE", 135, 3120, 3120, 615, 615},
    {"SSE", 157, 2693, 3480, 454, 615},
    {"S", 180, 2040, 3600, 375, 615},
    {"SSW", 205, 1247, 3480, 450, 615},
    {"SW", 225, 624, 3120, 624, 495},
    {"WSW", 247, 0, 2520, 975, 495},
    {"W", 270, 0, 1920, 855, 375},
    {"WNW", 292, 0, 1200, 975, 495},
    {"NW", 315, 600, 600, 680, 495},
    {"NNW", 337, 1200, 240, 567, 495},
}};

// Whether degrees is the bearing of one of the compass points.
[[nodiscard]] constexpr bool IsCompassBearing(int degrees)
{
    for (const CompassPoint& point : CompassPoints)
        if (point.degrees == degrees)
            return true;
    return false;
}

// The compass centre, in millimetres from the dial's top-left corner (y downwards): the needle
// turns about it.
inline constexpr double DialCentreX = 39.0;
inline constexpr double DialCentreY = 37.0;

} // namespace kelvra
