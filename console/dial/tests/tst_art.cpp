// The window's pictures and icon reach it without Qt's image plugins: the 1x pictures are views of
// the raw pixels in the resources, and so are the icon's images. Nothing here may
// decode a JPEG before the plugin check, which looks at what this process has loaded.

#include "ConsoleFixture.h"
#include "PixelFile.h"
#include "ScreenPicture.h"
#include "WindowIcon.h"

#include <QLabel>
#include <QResource>

#include <fstream>
#include <string>
#include <vector>

using namespace kelvra;
using namespace kelvra::test;

namespace
{

// The files of image plugins and the JPEG library that this process maps.
QStringList MappedImageLibraries()
{
    QStringList found;
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        const QString entry = QString::fromStdString(line);
        const QString file = entry.section(QLatin1Char(' '), -1);
        if ((file.contains(QStringLiteral("/imageformats/")) || file.contains(QStringLiteral("libjpeg"))) &&
            !found.contains(file))
            found.append(file);
    }
    return found;
}

} // namespace

class ArtTest : public QObject
{
    Q_OBJECT
private slots:
    void picturesAreViewsOfTheResources_data();
    void picturesAreViewsOfTheResources();
    void shownWindowLoadsNoImagePlugin();
    void malformedPixelFilesGiveNoImage_data();
    void malformedPixelFilesGiveNoImage();
};

void ArtTest::picturesAreViewsOfTheResources_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QSize>("size");
    QTest::newRow("dial") << QStringLiteral("dial") << QSize(290, 283);
    QTest::newRow("logo") << QStringLiteral("logo") << QSize(84, 26);
}

void ArtTest::picturesAreViewsOfTheResources()
{
    QFETCH(QString, name);
    QFETCH(QSize, size);
    const QResource pixels(QStringLiteral(":/kelvra/%1.pixels").arg(name));
    QVERIFY(pixels.isValid());
    QCOMPARE(pixels.compressionAlgorithm(), QResource::NoCompression);
    const QImage shown = ScreenPicture(name, 1.0).toImage();
    QCOMPARE(shown.size(), size);
    QCOMPARE(shown.format(), QImage::Format_RGB32);
    QCOMPARE(shown.constBits(), pixels.data() + PixelFileHeaderSize);
}

void ArtTest::shownWindowLoadsNoImagePlugin()
{
    const auto console = Console::started();
    QVERIFY(console);
    console->window().show();
    QVERIFY(QTest::qWaitForWindowExposed(&console->window()));
    // The offscreen platform hands the icon to no window system: ask for what xcb would.
    for (const int side : WindowIconSizes)
        QCOMPARE(console->window().windowIcon().pixmap(side).size(), QSize(side, side));
    const QResource logo(QStringLiteral(":/kelvra/logo.pixels"));
    QCOMPARE(console->child<QLabel>("Picture2")->pixmap().toImage().constBits(), logo.data() + PixelFileHeaderSize);
    QCOMPARE(MappedImageLibraries(), QStringList());
}

void ArtTest::malformedPixelFilesGiveNoImage_data()
{
    QTest::addColumn<int>("at");      // byte changed, -1 for none
    QTest::addColumn<char>("value");  // its new value
    QTest::addColumn<int>("dropped"); // bytes cut off the end
    QTest::addColumn<int>("offset");  // bytes before the file in memory
    QTest::addColumn<bool>("valid");
    QTest::newRow("whole") << -1 << '\0' << 0 << 0 << true;
    QTest::newRow("other magic") << 0 << 'X' << 0 << 0 << false;
    QTest::newRow("a byte short") << -1 << '\0' << 1 << 0 << false;
    QTest::newRow("header only") << -1 << '\0' << 3 * 2 * 4 << 0 << false;
    QTest::newRow("zero width") << 4 << '\0' << 0 << 0 << false;
    QTest::newRow("rows narrower than the width") << 12 << '\x08' << 0 << 0 << false;
    QTest::newRow("a row more than the bytes") << 8 << '\x03' << 0 << 0 << false;
    QTest::newRow("pixels not aligned") << -1 << '\0' << 0 << 1 << false;
}

void ArtTest::malformedPixelFilesGiveNoImage()
{
    QFETCH(int, at);
    QFETCH(char, value);
    QFETCH(int, dropped);
    QFETCH(int, offset);
    QFETCH(bool, valid);
    QImage picture(3, 2, QImage::Format_RGB32);
    picture.fill(qRgb(10, 20, 30));
    QByteArray file = EncodePixelFile(picture);
    QCOMPARE(file.size(), PixelFileHeaderSize + 3 * 2 * 4);
    if (at >= 0)
        file[at] = value;
    file.chop(dropped);
    // Aligned storage, so that only `offset` decides the alignment.
    std::vector<quint32> storage(static_cast<size_t>(file.size() + offset) / 4 + 1);
    auto* bytes = reinterpret_cast<uchar*>(storage.data()) + offset;
    std::copy(file.begin(), file.end(), bytes);
    const QImage view = PixelFileView(bytes, file.size());
    QCOMPARE(!view.isNull(), valid);
    if (valid) {
        QCOMPARE(view.constBits(), bytes + PixelFileHeaderSize);
        QCOMPARE(view, picture);
    }
}

QTEST_MAIN(ArtTest)
#include "tst_art.moc"
