#pragma once
// The target box's rules in Qt's terms: what may be typed or pasted into it and where the scroll
// bar stands for a target text. The rules themselves are station/TargetRules.h's.

#include "TargetRules.h"

#include <QString>

namespace kelvra
{

// Digits and the point are the only characters the operator can put into the box.
[[nodiscard]] constexpr bool IsTargetCharacter(QChar c)
{
    return IsTargetCharacter(static_cast<char32_t>(c.unicode()));
}

// Pasted or dropped text keeps only its target characters.
[[nodiscard]] QString FilterTargetText(const QString& text);

// The scroll bar position for a target text (ScrollValueForTarget of TargetRules.h).
[[nodiscard]] int ScrollValueForTarget(const QString& text);

} // namespace kelvra
