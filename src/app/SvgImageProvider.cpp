/*
 * Serves QML's "svgimage" requests. Each request builds a cache key from the id and the requested
 * size, and a cache hit returns at once. On a miss, the id is split into a resource name and a
 * background colour. The SVG text has its placeholder colour swapped for the inverse of that
 * background, and the result is rendered at the size renderSize picks and stored in the cache. The
 * cache is shared by every requesting thread, and cacheMutex guards it. Rendering happens outside
 * the lock, so two threads may render the same key; the later insert wins.
 */
#include "SvgImageProvider.h"

#include <QColor>
#include <QFile>
#include <QMutexLocker>
#include <QPainter>
#include <QStringList>
#include <QSvgRenderer>

namespace {

QImage transparentPixel()
{
    QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

// The size to render at. A negative side means no source size was set: the
// SVG's own size. A side of 0 is left free (QML asks for (800, 0) when only
// sourceSize.width is set) and follows the other through the aspect ratio.
QSize renderSize(const QSize &requested, const QSize &defaultSize)
{
    // An SVG whose default size has a negative side is treated as 100 x 100.
    const QSize own = (defaultSize.width() < 0 || defaultSize.height() < 0) ? QSize(100, 100) : defaultSize;
    const int w = requested.width();
    const int h = requested.height();
    if (w < 0 || h < 0)
        return own;
    if (w > 0 && h > 0)
        return requested;
    if (w > 0)
        return own.width() > 0 ? QSize(w, std::max(1, qRound(double(w) * own.height() / own.width()))) : QSize();
    if (h > 0)
        return own.height() > 0 ? QSize(std::max(1, qRound(double(h) * own.width() / own.height())), h) : QSize();
    return own;
}

} // namespace

SvgImageProvider::SvgImageProvider()
    : QQuickImageProvider(QQuickImageProvider::Image)
{
}

SvgImageProvider::~SvgImageProvider() = default;

int SvgImageProvider::cacheSize() const
{
    QMutexLocker lock(&cacheMutex);
    // Takes the lock because requests can be filling the cache from other threads.
    return int(cache.size());
}

QImage SvgImageProvider::requestImage(const QString &id, QSize *size, const QSize &requestedSize)
{
    // A request of (64, 0) gives "64x0", while any negative side gives "default", so each distinct
    // request size is cached on its own.
    const QString sizeTag = (requestedSize.width() < 0 || requestedSize.height() < 0)
        ? QStringLiteral("default")
        : QStringLiteral("%1x%2").arg(requestedSize.width()).arg(requestedSize.height());
    const QString key = id + QLatin1Char('/') + sizeTag;

    {
        QMutexLocker lock(&cacheMutex);
        const auto it = cache.constFind(key);
        if (it != cache.constEnd()) {
            if (size)
                *size = it->size();
            return *it;
        }
    }

    QImage result = transparentPixel();
    // Empty parts are kept, so "/icons/close/#ffffff" splits into "", "icons", "close" and
    // "#ffffff": the last part is the colour, the empty first part is dropped, and the name is
    // "icons/close".
    QStringList parts = id.split(QLatin1Char('/'), Qt::KeepEmptyParts);
    if (parts.size() >= 2) {
        const QString colourText = parts.takeLast();
        if (parts.constFirst().isEmpty())
            parts.removeFirst();
        const QString name = parts.join(QLatin1Char('/'));

        const QColor background = QColor::fromString(colourText);
        // The icon colour is the channel-wise inverse of the background, so #ffffff gives #000000.
        const QColor icon(255 - background.red(), 255 - background.green(), 255 - background.blue());

        QFile file(QStringLiteral(":/") + name + QStringLiteral(".svg"));
        // A missing resource returns a pixel without touching the cache or `size`.
        if (!file.open(QIODevice::ReadOnly))
            return transparentPixel();
        QString svg = QString::fromUtf8(file.readAll());
        const QString colour = QStringLiteral("#%1%2%3")
                                   .arg(icon.red(), 2, 16, QLatin1Char('0'))
                                   .arg(icon.green(), 2, 16, QLatin1Char('0'))
                                   .arg(icon.blue(), 2, 16, QLatin1Char('0'));
        // Both spellings of the placeholder are replaced with the same "#rrggbb" text.
        svg.replace(QLatin1String("#010203"), colour);
        svg.replace(QLatin1String("0x010203"), colour);

        QSvgRenderer renderer(svg.toUtf8());
        const QSize target = renderSize(requestedSize, renderer.defaultSize());
        // When no size can be worked out, the transparent pixel is kept and is cached under this
        // key like any result.
        if (target.width() > 0 && target.height() > 0) {
            result = QImage(target, QImage::Format_ARGB32_Premultiplied);
            result.fill(Qt::transparent);
            QPainter painter(&result);
            renderer.render(&painter, QRectF(QPointF(0, 0), QSizeF(target)));
            painter.end();
            if (size)
                *size = target;
        }
    }

    QMutexLocker lock(&cacheMutex);
    // Past 200 entries, half are erased in hash order, with no regard to age; 201 entries lose
    // 100, leaving 102 after the insert.
    if (cache.size() > maxCacheEntries) {
        qsizetype toRemove = cache.size() / 2;
        for (auto it = cache.begin(); it != cache.end() && toRemove > 0; --toRemove)
            it = cache.erase(it);
    }
    cache.insert(key, result);
    return result;
}
