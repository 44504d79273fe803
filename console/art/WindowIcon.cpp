#include "WindowIcon.h"

#include <QApplication>
#include <QEvent>
#include <QFile>
#include <QIcon>
#include <QImageReader>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>
#include <QtEndian>

#include <png.h>

#include <array>
#include <memory>

namespace kelvra
{

namespace
{

// Qt hands a new window's icon to the window system after the window gets its id and before it
// sends the window the icon change event: the icon offers the window sizes in between.
class WindowSizesWhileCreated : public QObject
{
public:
    WindowSizesWhileCreated(IconFileEngine* engine, QWidget* window) : QObject(window), m_engine(engine)
    {
        window->installEventFilter(this);
    }

    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::WinIdChange)
            m_engine->offerWindowSizesOnly(true);
        else if (event->type() == QEvent::WindowIconChange)
            m_engine->offerWindowSizesOnly(false);
        return false;
    }

private:
    IconFileEngine* m_engine; // owned by the window's icon, which outlives this child
};

// A PNG image decoded with libpng, which QtGui links anyway. Qt's own PNG reader would first scan
// the image plugin folder and load every plugin there, the JPEG library with them. Null when the
// bytes are no PNG image.
QImage DecodePng(const QByteArray& bytes)
{
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    const std::unique_ptr<png_image, decltype(&png_image_free)> freed(&png, png_image_free);
    if (!png_image_begin_read_from_memory(&png, bytes.constData(), static_cast<size_t>(bytes.size())))
        return {};
    // ARGB32 holds 0xAARRGGBB in each 32-bit word: on a little-endian machine B, G, R, A in memory.
    png.format = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? PNG_FORMAT_BGRA : PNG_FORMAT_ARGB;
    QImage image(static_cast<int>(png.width), static_cast<int>(png.height), QImage::Format_ARGB32);
    if (image.isNull() ||
        !png_image_finish_read(&png, nullptr, image.bits(), static_cast<png_int_32>(image.bytesPerLine()), nullptr))
        return {};
    return image;
}

} // namespace

IconFileEngine::IconFileEngine(QString fileName) : m_fileName(std::move(fileName))
{
    // The sizes come from the file's directory (a 6-byte header, then 16 bytes an image); no
    // image is decoded here.
    QFile file(m_fileName);
    if (!file.open(QIODevice::ReadOnly))
        return;
    std::array<uchar, 6> header{};
    if (file.read(reinterpret_cast<char*>(header.data()), header.size()) != qint64(header.size()) ||
        qFromLittleEndian<quint16>(header.data() + 2) != 1)
        return;
    const int count = qFromLittleEndian<quint16>(header.data() + 4);
    const QByteArray directory = file.read(16 * qint64(count));
    for (int i = 0; i < count && 16 * (i + 1) <= directory.size(); ++i) {
        const auto* entry = reinterpret_cast<const uchar*>(directory.constData()) + 16 * i;
        const int width = entry[0] ? entry[0] : 256;
        const int height = entry[1] ? entry[1] : 256;
        m_imageSizes.append({width, height});
        m_entries.append({qFromLittleEndian<quint32>(entry + 12), qFromLittleEndian<quint32>(entry + 8)});
    }
}

int IconFileEngine::bestImage(const QSize& size) const
{
    int best = -1;
    for (int i = 0; i < m_imageSizes.size(); ++i) {
        const QSize candidate = m_imageSizes[i];
        if (best < 0) {
            best = i;
            continue;
        }
        const QSize chosen = m_imageSizes[best];
        const bool fits = candidate.width() >= size.width() && candidate.height() >= size.height();
        const bool chosenFits = chosen.width() >= size.width() && chosen.height() >= size.height();
        const qint64 area = qint64(candidate.width()) * candidate.height();
        const qint64 chosenArea = qint64(chosen.width()) * chosen.height();
        if ((fits && (!chosenFits || area < chosenArea)) || (!fits && !chosenFits && area > chosenArea))
            best = i;
    }
    return best;
}

QPixmap IconFileEngine::image(int index)
{
    if (const auto found = m_decoded.find(index); found != m_decoded.end())
        return found->second;
    // PNG images are decoded directly; other ones through the icon format's reader (its plugin).
    QImage decoded;
    QFile file(m_fileName);
    if (file.open(QIODevice::ReadOnly) && file.seek(m_entries[index].offset)) {
        const QByteArray bytes = file.read(m_entries[index].length);
        if (bytes.startsWith(QByteArrayLiteral("\x89PNG\r\n\x1a\n")))
            decoded = DecodePng(bytes);
    }
    if (decoded.isNull()) {
        QImageReader reader(m_fileName, QByteArrayLiteral("ico"));
        if (reader.jumpToImage(index))
            decoded = reader.read();
    }
    const QPixmap pixmap = QPixmap::fromImage(decoded);
    m_decoded.emplace(index, pixmap);
    return pixmap;
}

QSize IconFileEngine::actualSize(const QSize& size, QIcon::Mode, QIcon::State)
{
    const int index = bestImage(size);
    if (index < 0)
        return {};
    const QSize found = m_imageSizes[index];
    return found.width() <= size.width() && found.height() <= size.height() ? found
                                                                            : found.scaled(size, Qt::KeepAspectRatio);
}

QPixmap IconFileEngine::pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state)
{
    const int index = bestImage(size);
    if (index < 0)
        return {};
    QPixmap pixmap = image(index);
    const QSize wanted = actualSize(size, mode, state);
    if (!pixmap.isNull() && pixmap.size() != wanted)
        pixmap = pixmap.scaled(wanted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (mode != QIcon::Normal && qobject_cast<QApplication*>(QCoreApplication::instance())) {
        QStyleOption option;
        option.palette = QGuiApplication::palette();
        pixmap = QApplication::style()->generatedIconPixmap(mode, pixmap, &option);
    }
    return pixmap;
}

void IconFileEngine::paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state)
{
    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const QPixmap shown = pixmap(rect.size() * ratio, mode, state);
    painter->drawPixmap(rect, shown);
}

QList<QSize> IconFileEngine::availableSizes(QIcon::Mode, QIcon::State)
{
    if (!m_windowSizesOnly)
        return m_imageSizes;
    QList<QSize> sizes;
    for (const int side : WindowSizes) {
        const int index = bestImage({side, side});
        if (index >= 0 && !sizes.contains(m_imageSizes[index]))
            sizes.append(m_imageSizes[index]);
    }
    return sizes;
}

QIconEngine* IconFileEngine::clone() const
{
    return new IconFileEngine(*this);
}

QIcon WindowIcon(QWidget* window)
{
    auto* engine = new IconFileEngine(QStringLiteral(":/kelvra/kelvra.ico"));
    QIcon icon(engine); // owns the engine
    new WindowSizesWhileCreated(engine, window);
    return icon;
}

} // namespace kelvra
