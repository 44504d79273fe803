#pragma once
// Where the dial's parts stand: its millimetres and its click areas, these in the window's twips
// (Geometry.h). Also the green and the font that the dial's azimuth display and the window's
// target box share.

#include <QColor>
#include <QFont>
#include <QPointF>
#include <QString>

#include <array>

namespace kelvra
{

struct HotSpot {
    const char* name;             // object name of the click area
    int degrees;                  // bearing printed beside the compass label
    int left, top, width, height; // twips from the picture's top-left corner
};

// The click areas over the sixteen compass labels. The bearings are the printed ones: the
// points between the main directions drop the half degree, and SSW carries 205.
inline constexpr std::array<HotSpot, 16> HotSpots{{
    {"ImgN", 0, 2040, 0, 375, 735},
    {"ImgNNE", 22, 2721, 240, 510, 495},
    {"ImgNE", 45, 3240, 600, 495, 495},
    {"ImgENE", 67, 3570, 1305, 855, 329},
    {"ImgE", 90, 3600, 1920, 735, 375},
    {"ImgESE", 112, 3515, 2608, 855, 330},
    {"ImgSE", 135, 3120, 3120, 615, 615},
    {"ImgSSE", 157, 2693, 3480, 454, 615},
    {"ImgS", 180, 2040, 3600, 375, 615},
    {"ImgSSW", 205, 1247, 3480, 450, 615},
    {"ImgSW", 225, 624, 3120, 624, 495},
    {"ImgWSW", 247, 0, 2520, 975, 495},
    {"ImgW", 270, 0, 1920, 855, 375},
    {"ImgWNW", 292, 0, 1200, 975, 495},
    {"ImgNW", 315, 600, 600, 680, 495},
    {"ImgNNW", 337, 1200, 240, 567, 495},
}};

inline constexpr double PixelsPerMillimetre = 96.0 / 25.4;

// A point of the dial's drawing coordinates (millimetres from its top-left corner, y downwards)
// in pixels.
[[nodiscard]] constexpr QPointF MillimetresToPixels(QPointF millimetres)
{
    return millimetres * PixelsPerMillimetre;
}

// The compass centre, in millimetres.
inline constexpr QPointF DialCentre{39.0, 37.0};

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
