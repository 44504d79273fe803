#include "TargetText.h"

#include "numbers.h"

#include <algorithm>

namespace kelvra
{

QString FilterTargetText(const QString& text)
{
    QString kept;
    for (const QChar c : text) {
        if (IsTargetCharacter(c))
            kept.append(c);
    }
    return kept;
}

int ScrollValueForTarget(const QString& text)
{
    const double n = LeadingNumber(text.toStdString());
    if (n > ScrollMaximum)
        return ScrollMaximum;
    // With at most three characters the rounding cannot overflow; a negative target sits at 0.
    return std::max(0, static_cast<int>(RoundToInt16(n).value_or(0)));
}

} // namespace kelvra
