// Start-up from kelvra.ini, the window's layout, and the compact toggle.

#include "ConsoleFixture.h"
#include "INIread.h"
#include "StandardError.h"
#include "WindowIcon.h"

#include <QCheckBox>
#include <QPushButton>

using namespace kelvra;
using namespace kelvra::test;

// Starts the console from settings text in a temporary folder and checks what start-up makes of
// it. Tests that expect a running console go through Console::started and look its widgets up by
// object name; tests that expect a refusal build a MainWindow on a folder of their own and call
// Load, then examine the number and description it returns. The class has no fields, so no test
// depends on what another left behind.
class StartupTest : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test finds these slots by name: a slot ending in _data is not run as a test but fills the
    // table for its namesake, which then runs once per row. Renaming one of a pair means renaming
    // the other.
    void windowOptions_data();
    void windowOptions();
    void failuresEndStartup_data();
    void failuresEndStartup();
    void portThatIsNotANumber_data();
    void portThatIsNotANumber();
    void presetsAreReadBeforeThePortOpens();
    void keysBelowABracketAreWarnedOf();
    void misspeltKeyIsWarnedOf();
    void layout_data();
    void layout();
    void stackingAndTabOrder();
    void beforeTheFirstTick();
    void miniTogglesTheWidth();
};

// A null pointer in a row leaves the key out of the file, while an empty string writes the key
// with nothing after the equals sign.
void StartupTest::windowOptions_data()
{
    QTest::addColumn<QString>("miniOkno");
    QTest::addColumn<QString>("autoStart");
    QTest::addColumn<bool>("compact");
    QTest::addColumn<int>("autoStartState");
    // The values are read as numbers, so 1.0, 01 and a 1 after blanks all count as 1, and yes or
    // true count as 0. The Auto_Start halves go to the even neighbour: 0.5 gives 0 (unchecked),
    // 1.5 and 2.5 both give 2 (partially checked). The file's numbers are not Qt's:
    // Qt::PartiallyChecked is 1 and Qt::Checked is 2, so a plain cast from file value to check
    // state would swap the two.
    const struct {
        const char* name;
        const char* mini;
        const char* autoStart;
        bool compact;
        Qt::CheckState state;
    } rows[] = {
        {"mini 1", "1", "0", true, Qt::Unchecked},
        {"mini 1.0", "1.0", "", true, Qt::Unchecked},
        {"mini 01", "01", "", true, Qt::Unchecked},
        {"mini blank 1", "  1", "", true, Qt::Unchecked},
        {"mini missing", nullptr, "", false, Qt::Unchecked},
        {"mini 0", "0", "", false, Qt::Unchecked},
        {"mini 2", "2", "", false, Qt::Unchecked},
        {"mini 0.5", "0.5", "", false, Qt::Unchecked},
        {"mini -1", "-1", "", false, Qt::Unchecked},
        {"auto 1", "0", "1", false, Qt::Checked},
        {"auto missing", "0", nullptr, false, Qt::Unchecked},
        {"auto yes", "0", "yes", false, Qt::Unchecked},
        {"auto true", "0", "true", false, Qt::Unchecked},
        {"auto 0.5", "0", "0.5", false, Qt::Unchecked},
        {"auto 2", "0", "2", false, Qt::PartiallyChecked},
        {"auto 1.5", "0", "1.5", false, Qt::PartiallyChecked},
        {"auto 2.5", "0", "2.5", false, Qt::PartiallyChecked},
        {"both", "1", "1", true, Qt::Checked},
    };
    for (const auto& row : rows) {
        // Each value must have exactly its column's type, hence the conversion of the state to
        // int. A default QString is null and one made from "" is only empty, which keeps a missing
        // key apart from an empty one.
        QTest::newRow(row.name) << (row.mini ? QString::fromLatin1(row.mini) : QString())
                                << (row.autoStart ? QString::fromLatin1(row.autoStart) : QString()) << row.compact
                                << int(row.state);
    }
}

void StartupTest::windowOptions()
{
    QFETCH(QString, miniOkno);
    QFETCH(QString, autoStart);
    QFETCH(bool, compact);
    QFETCH(int, autoStartState);
    std::string settings = MinimalSettings;
    // The test is for null, not for empty: an empty value must still write its line.
    if (!miniOkno.isNull())
        settings += "Mini_Okno=" + miniOkno.toStdString() + "\r\n";
    if (!autoStart.isNull())
        settings += "Auto_Start=" + autoStart.toStdString() + "\r\n";
    const auto console = Console::started(settings);
    // QVERIFY returns from the test when it fails, so the lines below never use a console that did
    // not start.
    QVERIFY(console);
    QCOMPARE(console->window().size(), compact ? MainWindow::CompactClientSize : MainWindow::FullClientSize);
    QCOMPARE(console->child<QCheckBox>("Minimalizacja")->checkState(), compact ? Qt::Checked : Qt::Unchecked);
    QCOMPARE(int(console->child<QCheckBox>("chkAutoStart")->checkState()), autoStartState);
    // Only the fully checked state disables the button; partially checked, as from Auto_Start=2,
    // leaves it enabled.
    QCOMPARE(console->child<QPushButton>("AzymutSet")->isEnabled(), autoStartState != Qt::Checked);
    QCOMPARE(console->wire(), QString()); // start-up sends nothing
}

void StartupTest::failuresEndStartup_data()
{
    QTest::addColumn<QByteArray>("settings"); // null: no file
    QTest::addColumn<bool>("linkPort");
    QTest::addColumn<int>("number");
    QTest::addColumn<QString>("mentions");
    // Passes the whole file content through QByteArray::fromStdString, which gives a non-null
    // array even for empty text; the row without a file therefore can't use it and is written out
    // below.
    const auto row = [](const char* name, const std::string& extra, bool link, int number, const char* mentions) {
        QTest::newRow(name) << QByteArray::fromStdString(extra) << link << number << QString::fromLatin1(mentions);
    };
    QTest::newRow("no file") << QByteArray() << true << int(error::InvalidPort)
                             << QStringLiteral("did not exist and was created empty");
    row("UTF-8 with BOM", "\xEF\xBB\xBF[Default]\r\nCOM_PORT=1\r\n", true, error::InvalidPort,
        "starts with a byte-order mark (Notepad's encoding \"UTF-8 with BOM\")");
    // The length is given because the text holds zero bytes; without it the string would end after
    // three bytes. It is 2 for the byte-order mark plus 11 characters of 2 bytes each, 24 in all.
    row("UTF-16 LE", std::string("\xFF\xFE[\0D\0e\0f\0a\0u\0l\0t\0]\0\r\0\n\0", 24), true, error::InvalidPort,
        "is saved as UTF-16 (Notepad's encoding \"Unicode\"");
    row("no COM_PORT", "[Default]\r\n", true, error::InvalidPort, "COM_PORT");
    row("COM_PORT 0", "[Default]\r\nCOM_PORT=0\r\n", true, error::InvalidPort, "COM_PORT");
    row("COM_PORT letters", "[Default]\r\nCOM_PORT=abc\r\n", true, error::InvalidPort, "COM_PORT");
    row("COM_PORT device name", "[Default]\r\nCOM_PORT=COM3\r\n", true, error::InvalidPort, "COM_PORT=COM3 in");
    row("COM_PORT negative", "[Default]\r\nCOM_PORT=-3\r\n", true, error::InvalidPort, "COM_PORT");
    // A number too large to hold is reported as Overflow, while 0 and -3, which can be held but
    // name no port, are InvalidPort.
    row("COM_PORT overflow", "[Default]\r\nCOM_PORT=40000\r\n", true, error::Overflow, "COM_PORT=40000");
    row("LF-only file", "[Default]\nCOM_PORT=1\n", true, error::InvalidPort, "CR LF");
    row("COM_PORT with blanks", "[Default]\r\nCOM_PORT = 1\r\n", true, error::InvalidPort, "as:\nCOM_PORT=1\n");
    row("COM_PORT above [Default]", "COM_PORT=1\r\n[Default]\r\n", true, error::InvalidPort,
        "stands above the [Default] line");
    // The number 0 marks a row whose error number is not compared; only its description is.
    row("no device", "[Default]\r\nCOM_PORT=1\r\n", false, 0, "/dev/ttyS0");
    // Two limits are at work: 3 and 255 fit a byte but are no check state, so they are
    // InvalidValue, while -1 and 256 do not fit a byte and are Overflow. The values 0, 1 and 2 are
    // accepted, as the windowOptions rows show.
    row("Auto_Start 3", "[Default]\r\nCOM_PORT=1\r\nAuto_Start=3\r\n", true, error::InvalidValue, "Auto_Start=3");
    row("Auto_Start 255", "[Default]\r\nCOM_PORT=1\r\nAuto_Start=255\r\n", true, error::InvalidValue, "Auto_Start");
    row("Auto_Start -1", "[Default]\r\nCOM_PORT=1\r\nAuto_Start=-1\r\n", true, error::Overflow, "Auto_Start=-1");
    row("Auto_Start 256", "[Default]\r\nCOM_PORT=1\r\nAuto_Start=256\r\n", true, error::Overflow, "Auto_Start");
    row("preset 15 overflow", "[Default]\r\nCOM_PORT=1\r\nMem_15_a=40000\r\n", true, error::Overflow, "Mem_15_a");
    row("preset 30 overflow", "[Default]\r\nCOM_PORT=1\r\nMem_30_a=-40000\r\n", true, error::Overflow, "Mem_30_a");
}

void StartupTest::failuresEndStartup()
{
    QFETCH(QByteArray, settings);
    QFETCH(bool, linkPort);
    QFETCH(int, number);
    QFETCH(QString, mentions);
    // Declared first and so destroyed last: the folder outlives the line and the window that use
    // it.
    TempFolder folder;
    if (!settings.isNull())
        folder.write("kelvra.ini", settings.toStdString());
    PseudoTerminal line;
    // Without the pseudo-terminal, com1 is still there but points at a device that does not exist,
    // so start-up gets past the settings and fails on opening the port.
    if (linkPort)
        line.linkAs(folder.path(), 1);
    else
        std::filesystem::create_symlink("/dev/ttyS0-absent", folder.path() / "com1");
    MainWindow window(folder.path());
    const auto failure = window.Load();
    QVERIFY(failure);
    if (number != 0)
        QCOMPARE(failure->number, number);
    // For the dangling link the description has to name the link's target, not just com1.
    QVERIFY2(QString::fromStdString(failure->description).contains(linkPort ? mentions : "ttyS0-absent"),
             failure->description.c_str());
    if (settings.isNull()) // the file's full path, and the file made empty
        QVERIFY2(failure->description.find(SettingsPath(folder.path()).string()) != std::string::npos,
                 failure->description.c_str());
    QVERIFY(!window.isVisible());
}

// The report quotes the value as the file has it and says what to write instead, rather than
// naming the port number 0 that the value reads as.
void StartupTest::portThatIsNotANumber_data()
{
    QTest::addColumn<QString>("value");
    QTest::newRow("letters") << "abc";
    QTest::newRow("device name") << "COM3";
    // The blank belongs to the value and has to come back in the quotation, as "COM_PORT= x1 in".
    QTest::newRow("blank before letters") << " x1";
}

// The port is linked and could be opened, so the refusal can come only from the value.
void StartupTest::portThatIsNotANumber()
{
    QFETCH(QString, value);
    TempFolder folder;
    folder.write("kelvra.ini", "[Default]\r\nCOM_PORT=" + value.toStdString() + "\r\n");
    PseudoTerminal line;
    line.linkAs(folder.path(), 1);
    MainWindow window(folder.path());
    const auto failure = window.Load();
    QVERIFY(failure);
    QCOMPARE(failure->number, error::InvalidPort);
    const QString description = QString::fromStdString(failure->description);
    const QString file = QString::fromStdString((folder.path() / "kelvra.ini").string());
    QVERIFY2(description.contains("COM_PORT=" + value + " in " + file + " is not a number"), qPrintable(description));
    QVERIFY2(description.contains("for example COM_PORT=1"), qPrintable(description));
    QVERIFY2(!description.contains("number 0"), qPrintable(description));
}

// A line in [Default] that holds "[" ends the section: the console starts, and says on standard
// error which line and which keys below it it will not read.
void StartupTest::keysBelowABracketAreWarnedOf()
{
    // Set up before the console starts, because the warnings are written during start-up.
    const StandardError error;
    const auto console = Console::started(MinimalSettings + "Mem_1=Europe [EU]\r\nUdp_Rotor=Tower\r\nMem_2=North\r\n");
    QVERIFY(console);
    const std::string file = (console->folder().path() / "kelvra.ini").string();
    const std::string text = error.text();
    QVERIFY2(text.find("kelvra: warning: " + file +
                       " line 3, \"Mem_1=Europe [EU]\", holds \"[\" and so ends "
                       "section [Default]; the keys below it will not be read: Mem_2, Udp_Rotor\n") !=
                 std::string::npos,
             text.c_str());
    QCOMPARE(console->text("Mem_2"), QString()); // the lookup is what it was
}

// A key the console does not know but that resembles one it does: one warning naming both, and
// the rest of the file read as it stands.
void StartupTest::misspeltKeyIsWarnedOf()
{
    const StandardError error;
    const auto console = Console::started(MinimalSettings + "Mem_1=Europe\r\nWeb_Passwort=secret\r\nAuto_Start=1\r\n");
    QVERIFY(console);
    const std::string file = (console->folder().path() / "kelvra.ini").string();
    const std::string text = error.text();
    QVERIFY2(text.find("kelvra: warning: " + file +
                       " line 4: the console knows no key Web_Passwort and does not read it; did you mean "
                       "Web_Password?\n") != std::string::npos,
             text.c_str());
    // First and last occurrence at the same place means exactly one. With no occurrence both would
    // be npos and also equal, but the check above has ruled that out.
    QCOMPARE(text.find("warning:"), text.rfind("warning:")); // one, and the line ends it
    // One key above the misspelt line and one below it, to show that reading goes on past it.
    QCOMPARE(console->text("Mem_1"), QStringLiteral("Europe"));
    QCOMPARE(console->child<QCheckBox>("chkAutoStart")->checkState(), Qt::Checked);
}

// Finds the order of the steps by putting two faults in one file: the error that comes back
// belongs to the step that runs first.
void StartupTest::presetsAreReadBeforeThePortOpens()
{
    // COM_PORT is refused before any preset is read ...
    {
        TempFolder folder;
        folder.write("kelvra.ini", "[Default]\r\nCOM_PORT=0\r\nMem_15_a=40000\r\n");
        MainWindow window(folder.path());
        QCOMPARE(window.Load()->number, error::InvalidPort);
    }
    // ... and a bad preset ends start-up before the port is opened, so the line stays free.
    TempFolder folder;
    folder.write("kelvra.ini", "[Default]\r\nCOM_PORT=1\r\nMem_15_a=40000\r\n");
    PseudoTerminal line;
    line.linkAs(folder.path(), 1);
    MainWindow window(folder.path());
    QCOMPARE(window.Load()->number, error::Overflow);
    // The window that failed still exists here, so this tries the line while that window could
    // still be holding it, not after its destructor has run.
    MSComm other(folder.path());
    QVERIFY(!other.setCommPort(1));
    QVERIFY(!other.open());
}

void StartupTest::layout_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("geometry"); // pixels, in the parent's coordinates
    // The name serves both as the row's label and as the object name looked up by the test, so
    // renaming a widget breaks its row.
    const auto row = [](const char* name, QRect rect) { QTest::newRow(name) << QString::fromLatin1(name) << rect; };
    row("Pamieci", {8, 0, 721, 433});
    // The presets stand in two columns, 1 to 15 on the left and 16 to 30 on the right; the first
    // and last button of each are checked.
    row("Mem_1", {64, 56, 137, 25});
    row("Mem_15", {64, 392, 137, 25});
    row("Mem_16", {568, 56, 137, 25});
    row("Mem_30", {568, 392, 137, 25});
    row("PicTarcza", {224, 40, 290, 283});
    row("SetAzymut", {336, 345, 73, 34});
    row("AzymutSet", {296, 384, 65, 33});
    row("Minimalizacja", {224, 16, 89, 25});
    row("Picture2", {320, 12, 84, 26});
    row("chkAutoStart", {424, 24, 81, 17});
    row("Scroll_setpozycja", {220, 323, 280, 17});
    row("Stop", {376, 384, 65, 33});
    row("L_Mem_1a", {16, 59, 25, 17});
    row("L_Mem_5a", {16, 156, 25, 17});
    // Preset 20 is the fifth of the right column, hence the same height, 156, as the label of
    // preset 5.
    row("L_Mem_20a", {524, 156, 25, 17});
    row("Label2", {12, 23, 41, 17});
    row("Shape1", {8, 16, 201, 409});
    row("Shape3", {208, 341, 305, 84});
    row("Azymut", {112, 152, 73, 33});
    row("ImgN", {136, 0, 25, 49});
    row("ImgSSW", {83, 232, 30, 41});
}

void StartupTest::layout()
{
    QFETCH(QString, name);
    QFETCH(QRect, geometry);
    const auto console = Console::started();
    QVERIFY(console);
    QCOMPARE(console->child(name)->geometry(), geometry);
}

void StartupTest::stackingAndTabOrder()
{
    const auto console = Console::started();
    QVERIFY(console);
    MainWindow& window = console->window();
    QCOMPARE(window.windowTitle(), QStringLiteral("Sterownik rotora \"KELVRA\" by Kwintor ver. 1.0 BETA"));
    QVERIFY(!(window.windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    QVERIFY(window.windowFlags() & Qt::WindowCloseButtonHint);
    // Equal limits keep the user from resizing the window, so code that changes its size has to
    // move both limits along with it.
    QCOMPARE(window.minimumSize(), window.maximumSize());
    QVERIFY(!window.windowIcon().isNull());
    QCOMPARE(window.windowIcon().availableSizes().size(), qsizetype(WindowIconSizes.size()));

    // All thirty buttons share one parent, so they form one group.
    for (int n = 1; n <= 30; ++n) {
        // Radio buttons exclude one another only among siblings; a button moved into a container
        // of its own could stay checked beside another.
        QCOMPARE(console->child(QStringLiteral("Mem_%1").arg(n))->parentWidget(), &window);
        QCOMPARE(console->text(QStringLiteral("L_Mem_%1a").arg(n)), QStringLiteral("0"));
    }
    // The frame is below every direct child of the window.
    QCOMPARE(window.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).first()->objectName(),
             QStringLiteral("Pamieci"));

    // The focus chain is a ring through the window's widgets, including those Tab skips, so the
    // walk keeps only those with the TabFocus bit and ends back at the dial. The body has to run
    // before the test, since the walk starts on the dial itself. The limit of 100 stops a walk
    // that keeps collecting names without returning.
    QStringList order;
    QWidget* const dial = console->child("PicTarcza");
    QWidget* w = dial;
    do {
        if (w->focusPolicy() & Qt::TabFocus)
            order << w->objectName();
        w = w->nextInFocusChain();
    } while (w != dial && order.size() < 100);
    // Thirty presets and eight other controls. The dial is 0, the left column 1 to 15, SetAzymut
    // and AzymutSet 16 and 17, the right column 18 to 32, and the last five 33 to 37.
    QCOMPARE(order.size(), 38);
    QCOMPARE(order.mid(0, 8),
             (QStringList{"PicTarcza", "Mem_2", "Mem_3", "Mem_4", "Mem_5", "Mem_1", "Mem_6", "Mem_7"}));
    QCOMPARE(order.mid(16, 3), (QStringList{"SetAzymut", "AzymutSet", "Mem_16"}));
    QCOMPARE(order.mid(33, 5), (QStringList{"Minimalizacja", "Stop", "Picture2", "chkAutoStart", "Scroll_setpozycja"}));
}

// Pins what the window shows before any answer from the controller has been taken: no reading, no
// set point and no preset chosen.
void StartupTest::beforeTheFirstTick()
{
    const auto console = Console::started();
    QVERIFY(console);
    auto* dial = console->child<Dial>("PicTarcza");
    QCOMPARE(dial->needle().to, QPointF(39, 6.35));
    QVERIFY(!dial->setPoint().visible);
    QCOMPARE(console->text("Azymut"), QString());
    QCOMPARE(console->text("SetAzymut"), QString());
    for (int n = 1; n <= 30; ++n)
        QVERIFY(!console->child<QRadioButton>(QStringLiteral("Mem_%1").arg(n))->isChecked());
    QCOMPARE(dial->size(), QSize(290, 283));
    const auto* timer = console->window().findChild<QTimer*>(QStringLiteral("Timer1"));
    QCOMPARE(timer->interval(), 200);
    // Qt's default coarse timer may be off by 5 percent, 10 ms on this interval; the precise type
    // keeps to milliseconds.
    QCOMPARE(timer->timerType(), Qt::PreciseTimer);
}

// Starts compact, so the first click widens the window and the second narrows it again. The check
// box ends at 224 + 89 = 313, inside the compact width of 515, and stays within reach; the right
// column of presets starts at 568 and is cut off.
void StartupTest::miniTogglesTheWidth()
{
    const auto console = Console::started(MinimalSettings + "Mini_Okno=1\r\n");
    QVERIFY(console);
    MainWindow& window = console->window();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    auto* mini = console->child<QCheckBox>("Minimalizacja");
    QCOMPARE(window.width(), 515);
    QTest::mouseClick(mini, Qt::LeftButton);
    QCOMPARE(window.size(), MainWindow::FullClientSize);
    QTest::mouseClick(mini, Qt::LeftButton);
    QCOMPARE(window.size(), MainWindow::CompactClientSize);
    QCOMPARE(mini->checkState(), Qt::Checked);
}

// The class is declared in a .cpp file, so the moc output has to be included after it; without
// that its meta-object, through which the slots are found, would be missing at link time.
QTEST_MAIN(StartupTest)
#include "tst_startup.moc"
