// Nothing but commands reaches the controller: thousands of random operator events on the real
// window (keys with and without modifiers, pastes and drops, mouse buttons and wheel turns anywhere,
// check boxes, the scroll bar, presets), interleaved with ticks fed random replies, and every
// byte on the line checked against the command grammar.
//
// Each seed runs ten thousand events. A longer run, for example a million events per seed:
//   KELVRA_FUZZ_EVENTS=1000000 QT_QPA_PLATFORM=offscreen build/console/tests/tst_wireinvariant randomEvents
// takes about 2.2 minutes per seed, 7 minutes for the three (RelWithDebInfo build, one core
// of the development machine). QtTest's watchdog covers all seeds of the function together and
// kills it after 5 minutes; the test's start raises that limit to 1 ms per event and seed when
// the run asks for more (QTEST_FUNCTION_TIMEOUT, in milliseconds, still sets it higher).

#include "ConsoleFixture.h"
#include "WireGrammar.h"

#include <QCheckBox>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QSignalSpy>

#include <deque>
#include <random>

using namespace kelvra;
using namespace kelvra::test;
using namespace std::chrono_literals;

namespace
{

constexpr int DefaultEvents = 10000;
constexpr std::uint32_t Seeds[] = {1u, 20240611u, 3141592653u};
constexpr std::int64_t WatchdogMsPerEvent = 1; // about 7 times what one event takes here

// Presets whose azimuths bring what a recall can bring: minus signs, fractions, texts longer
// than the box, values above 360 and below 0, numbers written in odd ways, and numbers so large
// or so small that a text form could turn to an exponent.
const std::string Settings = "[Default]\r\nCOM_PORT=1\r\nAuto_Start=1\r\n"
                             "Mem_1_a=-5\r\nMem_2_a=-0.5\r\nMem_3_a=12.75\r\nMem_4_a=400\r\nMem_5_a=1000\r\n"
                             "Mem_6_a=999.9\r\nMem_7_a=0.0000001\r\nMem_8_a=-123\r\nMem_9_a=360\r\n"
                             "Mem_10_a=45.5\r\nMem_11_a=-99999\r\nMem_12_a=3.5\r\nMem_13_a=2.5\r\nMem_14_a=361\r\n"
                             "Mem_15_a=90.5\r\nMem_16_a=100000000000000000000\r\nMem_17_a=-.5\r\nMem_18_a=0\r\n"
                             "Mem_19_a= 7 . 25\r\nMem_20_a=1,5\r\nMem_21_a=abc\r\nMem_22_a=+77\r\n"
                             "Mem_23_a=359.99999\r\nMem_24_a=-0.000000000000001\r\nMem_25_a=-0\r\n"
                             "Mem_26_a=1234567890123456.5\r\nMem_27_a=" +
                             std::string(400, '9') + "\r\nMem_28_a=-" + std::string(400, '9') +
                             "\r\nMem_29_a=1e5\r\nMem_30_a=-32768\r\n";

int eventCount()
{
    bool ok = false;
    const int n = qEnvironmentVariableIntValue("KELVRA_FUZZ_EVENTS", &ok);
    return ok && n > 0 ? n : DefaultEvents;
}

// Drives random events into a started console and checks what it sends after each.
class Fuzzer
{
public:
    Fuzzer(Console& console, std::uint32_t seed) : m_console(console), m_random(seed)
    {
        m_box = console.child<QLineEdit>("SetAzymut");
        m_scroll = console.child<QScrollBar>("Scroll_setpozycja");
        m_autoStart = console.child<QCheckBox>("chkAutoStart");
        m_mini = console.child<QCheckBox>("Minimalizacja");
        // A context menu (right button on the box or the scroll bar) runs its own event loop;
        // this closes it from inside that loop, so that the run goes on.
        m_menuCloser.callOnTimeout([this] {
            if (QWidget* popup = QApplication::activePopupWidget()) {
                popup->close();
                ++m_menusClosed;
            }
        });
        m_menuCloser.start(0);
    }

    // One random event, then a check of everything the console sent because of it.
    bool step()
    {
        const int kind = pick(0, 99);
        if (kind < 14)
            windowKey();
        else if (kind < 30)
            boxKey();
        else if (kind < 36)
            boxText();
        else if (kind < 42)
            paste();
        else if (kind < 60)
            mouse();
        else if (kind < 65)
            wheel();
        else if (kind < 70)
            checkBoxes();
        else if (kind < 77)
            scrollBar();
        else if (kind < 83)
            widgetClick();
        else
            tick();
        ++m_events;
        return check(m_console.line().drain(0ms));
    }

    // Lets go of the held buttons and takes what is still on its way.
    bool finish()
    {
        for (const Qt::MouseButton button : MouseButtons) {
            if (m_held & button)
                QTest::mouseRelease(windowHandle(), button, {}, randomPoint());
        }
        m_held = {};
        return check(m_console.line().drain());
    }

    [[nodiscard]] const WireGrammar& grammar() const { return m_grammar; }
    [[nodiscard]] int events() const { return m_events; }
    [[nodiscard]] int ticks() const { return m_ticks; }
    [[nodiscard]] int menusClosed() const { return m_menusClosed; }
    [[nodiscard]] int moves() const { return m_moves; }
    // The last events, oldest first, to retrace a failure.
    [[nodiscard]] QString recent() const
    {
        return QStringList(m_log.begin(), m_log.end()).join(QStringLiteral("\n  "));
    }

private:
    static constexpr Qt::MouseButton MouseButtons[] = {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton,
                                                       Qt::BackButton, Qt::ForwardButton};
    static constexpr Qt::Key SpecialKeys[] = {
        Qt::Key_Return,  Qt::Key_Enter,  Qt::Key_Backspace, Qt::Key_Delete,   Qt::Key_Insert, Qt::Key_Tab,
        Qt::Key_Backtab, Qt::Key_Escape, Qt::Key_Home,      Qt::Key_End,      Qt::Key_Left,   Qt::Key_Right,
        Qt::Key_Up,      Qt::Key_Down,   Qt::Key_PageUp,    Qt::Key_PageDown, Qt::Key_F1,     Qt::Key_F4,
        Qt::Key_F10,     Qt::Key_Menu,   Qt::Key_Clear,     Qt::Key_Pause,    Qt::Key_Print,  Qt::Key_CapsLock,
        Qt::Key_Undo,    Qt::Key_Redo,   Qt::Key_Paste,     Qt::Key_Cut,      Qt::Key_Copy,   Qt::Key_unknown};

    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_random); }
    bool chance(int percent) { return pick(0, 99) < percent; }
    template <class T, std::size_t N> const T& any(const T (&items)[N]) { return items[pick(0, int(N) - 1)]; }

    QWindow* windowHandle() { return m_console.window().windowHandle(); }
    QPoint randomPoint()
    {
        const QSize size = m_console.window().size();
        return {pick(0, size.width() - 1), pick(0, size.height() - 1)};
    }

    Qt::KeyboardModifiers randomModifiers()
    {
        Qt::KeyboardModifiers modifiers;
        for (const auto modifier :
             {Qt::ShiftModifier, Qt::ControlModifier, Qt::AltModifier, Qt::MetaModifier, Qt::KeypadModifier}) {
            if (chance(15))
                modifiers |= modifier;
        }
        return modifiers;
    }

    // Mostly the keys that make targets, then any printable key, then the rest of the keyboard.
    Qt::Key randomKey()
    {
        const int kind = pick(0, 9);
        if (kind < 4)
            return any({Qt::Key_0, Qt::Key_1, Qt::Key_2, Qt::Key_3, Qt::Key_4, Qt::Key_5, Qt::Key_6, Qt::Key_7,
                        Qt::Key_8, Qt::Key_9, Qt::Key_Period, Qt::Key_Minus});
        if (kind < 7) {
            const int code = pick(Qt::Key_Space, Qt::Key_QuoteLeft + 4); // the printable keys
            return static_cast<Qt::Key>(code > Qt::Key_QuoteLeft ? Qt::Key_BraceLeft + (code - Qt::Key_QuoteLeft - 1)
                                                                 : code);
        }
        return any(SpecialKeys);
    }

    // The text a keyboard types with the key, as the window system reports it.
    static QString keyText(Qt::Key key, Qt::KeyboardModifiers modifiers)
    {
        if (key >= Qt::Key_Space && key <= Qt::Key_AsciiTilde) {
            const QChar c(key);
            if (!c.isLetter())
                return c;
            if (modifiers & Qt::ControlModifier)
                return QChar(c.unicode() - 0x40); // Ctrl+V types 22
            return modifiers & Qt::ShiftModifier ? c : c.toLower();
        }
        switch (key) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            return QStringLiteral("\r");
        case Qt::Key_Backspace:
            return QStringLiteral("\b");
        case Qt::Key_Tab:
            return QStringLiteral("\t");
        case Qt::Key_Escape:
            return QStringLiteral("\x1b");
        case Qt::Key_Delete:
            return QStringLiteral("\x7f");
        default:
            return {};
        }
    }

    // Any character: Latin-1, control codes, anything from the basic plane, or two at once.
    QString randomCharacters()
    {
        const int kind = pick(0, 3);
        if (kind == 0)
            return QString(QChar(pick(0, 255)));
        if (kind == 1)
            return QString(QChar(any({0, 3, 8, 9, 10, 13, 22, 24, 27, 127})));
        if (kind == 2) {
            const int code = pick(0x100, 0xFFFD);
            return QString(QChar(code >= 0xD800 && code <= 0xDFFF ? 0x2212 : code)); // no lone surrogates
        }
        return QString(QChar(pick('0', '9'))) + QChar(pick(0, 127));
    }

    // Clipboard or reply text: digits mostly, then everything a line or an editor can hold.
    std::string randomBytes(int longest)
    {
        static constexpr char Pool[] = "0123456789012345678901234567890123456789.-+eE \r\n\tCSMabcxyz";
        std::string text(static_cast<std::size_t>(pick(0, longest)), '\0');
        for (char& c : text)
            c = chance(85) ? Pool[pick(0, int(sizeof Pool) - 2)] : static_cast<char>(pick(0, 255));
        return text;
    }

    void log(const QString& event)
    {
        m_log.push_back(QStringLiteral("%1: %2").arg(m_events).arg(event));
        if (m_log.size() > 16)
            m_log.pop_front();
    }

    void windowKey()
    {
        const Qt::Key key = randomKey();
        const auto modifiers = randomModifiers();
        log(QStringLiteral("key 0x%1 modifiers 0x%2 to %3")
                .arg(int(key), 0, 16)
                .arg(int(modifiers), 0, 16)
                .arg(QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QStringLiteral("-")));
        QTest::sendKeyEvent(QTest::Click, windowHandle(), key, keyText(key, modifiers), modifiers);
    }

    void boxKey()
    {
        const Qt::Key key = randomKey();
        const auto modifiers = randomModifiers();
        log(QStringLiteral("box key 0x%1 modifiers 0x%2").arg(int(key), 0, 16).arg(int(modifiers), 0, 16));
        if (chance(50))
            m_box->setFocus();
        QTest::sendKeyEvent(QTest::Click, m_box, key, keyText(key, modifiers), modifiers);
    }

    void boxText()
    {
        const QString text = randomCharacters();
        if (chance(30)) {
            inputMethod(chance(50) ? text : QString::fromLatin1(QByteArray::fromStdString(randomBytes(4))));
            return;
        }
        const Qt::Key key = chance(50) ? Qt::Key_unknown : randomKey();
        const auto modifiers = randomModifiers();
        log(QStringLiteral("box key 0x%1 text %2 modifiers 0x%3")
                .arg(int(key), 0, 16)
                .arg(QString::fromLatin1(text.toUtf8().toHex()))
                .arg(int(modifiers), 0, 16));
        QTest::sendKeyEvent(QTest::Click, m_box, key, text, modifiers);
    }

    // Text committed by an input method (a compose sequence, a dead key, an on-screen keyboard),
    // sometimes replacing what is before the cursor, sometimes with text still being composed.
    void inputMethod(const QString& commit)
    {
        const int replaceFrom = chance(20) ? -pick(0, 3) : 0;
        const int replaceLength = replaceFrom < 0 ? pick(0, 3) : 0;
        const QString composing = chance(20) ? randomCharacters() : QString();
        log(QStringLiteral("input method commits %1 replacing %2,%3 composing %4")
                .arg(QString::fromLatin1(commit.toUtf8().toHex()))
                .arg(replaceFrom)
                .arg(replaceLength)
                .arg(QString::fromLatin1(composing.toUtf8().toHex())));
        m_box->setFocus();
        QInputMethodEvent event(composing, {});
        event.setCommitString(commit, replaceFrom, replaceLength);
        QApplication::sendEvent(m_box, &event);
    }

    void paste()
    {
        const std::string text = randomBytes(12);
        const QString pasted = QString::fromLatin1(text.data(), qsizetype(text.size()));
        if (chance(20)) {
            drop(pasted);
            return;
        }
        QGuiApplication::clipboard()->setText(pasted);
        const bool control = chance(25);
        log(QStringLiteral("paste %1 with %2")
                .arg(QString::fromLatin1(QByteArray::fromStdString(text).toHex()),
                     control ? QStringLiteral("Ctrl+V") : QStringLiteral("Shift+Insert")));
        m_box->setFocus();
        if (chance(50))
            m_box->setCursorPosition(pick(0, int(m_box->text().size())));
        if (control)
            QTest::keyClick(m_box, Qt::Key_V, Qt::ControlModifier);
        else
            QTest::keyClick(m_box, Qt::Key_Insert, Qt::ShiftModifier);
    }

    // Text dragged from another program and dropped on the box.
    void drop(const QString& text)
    {
        log(QStringLiteral("drop %1").arg(QString::fromLatin1(text.toLatin1().toHex())));
        DropText(m_box, text, QPoint(pick(0, m_box->width() - 1), pick(0, m_box->height() - 1)));
    }

    // Presses, releases, clicks and double clicks anywhere in the window, as the window system
    // delivers them: to the control under the pointer, a release to the control that was pressed.
    void mouse()
    {
        const Qt::MouseButton button = any(MouseButtons);
        const QPoint at = randomPoint();
        const auto modifiers = randomModifiers().setFlag(Qt::KeypadModifier, false);
        QWidget* under = m_console.window().childAt(at);
        const QString target = under ? under->objectName() : QStringLiteral("window");
        const int kind = pick(0, 3);
        if (m_held & button) {
            log(QStringLiteral("release 0x%1 at %2,%3 over %4")
                    .arg(int(button), 0, 16)
                    .arg(at.x())
                    .arg(at.y())
                    .arg(target));
            m_held.setFlag(button, false);
            QTest::mouseRelease(windowHandle(), button, modifiers, at);
        } else if (kind == 0) {
            log(QStringLiteral("press 0x%1 at %2,%3 on %4")
                    .arg(int(button), 0, 16)
                    .arg(at.x())
                    .arg(at.y())
                    .arg(target));
            m_held.setFlag(button);
            QTest::mousePress(windowHandle(), button, modifiers, at);
        } else if (kind == 1 && !m_held) {
            log(QStringLiteral("double click 0x%1 at %2,%3 on %4")
                    .arg(int(button), 0, 16)
                    .arg(at.x())
                    .arg(at.y())
                    .arg(target));
            QTest::mouseDClick(windowHandle(), button, modifiers, at);
        } else {
            log(QStringLiteral("click 0x%1 at %2,%3 on %4")
                    .arg(int(button), 0, 16)
                    .arg(at.x())
                    .arg(at.y())
                    .arg(target));
            QTest::mouseClick(windowHandle(), button, modifiers, at);
        }
    }

    void wheel()
    {
        const QPoint at = randomPoint();
        const QPoint angle = chance(80) ? QPoint(0, any({-240, -120, -15, 15, 120, 240})) : QPoint(any({-120, 120}), 0);
        const auto modifiers = randomModifiers().setFlag(Qt::KeypadModifier, false);
        log(QStringLiteral("wheel %1,%2 at %3,%4").arg(angle.x()).arg(angle.y()).arg(at.x()).arg(at.y()));
        QWheelEvent event(at, m_console.window().mapToGlobal(QPointF(at)), {}, angle, m_held, modifiers,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(windowHandle(), &event);
    }

    void checkBoxes()
    {
        constexpr Qt::CheckState States[] = {Qt::Unchecked, Qt::Checked, Qt::PartiallyChecked};
        // Mini changes the window's width, which the offscreen platform warns about: now and then.
        switch (pick(0, 5)) {
        case 0:
        case 1:
            log(QStringLiteral("click Auto START"));
            QTest::mouseClick(m_autoStart, Qt::LeftButton);
            break;
        case 2:
        case 3:
        case 4: {
            const Qt::CheckState state = any(States);
            log(QStringLiteral("Auto START set to %1").arg(int(state)));
            m_autoStart->setCheckState(state);
            break;
        }
        default:
            log(QStringLiteral("click Mini"));
            QTest::mouseClick(m_mini, Qt::LeftButton);
            break;
        }
    }

    void scrollBar()
    {
        switch (pick(0, 3)) {
        case 0: {
            const int value = pick(0, 360);
            log(QStringLiteral("scroll bar set to %1").arg(value));
            m_scroll->setValue(value);
            break;
        }
        case 1: {
            const auto action = static_cast<QAbstractSlider::SliderAction>(pick(1, 7));
            log(QStringLiteral("scroll bar action %1").arg(int(action)));
            m_scroll->triggerAction(action);
            break;
        }
        case 2: {
            log(QStringLiteral("scroll bar thumb dragged"));
            m_scroll->setSliderDown(true);
            for (int i = pick(1, 4); i > 0; --i)
                m_scroll->setSliderPosition(pick(0, 360));
            m_scroll->setSliderDown(false);
            break;
        }
        default:
            log(QStringLiteral("scroll bar takes the focus"));
            m_scroll->setFocus(Qt::TabFocusReason);
            break;
        }
    }

    // A click on a named control: a preset, START, STOP or a compass point.
    void widgetClick()
    {
        QString name;
        const int kind = pick(0, 9);
        if (kind < 6)
            name = QStringLiteral("Mem_%1").arg(pick(1, 30));
        else if (kind == 6)
            name = QStringLiteral("AzymutSet");
        else if (kind == 7)
            name = QStringLiteral("Stop");
        else {
            const std::string_view label = HotSpots[static_cast<std::size_t>(pick(0, int(HotSpots.size()) - 1))].label;
            name = QStringLiteral("Img") + QString::fromLatin1(label.data(), static_cast<qsizetype>(label.size()));
        }
        const Qt::MouseButton button = chance(70) ? Qt::LeftButton : any(MouseButtons);
        log(QStringLiteral("click 0x%1 on %2").arg(int(button), 0, 16).arg(name));
        QTest::mouseClick(m_console.child(name), button);
    }

    // A tick with a random reply, sometimes the very target, so that the antenna arrives.
    void tick()
    {
        std::string reply = chance(20) ? m_box->text().toStdString() + "\r\n" : randomBytes(30);
        log(QStringLiteral("tick after %1").arg(QString::fromLatin1(QByteArray::fromStdString(reply).toHex())));
        if (!reply.empty() && !m_console.line().writeAndSettle(reply))
            log(QStringLiteral("the reply did not reach the console"));
        m_console.window().PollCycle();
        ++m_ticks;
    }

    bool check(const std::string& sent)
    {
        if (!sent.empty())
            log(QStringLiteral("sent %1").arg(QString::fromLatin1(sent.data(), qsizetype(sent.size()))));
        const bool ok = m_grammar.feed(sent);
        for (const std::string& command : m_grammar.takeCommands())
            m_moves += command.front() == 'M' ? 1 : 0;
        return ok;
    }

    Console& m_console;
    std::mt19937 m_random;
    WireGrammar m_grammar;
    QLineEdit* m_box = nullptr;
    QScrollBar* m_scroll = nullptr;
    QCheckBox* m_autoStart = nullptr;
    QCheckBox* m_mini = nullptr;
    QTimer m_menuCloser;
    Qt::MouseButtons m_held;
    std::deque<QString> m_log;
    int m_events = 0;
    int m_ticks = 0;
    int m_menusClosed = 0;
    int m_moves = 0;
};

// The offscreen platform warns about what it cannot do for a window (fixed sizes, raising and
// grabbing for a context menu); those warnings say nothing about the console.
void QuietPlatformWarnings()
{
    static const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext& context, const QString& message) {
            if (type != QtWarningMsg || !message.startsWith(QLatin1String("This plugin does not support")))
                previous(type, context, message);
        });
}

// A started console, shown and active, so that keys reach the focused control.
std::unique_ptr<Console> shownConsole(const std::string& settings)
{
    auto console = Console::started(settings);
    if (!console)
        return nullptr;
    console->window().show();
    console->window().activateWindow();
    if (!QTest::qWaitForWindowActive(&console->window()))
        return nullptr;
    return console;
}

} // namespace

class WireInvariantTest : public QObject
{
    Q_OBJECT
public:
    // Runs before QtTest starts its watchdog, which reads the limit once.
    static void initMain()
    {
        const std::int64_t needed = std::int64_t(eventCount()) * std::ssize(Seeds) * WatchdogMsPerEvent;
        bool ok = false;
        const int given = qEnvironmentVariableIntValue("QTEST_FUNCTION_TIMEOUT", &ok);
        const std::int64_t current = ok && given > 0 ? given : 5 * 60 * 1000;
        if (needed > current)
            qputenv("QTEST_FUNCTION_TIMEOUT", QByteArray::number(std::min<std::int64_t>(needed, INT_MAX)));
    }

private slots:
    void initTestCase() { QuietPlatformWarnings(); }
    void randomEvents_data();
    void randomEvents();
    void inputMethodTextIsFiltered_data();
    void inputMethodTextIsFiltered();
    void presetTextFormsStayInGrammar_data();
    void presetTextFormsStayInGrammar();
};

void WireInvariantTest::randomEvents_data()
{
    QTest::addColumn<std::uint32_t>("seed");
    for (const std::uint32_t seed : Seeds)
        QTest::newRow(qPrintable(QStringLiteral("seed %1").arg(seed))) << seed;
}

void WireInvariantTest::randomEvents()
{
    QFETCH(std::uint32_t, seed);
    const auto console = shownConsole(Settings);
    QVERIFY(console);
    QSignalSpy failed(&console->window(), &MainWindow::failed);
    QCOMPARE(console->wire(), QString());

    Fuzzer fuzzer(*console, seed);
    const int events = eventCount();
    for (int i = 0; i < events; ++i) {
        if (!fuzzer.step())
            QFAIL(qPrintable(QStringLiteral("seed %1, event %2: %3\n  %4")
                                 .arg(seed)
                                 .arg(i)
                                 .arg(QString::fromStdString(fuzzer.grammar().error()), fuzzer.recent())));
    }
    QVERIFY2(fuzzer.finish(), qPrintable(QString::fromStdString(fuzzer.grammar().error()) + "\n  " + fuzzer.recent()));
    qInfo("seed %u: %d events (%d ticks), %zu bytes checked, %d move commands, %d context menus closed", seed,
          fuzzer.events(), fuzzer.ticks(), fuzzer.grammar().bytesChecked(), fuzzer.moves(), fuzzer.menusClosed());

    // Still alive and answering: STOP clears any target, then a tick sends the poll alone.
    QTest::mouseClick(console->child("Stop"), Qt::LeftButton);
    QCOMPARE(console->wire(), QStringLiteral("S"));
    QCOMPARE(console->tick("7\r\n"), QStringLiteral("C"));
    QCOMPARE(console->text("Azymut"), QStringLiteral("7"));
    QVERIFY(console->window().isVisible());
    QCOMPARE(failed.size(), 0);
}

// Text that an input method commits (a compose sequence, a dead key, an on-screen keyboard) is
// typed text as much as a key press is, and must pass the same filter.
void WireInvariantTest::inputMethodTextIsFiltered_data()
{
    QTest::addColumn<QString>("commit");
    QTest::addColumn<QString>("kept");
    QTest::newRow("letter") << "a"
                            << "";
    QTest::newRow("accented letter") << "\u00e9"
                                     << "";
    QTest::newRow("minus") << "-"
                           << "";
    QTest::newRow("digits around a carriage return") << "1\r2"
                                                     << "12";
}

void WireInvariantTest::inputMethodTextIsFiltered()
{
    QFETCH(QString, commit);
    QFETCH(QString, kept);
    const auto console = shownConsole("[Default]\r\nCOM_PORT=1\r\nAuto_Start=1\r\n");
    QVERIFY(console);
    auto* box = console->child<QLineEdit>("SetAzymut");
    box->setFocus();
    QInputMethodEvent event;
    event.setCommitString(commit);
    QApplication::sendEvent(box, &event);
    WireGrammar grammar;
    QVERIFY2(grammar.feed(console->wire().toStdString()), grammar.error().c_str());
    QCOMPARE(box->text(), kept);
}

// A recall writes a preset's azimuth in its text form: for any number a file can hold, the
// first three characters of it are a target text.
void WireInvariantTest::presetTextFormsStayInGrammar_data()
{
    QTest::addColumn<QString>("azimuth");
    QTest::newRow("whole, 1e20") << "100000000000000000000";
    QTest::newRow("beyond a double") << "1" + QString(400, QLatin1Char('0'));
    QTest::newRow("below a double") << "-1" + QString(400, QLatin1Char('0'));
}

void WireInvariantTest::presetTextFormsStayInGrammar()
{
    QFETCH(QString, azimuth);
    const auto console =
        shownConsole("[Default]\r\nCOM_PORT=1\r\nAuto_Start=1\r\nMem_1_a=" + azimuth.toStdString() + "\r\n");
    QVERIFY(console);
    QTest::mouseClick(console->child("Mem_1"), Qt::LeftButton);
    const QString sent = console->wire();
    WireGrammar grammar;
    QVERIFY2(grammar.feed(sent.toStdString()), qPrintable(QString::fromStdString(grammar.error()) + " in " + sent));
    QVERIFY(!sent.isEmpty());
}

QTEST_MAIN(WireInvariantTest)
#include "tst_wireinvariant.moc"
