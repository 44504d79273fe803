#pragma once
// A console on a real pseudo-terminal in a temporary program folder, for the window tests.

#include "Kelvra.h"
#include "PseudoTerminal.h"

#include <QMimeData>
#include <QtTest>

#include <memory>

namespace kelvra::test
{

inline const std::string MinimalSettings = "[Default]\r\nCOM_PORT=1\r\n";

class Console
{
public:
    explicit Console(const std::string& settings = MinimalSettings)
    {
        m_folder.write("kelvra.ini", settings);
        m_line.linkAs(m_folder.path(), 1);
        m_console = std::make_unique<Kelvra>(m_folder.path());
        // Ticks are driven by the tests, never by the clock.
        m_console->window().findChild<QTimer*>(QStringLiteral("Timer1"))->stop();
    }

    [[nodiscard]] Status load() { return m_console->Load(); }

    // A console that has started; the test fails when start-up does.
    static std::unique_ptr<Console> started(const std::string& settings = MinimalSettings)
    {
        auto console = std::make_unique<Console>(settings);
        const auto failure = console->load();
        if (failure.failed())
            qWarning("start-up failed: %d %s", failure.failure().number, failure.failure().description.c_str());
        return failure.failed() ? nullptr : std::move(console);
    }

    MainWindow& window() { return m_console->window(); }
    // The window goes, as it does when main returns; the line stays to be read.
    void end() { m_console.reset(); }
    PseudoTerminal& line() { return m_line; }
    const TempFolder& folder() const { return m_folder; }

    template <class T = QWidget> T* child(const QString& name) const
    {
        // The window's controls and timer, or the station's (its ReopenTimer).
        T* found = m_console->window().findChild<T*>(name);
        if (!found)
            found = m_console->station().findChild<T*>(name);
        if (!found)
            qFatal("no control named %s", qPrintable(name));
        return found;
    }

    // Everything the console has sent since the last look.
    QString wire() { return QString::fromLatin1(m_line.drain()); }

    // One tick with `reply` received from the controller since the previous one. Returns what
    // the tick sent, the poll first.
    QString tick(const std::string& reply = {})
    {
        if (!reply.empty() && !m_line.writeAndSettle(reply))
            qFatal("the reply did not reach the console's side of the line");
        window().PollCycle();
        return wire();
    }

    QString text(const QString& name) const;

private:
    TempFolder m_folder;
    PseudoTerminal m_line;
    std::unique_ptr<Kelvra> m_console;
};

// Text dragged from another program and dropped on widget at `at`, as the window system delivers it.
inline void DropText(QWidget* widget, const QString& text, QPoint at)
{
    QMimeData data;
    data.setText(text);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &enter);
    QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &move);
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(widget, &drop);
}

inline QString Console::text(const QString& name) const
{
    QWidget* widget = child(name);
    if (auto* edit = qobject_cast<QLineEdit*>(widget))
        return edit->text();
    if (auto* label = qobject_cast<QLabel*>(widget))
        return label->text();
    if (auto* button = qobject_cast<QAbstractButton*>(widget))
        return button->text();
    return {};
}

} // namespace kelvra::test
