#pragma once
// The dial's straight lines (the needle and the set-point line): where each is drawn, as a strip
// of small rectangles along it that a repaint covers, and how it is stroked.

#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPoint>
#include <QPointF>
#include <QRegion>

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

// The area a line covers, as rectangles along it; empty while it is hidden.
[[nodiscard]] QRegion LineStrip(const DialLine& line);
// Strokes the line (2 pixels wide, round caps) unless it is hidden.
void DrawLine(QPainter& painter, const DialLine& line, const QColor& colour);

} // namespace kelvra
