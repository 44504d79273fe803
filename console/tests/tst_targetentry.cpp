// Target entry and the motion commands: the exact bytes on the line, the box and the scroll
// bar after every step of what an operator does.

#include "ConsoleFixture.h"

#include <QCheckBox>
#include <QClipboard>
#include <QPushButton>
#include <QSignalSpy>
#include <QStyleOptionSlider>

using namespace kelvra;
using namespace kelvra::test;

namespace
{

struct Step {
    const char* action; // what the operator (or the clock) does
    const char* wire;   // bytes sent because of it
    const char* text;   // the box afterwards
    int scroll;         // the scroll bar afterwards
};

struct Sequence {
    const char* name;
    Qt::CheckState autoStart;
    std::vector<Step> steps;
};

const std::vector<Sequence>& sequences()
{
    static const std::vector<Sequence> table{
        {"typing 1 2 3 Enter",
         Qt::Checked,
         {{"type 1", "M1", "1", 1},
          {"type 2", "M12", "12", 12},
          {"type 3", "M123", "123", 123},
          {"enter", "M123", "123", 123}}},
        {"typing without Auto START",
         Qt::Unchecked,
         {{"type 1", "", "1", 1},
          {"type 2", "", "12", 12},
          {"type 3", "", "123", 123},
          {"enter", "M123", "123", 123},
          {"start", "M123", "123", 123}}},
        {"typing 4 0 0",
         Qt::Checked,
         {{"type 4", "M4", "4", 4}, {"type 0", "M40", "40", 40}, {"type 0", "M400M360", "360", 360}}},
        {"typing 4 0 0 without Auto START",
         Qt::Unchecked,
         {{"type 4", "", "4", 4}, {"type 0", "", "40", 40}, {"type 0", "", "360", 360}}},
        {"typing 3 . 5",
         Qt::Checked,
         {{"type 3", "M3", "3", 3}, {"type .", "M3.", "3.", 3}, {"type 5", "M3.5M4", "4", 4}}},
        {"typing 2 . 5",
         Qt::Checked,
         {{"type 2", "M2", "2", 2}, {"type .", "M2.", "2.", 2}, {"type 5", "M2.5", "2.5", 2}}},
        {"typing 3 . 5 without Auto START",
         Qt::Unchecked,
         {{"type 3", "", "3", 3}, {"type .", "", "3.", 3}, {"type 5", "", "4", 4}}},
        {"filtered keys",
         Qt::Checked,
         {{"type a", "", "", 0},
          {"type -", "", "", 0},
          {"type  ", "", "", 0},
          {"ctrl+v", "", "", 0},
          {"escape", "", "", 0},
          {"type 1", "M1", "1", 1},
          {"type 2", "M12", "12", 12},
          {"type 3", "M123", "123", 123},
          {"type 4", "", "123", 123},
          {"backspace", "M12", "12", 12},
          {"backspace", "M1", "1", 1},
          {"backspace", "", "", 0}}},
        {"Delete edits, Ctrl+Enter and Ctrl+J send nothing",
         Qt::Unchecked,
         {{"type 123", "", "123", 123},
          {"delete at start", "", "23", 23},
          {"ctrl+enter", "", "23", 23},
          {"ctrl+j", "", "23", 23},
          {"enter", "M23", "23", 23}}},
        {"control keys by their codes",
         Qt::Unchecked,
         {{"type 12", "", "12", 12},
          {"ctrl+m", "M12", "12", 12},
          {"ctrl+backspace", "", "12", 12},
          {"ctrl+h", "", "1", 1},
          {"ctrl+h", "", "", 0},
          {"ctrl+m", "M", "", 0}}},
        {"Ctrl+H with Auto START", Qt::Checked, {{"type 45", "M4M45", "45", 45}, {"ctrl+h", "M4", "4", 4}}},
        {"Enter on a focused START or STOP",
         Qt::Unchecked,
         {{"type 12", "", "12", 12},
          {"return on AzymutSet", "M12", "12", 12},
          {"keypad enter on AzymutSet", "M12", "12", 12},
          {"ctrl+return on AzymutSet", "", "12", 12},
          {"return on Stop", "S", "", 0},
          {"keypad enter on Stop", "S", "", 0}}},
        {"Delete with Auto START", Qt::Checked, {{"type 45", "M4M45", "45", 45}, {"delete at start", "M5", "5", 5}}},
        {"empty target", Qt::Unchecked, {{"enter", "M", "", 0}, {"start", "M", "", 0}}},
        {"STOP", Qt::Checked, {{"type 9", "M9", "9", 9}, {"stop", "S", "", 0}}},
        {"right press on the dial", Qt::Checked, {{"type 9", "M9", "9", 9}, {"right press", "S", "", 0}}},
        {"left press on the dial",
         Qt::Checked,
         {{"type 9", "M9", "9", 9},
          {"left press", "S", "9", 9},
          {"middle press", "S", "9", 9},
          {"enter", "M9", "9", 9}}},
        {"press on the azimuth display", Qt::Checked, {{"type 9", "M9", "9", 9}, {"display press", "", "9", 9}}},
        {"arrival", Qt::Checked, {{"type 9", "M9", "9", 9}, {"tick 5", "C", "9", 9}, {"tick 9", "C", "", 0}}},
        {"compass points",
         Qt::Checked,
         {{"ImgSSW", "M205", "205", 205}, {"ImgN", "M0", "0", 0}, {"ImgE", "M90", "90", 90}}},
        {"compass points without Auto START", Qt::Unchecked, {{"ImgNNE", "", "22", 22}, {"start", "M22", "22", 22}}},
        {"scroll bar gets the focus", Qt::Checked, {{"focus scroll", "M0", "0", 0}, {"right", "M1", "1", 1}}},
        {"focused scroll bar, empty target",
         Qt::Unchecked,
         {{"focus scroll", "", "0", 0},
          {"tick 7", "C", "0", 0},
          {"tick 0", "C", "", 0},
          {"right", "", "", 1},
          {"right", "", "", 2}}},
        {"greyed Auto START", Qt::PartiallyChecked, {{"type 5", "", "5", 5}, {"start", "M5", "5", 5}}},
        {"ticking Auto START sends nothing",
         Qt::Unchecked,
         {{"type 7", "", "7", 7}, {"auto", "", "7", 7}, {"type 0", "M70", "70", 70}}},
        {"paste is filtered",
         Qt::Checked,
         {{"paste 5\rS", "M5", "5", 5}, {"paste abc", "", "5", 5}, {"paste 1x2", "M512M360", "360", 360}}},
        {"drop is filtered", Qt::Checked, {{"drop 4\r\nS5", "M45", "45", 45}}},
    };
    return table;
}

} // namespace

class TargetEntryTest : public QObject
{
    Q_OBJECT
private slots:
    void workedSequences_data();
    void workedSequences();
    void startFollowsAutoStart();
    void tabFromStop();
    void scrollBarFocus_data();
    void scrollBarFocus();
    void heldThumb();
    void wheelAndDoubleClicks_data();
    void wheelAndDoubleClicks();

private:
    void perform(Console& console, const QString& action);
    // A started console, shown and active, with Auto START as given and nothing sent yet.
    static std::unique_ptr<Console> shown(Qt::CheckState autoStart);
};

namespace
{

// Where the scroll bar's thumb is, in the bar's coordinates.
QRect thumbRect(QScrollBar* scroll)
{
    QStyleOptionSlider option;
    option.initFrom(scroll);
    option.subControls = QStyle::SC_All;
    option.orientation = scroll->orientation();
    option.state |= QStyle::State_Horizontal;
    option.minimum = scroll->minimum();
    option.maximum = scroll->maximum();
    option.sliderPosition = scroll->sliderPosition();
    option.sliderValue = scroll->value();
    option.singleStep = scroll->singleStep();
    option.pageStep = scroll->pageStep();
    return scroll->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, scroll);
}

} // namespace

void TargetEntryTest::workedSequences_data()
{
    QTest::addColumn<int>("index");
    for (std::size_t i = 0; i < sequences().size(); ++i)
        QTest::newRow(sequences()[i].name) << int(i);
}

void TargetEntryTest::perform(Console& console, const QString& action)
{
    auto* box = console.child<QLineEdit>("SetAzymut");
    auto* dial = console.child<Dial>("PicTarcza");
    auto* scroll = console.child<QScrollBar>("Scroll_setpozycja");
    if (action.startsWith("type ")) {
        box->setFocus();
        QTest::keyClicks(box, action.mid(5));
    } else if (action == "enter") {
        QTest::keyClick(box, Qt::Key_Return);
    } else if (action == "backspace") {
        box->setFocus();
        box->end(false);
        QTest::keyClick(box, Qt::Key_Backspace);
    } else if (action == "ctrl+v") {
        QGuiApplication::clipboard()->setText(QStringLiteral("77"));
        QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
    } else if (action == "delete at start") {
        // As X11 delivers it: the key with the text U+007F.
        box->setFocus();
        box->home(false);
        QTest::sendKeyEvent(QTest::Click, box, Qt::Key_Delete, QString(QChar(0x7f)), Qt::NoModifier);
    } else if (action == "ctrl+enter") {
        QTest::sendKeyEvent(QTest::Click, box, Qt::Key_Return, QStringLiteral("\r"), Qt::ControlModifier);
    } else if (action == "ctrl+j") {
        QTest::sendKeyEvent(QTest::Click, box, Qt::Key_J, QStringLiteral("\n"), Qt::ControlModifier);
    } else if (action == "ctrl+m" || action == "ctrl+h") {
        // As X11 delivers them: the letter's key with its control character as the text.
        const bool m = action == "ctrl+m";
        box->setFocus();
        box->end(false);
        QTest::sendKeyEvent(QTest::Click, box, m ? Qt::Key_M : Qt::Key_H, QString(QChar(m ? 13 : 8)),
                            Qt::ControlModifier);
    } else if (action == "ctrl+backspace") {
        box->setFocus();
        box->end(false);
        QTest::keyClick(box, Qt::Key_Backspace, Qt::ControlModifier);
    } else if (action.contains(" on ")) {
        // A key on a focused command button: Return, keypad Enter, or Return with Control.
        QWidget* button = console.child(action.section(QLatin1Char(' '), -1));
        button->setFocus(Qt::TabFocusReason);
        const Qt::Key key = action.startsWith("keypad") ? Qt::Key_Enter : Qt::Key_Return;
        const Qt::KeyboardModifiers modifiers = action.startsWith("keypad") ? Qt::KeypadModifier
                                                : action.startsWith("ctrl") ? Qt::ControlModifier
                                                                            : Qt::NoModifier;
        QTest::keyClick(button, key, modifiers);
    } else if (action == "escape") {
        QTest::keyClick(box, Qt::Key_Escape);
    } else if (action == "start") {
        QTest::mouseClick(console.child("AzymutSet"), Qt::LeftButton);
    } else if (action == "stop") {
        QTest::mouseClick(console.child("Stop"), Qt::LeftButton);
    } else if (action == "auto") {
        QTest::mouseClick(console.child("chkAutoStart"), Qt::LeftButton);
    } else if (action.endsWith(" press")) {
        const Qt::MouseButton button = action.startsWith("right")    ? Qt::RightButton
                                       : action.startsWith("middle") ? Qt::MiddleButton
                                                                     : Qt::LeftButton;
        QWidget* target = action.startsWith("display") ? static_cast<QWidget*>(dial->azimuthDisplay()) : dial;
        const QPoint at = target == dial ? QPoint(147, 120) : target->rect().center();
        QTest::mousePress(target, button, {}, at);
        QTest::mouseRelease(target, button, {}, at);
    } else if (action.startsWith("Img")) {
        QTest::mouseClick(console.child(action), Qt::LeftButton);
    } else if (action == "focus scroll") {
        scroll->setFocus(Qt::TabFocusReason);
    } else if (action == "right") {
        QTest::keyClick(scroll, Qt::Key_Right);
    } else if (action.startsWith("tick ")) {
        QVERIFY(console.line().writeAndSettle(action.mid(5).toStdString() + "\r\n"));
        console.window().PollCycle();
    } else if (action.startsWith("paste ")) {
        QGuiApplication::clipboard()->setText(action.mid(6));
        box->setFocus();
        box->end(false);
        QTest::keyClick(box, Qt::Key_Insert, Qt::ShiftModifier);
    } else if (action.startsWith("drop ")) {
        DropText(box, action.mid(5), box->rect().center());
    } else {
        QFAIL(qPrintable("unknown step " + action));
    }
}

void TargetEntryTest::workedSequences()
{
    QFETCH(int, index);
    const Sequence& sequence = sequences()[static_cast<std::size_t>(index)];
    const auto console = Console::started();
    QVERIFY(console);
    MainWindow& window = console->window();
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QCOMPARE(QApplication::focusWidget(), console->child("PicTarcza")); // so that no preset gets selected
    console->child<QCheckBox>("chkAutoStart")->setCheckState(sequence.autoStart);
    QCOMPARE(console->wire(), QString());

    for (const Step& step : sequence.steps) {
        const QString action = QString::fromLatin1(step.action);
        perform(*console, action);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(console->wire(), QString::fromLatin1(step.wire));
        QCOMPARE(console->text("SetAzymut"), QString::fromLatin1(step.text));
        QCOMPARE(console->child<QScrollBar>("Scroll_setpozycja")->value(), step.scroll);
    }
}

void TargetEntryTest::startFollowsAutoStart()
{
    const auto console = Console::started();
    QVERIFY(console);
    auto* autoStart = console->child<QCheckBox>("chkAutoStart");
    auto* start = console->child<QPushButton>("AzymutSet");
    const std::pair<Qt::CheckState, bool> states[] = {
        {Qt::Checked, false}, {Qt::Unchecked, true}, {Qt::PartiallyChecked, true}, {Qt::Checked, false}};
    for (const auto& [state, enabled] : states) {
        autoStart->setCheckState(state);
        QCOMPARE(start->isEnabled(), enabled);
    }
    // The operator toggles only between clear and ticked.
    autoStart->setCheckState(Qt::PartiallyChecked);
    QTest::mouseClick(autoStart, Qt::LeftButton);
    QCOMPARE(autoStart->checkState(), Qt::Checked);
    QTest::mouseClick(autoStart, Qt::LeftButton);
    QCOMPARE(autoStart->checkState(), Qt::Unchecked);
}

// From STOP the Tab key passes the logo, where no key does anything, and Auto START before it
// reaches the scroll bar: only the third Tab writes the empty target and sends M0.
void TargetEntryTest::tabFromStop()
{
    const auto console = shown(Qt::Checked);
    QVERIFY(console);
    console->child("Stop")->setFocus(Qt::TabFocusReason);
    const auto tab = [] { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab); };
    tab();
    QCOMPARE(QApplication::focusWidget(), console->child("Picture2"));
    for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_5, Qt::Key_Right, Qt::Key_Delete})
        QTest::keyClick(QApplication::focusWidget(), key);
    QCOMPARE(QApplication::focusWidget(), console->child("Picture2"));
    QCOMPARE(console->wire(), QString());
    tab();
    QCOMPARE(QApplication::focusWidget(), console->child("chkAutoStart"));
    QCOMPARE(console->wire(), QString());
    tab();
    QCOMPARE(QApplication::focusWidget(), console->child("Scroll_setpozycja"));
    QCOMPARE(console->wire(), QStringLiteral("M0"));
    QCOMPARE(console->text("SetAzymut"), QStringLiteral("0"));
}

std::unique_ptr<Console> TargetEntryTest::shown(Qt::CheckState autoStart)
{
    auto console = Console::started();
    if (!console)
        return nullptr;
    MainWindow& window = console->window();
    window.show();
    window.activateWindow();
    if (!QTest::qWaitForWindowActive(&window))
        return nullptr;
    console->child<QCheckBox>("chkAutoStart")->setCheckState(autoStart);
    console->tick(); // the first tick's arrival: the target is empty after an arrival
    return console;
}

void TargetEntryTest::scrollBarFocus_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("wire");
    QTest::newRow("Tab") << "Tab"
                         << "M0";
    QTest::newRow("Shift+Tab") << "Backtab"
                               << "M0";
    QTest::newRow("click") << "Mouse"
                           << "M0";
    QTest::newRow("by code") << "Other"
                             << "M0";
    QTest::newRow("window activated") << "ActiveWindow"
                                      << "";
    QTest::newRow("popup closed") << "Popup"
                                  << "";
    QTest::newRow("another window and back") << "away and back"
                                             << "";
    QTest::newRow("context menu") << "context menu"
                                  << "";
}

// Only the operator moving the keyboard focus to the bar writes its value into an empty target;
// the window coming back, or a popup closing, leaves the target alone.
void TargetEntryTest::scrollBarFocus()
{
    QFETCH(QString, how);
    QFETCH(QString, wire);
    const auto console = shown(Qt::Checked);
    QVERIFY(console);
    auto* scroll = console->child<QScrollBar>("Scroll_setpozycja");
    const std::map<QString, Qt::FocusReason> reasons{{"Tab", Qt::TabFocusReason},
                                                     {"Backtab", Qt::BacktabFocusReason},
                                                     {"Mouse", Qt::MouseFocusReason},
                                                     {"Other", Qt::OtherFocusReason},
                                                     {"ActiveWindow", Qt::ActiveWindowFocusReason},
                                                     {"Popup", Qt::PopupFocusReason}};
    if (how == "away and back" || how == "context menu") {
        // From a bar that has the focus already, with the target emptied by an arrival.
        scroll->setFocus(Qt::TabFocusReason);
        QCOMPARE(console->wire(), QStringLiteral("M0"));
        console->tick("5\r\n");
        console->tick("0\r\n");
        QCOMPARE(console->text("SetAzymut"), QString());
        QCOMPARE(QApplication::focusWidget(), scroll);
    }
    if (const auto reason = reasons.find(how); reason != reasons.end()) {
        scroll->setFocus(reason->second);
    } else if (how == "away and back") {
        QWidget other;
        other.show();
        other.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&other));
        console->window().activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&console->window()));
        QCOMPARE(QApplication::focusWidget(), scroll);
    } else {
        // A menu would run its own event loop; this closes it from inside, and notes it was there.
        bool menuShown = false;
        QTimer::singleShot(0, scroll, [&menuShown] {
            if (QWidget* popup = QApplication::activePopupWidget()) {
                menuShown = true;
                popup->close();
            }
        });
        QContextMenuEvent event(QContextMenuEvent::Mouse, scroll->rect().center(),
                                scroll->mapToGlobal(scroll->rect().center()));
        QApplication::sendEvent(scroll, &event);
        QTest::qWait(10);
        QVERIFY(!menuShown);
    }
    QCOMPARE(console->wire(), wire);
    QCOMPARE(console->text("SetAzymut"), wire.mid(1));
}

// The operator drags the thumb to where the antenna stands and holds it there: the arrival
// empties the target and moves the bar to 0, a write by code, which is a change, not a scroll,
// so the empty target stays empty. Pressing and letting go of the thumb is no change either.
void TargetEntryTest::heldThumb()
{
    const auto console = shown(Qt::Checked);
    QVERIFY(console);
    auto* scroll = console->child<QScrollBar>("Scroll_setpozycja");
    scroll->setFocus(Qt::TabFocusReason);
    QCOMPARE(console->wire(), QStringLiteral("M0"));
    const QPoint grip = thumbRect(scroll).center();
    QTest::mousePress(scroll, Qt::LeftButton, {}, grip);
    QVERIFY(scroll->isSliderDown());
    QCOMPARE(console->wire(), QString());
    QTest::mouseMove(scroll, grip + QPoint(40, 0));
    const int held = scroll->value();
    QVERIFY(held > 0);
    QCOMPARE(console->text("SetAzymut"), QString::number(held));
    QCOMPARE(console->wire(), "M" + QString::number(held));

    const std::string reply = std::to_string(held) + "\r\n";
    QCOMPARE(console->tick(reply), QStringLiteral("C")); // copies the target
    QCOMPARE(console->tick(reply), QStringLiteral("C")); // arrival: the target empties
    QCOMPARE(console->text("SetAzymut"), QString());
    QCOMPARE(scroll->value(), 0);
    QTest::mouseRelease(scroll, Qt::LeftButton, {}, grip + QPoint(40, 0));
    QCOMPARE(console->wire(), QString());
    QCOMPARE(console->text("SetAzymut"), QString());

    // A target the bar cannot show exactly: a press and release of the thumb leaves it alone.
    console->window().writeTarget(QStringLiteral("2"));
    console->window().writeTarget(QStringLiteral("2.5"));
    QCOMPARE(console->wire(), QStringLiteral("M2M2.5"));
    QCOMPARE(scroll->value(), 2);
    const QPoint at = thumbRect(scroll).center();
    QTest::mousePress(scroll, Qt::LeftButton, {}, at);
    QVERIFY(scroll->isSliderDown());
    QTest::mouseRelease(scroll, Qt::LeftButton, {}, at);
    QCOMPARE(console->wire(), QString());
    QCOMPARE(console->text("SetAzymut"), QStringLiteral("2.5"));
}

void TargetEntryTest::wheelAndDoubleClicks_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("wire");
    QTest::addColumn<QString>("text");
    QTest::newRow("wheel over the scroll bar") << "wheel scroll"
                                               << ""
                                               << "90";
    QTest::newRow("double click on the dial") << "double click dial"
                                              << "S"
                                              << "90";
    QTest::newRow("right double click on the dial") << "right double click dial"
                                                    << "S"
                                                    << "";
    QTest::newRow("double click on a compass point") << "double click ImgS"
                                                     << "M180"
                                                     << "180";
}

// What Qt offers beyond the operator's original controls, as decided: the wheel does nothing over
// the bar, and the second click of a double click raises no second press or click.
void TargetEntryTest::wheelAndDoubleClicks()
{
    QFETCH(QString, action);
    QFETCH(QString, wire);
    QFETCH(QString, text);
    const auto console = shown(Qt::Checked);
    QVERIFY(console);
    console->window().writeTarget(QStringLiteral("90"));
    QCOMPARE(console->wire(), QStringLiteral("M90"));
    auto* dial = console->child<Dial>("PicTarcza");
    QSignalSpy compassClicks(dial, &Dial::hotSpotClicked);
    QWindow* window = console->window().windowHandle();
    const auto inWindow = [&](QWidget* widget, QPoint at) { return widget->mapTo(&console->window(), at); };
    if (action == "wheel scroll") {
        auto* scroll = console->child<QScrollBar>("Scroll_setpozycja");
        for (const int delta : {120, -120, -480}) {
            const QPoint at = scroll->rect().center();
            QWheelEvent wheel(at, scroll->mapToGlobal(QPointF(at)), {}, {0, delta}, Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            QApplication::sendEvent(scroll, &wheel);
        }
        QCOMPARE(scroll->value(), 90);
    } else if (action.endsWith("dial")) {
        const Qt::MouseButton button = action.startsWith("right") ? Qt::RightButton : Qt::LeftButton;
        QTest::mouseDClick(window, button, {}, inWindow(dial, {147, 120}));
    } else {
        QWidget* spot = console->child(action.section(' ', 2));
        QTest::mouseDClick(window, Qt::LeftButton, {}, inWindow(spot, spot->rect().center()));
        QCOMPARE(compassClicks.size(), 1);
    }
    QCOMPARE(console->wire(), wire);
    QCOMPARE(console->text("SetAzymut"), text);
}

QTEST_MAIN(TargetEntryTest)
#include "tst_targetentry.moc"
