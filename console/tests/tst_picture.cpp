// What the window shows, pixel by pixel, and how much it repaints per tick. Screenshots are
// offscreen grabs compared with the pictures in data/; KELVRA_WRITE_PICTURES=DIR writes the
// grabs there instead (to make new references after a deliberate change of the picture).

#include "ConsoleFixture.h"
#include "DialLayout.h"
#include "WindowIcon.h"

#include <QCheckBox>
#include <QDir>
#include <QImageReader>
#include <QPainter>

#include <map>

using namespace kelvra;
using namespace kelvra::test;

namespace
{

// Counts the paint events each widget receives.
class PaintCounter : public QObject
{
public:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            ++m_counts[watched->objectName().isEmpty() ? QString::fromLatin1(watched->metaObject()->className())
                                                       : watched->objectName()];
        return false;
    }
    std::map<QString, int> m_counts;
};

// Paints what is due now, as the window system's next frame would.
void PaintPending(QWidget& window)
{
    QCoreApplication::sendPostedEvents();
    QEvent request(QEvent::UpdateRequest);
    QCoreApplication::sendEvent(&window, &request);
}

QImage Grab(QWidget& widget)
{
    return widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
}

bool Dark(QRgb pixel)
{
    return qGray(pixel) < 96;
}

} // namespace

class PictureTest : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        m_console = Console::started();
        QVERIFY(m_console);
        m_console->window().show();
        QVERIFY(QTest::qWaitForWindowExposed(&m_console->window()));
    }
    void cleanup() { m_console.reset(); }

    void windowMatchesReference_data();
    void windowMatchesReference();
    void setPointLineLiesAboveTheNeedle();
    void rulesAreOnePixelWide_data();
    void rulesAreOnePixelWide();
    void commandButtonFacesAreSolid_data();
    void commandButtonFacesAreSolid();
    void silentControllerGreysTheDisplay();
    void readingRepaintsOnlyTheDial();
    void repaintsLeaveNothingBehind();
    void windowIconIsTheFilesImages_data();
    void windowIconIsTheFilesImages();
    void shownWindowOffersTheWindowIconSizes();

private:
    Dial& dial() { return *m_console->child<Dial>("PicTarcza"); }
    std::unique_ptr<Console> m_console;
};

void PictureTest::windowMatchesReference_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("reply");
    QTest::newRow("start") << QString() << QString();
    QTest::newRow("needle 123, target 45") << QStringLiteral("45") << QStringLiteral("123\r\n");
}

void PictureTest::windowMatchesReference()
{
    QFETCH(QString, target);
    QFETCH(QString, reply);
    if (!reply.isEmpty()) {
        m_console->tick();
        m_console->window().writeTarget(target);
        m_console->tick(reply.toStdString());
    }
    const QImage shot = Grab(m_console->window());
    const QString name = QStringLiteral("window-%1.png")
                             .arg(QString::fromLatin1(QTest::currentDataTag())
                                      .replace(QRegularExpression(QStringLiteral("[^a-z0-9]+")), "-"));
    if (const QString folder = qEnvironmentVariable("KELVRA_WRITE_PICTURES"); !folder.isEmpty()) {
        QVERIFY(shot.save(QDir(folder).filePath(name)));
        QSKIP("reference written");
    }
    const QImage reference = QImage(QStringLiteral(TEST_DATA_DIR "/") + name).convertToFormat(QImage::Format_RGB32);
    QCOMPARE(shot.size(), reference.size());
    QRect differing;
    for (int y = 0; y < shot.height(); ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            if (shot.pixel(x, y) != reference.pixel(x, y))
                differing |= QRect(x, y, 1, 1);
        }
    }
    if (!differing.isEmpty()) {
        const QString saved = QDir::temp().filePath(QStringLiteral("actual-") + name);
        shot.save(saved);
        QFAIL(qPrintable(QStringLiteral("pixels differ within (%1, %2) %3 x %4; the grab is in %5")
                             .arg(differing.x())
                             .arg(differing.y())
                             .arg(differing.width())
                             .arg(differing.height())
                             .arg(saved)));
    }
}

void PictureTest::setPointLineLiesAboveTheNeedle()
{
    // Target and reading both 90: the two lines lie on each other and the red one shows.
    m_console->tick();
    m_console->window().writeTarget(QStringLiteral("90"));
    m_console->tick("90\r\n");
    QVERIFY(dial().setPoint().visible);
    const QImage shot = Grab(dial());
    const QPoint middle = MillimetresToPixels({54, 37}).toPoint();
    const QRgb pixel = shot.pixel(middle);
    QVERIFY2(qRed(pixel) > 200 && qGreen(pixel) < 80 && qBlue(pixel) < 80, qPrintable(QColor(pixel).name()));
}

void PictureTest::rulesAreOnePixelWide_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("horizontal");
    QTest::newRow("Line2") << QStringLiteral("Line2") << true;
    QTest::newRow("Line3") << QStringLiteral("Line3") << false;
    QTest::newRow("Line4") << QStringLiteral("Line4") << false;
    QTest::newRow("Line5") << QStringLiteral("Line5") << true;
}

void PictureTest::rulesAreOnePixelWide()
{
    QFETCH(QString, name);
    QFETCH(bool, horizontal);
    // Across the rule in the middle of its length, away from the rules that cross it.
    auto* frame = m_console->child("Pamieci");
    const QRect rule = m_console->child(name)->geometry();
    const QImage shot = Grab(*frame);
    int dark = 0;
    for (int across = -4; across <= 4; ++across) {
        const QPoint at = horizontal ? QPoint(rule.center().x(), rule.top() + across)
                                     : QPoint(rule.left() + across, rule.center().y());
        dark += Dark(shot.pixel(at)) ? 1 : 0;
    }
    QCOMPARE(dark, 1);
}

void PictureTest::commandButtonFacesAreSolid_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QColor>("face");
    for (const auto& [name, face] : {std::pair{"AzymutSet", QColor(0x00, 0x80, 0x00)}, {"Stop", QColor(0xFF, 0, 0)}})
        for (const char* state : {"up", "focused", "pressed"})
            QTest::addRow("%s %s", name, state) << QString::fromLatin1(name) << QString::fromLatin1(state) << face;
    QTest::newRow("AzymutSet disabled") << QStringLiteral("AzymutSet") << QStringLiteral("disabled")
                                        << QColor(0x00, 0x80, 0x00);
}

void PictureTest::commandButtonFacesAreSolid()
{
    QFETCH(QString, name);
    QFETCH(QString, state);
    QFETCH(QColor, face);
    MainWindow& window = m_console->window();
    auto* button = m_console->child(name);
    if (state == "focused")
        button->setFocus(Qt::TabFocusReason);
    if (state == "pressed")
        QTest::mousePress(button, Qt::LeftButton);
    if (state == "disabled")
        m_console->child<QCheckBox>("chkAutoStart")->setCheckState(Qt::Checked);
    QCOMPARE(button->isEnabled(), state != "disabled");
    PaintPending(window);
    const QImage shot = Grab(window);
    if (state == "pressed")
        QTest::mouseRelease(button, Qt::LeftButton);

    // Inside the two-pixel bevel, outside the focus mark: a ring that is the face colour alone; and
    // the face covers most of the button, the caption's letters aside.
    const QRect area(button->mapTo(&window, QPoint(0, 0)), button->size());
    int solid = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const bool isFace = shot.pixel(x, y) == face.rgb();
            solid += isFace ? 1 : 0;
            const int inset = std::min({x - area.left(), area.right() - x, y - area.top(), area.bottom() - y});
            if ((inset == 2 || inset == 3) && !isFace)
                QFAIL(qPrintable(QStringLiteral("(%1, %2) of %3 is %4, not %5")
                                     .arg(x - area.left())
                                     .arg(y - area.top())
                                     .arg(name, QColor(shot.pixel(x, y)).name(), face.name())));
        }
    QVERIFY2(solid * 10 >= area.width() * area.height() * 7, qPrintable(QString::number(solid)));
}

void PictureTest::silentControllerGreysTheDisplay()
{
    m_console->tick("45\r\n");
    const QPoint inside = m_console->child("Azymut")->geometry().topLeft() + QPoint(4, 4);
    QCOMPARE(Grab(dial()).pixel(inside), qRgb(0x00, 0xC0, 0x00));
    dial().setSilent(true, QStringLiteral("no answer"));
    QCOMPARE(Grab(dial()).pixel(inside), qRgb(0xC0, 0xC0, 0xC0));
    QCOMPARE(m_console->child("Azymut")->toolTip(), QStringLiteral("no answer"));
    dial().setSilent(false, {});
    QCOMPARE(Grab(dial()).pixel(inside), qRgb(0x00, 0xC0, 0x00));
    QCOMPARE(m_console->child("Azymut")->toolTip(), QString());
}

void PictureTest::readingRepaintsOnlyTheDial()
{
    QWidget& window = m_console->window();
    m_console->tick("10\r\n");
    PaintPending(window);
    PaintCounter counter;
    qApp->installEventFilter(&counter);
    m_console->tick("11\r\n");
    PaintPending(window);
    qApp->removeEventFilter(&counter);
    QString seen;
    for (const auto& [name, count] : counter.m_counts)
        seen += QStringLiteral(" %1:%2").arg(name).arg(count);
    // The dial paints everything in one pass; the display only receives the (empty) paint event
    // of its area; the click areas and the rest of the window none.
    QCOMPARE(seen, QStringLiteral(" Azymut:1 PicTarcza:1"));
}

void PictureTest::repaintsLeaveNothingBehind()
{
    // What the window shows after partial repaints equals a full drawing of it: readings that
    // sweep the needle over the display and the click areas, a target set, moved and reached.
    QWidget& window = m_console->window();
    const struct {
        const char* target; // nullptr: leave it
        const char* reply;
    } steps[] = {{nullptr, "10\r\n"}, {"200", "11\r\n"},   {nullptr, "170\r\n"}, {nullptr, "185.5\r\n"},
                 {"45", "190\r\n"},   {nullptr, "45\r\n"}, {nullptr, "44\r\n"},  {nullptr, "\r\n"}};
    for (const auto& step : steps) {
        if (step.target)
            m_console->window().writeTarget(QString::fromLatin1(step.target));
        m_console->tick(step.reply);
        PaintPending(window);
        const QImage shown =
            window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(shown, Grab(window));
    }
    dial().setSilent(true, QStringLiteral("no answer"));
    PaintPending(window);
    QCOMPARE(window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32), Grab(window));
}

void PictureTest::windowIconIsTheFilesImages_data()
{
    QTest::addColumn<int>("side");
    for (const int side : WindowIconSizes)
        QTest::addRow("%d", side) << side;
}

void PictureTest::windowIconIsTheFilesImages()
{
    QFETCH(int, side);
    const QImage got = WindowIcon().pixmap(QSize(side, side)).toImage();
    QImageReader reader(QStringLiteral(":/kelvra/kelvra.ico"), "ico");
    QImage expected;
    do
        expected = reader.read();
    while (expected.size() != QSize(side, side) && reader.jumpToNextImage());
    QCOMPARE(expected.size(), QSize(side, side));
    QCOMPARE(got.convertToFormat(QImage::Format_ARGB32), expected.convertToFormat(QImage::Format_ARGB32));
}

void PictureTest::shownWindowOffersTheWindowIconSizes()
{
    QWidget window;
    window.setWindowIcon(WindowIcon());
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QList<QSize> sizes{{16, 16}, {32, 32}, {48, 48}};
    QCOMPARE(window.windowIcon().availableSizes(), sizes);
    QCOMPARE(window.windowHandle()->icon().availableSizes(), sizes);
}

QTEST_MAIN(PictureTest)
#include "tst_picture.moc"
