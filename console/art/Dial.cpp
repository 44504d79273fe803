#include "Dial.h"
#include "ScreenPicture.h"

#include <QLineF>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <qdrawutil.h>

#include <algorithm>
#include <cmath>

#include <utility>

namespace kelvra
{

inline constexpr QPointF DialCentre{39.0, 37.0};

namespace
{

// A line is repainted in pieces of about this many pixels of its length, so that a slanting
// line repaints a strip along itself rather than its whole bounding box.
constexpr double StripPiece = 24.0;
// Pen half width, round cap and antialiasing fit in this margin around the line.
constexpr int StripMargin = 3;

QRegion Strip(const DialLine& line)
{
    if (!line.visible)
        return {};
    const QPointF from = Dial::toPixels(line.from);
    const QPointF to = Dial::toPixels(line.to);
    const int pieces = std::max(1, static_cast<int>(std::ceil(QLineF(from, to).length() / StripPiece)));
    QRegion strip;
    for (int i = 0; i < pieces; ++i) {
        const QPointF a = from + (to - from) * (static_cast<double>(i) / pieces);
        const QPointF b = from + (to - from) * (static_cast<double>(i + 1) / pieces);
        strip +=
            QRectF(a, b).normalized().toAlignedRect().adjusted(-StripMargin, -StripMargin, StripMargin, StripMargin);
    }
    return strip;
}

void Draw(QPainter& painter, const DialLine& line, const QColor& colour)
{
    if (!line.visible)
        return;
    painter.setPen(QPen(colour, 2.0, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(Dial::toPixels(line.from), Dial::toPixels(line.to));
}

} // namespace

namespace
{

// An invisible click area: a press and release of the left button inside it is a click.
class HotSpotArea : public QWidget
{
public:
    HotSpotArea(const HotSpot& spot, Dial* dial) : QWidget(dial), m_degrees(spot.degrees), m_dial(dial)
    {
        setObjectName(spot.name);
        setGeometry(Pixels(spot.left), Pixels(spot.top), Pixels(spot.width), Pixels(spot.height));
        setCursor(Qt::PointingHandCursor);
        // Nothing to draw: no paint events at all, also when the dial below repaints. Mouse
        // events still arrive.
        setUpdatesEnabled(false);
    }

protected:
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    // The second click of a double click is no click: its release writes nothing.
    void mouseDoubleClickEvent(QMouseEvent* event) override
    {
        event->accept();
        m_inDoubleClick = true;
    }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (std::exchange(m_inDoubleClick, false))
            return;
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            emit m_dial->hotSpotClicked(m_degrees);
    }

private:
    int m_degrees;
    Dial* m_dial;
    bool m_inDoubleClick = false;
};

} // namespace

// The azimuth display takes presses itself, so that they do not stop the rotator. It is
// transparent and paints nothing itself: the dial paints it as a label would, under the lines,
// when the caption changes (the change marks the display's area for repainting).
class AzimuthDisplay : public QLabel
{
public:
    using QLabel::QLabel;

    // Paints what the label would (background, plain box frame, centred plain text) at its place
    // on the dial's painter.
    void paintAt(QPainter& painter)
    {
        const QRect box = geometry();
        painter.fillRect(box, palette().brush(backgroundRole()));
        qDrawPlainRect(&painter, box, palette().color(foregroundRole()), lineWidth());
        painter.setFont(font());
        style()->drawItemText(&painter, contentsRect().translated(box.topLeft()),
                              static_cast<int>(alignment()) | Qt::TextForceLeftToRight, palette(), isEnabled(), text(),
                              foregroundRole());
    }

protected:
    void paintEvent(QPaintEvent*) override {}
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
};

Dial::Dial(QWidget* parent)
    : QWidget(parent),
      m_picture(ScreenPicture(QStringLiteral("dial"), devicePixelRatioF())), m_needle{DialCentre, {39.0, 6.35}, true},
      m_setPoint{{39.0, 68.76}, DialCentre, false}, m_needleStrip(Strip(m_needle))
{
    setObjectName(QStringLiteral("PicTarcza"));
    setFixedSize(m_picture.isNull() ? QSize(290, 283) : m_picture.deviceIndependentSize().toSize());
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);

    m_azymut = new AzimuthDisplay(this);
    m_azymut->setObjectName(QStringLiteral("Azymut"));
    m_azymut->setGeometry(Pixels(1680), Pixels(2280), Pixels(1095), Pixels(495));
    m_azymut->setAlignment(Qt::AlignCenter);
    m_azymut->setFrameShape(QFrame::Box);
    m_azymut->setLineWidth(1);
    m_azymut->setTextFormat(Qt::PlainText);
    QPalette palette = m_azymut->palette();
    palette.setColor(QPalette::Window, QColor(0x00, 0xC0, 0x00));
    palette.setColor(QPalette::WindowText, Qt::black);
    m_azymut->setPalette(palette);
    QFont font;
    font.setFamilies({QStringLiteral("Arial Black"), QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
    font.setPointSizeF(15.75);
    font.setWeight(QFont::Black);
    m_azymut->setFont(font);

    for (const HotSpot& spot : HotSpots)
        new HotSpotArea(spot, this);
}

QLabel* Dial::azimuthDisplay() const
{
    return m_azymut;
}

// Repaints only the strips that the line covered before and covers now. A new caption of the
// azimuth display, written just before, is repainted in the same paint event.
void Dial::changeLine(DialLine& line, QRegion& strip, const DialLine& next)
{
    if (line.from == next.from && line.to == next.to && line.visible == next.visible)
        return;
    QRegion dirty = strip;
    line = next;
    strip = Strip(line);
    dirty += strip;
    if (m_azymut->text() != m_paintedCaption)
        dirty += m_azymut->geometry();
    if (!dirty.isEmpty())
        update(dirty);
}

void Dial::setNeedleEnd(QPointF end)
{
    changeLine(m_needle, m_needleStrip, {DialCentre, end, true});
}

void Dial::setSetPointStart(QPointF start)
{
    changeLine(m_setPoint, m_setPointStrip, {start, DialCentre, m_setPoint.visible});
}

void Dial::setSetPointVisible(bool visible)
{
    DialLine next = m_setPoint;
    next.visible = visible;
    changeLine(m_setPoint, m_setPointStrip, next);
}

void Dial::setSilent(bool silent, const QString& toolTip)
{
    QPalette palette = m_azymut->palette();
    palette.setColor(QPalette::Window, silent ? QColor(0xC0, 0xC0, 0xC0) : QColor(0x00, 0xC0, 0x00));
    m_azymut->setPalette(palette);
    m_azymut->setToolTip(toolTip);
    update(m_azymut->geometry());
}

DialLine Dial::needle() const
{
    return m_needle;
}

DialLine Dial::setPoint() const
{
    return m_setPoint;
}

// From the bottom up: the picture, the azimuth display, the needle, the set-point line.
void Dial::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    const QRegion& dirty = event->region();
    const qreal ratio = m_picture.devicePixelRatio();
    const QRect pictureArea(QPoint(0, 0), m_picture.deviceIndependentSize().toSize());
    for (const QRect& area : dirty) {
        if (!pictureArea.contains(area))
            painter.fillRect(area, palette().color(QPalette::Base));
        // The source rectangle is in the picture's own pixels, twice as many for the @2x copy.
        painter.drawPixmap(QRectF(area), m_picture,
                           QRectF(QPointF(area.topLeft()) * ratio, QSizeF(area.size()) * ratio));
    }
    if (dirty.intersects(m_azymut->geometry())) {
        m_azymut->paintAt(painter);
        m_paintedCaption = m_azymut->text();
    }
    painter.setRenderHint(QPainter::Antialiasing);
    if (dirty.intersects(m_needleStrip))
        Draw(painter, m_needle, Qt::black);
    if (dirty.intersects(m_setPointStrip))
        Draw(painter, m_setPoint, Qt::red);
}

void Dial::mousePressEvent(QMouseEvent* event)
{
    setFocus(Qt::MouseFocusReason);
    emit pressed(event->button());
}

void Dial::mouseDoubleClickEvent(QMouseEvent* event)
{
    event->accept();
}

} // namespace kelvra
