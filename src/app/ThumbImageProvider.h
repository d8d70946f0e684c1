#pragma once

#include <QQuickImageProvider>

// "thumb": a thumbnail of a local image file, turned upright by its EXIF
// orientation. The id is the percent-encoded path, optionally followed by "?"
// and a cache-busting suffix. Decodes on the QML engine's loading threads.
class ThumbImageProvider : public QQuickImageProvider
{
public:
    ThumbImageProvider();
    ~ThumbImageProvider() override;

    // Reports the upright full size of the source through `size`, (0, 0) for an
    // unreadable file (then the image is null).
    QImage requestImage(const QString &id, QSize *size, const QSize &requestedSize) override;
};
