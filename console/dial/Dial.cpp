#include "Dial.h"
#include "Geometry.h"
#include "ScreenPicture.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <qdrawutil.h>

#include <algorithm>
#include <cmath>

#include <utility>

namespace kelvra
{

void CaptionCache::paint(QPainter& painter, const QStyle& style, const QRect& box, int flags, const QPalette& palette,
                         bool enabled, const QString& text, QPalette::ColorRole role)
{
    const auto drawItemText = [&] { style.drawItemText(&painter, box, flags, palette, enabled, text, role); };
    if (text.isEmpty() || flags != (Qt::AlignCenter | Qt::TextForceLeftToRight) || !enabled ||
        role == QPalette::NoRole) {
        drawItemText();
        return;
    }
    const int dpi = painter.device()->logicalDpiY();
    if (dpi != m_dpi || painter.font() != m_font || m_captions.size() >= Capacity) {
        m_font = painter.font();
        m_dpi = dpi;
        m_captions.clear();
    }
    auto found = m_captions.find(text);
    if (found == m_captions.end()) {
        const QFontMetricsF metrics(m_font, painter.device());
        Caption caption{QStaticText(text),
                        QSizeF(metrics.horizontalAdvance(text), metrics.ascent() + metrics.descent())};
        caption.text.setTextFormat(Qt::PlainText);
        caption.text.prepare(QTransform(), m_font);
        found = m_captions.insert(text, std::move(caption));
    }
    const QSizeF size = found->size;
    if (size.width() > box.width() || size.height() > box.height()) {
        drawItemText(); // it clips what does not fit
        return;
    }
    // Where drawText puts the line: centred by its advance and height, in its 1/64 pixel steps
    // (the rest cut off).
    const auto fixed = [](qreal value) { return static_cast<int>(value * 64) / 64.0; };
    const QPointF at(fixed(box.x() + (box.width() - size.width()) / 2),
                     fixed(box.y() + (box.height() - size.height()) / 2));
    const QPen pen = painter.pen();
    painter.setPen(QPen(palette.brush(role), pen.widthF()));
    painter.drawStaticText(at, found->text);
    painter.setPen(pen);
}

namespace
{

// An invisible click area: a press and release of the left button inside it is a click.
class HotSpotArea : public QWidget
{
public:
    HotSpotArea(const HotSpot& spot, Dial* dial) : QWidget(dial), m_degrees(spot.degrees), m_dial(dial)
    {
        setObjectName(QStringLiteral("Img") +
                      QLatin1String(spot.label.data(), static_cast<qsizetype>(spot.label.size())));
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
        if (painter.device()->devicePixelRatio() == 1) {
            // The frame colour under the whole box and the background inside the frame: two
            // fills where the background and the four sides of the frame would take five.
            const int width = lineWidth();
            painter.fillRect(box, palette().color(foregroundRole()));
            painter.fillRect(box.adjusted(width, width, -width, -width), palette().brush(backgroundRole()));
        } else {
            painter.fillRect(box, palette().brush(backgroundRole()));
            qDrawPlainRect(&painter, box, palette().color(foregroundRole()), lineWidth());
        }
        painter.setFont(font());
        m_caption.paint(painter, *style(), contentsRect().translated(box.topLeft()),
                        static_cast<int>(alignment()) | Qt::TextForceLeftToRight, palette(), isEnabled(), text(),
                        foregroundRole());
    }

protected:
    void paintEvent(QPaintEvent*) override {}
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }

private:
    CaptionCache m_caption;
};

Dial::Dial(QWidget* parent)
    : QWidget(parent),
      m_picture(ScreenPicture(QStringLiteral("dial"), devicePixelRatioF())), m_needle{DialCentre, {39.0, 6.35}, true},
      m_setPoint{{39.0, 68.76}, DialCentre, false}, m_needleStrip(LineStrip(m_needle))
{
    setObjectName(QStringLiteral("PicTarcza"));
    setFixedSize(m_picture.isNull() ? QSize(290, 283) : m_picture.deviceIndependentSize().toSize());
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);

    m_azymut = new AzimuthDisplay(this);
    m_azymut->setObjectName(QStringLiteral("Azymut"));
    m_azymut->setGeometry(Pixels(1680), Pixels(2280), Pixels(1095), Pixels(495));
    // Of fixed size, a new caption asks no layout of the dial.
    m_azymut->setFixedSize(m_azymut->size());
    m_azymut->setAlignment(Qt::AlignCenter);
    m_azymut->setFrameShape(QFrame::Box);
    m_azymut->setLineWidth(1);
    m_azymut->setTextFormat(Qt::PlainText);
    QPalette palette = m_azymut->palette();
    palette.setColor(QPalette::Window, DisplayGreen);
    palette.setColor(QPalette::WindowText, Qt::black);
    m_azymut->setPalette(palette);
    m_azymut->setFont(ArialBlack(15.75));

    for (const HotSpot& spot : HotSpots)
        new HotSpotArea(spot, this);
}

QLabel* Dial::azimuthDisplay() const
{
    return m_azymut;
}

// Repaints only the strips that the line covered before and covers now.
void Dial::changeLine(DialLine& line, QRegion& strip, const DialLine& next)
{
    if (line.from == next.from && line.to == next.to && line.visible == next.visible)
        return;
    QRegion dirty = strip;
    line = next;
    strip = LineStrip(line);
    dirty += strip;
    if (!dirty.isEmpty())
        update(dirty);
}

void Dial::setCaption(const QString& text)
{
    if (text == m_azymut->text())
        return;
    // The label paints nothing itself: the dial repaints its area, the label's own request
    // for the same area merging with the dial's.
    m_azymut->setText(text);
    update(m_azymut->geometry());
}

void Dial::setNeedleEnd(QPointF end)
{
    changeLine(m_needle, m_needleStrip, {DialCentre, end, true});
}

void Dial::setSetPointStart(QPointF start)
{
    if (start != m_setPoint.from)
        m_setPointImage = {}; // stroked anew where it now runs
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
    palette.setColor(QPalette::Window, silent ? SilentGrey : DisplayGreen);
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
    }
    painter.setRenderHint(QPainter::Antialiasing);
    if (dirty.intersects(m_needleStrip))
        DrawLine(painter, m_needle, Qt::black);
    if (dirty.intersects(m_setPointStrip))
        drawSetPoint(painter);
}

// The set-point line stands while the needle turns under it: it is stroked once, onto an image
// that each repaint lays over what lies below.
void Dial::drawSetPoint(QPainter& painter)
{
    const qreal ratio = painter.device()->devicePixelRatio();
    if (ratio != std::round(ratio)) { // the image would not meet the device pixels
        DrawLine(painter, m_setPoint, Qt::red);
        return;
    }
    if (m_setPointImage.image.isNull() || m_setPointImage.image.devicePixelRatio() != ratio)
        m_setPointImage = DrawLineImage(m_setPoint, Qt::red, ratio);
    painter.drawImage(m_setPointImage.at, m_setPointImage.image);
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
