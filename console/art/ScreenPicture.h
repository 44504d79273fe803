#pragma once

#include <QPixmap>
#include <QString>

namespace kelvra
{

// A picture of the console at the screen's resolution: on a screen with more than one device
// pixel to a logical one, the copy drawn at twice the size (name@2x.jpg) marked as such, so that
// it takes the same logical room as name.jpg does at scale 1.
[[nodiscard]] inline QPixmap ScreenPicture(const QString& name, qreal devicePixelRatio)
{
    if (devicePixelRatio <= 1.0)
        return QPixmap(QStringLiteral(":/kelvra/%1.jpg").arg(name));
    QPixmap picture(QStringLiteral(":/kelvra/%1@2x.jpg").arg(name));
    picture.setDevicePixelRatio(2.0);
    return picture;
}

} // namespace kelvra
