#pragma once
// Where the window opens: centred in the screen's available area (without the task bar), but
// never left of it or above it, so that the title bar stays on the screen when the window is
// larger than the screen (733 x 436 at 192 dpi is 1466 x 872 pixels; a 1280 x 1024 screen would
// put it at x = -93). Before the window is shown its position is that of its frame.

#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

namespace kelvra
{

[[nodiscard]] QPoint CentredPosition(const QRect& available, const QSize& size);

// Moves a window not yet shown to its centred position on its screen.
void CentreOnScreen(QWidget& window);

} // namespace kelvra
