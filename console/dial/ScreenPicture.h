#pragma once

#include "PixelFile.h"

#include <QPixmap>
#include <QResource>
#include <QString>

namespace kelvra
{

// A picture of the console at the screen's resolution. At scale 1 it is the raw pixels the build
// decoded from name.jpg, stored uncompressed in the resources: the pixmap is a view of the
// resource's bytes, with no image plugin, no decoding and no copy. On a screen with more than one
// device pixel to a logical one it is the copy drawn at twice the size (name@2x.jpg), decoded
// through Qt's JPEG plugin only there, and marked as such so that it takes the same logical room.
[[nodiscard]] inline QPixmap ScreenPicture(const QString& name, qreal devicePixelRatio)
{
    if (devicePixelRatio <= 1.0) {
        const QResource pixels(QStringLiteral(":/kelvra/%1.pixels").arg(name));
        if (pixels.compressionAlgorithm() != QResource::NoCompression)
            return {};
        // The resource's bytes live as long as the program: the image needs no copy of them.
        return QPixmap::fromImage(PixelFileView(pixels.data(), pixels.size()));
    }
    QPixmap picture(QStringLiteral(":/kelvra/%1@2x.jpg").arg(name));
    picture.setDevicePixelRatio(2.0);
    return picture;
}

} // namespace kelvra
