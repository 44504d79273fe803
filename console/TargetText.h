#pragma once
// Rules for the target azimuth box: what may be typed or pasted into it and where the
// scroll bar stands for a given target text.

#include <QString>

namespace kelvra
{

inline constexpr int TargetMaxLength = 3;
inline constexpr int ScrollMaximum = 360;

// Digits and the point are the only characters the operator can put into the box.
[[nodiscard]] constexpr bool IsTargetCharacter(QChar c)
{
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('.');
}

// Pasted or dropped text keeps only its target characters.
[[nodiscard]] QString FilterTargetText(const QString& text);

// The scroll bar position for a target text: its leading number, 360 above 360, halves to even,
// and 0 below 0, which the bar cannot show.
[[nodiscard]] int ScrollValueForTarget(const QString& text);

} // namespace kelvra
