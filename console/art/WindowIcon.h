#pragma once
// The window icon: one icon file with many images, of which only the sizes asked for are ever
// decoded. The window system is handed every size the icon offers when a window is created,
// and all 23 images cost start-up time, memory and a large window property; title and task
// bars show a few sizes. So while a window's icon goes to the window system the icon offers
// only those; at any other time it offers every image in the file.

#include <QIconEngine>
#include <QList>
#include <QPixmap>
#include <QString>

#include <map>

class QIcon;
class QWidget;

namespace kelvra
{

class IconFileEngine : public QIconEngine
{
public:
    // The sizes offered to the window system when the window is created: the title bar's and
    // the task bars' and switchers' usual sizes. Every other size is decoded when asked for.
    static constexpr int WindowSizes[] = {16, 32, 48};

    explicit IconFileEngine(QString fileName);

    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override;
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override;
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override;
    [[nodiscard]] QIconEngine* clone() const override;
    [[nodiscard]] QString key() const override { return QStringLiteral("KelvraIconFile"); }

    // The sizes of the images in the file, in file order (read from its directory only).
    [[nodiscard]] const QList<QSize>& imageSizes() const { return m_imageSizes; }
    // How many images have been decoded so far.
    [[nodiscard]] int decodedImages() const { return static_cast<int>(m_decoded.size()); }
    // Whether availableSizes() offers only the window sizes.
    void offerWindowSizesOnly(bool only) { m_windowSizesOnly = only; }

private:
    // The index of the image to show at `size`: the smallest that is at least as large, else
    // the largest; -1 when the file has no images.
    [[nodiscard]] int bestImage(const QSize& size) const;
    [[nodiscard]] QPixmap image(int index);

    struct Entry {
        qint64 offset = 0; // of the image's bytes in the file
        qint64 length = 0;
    };

    QString m_fileName;
    QList<QSize> m_imageSizes;
    QList<Entry> m_entries;
    std::map<int, QPixmap> m_decoded;
    bool m_windowSizesOnly = false;
};

// The console's window icon for `window`, from the resource :/kelvra/kelvra.ico. It watches the
// window so that the window system is offered the window sizes only.
[[nodiscard]] QIcon WindowIcon(QWidget* window);

} // namespace kelvra
