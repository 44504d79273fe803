#pragma once
// The few controls whose events the console needs in a form Qt does not give directly.

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>

#include <optional>

namespace kelvra
{

// What a key press in the target box does, decided by the character code the key types: 13
// (Enter, Ctrl+M) sends the target and inserts nothing, 8 (Backspace, Ctrl+H) erases the character
// before the cursor, digits and the point pass, every other character is discarded: Ctrl+Enter and
// Ctrl+J (10), Ctrl+Backspace (127), Escape (27), Ctrl+V (22). Keys that type no character (arrows,
// Delete, Home) pass to the box.
enum class TargetKey { Send, Erase, Pass, Discard };
[[nodiscard]] TargetKey ClassifyTargetKey(int key, const QString& text, Qt::KeyboardModifiers modifiers);

// The code of the character a key types, the same on every platform (Qt's text for a key with
// Control differs between X11 and Windows): Enter 13 and Ctrl+Enter 10, Backspace 8 and
// Ctrl+Backspace 127, Control with a letter that letter's control code (Ctrl+H 8, Ctrl+M 13),
// otherwise the key's one character. None for a key that types no character: Delete, the arrows,
// Control with a key other than a letter, and Alt or Meta with any key (menu keys on Windows).
[[nodiscard]] std::optional<char32_t> TypedCharacterCode(int key, const QString& text, Qt::KeyboardModifiers modifiers);

// The target azimuth box. Pasted and dropped text keeps only digits and points, so that
// nothing but a number can ever reach the controller inside a move command.
class TargetBox : public QLineEdit
{
    Q_OBJECT
public:
    explicit TargetBox(QWidget* parent = nullptr);

signals:
    void enterPressed();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    // Text composed through an input method is filtered like pasted text.
    void inputMethodEvent(QInputMethodEvent* event) override;

private:
    void insertFiltered(const QString& text);
};

// Whether focus arriving for this reason is the operator moving the keyboard focus to a control:
// a click, Tab, Shift+Tab, a shortcut, or code doing it. The window becoming active again (another
// program left, the pointer back under focus-follows-pointer) or a popup closing is not.
[[nodiscard]] bool IsOperatorFocus(Qt::FocusReason reason);

// A scroll bar that tells apart a change (arrows, track, keys, end of a drag, a write by code,
// also while the thumb is held), the operator's own steps of a thumb drag, and the operator
// moving the keyboard focus to it.
class PositionScrollBar : public QScrollBar
{
    Q_OBJECT
public:
    explicit PositionScrollBar(QWidget* parent = nullptr);

signals:
    void changed();
    void scrolled();
    void gotFocus();

protected:
    void focusInEvent(QFocusEvent* event) override;
    // The arrow keys step by one, Home and End go to the ends, as on the operator's keyboard.
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    // An accidental turn of the wheel must not move the antenna: the wheel does nothing here.
    void wheelEvent(QWheelEvent* event) override;

private:
    void followThumb();
    void followValue();
    void beginThumbHold();
    void endThumbHold();

    bool m_operatorMotion = false; // inside the operator's own press or drag
    bool m_dragStep = false;       // the value is following the thumb the operator moved
    bool m_thumbMoved = false;     // the operator moved the thumb since pressing it
};

// START and STOP: command buttons whose face is their background colour, solid, as graphical
// buttons draw it (a style's button face is a gradient lightened from the colour). Drawn the same
// on every platform: the caption in the text colour, centred, grey with a white shadow while
// disabled; a raised bevel, flat and dark while pressed, with the caption one pixel down and
// right; the focus mark a dotted rectangle inside the bevel. The face keeps its colour in every
// state. Return and keypad Enter press a focused button as Space does, once per press: a held
// key sends one command, not one per repeat.
class CommandButton : public QPushButton
{
    Q_OBJECT
public:
    CommandButton(const QString& caption, QColor face, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

// A check box that the operator toggles between clear and ticked; code may also set it greyed.
class OptionCheckBox : public QCheckBox
{
    Q_OBJECT
public:
    using QCheckBox::QCheckBox;

protected:
    void nextCheckState() override;
    // The whole box takes clicks, not just the mark and the caption.
    [[nodiscard]] bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
};

// An option button that reports the release of any mouse button over it, not just the left.
class PresetButton : public QRadioButton
{
    Q_OBJECT
public:
    using QRadioButton::QRadioButton;

signals:
    void mouseReleased();

protected:
    [[nodiscard]] bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
};

} // namespace kelvra
