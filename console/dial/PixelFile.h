#pragma once
// A picture as raw pixels, ready to be shown without decoding: a 16-byte header ("KPIX", or "KPXA"
// for pixels with alpha, then width, height and bytes per line as little-endian 32-bit numbers),
// then the rows from the top, format RGB32 (ARGB32, not premultiplied, with alpha) in the byte
// order of the machine that wrote them. The build writes one for each 1x picture and for the
// window icon's sizes (kelvra-artgen --pixels) from the files it decodes with Qt's own readers,
// so that the console shows exactly those pixels with no image plugin and no decoding at start.

#include <QByteArray>
#include <QImage>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <cstdint>

namespace kelvra
{

inline constexpr std::array<char, 4> PixelFileMagic{'K', 'P', 'I', 'X'};
inline constexpr std::array<char, 4> PixelFileAlphaMagic{'K', 'P', 'X', 'A'};
inline constexpr qsizetype PixelFileHeaderSize = 16;

// The file's bytes for `image`, converted to RGB32 first, or to ARGB32 when it has alpha; empty
// for a null image.
[[nodiscard]] inline QByteArray EncodePixelFile(const QImage& image)
{
    const bool alpha = image.hasAlphaChannel();
    const QImage pixels = image.convertToFormat(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    if (pixels.isNull())
        return {};
    QByteArray file(PixelFileHeaderSize, '\0');
    const auto& magic = alpha ? PixelFileAlphaMagic : PixelFileMagic;
    std::copy(magic.begin(), magic.end(), file.begin());
    qToLittleEndian(static_cast<quint32>(pixels.width()), file.data() + 4);
    qToLittleEndian(static_cast<quint32>(pixels.height()), file.data() + 8);
    qToLittleEndian(static_cast<quint32>(pixels.bytesPerLine()), file.data() + 12);
    file.append(reinterpret_cast<const char*>(pixels.constBits()), pixels.sizeInBytes());
    return file;
}

// An image over the file's pixels in `data` (not copied: `data` must outlive it and every copy
// of it); null when the bytes are no such file or not aligned for 32-bit pixels.
[[nodiscard]] inline QImage PixelFileView(const uchar* data, qint64 size)
{
    if (!data || size < PixelFileHeaderSize)
        return {};
    const bool alpha = std::equal(PixelFileAlphaMagic.begin(), PixelFileAlphaMagic.end(), data);
    if (!alpha && !std::equal(PixelFileMagic.begin(), PixelFileMagic.end(), data))
        return {};
    const qint64 width = qFromLittleEndian<quint32>(data + 4);
    const qint64 height = qFromLittleEndian<quint32>(data + 8);
    const qint64 bytesPerLine = qFromLittleEndian<quint32>(data + 12);
    const uchar* pixels = data + PixelFileHeaderSize;
    constexpr qint64 Largest = 32767; // a side; keeps the size arithmetic below far from overflow
    if (width == 0 || height == 0 || width > Largest || height > Largest || bytesPerLine < 4 * width ||
        bytesPerLine > 4 * Largest || bytesPerLine % 4 != 0 || size - PixelFileHeaderSize != height * bytesPerLine ||
        reinterpret_cast<std::uintptr_t>(pixels) % alignof(quint32) != 0)
        return {};
    return QImage(pixels, static_cast<int>(width), static_cast<int>(height), static_cast<qsizetype>(bytesPerLine),
                  alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
}

} // namespace kelvra
