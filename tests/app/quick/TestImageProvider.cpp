/*
 * Serves solid-colour images for QML image URLs and adds each requested id, prefixed with the
 * provider's name, to the shared log.
 */
#include "TestImageProvider.h"

#include <QImage>

// Declaring the Image type means the QML engine asks this provider through requestImage.
TestImageProvider::TestImageProvider(QString name, std::shared_ptr<Log> log)
    : QQuickImageProvider(QQuickImageProvider::Image)
    , m_name(std::move(name))
    , m_log(std::move(log))
{
}

QImage TestImageProvider::requestImage(const QString &id, QSize *size, const QSize &requestedSize)
{
    {
        QMutexLocker lock(&m_log->mutex);
        // The id "after?size=40x30" asked of the preview provider is logged as
        // "preview/after?size=40x30". The block ends the lock before the image is drawn.
        m_log->ids.append(m_name + QLatin1Char('/') + id);
    }
    // A 4:3 picture unless a size is asked for.
    QSize out(80, 60);
    // "...size=WxH..." in the id asks for another shape.
    const int at = id.indexOf(QLatin1String("size="));
    if (at >= 0) {
        // For "x?size=40x30&v=1", mid gives "40x30&v=1", section cuts it at the first "&" to
        // "40x30", and split gives 40 by 30. A side that is not a number becomes 0.
        const QStringList sides = id.mid(at + 5).section(QLatin1Char('&'), 0, 0).split(QLatin1Char('x'));
        if (sides.size() == 2)
            out = QSize(sides.at(0).toInt(), sides.at(1).toInt());
    }
    // A requested size wins over the id's size, but only when both of its sides are positive.
    if (requestedSize.width() > 0 && requestedSize.height() > 0)
        out = requestedSize;
    QImage image(out, QImage::Format_ARGB32_Premultiplied);
    const bool after = m_name == QLatin1String("preview") && id.startsWith(QLatin1String("after"));
    // Only ids of the preview provider that start with "after" are blue.
    image.fill(after ? QColor(0, 0, 255) : QColor(255, 0, 0));
    if (size)
        *size = out;
    return image;
}
