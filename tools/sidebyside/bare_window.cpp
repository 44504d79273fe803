// The yardstick of the side-by-side benchmark: the least a Qt Widgets program shows, one window
// holding one label, started the way the console starts.
//   kelvra-bare-window            the window and its label
//   kelvra-bare-window --entry    also one text entry (QLineEdit), as the console's target entry
//   kelvra-bare-window --count    the label shows a new number every 200 ms, as the console's
//                                 azimuth display does while the antenna turns

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>

#include <optional>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setStyle(QStringLiteral("Fusion"));
    const QStringList arguments = QApplication::arguments();
    QWidget window;
    window.setWindowTitle(QStringLiteral("bare window"));
    window.setFixedSize(733, 436);
    QLabel label(QStringLiteral("123"), &window);
    label.setGeometry(112, 152, 73, 33);
    std::optional<QLineEdit> entry;
    if (arguments.contains(QStringLiteral("--entry"))) {
        entry.emplace(&window);
        entry->setGeometry(336, 344, 73, 33);
    }
    QTimer counter;
    if (arguments.contains(QStringLiteral("--count"))) {
        int reading = 0;
        QObject::connect(&counter, &QTimer::timeout, &label,
                         [&label, reading]() mutable { label.setText(QString::number(reading++ % 360)); });
        counter.start(200);
    }
    window.show();
    return QApplication::exec();
}
