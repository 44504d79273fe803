#include "artgen.h"

#include <QBuffer>
#include <QtEndian>

namespace artgen
{
namespace
{

constexpr int DirHeaderSize = 6;
constexpr int DirEntrySize = 16;

void appendLe16(QByteArray& out, quint16 value)
{
    char bytes[2];
    qToLittleEndian(value, bytes);
    out.append(bytes, 2);
}

void appendLe32(QByteArray& out, quint32 value)
{
    char bytes[4];
    qToLittleEndian(value, bytes);
    out.append(bytes, 4);
}

[[nodiscard]] QByteArray encodePng(const QImage& image)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.convertToFormat(QImage::Format_ARGB32).save(&buffer, "PNG"))
        return {};
    return png;
}

} // namespace

// Layout: directory header (reserved 0, type 1 = icon, count), one 16-byte entry per image, then the
// images' data in the same order. A width or height byte of 0 stands for 256.
QByteArray encodeIco(const QList<QImage>& images)
{
    QList<QByteArray> blobs;
    for (const QImage& image : images) {
        if (image.width() > 256 || image.height() > 256)
            return {};
        QByteArray png = encodePng(image);
        if (png.isEmpty())
            return {};
        blobs.append(std::move(png));
    }

    QByteArray out;
    appendLe16(out, 0);
    appendLe16(out, 1);
    appendLe16(out, static_cast<quint16>(images.size()));

    auto offset = static_cast<quint32>(DirHeaderSize + DirEntrySize * images.size());
    for (qsizetype i = 0; i < images.size(); ++i) {
        out.append(static_cast<char>(images[i].width() & 0xFF));
        out.append(static_cast<char>(images[i].height() & 0xFF));
        out.append('\0');    // no palette
        out.append('\0');    // reserved
        appendLe16(out, 1);  // colour planes
        appendLe16(out, 32); // bits per pixel
        appendLe32(out, static_cast<quint32>(blobs[i].size()));
        appendLe32(out, offset);
        offset += static_cast<quint32>(blobs[i].size());
    }
    for (const QByteArray& blob : blobs)
        out.append(blob);
    return out;
}

} // namespace artgen
