#pragma once
// The compass dial: the dial picture with the azimuth display, the black needle and the red
// set-point line drawn over it, and sixteen invisible click areas over the compass labels. The
// dial paints all of it in one pass; the display and the click areas are widgets for their
// events and names only.
// Drawing coordinates are millimetres from the picture's top-left corner, y downwards (DialLayout.h).

#include "DialLayout.h"
#include "DialLines.h"

#include <QFont>
#include <QHash>
#include <QLabel>
#include <QPointF>
#include <QStaticText>
#include <QWidget>

namespace kelvra
{

// Paints one line of text centred in a box, pixel for pixel as QStyle::drawItemText does, from a
// QStaticText laid out once per caption and font: laying out and shaping a caption anew costs
// more than the rest of a new reading's frame, and the display shows the same few hundred
// captions again and again. It keeps at most Capacity captions and starts afresh when full or
// for another font. Other alignments, a disabled look and a text that does not fit the box go
// to drawItemText.
class CaptionCache
{
public:
    // Every whole reading of a turn, and as many more.
    static constexpr qsizetype Capacity = 720;

    void paint(QPainter& painter, const QStyle& style, const QRect& box, int flags, const QPalette& palette,
               bool enabled, const QString& text, QPalette::ColorRole role);

private:
    struct Caption {
        QStaticText text;
        QSizeF size; // its advance and line height
    };

    QFont m_font;
    int m_dpi = 0;
    QHash<QString, Caption> m_captions;
};

class AzimuthDisplay;

class Dial : public QWidget
{
    Q_OBJECT
public:
    explicit Dial(QWidget* parent = nullptr);

    // The caption of the azimuth display `Azymut`, repainted with the lines that change with it.
    void setCaption(const QString& text);
    // The needle `Wskazowka` runs from the centre to its movable end point.
    void setNeedleEnd(QPointF end);
    // The set-point line `LineSet` runs from its movable start point to the centre.
    void setSetPointStart(QPointF start);
    void setSetPointVisible(bool visible);
    // Marks the azimuth display while the controller does not answer: grey instead of green,
    // with toolTip saying so; the empty tooltip and green again once it answers.
    void setSilent(bool silent, const QString& toolTip);

    [[nodiscard]] DialLine needle() const;
    [[nodiscard]] DialLine setPoint() const;
    [[nodiscard]] QLabel* azimuthDisplay() const;

signals:
    void hotSpotClicked(int degrees);
    // A mouse press on the dial outside the click areas and the azimuth display.
    void pressed(Qt::MouseButton button);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    // The second press of a double click is no new press: no second stop command.
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void changeLine(DialLine& line, QRegion& strip, const DialLine& next);
    void drawSetPoint(QPainter& painter);

    QPixmap m_picture;
    AzimuthDisplay* m_azymut = nullptr;
    DialLine m_needle;
    DialLine m_setPoint;
    QRegion m_needleStrip;     // where the needle is drawn
    QRegion m_setPointStrip;   // where the set-point line is drawn, empty while it is hidden
    LineImage m_setPointImage; // the set-point line as drawn, null until it is next drawn
};

} // namespace kelvra
