// The pictures on a screen of device pixel ratio 1 and 2 (run once at each, QT_SCALE_FACTOR): the
// copy drawn for the ratio, shown pixel for pixel, in the same logical room.

#include "Dial.h"
#include "Kelvra.h"
#include "PseudoTerminal.h"
#include "WindowPlacement.h"

#include <QLabel>
#include <QScreen>
#include <QtTest>

using namespace kelvra;

class HighDpiTest : public QObject
{
    Q_OBJECT
private slots:
    void pictures_data();
    void pictures();
    void opensWithItsTitleBarOnTheScreen();
};

namespace
{

// Pixels of the grabbed widget that differ from the picture, outside the areas the children paint.
[[nodiscard]] int differingPixels(const QImage& shown, const QImage& picture, const QList<QRect>& covered, qreal ratio)
{
    int differing = 0;
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QPoint logical(static_cast<int>(x / ratio), static_cast<int>(y / ratio));
            const bool hidden = std::any_of(covered.begin(), covered.end(),
                                            [&logical](const QRect& area) { return area.contains(logical); });
            if (!hidden && shown.pixel(x, y) != picture.pixel(x, y))
                ++differing;
        }
    return differing;
}

} // namespace

void HighDpiTest::pictures_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("picture");
    QTest::addColumn<QSize>("logicalSize");
    QTest::newRow("dial") << QStringLiteral("PicTarcza") << QStringLiteral("dial") << QSize(290, 283);
    QTest::newRow("logo") << QStringLiteral("Picture2") << QStringLiteral("logo") << QSize(84, 26);
}

void HighDpiTest::pictures()
{
    QFETCH(QString, control);
    QFETCH(QString, picture);
    QFETCH(QSize, logicalSize);
    const qreal ratio = qApp->devicePixelRatio();
    QVERIFY2(ratio == 1.0 || ratio == 2.0, "run with QT_SCALE_FACTOR unset or 2");

    const test::TempFolder folder;
    Kelvra console(folder.path());
    const MainWindow& window = console.window();
    QWidget* widget = window.findChild<QWidget*>(control);
    QVERIFY(widget);
    QCOMPARE(widget->size(), logicalSize);

    const QString file = ratio > 1.0 ? picture + QStringLiteral("@2x") : picture;
    const QImage expected = QImage(QStringLiteral(":/kelvra/%1.jpg").arg(file)).convertToFormat(QImage::Format_RGB32);
    QCOMPARE(expected.size(), logicalSize * ratio);

    const QPixmap grabbed = widget->grab();
    QCOMPARE(grabbed.devicePixelRatio(), ratio);
    const QImage shown = grabbed.toImage().convertToFormat(QImage::Format_RGB32);
    QCOMPARE(shown.size(), expected.size());

    // The azimuth display and the needle from the centre straight up lie over the dial.
    QList<QRect> covered;
    if (auto* dial = qobject_cast<Dial*>(widget)) {
        covered.append(dial->findChild<QWidget*>(QStringLiteral("Azymut"))->geometry());
        covered.append(QRect(QPoint(140, 18), QPoint(155, 145)));
    }
    QCOMPARE(differingPixels(shown, expected, covered, ratio), 0);
}

// The offscreen screen is 800 x 800 pixels: the full window fits at ratio 1 and is centred; at
// ratio 2 it does not fit (400 x 400 logical) and keeps its top-left corner on the screen.
void HighDpiTest::opensWithItsTitleBarOnTheScreen()
{
    const test::TempFolder folder;
    Kelvra console(folder.path());
    MainWindow& window = console.window();
    CentreOnScreen(window);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QRect available = window.screen()->availableGeometry();
    const QRect frame = window.frameGeometry();
    QVERIFY2(available.contains(frame.topLeft()), qPrintable(QStringLiteral("frame at %1, %2 on a screen of %3 x %4")
                                                                 .arg(frame.x())
                                                                 .arg(frame.y())
                                                                 .arg(available.width())
                                                                 .arg(available.height())));
    if (available.width() >= frame.width()) // centred: its frame's corner where the client's would be
        QCOMPARE(frame.topLeft(), available.center() - window.rect().center());
}

QTEST_MAIN(HighDpiTest)
#include "tst_highdpi.moc"
