// kelvra-artgen <output-folder>: draws dial.jpg, logo.jpg and kelvra.ico for the console.

#include "artgen.h"

#include <QDir>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QIcon>
#include <QImageReader>
#include <QImageWriter>
#include <QSaveFile>

#include <cstdio>

namespace
{

constexpr int kJpegQualityDial = 92;
constexpr int kJpegQualityLogo = 95;
constexpr int kDotsPerMeter96Dpi = 3780;

void fail(const QString& message)
{
    std::fprintf(stderr, "kelvra-artgen: %s\n", qPrintable(message));
}

[[nodiscard]] bool writeJpeg(QImage image, const QString& path, int quality)
{
    image.setDotsPerMeterX(kDotsPerMeter96Dpi);
    image.setDotsPerMeterY(kDotsPerMeter96Dpi);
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
    for (const int size : artgen::kIconSizes)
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
    const auto expected = static_cast<int>(artgen::kIconSizes.size());
    if (reader.imageCount() != expected) {
        fail(QStringLiteral("%1 holds %2 images, expected %3").arg(path).arg(reader.imageCount()).arg(expected));
        return false;
    }
    for (const int size : artgen::kIconSizes) {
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

} // namespace

int main(int argc, char* argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const QGuiApplication app(argc, argv);

    if (argc != 2) {
        std::fprintf(stderr, "usage: kelvra-artgen <output-folder>\n");
        return 2;
    }
    if (!QFontDatabase::families().contains(QString::fromLatin1(artgen::kFontFamily))) {
        fail(QStringLiteral("font family \"%1\" not found (needs the Debian package fonts-dejavu-core and a platform "
                            "with fonts, e.g. offscreen)")
                 .arg(QString::fromLatin1(artgen::kFontFamily)));
        return 1;
    }

    const QDir out(QString::fromLocal8Bit(argv[1]));
    if (!out.mkpath(QStringLiteral("."))) {
        fail(QStringLiteral("cannot create %1").arg(out.path()));
        return 1;
    }
    const QString icoPath = out.filePath(QStringLiteral("kelvra.ico"));
    const bool ok = writeJpeg(artgen::renderDial(), out.filePath(QStringLiteral("dial.jpg")), kJpegQualityDial) &&
                    writeJpeg(artgen::renderLogo(), out.filePath(QStringLiteral("logo.jpg")), kJpegQualityLogo) &&
                    writeIcon(icoPath) && checkIcon(icoPath);
    return ok ? 0 : 1;
}
