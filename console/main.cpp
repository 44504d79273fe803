/*
 * Builds the window on the program's own folder, loads it, centres it on the screen and runs the
 * event loop. A failure while loading or later is reported and ends the program with exit code 1.
 */
#include "ErrorReport.h"
#include "MainWindow.h"

#include <QApplication>
#include <QScreen>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setStyle(QStringLiteral("Fusion"));

    kelvra::MainWindow window(QCoreApplication::applicationDirPath().toStdString());
    if (const auto failure = window.Load()) {
        kelvra::ReportFailure(*failure);
        return 1;
    }
    // The window is hidden before the report; exit then makes exec return 1.
    QObject::connect(&window, &kelvra::MainWindow::failed, &app, [&window](int number, const QString& description) {
        window.hide();
        kelvra::ReportFailure({number, description.toStdString()});
        QCoreApplication::exit(1);
    });
    if (const QScreen* screen = window.screen())
        window.move(screen->availableGeometry().center() - window.rect().center());
    window.show();
    return QApplication::exec();
}
