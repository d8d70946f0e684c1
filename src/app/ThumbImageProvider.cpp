/*
 * Serves QML's "thumb" requests: the id becomes a file path, and the image is decoded near the
 * requested size. It is then turned upright by its EXIF orientation, and the full upright size is
 * reported. The result is shrunk to fit, but never enlarged.
 */
#include "ThumbImageProvider.h"

#include "ImageLoader.h"
#include "ImageQuality.h"
#include "MetadataBlocks.h"

#include <QUrl>

ThumbImageProvider::ThumbImageProvider()
    : QQuickImageProvider(QQuickImageProvider::Image, QQmlImageProviderBase::ForceAsynchronousImageLoading)
{
}

ThumbImageProvider::~ThumbImageProvider() = default;

QImage ThumbImageProvider::requestImage(const QString &id, QSize *size, const QSize &requestedSize)
{
    const qsizetype query = id.indexOf(QLatin1Char('?'));
    // The query suffix is cut before percent-decoding, so "a%20b.jpg?3" becomes "a b.jpg".
    const QString path = QUrl::fromPercentEncoding((query < 0 ? id : id.left(query)).toUtf8());

    const int orientation = ImageCodecs::readExifOrientation(path);
    // Orientations 5 to 8 turn the image by a quarter, so a request made for the upright image is
    // transposed for the stored one: (256, 0) becomes (0, 256).
    const bool swapsSides = orientation >= 5 && orientation <= 8;
    const QSize loaderSize = swapsSides ? requestedSize.transposed() : requestedSize;

    QSize fullSize;
    QImage image = ImageCodecs::loadImage(path, loaderSize, &fullSize, nullptr);
    if (image.isNull()) {
        if (size)
            *size = QSize(0, 0);
        return QImage();
    }
    // Values below 2 leave the image as stored.
    if (orientation >= 2)
        image = ImageCodecs::applyExifOrientation(image, orientation);
    if (size)
        *size = swapsSides ? fullSize.transposed() : fullSize;

    // Shrink to fit, never enlarge. A side of 0 in the request is left free
    // (QML asks for (256, 0) when only sourceSize.width is set).
    const int w = requestedSize.width();
    const int h = requestedSize.height();
    if (w < 0 || h < 0)
        return image;
    if (w > 0 && h > 0) {
        // Only an image that exceeds a bound is scaled, and the aspect ratio keeps it inside both
        // bounds.
        if (image.width() > w || image.height() > h)
            return image.scaled(requestedSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    } else if (w > 0) {
        if (image.width() > w)
            return image.scaledToWidth(w, Qt::SmoothTransformation);
    } else if (h > 0) {
        if (image.height() > h)
            return image.scaledToHeight(h, Qt::SmoothTransformation);
    }
    return image;
}
