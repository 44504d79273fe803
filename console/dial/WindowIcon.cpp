/*
 * Gathers one icon from the pixel resources of each listed size, viewed in place.
 */
#include "WindowIcon.h"

#include "PixelFile.h"

#include <QPixmap>
#include <QResource>

namespace kelvra
{

QIcon WindowIcon()
{
    QIcon icon;
    for (const int side : WindowIconSizes) {
        const QResource pixels(QStringLiteral(":/kelvra/icon%1.pixels").arg(side));
        // For a compressed resource, data() gives the packed bytes, so that size is skipped.
        if (pixels.compressionAlgorithm() == QResource::NoCompression)
            icon.addPixmap(QPixmap::fromImage(PixelFileView(pixels.data(), pixels.size())));
    }
    return icon;
}

} // namespace kelvra
