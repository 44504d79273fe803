// The thirty presets: captions and azimuths from kelvra.ini, recall into the target, and the
// red highlight of those that point where the antenna points.

#include "ConsoleFixture.h"

#include <QCheckBox>

#include <set>

using namespace kelvra;
using namespace kelvra::test;

namespace
{

// One file that exercises the reading rules of both kinds of preset at once.
const std::string Settings = "[Default]\r\nCOM_PORT=1\r\nAuto_Start=1\r\n"
                             "Mem_1=  Ja=pan \r\nMem_1_a=90\r\n"
                             "Mem_3=Half\r\nMem_3_a=45.5\r\n"
                             "Mem_4_a=45,5\r\n"
                             "Mem_5_a=90 North\r\n"
                             "Mem_6_a=  090\r\n"
                             "Mem_7_a=abc\r\n"
                             "Mem_14_a=40000\r\n"
                             "Mem_15=Rounded\r\nMem_15_a=45.5\r\n"
                             "Mem_16_a=44.5\r\n"
                             "Mem_17_a=-5\r\n"
                             "Mem_29_a=46\r\n"
                             "Mem_30_a=359.5\r\n";

QColor textColour(QWidget* widget)
{
    return widget->palette().color(QPalette::WindowText);
}

} // namespace

class PresetsTest : public QObject
{
    Q_OBJECT
private slots:
    void captionsAndLabels();
    void captionsInEitherEncoding_data();
    void captionsInEitherEncoding();
    void highlight_data();
    void highlight();
    void nothingRedBeforeTheFirstTick();
    void emptyFileLightsEverythingAtZero();
    void recall();
    void recallKeepsThreeCharacters();
};

void PresetsTest::captionsAndLabels()
{
    const auto console = Console::started(Settings);
    QVERIFY(console);
    const std::map<int, std::pair<QString, QString>> expected{
        {1, {"  Ja=pan ", "90"}}, {2, {"", "0"}},     {3, {"Half", "45.5"}}, {4, {"", "45"}},
        {5, {"", "90"}},          {6, {"", "90"}},    {7, {"", "0"}},        {14, {"", "40000"}},
        {15, {"Rounded", "46"}},  {16, {"", "44.5"}}, {17, {"", "-5"}},      {30, {"", "360"}}};
    for (const auto& [n, captionAndLabel] : expected) {
        QCOMPARE(console->text(QStringLiteral("Mem_%1").arg(n)), captionAndLabel.first);
        QCOMPARE(console->text(QStringLiteral("L_Mem_%1a").arg(n)), captionAndLabel.second);
    }
    QCOMPARE(console->window().presets()[15].azimuth, 44.5); // a fractional preset keeps its fraction
    QCOMPARE(console->window().presets()[14].azimuth, 46);   // preset 15 rounds at load
}

// Notepad's "UTF-8" and "ANSI" under the Polish code page: the captions read the same. The whole
// file decides: in a file that is not UTF-8, bytes that would be UTF-8 are the code page's too.
void PresetsTest::captionsInEitherEncoding_data()
{
    QTest::addColumn<QByteArray>("presets");
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("second");
    const QString polish = QStringLiteral("Północ / Łódź");
    QTest::newRow("UTF-8") << QByteArray("Mem_1=P\xC3\xB3\xC5\x82noc / \xC5\x81\xC3\xB3"
                                         "d\xC5\xBA\r\nMem_2=Ok\r\n")
                           << polish << QStringLiteral("Ok");
    QTest::newRow("Windows-1250") << QByteArray("Mem_1=P\xF3\xB3noc / \xA3\xF3"
                                                "d\x9F\r\nMem_2=Ok\r\n")
                                  << polish << QStringLiteral("Ok");
    QTest::newRow("Windows-1250 with UTF-8 look-alikes") << QByteArray("Mem_1=P\xF3\xB3noc / \xA3\xF3"
                                                                       "d\x9F\r\nMem_2=\xC5\x82\r\n")
                                                         << polish << QStringLiteral("Ĺ‚");
    QTest::newRow("UTF-8 beyond the captions") << QByteArray("Mem_1=Ok\r\nMem_2=\xC5\x82\r\n; \xC5\x81\xC3\xB3"
                                                             "d\xC5\xBA\r\n")
                                               << QStringLiteral("Ok") << QStringLiteral("ł");
}

void PresetsTest::captionsInEitherEncoding()
{
    QFETCH(QByteArray, presets);
    QFETCH(QString, first);
    QFETCH(QString, second);
    const auto console = Console::started("[Default]\r\nCOM_PORT=1\r\n" + presets.toStdString());
    QVERIFY(console);
    QCOMPARE(console->text(QStringLiteral("Mem_1")), first);
    QCOMPARE(console->text(QStringLiteral("Mem_2")), second);
}

void PresetsTest::highlight_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QList<int>>("lit");
    // Presets without an azimuth (0) light at 0 too.
    QList<int> zero;
    for (int n = 1; n <= 30; ++n)
        if (!QList<int>{1, 3, 4, 5, 6, 14, 15, 16, 17, 29, 30}.contains(n))
            zero << n;
    QTest::newRow("90 lights 1, 5, 6") << "90\r\n" << QList<int>{1, 5, 6};
    QTest::newRow("45.5 lights the fractional preset only") << "45.5\r\n" << QList<int>{3};
    QTest::newRow("46 lights 15 and 29") << "46\r\n" << QList<int>{15, 29};
    QTest::newRow("45 lights the comma preset") << "45\r\n" << QList<int>{4};
    QTest::newRow("360 lights 30") << "360\r\n" << QList<int>{30};
    QTest::newRow("silence lights the empty ones") << "" << zero;
}

void PresetsTest::highlight()
{
    QFETCH(QString, reply);
    QFETCH(QList<int>, lit);
    const auto console = Console::started(Settings);
    QVERIFY(console);
    console->tick(reply.toStdString());
    for (int n = 1; n <= 30; ++n) {
        const QColor colour = lit.contains(n) ? QColor(Qt::red) : QColor(Qt::black);
        QCOMPARE(textColour(console->child(QStringLiteral("Mem_%1").arg(n))), colour);
        QCOMPARE(textColour(console->child(QStringLiteral("L_Mem_%1a").arg(n))), colour);
    }
    // The next tick paints them again from its own reading.
    console->tick("1\r\n");
    for (const int n : lit)
        QCOMPARE(textColour(console->child(QStringLiteral("Mem_%1").arg(n))), QColor(Qt::black));
}

void PresetsTest::nothingRedBeforeTheFirstTick()
{
    const auto console = Console::started();
    QVERIFY(console);
    for (int n = 1; n <= 30; ++n)
        QVERIFY(textColour(console->child(QStringLiteral("Mem_%1").arg(n))) != QColor(Qt::red));
}

void PresetsTest::emptyFileLightsEverythingAtZero()
{
    const auto console = Console::started();
    QVERIFY(console);
    console->tick();
    for (int n = 1; n <= 30; ++n) {
        QCOMPARE(console->text(QStringLiteral("Mem_%1").arg(n)), QString());
        QCOMPARE(textColour(console->child(QStringLiteral("L_Mem_%1a").arg(n))), QColor(Qt::red));
    }
}

void PresetsTest::recall()
{
    const auto console = Console::started(Settings);
    QVERIFY(console);
    MainWindow& window = console->window();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* mem1 = console->child<QRadioButton>("Mem_1");
    auto* mem15 = console->child<QRadioButton>("Mem_15");

    // Selecting and releasing both recall 90; the second write is the same text and sends nothing.
    QTest::mouseClick(mem1, Qt::LeftButton);
    QVERIFY(mem1->isChecked());
    QCOMPARE(console->wire(), QStringLiteral("M90"));
    QCOMPARE(console->text("SetAzymut"), QStringLiteral("90"));

    // A click on the selected button recalls again; a right or middle release recalls too.
    QTest::mouseClick(console->child("Stop"), Qt::LeftButton);
    QCOMPARE(console->wire(), QStringLiteral("S"));
    QTest::mouseClick(mem1, Qt::LeftButton);
    QCOMPARE(console->wire(), QStringLiteral("M90"));
    QTest::mouseClick(mem15, Qt::RightButton);
    QCOMPARE(console->wire(), QStringLiteral("M46"));
    QVERIFY(!mem15->isChecked());
    QVERIFY(mem1->isChecked());
    QTest::mouseClick(console->child("Mem_17"), Qt::MiddleButton);
    // A negative preset is sent as it stands before the scroll bar, which cannot show it, goes to
    // 0 and writes 0 back.
    QCOMPARE(console->wire(), QStringLiteral("M-5M0"));
    QCOMPARE(console->child<QScrollBar>("Scroll_setpozycja")->value(), 0);
    QCOMPARE(console->text("SetAzymut"), QStringLiteral("0"));

    // The keyboard selects too: an arrow key moves the selection within the group and recalls.
    mem1->setFocus();
    QTest::keyClick(mem1, Qt::Key_Down);
    QVERIFY(console->child<QRadioButton>("Mem_2")->isChecked());
    (void)console->wire();
    QTest::keyClick(console->child("Mem_2"), Qt::Key_Down);
    QVERIFY(console->child<QRadioButton>("Mem_3")->isChecked());
    QCOMPARE(console->wire(), QStringLiteral("M45.M45"));
    QCOMPARE(console->text("SetAzymut"), QStringLiteral("45"));

    // Selection is exclusive across both columns.
    QTest::mouseClick(console->child("Mem_30"), Qt::LeftButton);
    QVERIFY(!mem1->isChecked());
    QCOMPARE(console->wire(), QStringLiteral("M360"));
}

void PresetsTest::recallKeepsThreeCharacters()
{
    const auto console = Console::started(Settings);
    QVERIFY(console);
    console->window().show();
    QVERIFY(QTest::qWaitForWindowExposed(&console->window()));
    // 45.5 arrives as "45."; the scroll bar moves to 45 and writes "45" back. The release then
    // recalls "45." again, which the scroll bar already shows.
    QTest::mouseClick(console->child("Mem_3"), Qt::LeftButton);
    QCOMPARE(console->wire(), QStringLiteral("M45.M45M45."));
    QCOMPARE(console->text("SetAzymut"), QStringLiteral("45."));
    // 40000 is cut to "400": above the range, so the scroll bar goes to 360 and so does the text.
    QTest::mouseClick(console->child("Mem_14"), Qt::LeftButton);
    QCOMPARE(console->wire(), QStringLiteral("M400M360M400"));
    QCOMPARE(console->text("SetAzymut"), QStringLiteral("400"));
    QCOMPARE(console->tick("5\r\n"), QStringLiteral("CM360"));
    QCOMPARE(console->text("SetAzymut"), QStringLiteral("360"));
}

QTEST_MAIN(PresetsTest)
#include "tst_presets.moc"
