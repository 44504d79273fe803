#pragma once
// Where the dial's parts stand: its millimetres and its click areas, these in the window's twips
// (Geometry.h). Also the green and the font that the dial's azimuth display and the window's
// target box share.

#include "DialFace.h"

#include <QColor>
#include <QFont>
#include <QPointF>
#include <QString>

#include <array>

namespace kelvra
{

// The click areas over the sixteen compass labels (DialFace.h).
using HotSpot = CompassPoint;
inline constexpr const auto& HotSpots = CompassPoints;

inline constexpr double PixelsPerMillimetre = 96.0 / 25.4;

// A point of the dial's drawing coordinates (millimetres from its top-left corner, y downwards)
// in pixels.
[[nodiscard]] constexpr QPointF MillimetresToPixels(QPointF millimetres)
{
    return millimetres * PixelsPerMillimetre;
}

// The compass centre, in millimetres.
inline constexpr QPointF DialCentre{DialCentreX, DialCentreY};

// The azimuth display's green, which the target box shares, and its grey while the controller
// does not answer.
inline constexpr QColor DisplayGreen{0x00, 0xC0, 0x00};
inline constexpr QColor SilentGrey{0xC0, 0xC0, 0xC0};

// The heavy face of the azimuth display and the target box.
[[nodiscard]] inline QFont ArialBlack(double points)
{
    QFont font;
    font.setFamilies({QStringLiteral("Arial Black"), QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
    font.setPointSizeF(points);
    font.setWeight(QFont::Black);
    return font;
}

} // namespace kelvra
