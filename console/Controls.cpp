#include "Controls.h"

#include "TargetText.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QScopedValueRollback>

#include <utility>

namespace kelvra
{

std::optional<char32_t> TypedCharacterCode(int key, const QString& text, Qt::KeyboardModifiers modifiers)
{
    if (modifiers & (Qt::AltModifier | Qt::MetaModifier))
        return std::nullopt;
    const bool control = modifiers & Qt::ControlModifier;
    if (key == Qt::Key_Return || key == Qt::Key_Enter)
        return control ? U'\n' : U'\r';
    if (key == Qt::Key_Backspace)
        return control ? U'\x7f' : U'\b';
    // X11 gives Delete the text U+007F, but it edits the box rather than typing a character.
    if (key == Qt::Key_Delete)
        return std::nullopt;
    if (control) {
        if (key >= Qt::Key_A && key <= Qt::Key_Z)
            return static_cast<char32_t>(key - Qt::Key_A + 1);
        return std::nullopt;
    }
    const QList<uint> characters = text.toUcs4();
    if (characters.size() != 1)
        return std::nullopt;
    return static_cast<char32_t>(characters.front());
}

TargetKey ClassifyTargetKey(int key, const QString& text, Qt::KeyboardModifiers modifiers)
{
    const auto code = TypedCharacterCode(key, text, modifiers);
    if (!code) // an editing key goes to the box; the text of a modified key is never typed
        return text.isEmpty() || key == Qt::Key_Delete ? TargetKey::Pass : TargetKey::Discard;
    if (*code == U'\r')
        return TargetKey::Send;
    if (*code == U'\b')
        return TargetKey::Erase;
    return *code < 0x80 && IsTargetCharacter(QChar(static_cast<char16_t>(*code))) ? TargetKey::Pass
                                                                                  : TargetKey::Discard;
}

TargetBox::TargetBox(QWidget* parent) : QLineEdit(parent)
{
    setMaxLength(TargetMaxLength);
}

void TargetBox::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Paste)) {
        // Ctrl+V types a control character, which the box refuses; Shift+Insert pastes.
        event->accept();
        if (!(event->modifiers() & Qt::ControlModifier))
            insertFiltered(QGuiApplication::clipboard()->text());
        return;
    }
    switch (ClassifyTargetKey(event->key(), event->text(), event->modifiers())) {
    case TargetKey::Send:
        event->accept();
        emit enterPressed();
        return;
    case TargetKey::Erase:
        event->accept();
        if (!isReadOnly())
            backspace();
        return;
    case TargetKey::Discard:
        event->accept();
        return;
    case TargetKey::Pass:
        QLineEdit::keyPressEvent(event);
        return;
    }
}

void TargetBox::contextMenuEvent(QContextMenuEvent* event)
{
    const std::unique_ptr<QMenu> menu(createStandardContextMenu());
    for (QAction* action : menu->actions()) {
        if (action->objectName() == QLatin1String("edit-paste")) {
            disconnect(action, &QAction::triggered, nullptr, nullptr);
            connect(action, &QAction::triggered, this,
                    [this] { insertFiltered(QGuiApplication::clipboard()->text()); });
        }
    }
    menu->exec(event->globalPos());
}

void TargetBox::mouseReleaseEvent(QMouseEvent* event)
{
    // X11 pastes the selection on a middle click; filter it like any other paste.
    if (event->button() == Qt::MiddleButton && QGuiApplication::clipboard()->supportsSelection()) {
        event->accept();
        setCursorPosition(cursorPositionAt(event->position().toPoint()));
        insertFiltered(QGuiApplication::clipboard()->text(QClipboard::Selection));
        return;
    }
    QLineEdit::mouseReleaseEvent(event);
}

void TargetBox::dropEvent(QDropEvent* event)
{
    if (!event->mimeData()->hasText()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    setCursorPosition(cursorPositionAt(event->position().toPoint()));
    insertFiltered(event->mimeData()->text());
}

void TargetBox::inputMethodEvent(QInputMethodEvent* event)
{
    QInputMethodEvent filtered(QString(), {});
    filtered.setCommitString(FilterTargetText(event->commitString()), event->replacementStart(),
                             event->replacementLength());
    if (filtered.commitString().isEmpty() && event->replacementLength() == 0) {
        event->accept();
        return; // nothing typed that the box takes
    }
    QLineEdit::inputMethodEvent(&filtered);
    event->setAccepted(filtered.isAccepted());
}

void TargetBox::insertFiltered(const QString& text)
{
    const QString kept = FilterTargetText(text);
    if (isReadOnly() || (kept.isEmpty() && !hasSelectedText()))
        return; // nothing to insert and nothing to replace: the text stays as it is
    insert(kept);
}

bool IsOperatorFocus(Qt::FocusReason reason)
{
    switch (reason) {
    case Qt::MouseFocusReason:
    case Qt::TabFocusReason:
    case Qt::BacktabFocusReason:
    case Qt::ShortcutFocusReason:
    case Qt::OtherFocusReason:
        return true;
    default:
        return false;
    }
}

PositionScrollBar::PositionScrollBar(QWidget* parent) : QScrollBar(Qt::Horizontal, parent)
{
    connect(this, &QAbstractSlider::sliderMoved, this, &PositionScrollBar::followThumb);
    connect(this, &QAbstractSlider::valueChanged, this, &PositionScrollBar::followValue);
    connect(this, &QAbstractSlider::sliderPressed, this, &PositionScrollBar::beginThumbHold);
    connect(this, &QAbstractSlider::sliderReleased, this, &PositionScrollBar::endThumbHold);
}

void PositionScrollBar::followThumb()
{
    // Qt also reports a value written by code while the thumb is held as a thumb motion; only
    // the operator's own motion is a scroll.
    if (!m_operatorMotion)
        return;
    m_dragStep = true;
    m_thumbMoved = true;
    emit scrolled();
}

void PositionScrollBar::followValue()
{
    if (!m_dragStep)
        emit changed();
}

void PositionScrollBar::beginThumbHold()
{
    m_thumbMoved = false;
}

void PositionScrollBar::endThumbHold()
{
    // The end of a drag is a change; a thumb pressed and let go where it was is none.
    if (std::exchange(m_thumbMoved, false))
        emit changed();
}

void PositionScrollBar::mousePressEvent(QMouseEvent* event)
{
    const QScopedValueRollback motion(m_operatorMotion, true);
    const QScopedValueRollback step(m_dragStep);
    QScrollBar::mousePressEvent(event);
}

void PositionScrollBar::mouseMoveEvent(QMouseEvent* event)
{
    const QScopedValueRollback motion(m_operatorMotion, true);
    const QScopedValueRollback step(m_dragStep);
    QScrollBar::mouseMoveEvent(event);
}

void PositionScrollBar::wheelEvent(QWheelEvent* event)
{
    event->accept();
}

void PositionScrollBar::focusInEvent(QFocusEvent* event)
{
    QScrollBar::focusInEvent(event);
    if (IsOperatorFocus(event->reason()))
        emit gotFocus();
}

void PositionScrollBar::keyPressEvent(QKeyEvent* event)
{
    const auto action = [key = event->key()] {
        switch (key) {
        case Qt::Key_Left:
        case Qt::Key_Up:
            return SliderSingleStepSub;
        case Qt::Key_Right:
        case Qt::Key_Down:
            return SliderSingleStepAdd;
        case Qt::Key_PageUp:
            return SliderPageStepSub;
        case Qt::Key_PageDown:
            return SliderPageStepAdd;
        case Qt::Key_Home:
            return SliderToMinimum;
        case Qt::Key_End:
            return SliderToMaximum;
        default:
            return SliderNoAction;
        }
    }();
    if (action == SliderNoAction) {
        QScrollBar::keyPressEvent(event);
        return;
    }
    event->accept();
    triggerAction(action);
}

CommandButton::CommandButton(const QString& caption, QColor face, QWidget* parent) : QPushButton(caption, parent)
{
    QPalette colours = palette();
    colours.setColor(QPalette::Button, face);
    setPalette(colours);
}

void CommandButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QRect face = rect();
    painter.fillRect(face, palette().color(QPalette::Button));
    // Lines from the top-left corner along the top and the left edge, and along the other two.
    const auto bevel = [&painter](QRect area, std::optional<QColor> topLeft, QColor bottomRight) {
        if (topLeft) {
            painter.setPen(*topLeft);
            painter.drawLine(area.topLeft(), area.topRight());
            painter.drawLine(area.topLeft(), area.bottomLeft());
        }
        painter.setPen(bottomRight);
        painter.drawLine(area.bottomLeft(), area.bottomRight());
        painter.drawLine(area.topRight(), area.bottomRight());
    };
    const QColor shadow(0x80, 0x80, 0x80);
    if (isDown()) {
        bevel(face, Qt::black, Qt::black);
        bevel(face.adjusted(1, 1, -1, -1), shadow, shadow);
    } else {
        bevel(face, Qt::white, Qt::black);
        bevel(face.adjusted(1, 1, -1, -1), std::nullopt, shadow);
    }

    const QRect caption = isDown() ? face.translated(1, 1) : face;
    painter.setFont(font());
    if (isEnabled()) {
        painter.setPen(palette().color(QPalette::Active, QPalette::ButtonText));
        painter.drawText(caption, Qt::AlignCenter, text());
    } else {
        painter.setPen(Qt::white);
        painter.drawText(caption.translated(1, 1), Qt::AlignCenter, text());
        painter.setPen(shadow);
        painter.drawText(caption, Qt::AlignCenter, text());
    }
    if (hasFocus()) {
        QPen dotted(palette().color(QPalette::Active, QPalette::ButtonText));
        dotted.setStyle(Qt::DotLine);
        painter.setPen(dotted);
        painter.drawRect(face.adjusted(4, 4, -5, -5));
    }
}

void CommandButton::keyPressEvent(QKeyEvent* event)
{
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (!enter || (event->modifiers() & ~(Qt::KeypadModifier | Qt::ShiftModifier))) {
        QPushButton::keyPressEvent(event);
        return;
    }
    event->accept();
    if (!event->isAutoRepeat())
        click();
}

void OptionCheckBox::nextCheckState()
{
    setCheckState(checkState() == Qt::Checked ? Qt::Unchecked : Qt::Checked);
}

void PresetButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) {
        event->accept(); // keep the release of a right or middle press for this button
        return;
    }
    QRadioButton::mousePressEvent(event);
}

void PresetButton::mouseReleaseEvent(QMouseEvent* event)
{
    // The release counts wherever it happens: the press was on this button.
    if (event->button() == Qt::LeftButton)
        QRadioButton::mouseReleaseEvent(event);
    else
        event->accept();
    emit mouseReleased();
}

} // namespace kelvra
