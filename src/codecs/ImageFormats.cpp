/*
 * Decides which file suffixes the program offers to read. A fixed list of common formats is always
 * offered. HEIC/HEIF and AVIF suffixes are added only while HeifCodec reports the matching
 * decoder, and this is asked again on every call.
 */
#include "ImageFormats.h"

#include "HeifCodec.h"

#include <QFileInfo>
#include <QSet>

namespace ImageCodecs {

namespace {

// Readable through our own decoders or Qt's readers whatever is deployed.
const QStringList &baseSuffixes()
{
    static const QStringList suffixes{
        QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("jfif"),
        QStringLiteral("png"), QStringLiteral("bmp"),  QStringLiteral("gif"),
        QStringLiteral("webp"), QStringLiteral("ico"), QStringLiteral("tiff"),
        QStringLiteral("tif"), QStringLiteral("svg"),
    };
    return suffixes;
}

// Built once from baseSuffixes on first use, for isSupportedImage's lookups; static local
// initialisation is thread-safe.
const QSet<QString> &baseSuffixSet()
{
    static const QSet<QString> set(baseSuffixes().cbegin(), baseSuffixes().cend());
    return set;
}

} // namespace

QStringList supportedReadFormats()
{
    QStringList formats = baseSuffixes();
    if (HeifCodec::hasHevcDecoder())
        formats << QStringLiteral("heic") << QStringLiteral("heif") << QStringLiteral("hif");
    if (HeifCodec::hasAv1Decoder())
        formats << QStringLiteral("avif");
    return formats;
}

bool isSupportedImage(const QString &path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix.isEmpty())
        return false;
    // Gated before the base set, which does not hold these suffixes.
    if (suffix == QLatin1String("heic") || suffix == QLatin1String("heif")
        || suffix == QLatin1String("hif"))
        return HeifCodec::hasHevcDecoder();
    if (suffix == QLatin1String("avif"))
        return HeifCodec::hasAv1Decoder();
    return baseSuffixSet().contains(suffix);
}

} // namespace ImageCodecs
