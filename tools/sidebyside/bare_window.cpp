// The yardstick of the side-by-side benchmark: the least a Qt Widgets program shows, one window
// holding one label, started the way the console starts.

#include <QApplication>
#include <QLabel>

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    QApplication::setStyle(QStringLiteral("Fusion"));
    QWidget window;
    window.setWindowTitle(QStringLiteral("bare window"));
    window.setFixedSize(733, 436);
    QLabel label(QStringLiteral("123"), &window);
    label.setGeometry(112, 152, 73, 33);
    window.show();
    return QApplication::exec();
}
