/*
 * Builds the failure text once for the box, writes the same facts to standard error, then blocks
 * in a modal box until the user closes it.
 */
#include "ErrorReport.h"

#include <QMessageBox>
#include <QProcess>
#include <QPushButton>

#include <cstdio>

namespace kelvra
{
namespace
{

// On Windows the path stays in wide characters, so letters outside the process code page survive;
// elsewhere its bytes are read as UTF-8.
[[nodiscard]] QString NativePath(const std::filesystem::path& path)
{
#ifdef _WIN32
    return QString::fromStdWString(path.wstring());
#else
    return QString::fromStdString(path.string());
#endif
}

} // namespace

QString FailureText(const Failure& failure, const std::filesystem::path& settingsFile)
{
    QString text =
        QStringLiteral("Error %1:\n\n%2").arg(failure.number).arg(QString::fromStdString(failure.description));
    // The path fills its own literal before being appended, so a "%1" inside the description is
    // never mistaken for the path's place.
    if (!settingsFile.empty())
        text += QStringLiteral("\n\nSettings file: %1\nCorrect it, save it and start the console again.")
                    .arg(NativePath(settingsFile));
    return text;
}

void ReportFailure(const Failure& failure, const std::filesystem::path& settingsFile)
{
    std::fprintf(stderr, "kelvra: error %d: %s\n", failure.number, failure.description.c_str());
    if (!settingsFile.empty())
        std::fprintf(stderr, "kelvra: settings file: %s\n", qPrintable(NativePath(settingsFile)));
    // Flushed now because exec() below holds this function until the box closes.
    std::fflush(stderr);
    QMessageBox box(QMessageBox::Critical, QStringLiteral("kelvra"), FailureText(failure, settingsFile),
                    QMessageBox::Ok);
    box.setObjectName(QStringLiteral("ErrorReport"));
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Ok);
#ifdef _WIN32
    // Notepad keeps the file's CR LF line ends, which the settings need.
    QPushButton* notepad =
        settingsFile.empty() ? nullptr : box.addButton(QStringLiteral("&Open in Notepad"), QMessageBox::ActionRole);
    box.exec();
    // Without the null test, a missing button would equal a null clickedButton(). The editor is
    // started detached so that it outlives the console.
    if (notepad && box.clickedButton() == notepad)
        QProcess::startDetached(QStringLiteral("notepad.exe"), {NativePath(settingsFile)});
#else
    box.exec();
#endif
}

} // namespace kelvra
