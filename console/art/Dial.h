#pragma once
// The compass dial: the dial picture with the azimuth display, the black needle and the red
// set-point line drawn over it, and sixteen invisible click areas over the compass labels. The
// dial paints all of it in one pass; the display and the click areas are widgets for their
// events and names only.
// Drawing coordinates are millimetres from the picture's top-left corner, y downwards.

#include <QFont>
#include <QHash>
#include <QImage>
#include <QLabel>
#include <QPointF>
#include <QStaticText>
#include <QWidget>

#include <array>

namespace kelvra
{

// One straight line on the dial, in millimetres.
struct DialLine {
    QPointF from;
    QPointF to;
    bool visible = true;
};

// A line drawn alone onto a transparent image of the area it covers, and where that lies on the
// dial: laid over the dial there, it gives the pixels that stroking the line there gives.
struct LineImage {
    QImage image;
    QPoint at;
};
[[nodiscard]] LineImage DrawLineImage(const DialLine& line, const QColor& colour, qreal devicePixelRatio);

struct HotSpot {
    const char* name;             // object name of the click area
    int degrees;                  // bearing printed beside the compass label
    int left, top, width, height; // twips from the picture's top-left corner
};

// The click areas over the sixteen compass labels. The bearings are the printed ones: the
// points between the main directions drop the half degree, and SSW carries 205.
inline constexpr std::array<HotSpot, 16> HotSpots{{
    {"ImgN", 0, 2040, 0, 375, 735},
    {"ImgNNE", 22, 2721, 240, 510, 495},
    {"ImgNE", 45, 3240, 600, 495, 495},
    {"ImgENE", 67, 3570, 1305, 855, 329},
    {"ImgE", 90, 3600, 1920, 735, 375},
    {"ImgESE", 112, 3515, 2608, 855, 330},
    {"ImgSE", 135, 3120, 3120, 615, 615},
    {"ImgSSE", 157, 2693, 3480, 454, 615},
    {"ImgS", 180, 2040, 3600, 375, 615},
    {"ImgSSW", 205, 1247, 3480, 450, 615},
    {"ImgSW", 225, 624, 3120, 624, 495},
    {"ImgWSW", 247, 0, 2520, 975, 495},
    {"ImgW", 270, 0, 1920, 855, 375},
    {"ImgWNW", 292, 0, 1200, 975, 495},
    {"ImgNW", 315, 600, 600, 680, 495},
    {"ImgNNW", 337, 1200, 240, 567, 495},
}};

inline constexpr double PixelsPerMillimetre = 96.0 / 25.4;
inline constexpr int TwipsPerPixel = 15;

[[nodiscard]] constexpr int Pixels(int twips)
{
    return (twips + TwipsPerPixel / 2) / TwipsPerPixel;
}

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

    [[nodiscard]] static QPointF toPixels(QPointF millimetres) { return millimetres * PixelsPerMillimetre; }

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
