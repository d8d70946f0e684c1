#pragma once

#include <QBasicMutex>
#include <QHash>
#include <QImage>
#include <QQuickImageProvider>

// "svgimage": an interface icon from the resources (":/<name>.svg"), drawn in
// the inverse of the background colour named in the id ("<name>/<colour>")
// and rendered at the requested size. Rendered icons are cached per id and size.
class SvgImageProvider : public QQuickImageProvider
{
public:
    SvgImageProvider();
    ~SvgImageProvider() override;

    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;

    // Entries currently in the icon cache.
    int cacheSize() const;

    // The cache is halved when it holds more than this many entries.
    static constexpr int maxCacheEntries = 200;

private:
    QHash<QString, QImage> cache;
    mutable QBasicMutex cacheMutex;
};
