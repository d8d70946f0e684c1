/*
 * Implements the derived values and the setters of one listed image. The constructor reads the
 * local file size once. savingsPercent and the summary strings are computed on every read from the
 * stored sizes and the cached image-info map. Every setter except the image-info one returns early
 * on an equal value, so its signal fires only on a change.
 */
#include "ImageSettings.h"

#include <QFileInfo>

#include <algorithm>
#include <QStringList>

ImageSettings::ImageSettings(const QUrl &source, QObject *parent)
    : QObject(parent)
    , m_source(source)
{
    // A URL that is not a local file leaves the original size at 0.
    if (source.isLocalFile())
        m_originalSize = QFileInfo(source.toLocalFile()).size();
}

QString ImageSettings::fileName() const
{
    return QFileInfo(m_source.toLocalFile()).fileName();
}

double ImageSettings::savingsPercent() const
{
    // This guards the division, and it gives 0 for an item whose compressed size is still at its
    // initial 0.
    if (m_originalSize <= 0 || m_compressedSize <= 0)
        return 0.0;
    // For example, an original of 1000 bytes compressed to 250 bytes gives (1 - 0.25) * 100 = 75.
    const double v = (1.0 - double(m_compressedSize) / double(m_originalSize)) * 100.0;
    // An output larger than its source, such as 1200 bytes from 1000, would give -20 and is shown
    // as 0.
    return v > 0.0 ? v : 0.0;
}

bool ImageSettings::hasDateMetadata() const
{
    return m_cachedImageInfo.contains(QStringLiteral("dateTime"));
}

bool ImageSettings::hasCameraMetadata() const
{
    // Either key alone is enough to report camera metadata.
    return m_cachedImageInfo.contains(QStringLiteral("camera"))
        || m_cachedImageInfo.contains(QStringLiteral("exposure"));
}

bool ImageSettings::hasGpsMetadata() const
{
    return m_cachedImageInfo.contains(QStringLiteral("hasGPS"));
}

bool ImageSettings::hasCopyrightMetadata() const
{
    return m_cachedImageInfo.contains(QStringLiteral("copyright"));
}

QString ImageSettings::metadataSummary() const
{
    QStringList parts;
    if (hasDateMetadata())
        parts << tr("Date");
    if (hasCameraMetadata())
        parts << tr("Camera");
    if (hasGpsMetadata())
        parts << tr("GPS");
    if (hasCopyrightMetadata())
        parts << tr("Copyright");
    // When no key is present, the result is an empty string.
    return parts.join(QStringLiteral(", "));
}

QString ImageSettings::imageInfoSummary() const
{
    const QVariantMap &info = m_cachedImageInfo;
    QStringList parts;
    // A key missing from the map adds nothing; a present value is turned into text and the suffix
    // is appended, so a depth of 8 becomes "8 bit".
    auto add = [&](const char *key, const QString &suffix = QString()) {
        const auto it = info.constFind(QLatin1String(key));
        if (it != info.constEnd())
            parts << it->toString() + suffix;
    };
    add("dimensions");
    add("depth", QStringLiteral(" bit"));
    add("dpi", QStringLiteral(" DPI"));
    add("camera");
    add("exposure");
    add("dateTime");
    // The parts keep the order of the add calls above and are joined by a middle dot with two
    // spaces on each side.
    return parts.join(QStringLiteral("  \u00B7  "));
}

void ImageSettings::setOriginalSize(qint64 size)
{
    // A negative size is stored as 0, so the original size is never negative.
    size = std::max<qint64>(size, 0);
    if (size == m_originalSize)
        return;
    m_originalSize = size;
    emit originalSizeChanged();
}

void ImageSettings::setCompressedSize(qint64 size)
{
    // The compressed size takes any value without clamping.
    if (size == m_compressedSize)
        return;
    m_compressedSize = size;
    emit compressedSizeChanged();
}

void ImageSettings::setStatus(Status status)
{
    if (status == m_status)
        return;
    m_status = status;
    emit statusChanged();
}

void ImageSettings::setOutputPath(const QString &path)
{
    if (path == m_outputPath)
        return;
    m_outputPath = path;
    emit outputPathChanged();
}

void ImageSettings::setErrorMessage(const QString &message)
{
    if (message == m_errorMessage)
        return;
    m_errorMessage = message;
    emit errorMessageChanged();
}

void ImageSettings::setCachedImageInfo(const QVariantMap &info)
{
    // There is no equality check, so every delivery re-emits imageInfoChanged and with it all the
    // summary properties.
    m_cachedImageInfo = info;
    emit imageInfoChanged();
}
