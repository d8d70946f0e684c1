#include "PreviewProvider.h"

#include <QMutexLocker>

PreviewProvider::PreviewProvider()
    : QQuickImageProvider(QQuickImageProvider::Image)
{
}

PreviewProvider::~PreviewProvider() = default;

void PreviewProvider::setOriginalImage(const QImage &image)
{
    QMutexLocker lock(&mutex);
    originalImage = image;
}

void PreviewProvider::setPreviewImage(const QImage &image)
{
    QMutexLocker lock(&mutex);
    previewImage = image;
}

QImage PreviewProvider::requestImage(const QString &id, QSize *size, const QSize &requestedSize)
{
    QImage image;
    {
        QMutexLocker lock(&mutex);
        image = id.startsWith(QLatin1String("after")) ? previewImage : originalImage;
    }
    if (image.isNull())
        return image;
    if (size)
        *size = image.size();

    // Scaling happens on the copy, outside the lock. A side of 0 in the request
    // is left free and follows the other through the aspect ratio.
    const int w = requestedSize.width();
    const int h = requestedSize.height();
    if (w < 0 || h < 0 || (w == 0 && h == 0))
        return image;
    if (w > 0 && h > 0)
        return image.scaled(requestedSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    if (w > 0)
        return image.scaledToWidth(w, Qt::SmoothTransformation);
    return image.scaledToHeight(h, Qt::SmoothTransformation);
}
