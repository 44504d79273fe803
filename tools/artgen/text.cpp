#include "artgen.h"

#include <QTransform>

namespace artgen
{

QPainterPath textPath(const QString& text, double pixelSize, QFont::Weight weight, double letterSpacing)
{
    // Laid out at a large whole pixel size and scaled down, since fonts take only whole pixel sizes.
    constexpr int LayoutPixels = 200;
    const double scale = pixelSize / LayoutPixels;

    QFont font(QString::fromLatin1(FontFamily));
    font.setPixelSize(LayoutPixels);
    font.setWeight(weight);
    font.setHintingPreference(QFont::PreferNoHinting);
    font.setStyleStrategy(QFont::StyleStrategy(QFont::PreferOutline | QFont::NoFontMerging));
    if (letterSpacing != 0.0)
        font.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing / scale);

    QPainterPath path;
    path.addText(0, 0, font, text);
    return QTransform::fromScale(scale, scale).map(path);
}

} // namespace artgen
