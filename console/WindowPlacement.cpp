#include "WindowPlacement.h"

#include <QScreen>
#include <QWidget>

#include <algorithm>

namespace kelvra
{

QPoint CentredPosition(const QRect& available, const QSize& size)
{
    const QPoint centred = available.center() - QRect(QPoint(), size).center();
    return {std::max(available.left(), centred.x()), std::max(available.top(), centred.y())};
}

void CentreOnScreen(QWidget& window)
{
    if (const QScreen* screen = window.screen())
        window.move(CentredPosition(screen->availableGeometry(), window.size()));
}

} // namespace kelvra
