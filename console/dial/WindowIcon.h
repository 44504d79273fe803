#pragma once
// The window icon: the images of kelvra.ico that title bars, task bars and switchers show, as raw
// pixels the build takes from it (PixelFile.h). Handed to the window system as they are, with no
// image plugin and no decoding; QIcon scales a smaller size down from the next larger of them,
// and gives the 48 pixel image for any larger size.

#include <QIcon>

#include <array>

namespace kelvra
{

inline constexpr std::array WindowIconSizes{16, 32, 48};

[[nodiscard]] QIcon WindowIcon();

} // namespace kelvra
