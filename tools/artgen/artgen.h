#pragma once

#include <QByteArray>
#include <QFont>
#include <QImage>
#include <QList>
#include <QPainterPath>
#include <QSize>
#include <QString>

#include <array>

namespace artgen
{

inline constexpr QSize DialSize{290, 283};
inline constexpr QSize LogoSize{84, 26};

// Every size in the window icon, smallest first; each is drawn at its own resolution.
inline constexpr std::array IconSizes{16, 18, 20, 22, 24, 26, 28, 30,  32,  36,  40, 44,
                                      48, 56, 60, 64, 72, 80, 96, 112, 128, 192, 256};

// The one font family used for all lettering, from the fonts-dejavu-core package.
inline constexpr const char* FontFamily = "DejaVu Sans";

// Outline of a text in the artwork family at an exact pixel size, baseline at y = 0. Drawn from unhinted
// outlines, so renders do not depend on the rasteriser set-up or the screen's resolution.
[[nodiscard]] QPainterPath textPath(const QString& text, double pixelSize, QFont::Weight weight,
                                    double letterSpacing = 0.0);

// Drawn at scale times the nominal size, for screens with that many device pixels to a logical one.
[[nodiscard]] QImage renderDial(int scale = 1);
[[nodiscard]] QImage renderLogo(int scale = 1);
[[nodiscard]] QImage renderIcon(int size);

// The icon sizes of the hicolor theme's folders that the window icon also holds, and the one drawn
// only for the theme's 256x256@2 and 512x512 folders.
inline constexpr std::array ThemeIconSizes{16, 22, 24, 32, 36, 48, 64, 72, 96, 128, 192, 256};
inline constexpr int LargestThemeIcon = 512;

// An .ico container holding each image as a 32-bit PNG entry; empty when an image cannot be encoded.
[[nodiscard]] QByteArray encodeIco(const QList<QImage>& images);

} // namespace artgen
