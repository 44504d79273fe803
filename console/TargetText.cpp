#include "TargetText.h"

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
    return ScrollValueForTarget(std::string_view(text.toStdString()));
}

} // namespace kelvra
