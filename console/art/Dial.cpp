#include "Dial.h"

#include <QMouseEvent>
#include <QPainter>

namespace kelvra
{

inline constexpr QPointF DialCentre{39.0, 37.0};

// Paints the two lines above the azimuth display; lets mouse presses through to the dial.
class DialHands : public QWidget
{
public:
    explicit DialHands(QWidget* parent) : QWidget(parent)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

    DialLine m_needle{DialCentre, {39.0, 6.35}, true};
    DialLine m_setPoint{{39.0, 68.76}, DialCentre, false};

    // Repaints only the area that the line covered before and covers now.
    void change(DialLine& line, const DialLine& next)
    {
        if (line.from == next.from && line.to == next.to && line.visible == next.visible)
            return;
        QRegion dirty;
        if (line.visible)
            dirty += bounds(line);
        if (next.visible)
            dirty += bounds(next);
        line = next;
        if (!dirty.isEmpty())
            update(dirty);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The set-point line lies above the needle.
        draw(painter, m_needle, Qt::black);
        draw(painter, m_setPoint, Qt::red);
    }

private:
    static QRect bounds(const DialLine& line)
    {
        return QRectF(Dial::toPixels(line.from), Dial::toPixels(line.to))
            .normalized()
            .toAlignedRect()
            .adjusted(-3, -3, 3, 3);
    }
    static void draw(QPainter& painter, const DialLine& line, const QColor& colour)
    {
        if (!line.visible)
            return;
        painter.setPen(QPen(colour, 2.0, Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(Dial::toPixels(line.from), Dial::toPixels(line.to));
    }
};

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
    }

protected:
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
    void mouseReleaseEvent(QMouseEvent* event) override
    {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
            emit m_dial->hotSpotClicked(m_degrees);
    }

private:
    int m_degrees;
    Dial* m_dial;
};

// The azimuth display takes presses itself, so that they do not stop the rotator.
class AzimuthDisplay : public QLabel
{
public:
    using QLabel::QLabel;

protected:
    void mousePressEvent(QMouseEvent* event) override { event->accept(); }
};

} // namespace

Dial::Dial(QWidget* parent) : QWidget(parent), m_picture(QStringLiteral(":/kelvra/dial.jpg"))
{
    setObjectName(QStringLiteral("PicTarcza"));
    setFixedSize(m_picture.size().isEmpty() ? QSize(290, 283) : m_picture.size());
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);

    m_azymut = new AzimuthDisplay(this);
    m_azymut->setObjectName(QStringLiteral("Azymut"));
    m_azymut->setGeometry(Pixels(1680), Pixels(2280), Pixels(1095), Pixels(495));
    m_azymut->setAlignment(Qt::AlignCenter);
    m_azymut->setFrameShape(QFrame::Box);
    m_azymut->setLineWidth(1);
    m_azymut->setAutoFillBackground(true);
    QPalette palette = m_azymut->palette();
    palette.setColor(QPalette::Window, QColor(0x00, 0xC0, 0x00));
    palette.setColor(QPalette::WindowText, Qt::black);
    m_azymut->setPalette(palette);
    QFont font;
    font.setFamilies({QStringLiteral("Arial Black"), QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
    font.setPointSizeF(15.75);
    font.setWeight(QFont::Black);
    m_azymut->setFont(font);

    m_hands = new DialHands(this);
    m_hands->setGeometry(rect());

    for (const HotSpot& spot : HotSpots)
        new HotSpotArea(spot, this);
}

void Dial::setNeedleEnd(QPointF end)
{
    m_hands->change(m_hands->m_needle, {DialCentre, end, true});
}

void Dial::setSetPointStart(QPointF start)
{
    m_hands->change(m_hands->m_setPoint, {start, DialCentre, m_hands->m_setPoint.visible});
}

void Dial::setSetPointVisible(bool visible)
{
    DialLine next = m_hands->m_setPoint;
    next.visible = visible;
    m_hands->change(m_hands->m_setPoint, next);
}

void Dial::setSilent(bool silent, const QString& toolTip)
{
    QPalette palette = m_azymut->palette();
    palette.setColor(QPalette::Window, silent ? QColor(0xC0, 0xC0, 0xC0) : QColor(0x00, 0xC0, 0x00));
    m_azymut->setPalette(palette);
    m_azymut->setToolTip(toolTip);
}

DialLine Dial::needle() const
{
    return m_hands->m_needle;
}

DialLine Dial::setPoint() const
{
    return m_hands->m_setPoint;
}

void Dial::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.fillRect(event->rect(), palette().color(QPalette::Base));
    painter.drawPixmap(event->rect(), m_picture, event->rect());
}

void Dial::mousePressEvent(QMouseEvent* event)
{
    setFocus(Qt::MouseFocusReason);
    emit pressed(event->button());
}

} // namespace kelvra
