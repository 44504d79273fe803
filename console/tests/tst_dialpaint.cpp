// The dial's shortcuts paint what the plain way paints: the azimuth display's caption from a text
// laid out once, as the style's drawItemText, for every caption the display can show; a line laid
// over the picture from its image, as stroking it there.

#include "Dial.h"
#include "DialLayout.h"
#include "numbers.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QTest>

#include <cmath>
#include <functional>

using namespace kelvra;

namespace
{

using Drawing = std::function<void(QPainter&, const QLabel&, const QRect&, const QString&)>;

// The caption drawn on the display's green at its place on a dial-sized image.
QImage Painted(const QLabel& display, qreal ratio, const QString& text, const Drawing& draw)
{
    const QSize size = display.parentWidget()->size();
    QImage image(size * ratio, QImage::Format_RGB32);
    image.setDevicePixelRatio(ratio);
    image.fill(QColor(0x00, 0xC0, 0x00));
    QPainter painter(&image);
    painter.setFont(display.font());
    draw(painter, display, display.contentsRect().translated(display.pos()), text);
    return image;
}

QStringList Readings()
{
    QStringList texts;
    for (int degrees = 0; degrees < 360; ++degrees)
        texts << QString::fromStdString(NumberText(degrees));
    return texts;
}

} // namespace

class DialPaintTest : public QObject
{
    Q_OBJECT
private slots:
    void captionEqualsDrawItemText_data();
    void captionEqualsDrawItemText();
    void lineImageEqualsStroke_data();
    void lineImageEqualsStroke();
};

void DialPaintTest::captionEqualsDrawItemText_data()
{
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<qreal>("ratio");
    const QStringList others{QString(),
                             QStringLiteral("-5"),
                             QStringLiteral("-0.5"),
                             QStringLiteral("12.5"),
                             QStringLiteral("359.75"),
                             QStringLiteral("1,5"),
                             QStringLiteral("0.000001"),
                             QStringLiteral("-123.456789012345"),
                             QStringLiteral("123456789012345678901234567890")};
    for (const qreal ratio : {1.0, 2.0}) {
        QTest::addRow("readings 0 to 359, ratio %g", ratio) << Readings() << ratio;
        QTest::addRow("signs, fractions, empty, too wide, ratio %g", ratio) << others << ratio;
    }
    // More captions than the cache keeps: it starts afresh and goes on painting the same.
    QStringList tenths;
    for (int tenth = 0; tenth < CaptionCache::Capacity + 100; ++tenth)
        tenths << QString::fromStdString(NumberText(tenth / 10.0));
    QTest::addRow("more captions than the cache keeps, ratio 1") << tenths << 1.0;
}

void DialPaintTest::captionEqualsDrawItemText()
{
    QFETCH(QStringList, texts);
    QFETCH(qreal, ratio);
    Dial dial;
    const QLabel& display = *dial.azimuthDisplay();
    constexpr int flags = Qt::AlignCenter | Qt::TextForceLeftToRight;
    CaptionCache caption; // one cache for all, as the display keeps one
    for (const QString& text : texts) {
        const QImage expected = Painted(
            display, ratio, text, [](QPainter& painter, const QLabel& label, const QRect& box, const QString& t) {
                label.style()->drawItemText(&painter, box, flags, label.palette(), true, t, QPalette::WindowText);
            });
        const QImage got = Painted(
            display, ratio, text,
            [&caption](QPainter& painter, const QLabel& label, const QRect& box, const QString& t) {
                caption.paint(painter, *label.style(), box, flags, label.palette(), true, t, QPalette::WindowText);
            });
        QVERIFY2(got == expected, qPrintable(QStringLiteral("caption \"%1\"").arg(text)));
    }
}

void DialPaintTest::lineImageEqualsStroke_data()
{
    QTest::addColumn<qreal>("ratio");
    QTest::newRow("ratio 1") << 1.0;
    QTest::newRow("ratio 2") << 2.0;
}

void DialPaintTest::lineImageEqualsStroke()
{
    QFETCH(qreal, ratio);
    QImage picture = QImage(QStringLiteral(":/kelvra/dial.jpg")).convertToFormat(QImage::Format_RGB32);
    QVERIFY(!picture.isNull());
    picture = picture.scaled(picture.size() * ratio);
    picture.setDevicePixelRatio(ratio);
    for (int degrees = 0; degrees < 360; ++degrees) {
        const double a = degrees * M_PI / 180;
        const DialLine line{{39 + 30 * std::sin(a), 37 - 30 * std::cos(a)}, {39, 37}, true};
        QImage stroked = picture.copy();
        {
            QPainter painter(&stroked);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(QPen(Qt::red, 2.0, Qt::SolidLine, Qt::RoundCap));
            painter.drawLine(MillimetresToPixels(line.from), MillimetresToPixels(line.to));
        }
        QImage laid = picture.copy();
        {
            const LineImage drawn = DrawLineImage(line, Qt::red, ratio);
            QPainter painter(&laid);
            painter.drawImage(drawn.at, drawn.image);
        }
        QVERIFY2(laid == stroked, qPrintable(QStringLiteral("bearing %1").arg(degrees)));
    }
}

QTEST_MAIN(DialPaintTest)
#include "tst_dialpaint.moc"
