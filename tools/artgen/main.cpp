// Draws the console's pictures.
//
//   kelvra-artgen <output-folder>
//       dial.jpg, logo.jpg and kelvra.ico for the console, and dial@2x.jpg and logo@2x.jpg drawn at
//       twice the size for screens of device pixel ratio 2.
//   kelvra-artgen --hicolor <theme-folder> <icon-name>
//       the icon as <theme-folder>/<N>x<N>/apps/<icon-name>.png for the hicolor theme's sizes, and
//       <N>x<N>@2 for those drawn at twice the size too.
//   kelvra-artgen --pixels <picture> <output-file> [<side>]
//       the picture decoded with Qt's own reader, as raw pixels (PixelFile.h) for the console's
//       resources; with a side, its image of side x side pixels (of an icon file). The build runs
//       this for the 1x pictures and for the window icon's sizes.
//   kelvra-artgen --installer <output-folder>
//       header.bmp (150 x 57, the window icon at its right) and welcome.bmp (164 x 314, the icon
//       and the logo) for the Windows installer's pages, in the 24-bit BMP form they take.

#include "PixelFile.h"
#include "artgen.h"

#include <QByteArrayView>

#include <QDir>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QIcon>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QSaveFile>

#include <algorithm>
#include <cstdio>

namespace
{

constexpr int JpegQualityDial = 92;
constexpr int JpegQualityLogo = 95;
constexpr int DotsPerMeter96Dpi = 3780;
constexpr int DoubleScale = 2;

void fail(const QString& message)
{
    std::fprintf(stderr, "kelvra-artgen: %s\n", qPrintable(message));
}

[[nodiscard]] bool writeJpeg(QImage image, const QString& path, int quality, int scale = 1)
{
    image.setDotsPerMeterX(DotsPerMeter96Dpi * scale);
    image.setDotsPerMeterY(DotsPerMeter96Dpi * scale);
    QImageWriter writer(path, "jpeg");
    writer.setQuality(quality);
    if (!writer.write(image)) {
        fail(QStringLiteral("cannot write %1: %2").arg(path, writer.errorString()));
        return false;
    }
    return true;
}

[[nodiscard]] bool writeIcon(const QString& path)
{
    QList<QImage> images;
    for (const int size : artgen::IconSizes)
        images.append(artgen::renderIcon(size));
    const QByteArray ico = artgen::encodeIco(images);
    QSaveFile file(path);
    if (ico.isEmpty() || !file.open(QIODevice::WriteOnly) || file.write(ico) != ico.size() || !file.commit()) {
        fail(QStringLiteral("cannot write %1").arg(path));
        return false;
    }
    return true;
}

// Reads the icon back the way the console will, so a malformed container is caught here.
[[nodiscard]] bool checkIcon(const QString& path)
{
    QImageReader reader(path, "ico");
    const auto expected = static_cast<int>(artgen::IconSizes.size());
    if (reader.imageCount() != expected) {
        fail(QStringLiteral("%1 holds %2 images, expected %3").arg(path).arg(reader.imageCount()).arg(expected));
        return false;
    }
    for (const int size : artgen::IconSizes) {
        const QImage image = reader.read();
        if (image.size() != QSize(size, size) || !image.hasAlphaChannel()) {
            fail(QStringLiteral("%1: image for size %2 reads back wrong").arg(path).arg(size));
            return false;
        }
        reader.jumpToNextImage();
    }
    const QList<QSize> sizes = QIcon(path).availableSizes();
    if (sizes.size() != expected) {
        fail(QStringLiteral("%1: the icon offers %2 sizes, expected %3").arg(path).arg(sizes.size()).arg(expected));
        return false;
    }
    return true;
}

[[nodiscard]] bool writePng(const QImage& image, const QDir& folder, const QString& name)
{
    if (!folder.mkpath(QStringLiteral("."))) {
        fail(QStringLiteral("cannot create %1").arg(folder.path()));
        return false;
    }
    const QString path = folder.filePath(name + QStringLiteral(".png"));
    QImageWriter writer(path, "png");
    if (!writer.write(image)) {
        fail(QStringLiteral("cannot write %1: %2").arg(path, writer.errorString()));
        return false;
    }
    return true;
}

[[nodiscard]] bool writeThemeIcons(const QDir& theme, const QString& name)
{
    const auto drawn = [](int size) {
        return size == artgen::LargestThemeIcon ||
               std::find(artgen::IconSizes.begin(), artgen::IconSizes.end(), size) != artgen::IconSizes.end();
    };
    const auto folder = [&theme](int size, const char* suffix) {
        return QDir(theme.filePath(QStringLiteral("%1x%1%2/apps").arg(size).arg(QLatin1String(suffix))));
    };
    for (const int size : artgen::ThemeIconSizes) {
        if (!writePng(artgen::renderIcon(size), folder(size, ""), name))
            return false;
        if (drawn(DoubleScale * size) && !writePng(artgen::renderIcon(DoubleScale * size), folder(size, "@2"), name))
            return false;
    }
    return writePng(artgen::renderIcon(artgen::LargestThemeIcon), folder(artgen::LargestThemeIcon, ""), name);
}

// Decodes the picture with Qt's reader into RGB32 (ARGB32 with alpha), the pixels a pixmap loaded
// from it holds; side > 0 picks the image of that size from a file of many.
[[nodiscard]] bool writePixels(const QString& picture, const QString& path, int side)
{
    QImageReader reader(picture);
    QImage image;
    do {
        image = reader.read();
    } while (side > 0 && !image.isNull() && image.size() != QSize(side, side) && reader.jumpToNextImage());
    if (side > 0 && image.size() != QSize(side, side))
        image = {};
    const QByteArray pixels = kelvra::EncodePixelFile(image);
    if (pixels.isEmpty()) {
        fail(QStringLiteral("cannot read %1 (%2): %3").arg(picture).arg(side).arg(reader.errorString()));
        return false;
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(pixels) != pixels.size() || !file.commit()) {
        fail(QStringLiteral("cannot write %1").arg(path));
        return false;
    }
    return true;
}

[[nodiscard]] bool writeBmp(const QImage& image, const QString& path)
{
    QImageWriter writer(path, "bmp");
    if (!writer.write(image.convertToFormat(QImage::Format_RGB888))) {
        fail(QStringLiteral("cannot write %1: %2").arg(path, writer.errorString()));
        return false;
    }
    return true;
}

// The installer's page pictures: white as the pages' header, the icon drawn at its own size.
[[nodiscard]] bool writeInstallerPictures(const QDir& folder)
{
    if (!folder.mkpath(QStringLiteral("."))) {
        fail(QStringLiteral("cannot create %1").arg(folder.path()));
        return false;
    }
    constexpr QSize HeaderSize{150, 57};
    constexpr int HeaderIcon = 48;
    QImage header(HeaderSize, QImage::Format_RGB32);
    header.fill(Qt::white);
    {
        QPainter painter(&header);
        const int margin = (HeaderSize.height() - HeaderIcon) / 2;
        painter.drawImage(HeaderSize.width() - HeaderIcon - margin, margin, artgen::renderIcon(HeaderIcon));
    }
    constexpr QSize WelcomeSize{164, 314};
    constexpr int WelcomeIcon = 128;
    QImage welcome(WelcomeSize, QImage::Format_RGB32);
    welcome.fill(Qt::white);
    {
        QPainter painter(&welcome);
        const int x = (WelcomeSize.width() - WelcomeIcon) / 2;
        constexpr int Top = 48;
        painter.drawImage(x, Top, artgen::renderIcon(WelcomeIcon));
        const QImage logo = artgen::renderLogo(DoubleScale);
        const QImage fitted = logo.width() > WelcomeSize.width() - 8
                                  ? logo.scaledToWidth(WelcomeSize.width() - 8, Qt::SmoothTransformation)
                                  : logo;
        painter.drawImage((WelcomeSize.width() - fitted.width()) / 2, Top + WelcomeIcon + 24, fitted);
    }
    return writeBmp(header, folder.filePath(QStringLiteral("header.bmp"))) &&
           writeBmp(welcome, folder.filePath(QStringLiteral("welcome.bmp")));
}

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const QGuiApplication app(argc, argv);

    if (argc == 4 && QByteArrayView(argv[1]) == "--hicolor")
        return writeThemeIcons(QDir(QString::fromLocal8Bit(argv[2])), QString::fromLocal8Bit(argv[3])) ? 0 : 1;
    if ((argc == 4 || argc == 5) && QByteArrayView(argv[1]) == "--pixels")
        return writePixels(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]),
                           argc == 5 ? QByteArrayView(argv[4]).toInt() : 0)
                   ? 0
                   : 1;
    if (argc == 3 && QByteArrayView(argv[1]) == "--installer")
        return writeInstallerPictures(QDir(QString::fromLocal8Bit(argv[2]))) ? 0 : 1;
    if (argc != 2) {
        std::fprintf(stderr, "usage: kelvra-artgen <output-folder>\n"
                             "       kelvra-artgen --hicolor <theme-folder> <icon-name>\n"
                             "       kelvra-artgen --pixels <picture> <output-file> [<side>]\n"
                             "       kelvra-artgen --installer <output-folder>\n");
        return 2;
    }
    if (!QFontDatabase::families().contains(QString::fromLatin1(artgen::FontFamily))) {
        fail(QStringLiteral("font family \"%1\" not found (needs the Debian package fonts-dejavu-core and a platform "
                            "with fonts, e.g. offscreen)")
                 .arg(QString::fromLatin1(artgen::FontFamily)));
        return 1;
    }

    const QDir out(QString::fromLocal8Bit(argv[1]));
    if (!out.mkpath(QStringLiteral("."))) {
        fail(QStringLiteral("cannot create %1").arg(out.path()));
        return 1;
    }
    const QString icoPath = out.filePath(QStringLiteral("kelvra.ico"));
    const bool ok = writeJpeg(artgen::renderDial(), out.filePath(QStringLiteral("dial.jpg")), JpegQualityDial) &&
                    writeJpeg(artgen::renderDial(DoubleScale), out.filePath(QStringLiteral("dial@2x.jpg")),
                              JpegQualityDial, DoubleScale) &&
                    writeJpeg(artgen::renderLogo(), out.filePath(QStringLiteral("logo.jpg")), JpegQualityLogo) &&
                    writeJpeg(artgen::renderLogo(DoubleScale), out.filePath(QStringLiteral("logo@2x.jpg")),
                              JpegQualityLogo, DoubleScale) &&
                    writeIcon(icoPath) && checkIcon(icoPath);
    return ok ? 0 : 1;
}
