/*
 * Turns a failure that ends the program into text for two readers: plain lines on standard error
 * and a modal message box. Both texts are built separately from the same failure and optional
 * settings path, and both add the reopening advice only for a lost port. An empty path drops the
 * file's name from both and, on Windows, the Notepad button.
 */
#include "ErrorReport.h"

#include "TextOutput.h"

#include <QMessageBox>
#include <QProcess>
#include <QPushButton>

namespace kelvra
{
namespace
{

[[nodiscard]] QString NativePath(const std::filesystem::path& path)
{
#ifdef _WIN32
    // The wide form keeps characters that the narrow code page could not hold.
    return QString::fromStdWString(path.wstring());
#else
    return QString::fromStdString(path.string());
#endif
}

// A port that went away ends the console unless the settings ask it to wait for the port.
constexpr auto ReopenAdvice = "The console can instead wait for the port and take it again when it comes back. "
                              "For that, put this line in the settings file under the [Default] line, save the "
                              "file and start the console again:\nReopen_Port=1";

} // namespace

QString FailureText(const Failure& failure, const std::filesystem::path& settingsFile)
{
    // The description goes in last, so a %1 inside it is not taken for a placeholder.
    QString text =
        QStringLiteral("Error %1:\n\n%2").arg(failure.number).arg(QString::fromStdString(failure.description));
    if (failure.number == error::PortLost) {
        text += QStringLiteral("\n\n") + QString::fromUtf8(ReopenAdvice);
        if (!settingsFile.empty())
            text += QStringLiteral("\n\nSettings file: %1").arg(NativePath(settingsFile));
    } else if (!settingsFile.empty()) {
        text += QStringLiteral("\n\nSettings file: %1\nCorrect it, save it and start the console again.")
                    .arg(NativePath(settingsFile));
    }
    return text;
}

void ReportFailure(const Failure& failure, const std::filesystem::path& settingsFile)
{
    QString report =
        QStringLiteral("kelvra: error %1: %2\n").arg(failure.number).arg(QString::fromStdString(failure.description));
    // The advice holds a line break before its last line; as a space it keeps the report to one
    // prefixed line.
    if (failure.number == error::PortLost)
        report += QStringLiteral("kelvra: %1\n").arg(QString::fromUtf8(ReopenAdvice).replace('\n', ' '));
    if (!settingsFile.empty())
        report += QStringLiteral("kelvra: settings file: %1\n").arg(NativePath(settingsFile));
    // Written before the box, because exec() does not return until the box is closed.
    WriteText(TextStream::Error, report);
    // The product's name, as the installer and the Start menu write it.
    QMessageBox box(QMessageBox::Critical, QStringLiteral("KELVRA"), FailureText(failure, settingsFile),
                    QMessageBox::Ok);
    box.setObjectName(QStringLiteral("ErrorReport"));
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Ok);
#ifdef _WIN32
    // Notepad keeps the file's CR LF line ends, which the settings need.
    QPushButton* notepad =
        settingsFile.empty() ? nullptr : box.addButton(QStringLiteral("&Open in Notepad"), QMessageBox::ActionRole);
    box.exec();
    // Without a settings file the pointer is null, and nothing is launched. Started detached,
    // Notepad stays open after the console exits.
    if (notepad && box.clickedButton() == notepad)
        QProcess::startDetached(QStringLiteral("notepad.exe"), {NativePath(settingsFile)});
#else
    box.exec();
#endif
}

} // namespace kelvra
