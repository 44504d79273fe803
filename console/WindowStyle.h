#pragma once
// Colours, fonts and the twips grid the window is laid out in, shared by its source files.

#include "DialLayout.h"
#include "Geometry.h"

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QRect>
#include <QWidget>

#include <optional>

namespace kelvra::style
{

inline constexpr QColor PanelYellow{0xFF, 0xFF, 0x80};
inline constexpr QColor TargetGreen = DisplayGreen;
inline constexpr QColor StartGreen{0x00, 0x80, 0x00};
inline constexpr QColor StopRed{0xFF, 0x00, 0x00};

inline QRect twips(int left, int top, int width, int height)
{
    return {Pixels(left), Pixels(top), Pixels(width), Pixels(height)};
}

inline QFont sansSerif(double points, bool bold)
{
    QFont font;
    font.setFamilies(
        {QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
    font.setPointSizeF(points);
    font.setBold(bold);
    return font;
}

inline void setColours(QWidget* widget, std::optional<QColor> background, std::optional<QColor> text = std::nullopt)
{
    QPalette palette = widget->palette();
    if (background) {
        widget->setAutoFillBackground(true);
        for (const auto role : {QPalette::Window, QPalette::Button, QPalette::Base})
            palette.setColor(role, *background);
    }
    if (text) {
        for (const auto role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text})
            palette.setColor(role, *text);
    }
    widget->setPalette(palette);
}

} // namespace kelvra::style
