/*
 * Turns one source file into the bytes of its output file in memory, without writing anything.
 * processFile records the source's size, time and permissions, decodes it through the codec table,
 * applies Exif orientation and resizing, and then picks an encoding path by compression mode: a
 * target-size search, a lossless pass-through of the source bytes, the SSIM search, or a single
 * encode at the chosen quality. Encoded PNG and JPEG results then get postOptimize, and a
 * same-format result that did not shrink can fall back to the source bytes. Failures come back as
 * EncodeResult error text.
 */
#include "CompressionEngine.h"

#include "ColorProfile.h"
#include "FilePermissions.h"
#include "HeifCodec.h"
#include "ImageQuality.h"
#include "JpegTranscoder.h"
#include "MetadataBlocks.h"
#include "MetadataFilter.h"
#include "OutputVerifier.h"
#include "PngOptimizer.h"

#include <QColorSpace>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {

// Compression modes and output formats as the snapshot holds them.
enum Mode { Auto = 0, Lossless = 1, TargetSize = 2, TargetPercent = 3, SmartLossy = 4 };
enum Format { SameAsSource = 0, Jpeg = 1, Png = 2, WebP = 3, Heic = 4, Avif = 5 };
enum ResizeMode { Original = 0, Width = 1, Height = 2, ShortSide = 3, LongSide = 4, Percent = 5 };

QString lowerSuffix(const QString &path)
{
    return QFileInfo(path).suffix().toLower();
}

// The whole file, or nothing when it cannot be read completely.
bool readWhole(const QString &path, QByteArray *bytes, bool *opened = nullptr)
{
    QFile file(path);
    const bool ok = file.open(QIODevice::ReadOnly);
    // This is set before any early return, so a caller can tell a failed open from a failed or
    // short read; processFile picks its error text by it.
    if (opened)
        *opened = ok;
    if (!ok)
        return false;
    // The size taken at open is compared with what readAll returned, so a file that changed length
    // or hit a read error partway counts as unreadable and *bytes stays untouched.
    const qint64 size = file.size();
    QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError || data.size() != size)
        return false;
    *bytes = std::move(data);
    return true;
}

// Lossless PNG optimisation by level: IDAT recompression at level 0, zopfli
// with more iterations above.
QByteArray optimizePng(const QByteArray &png, int level)
{
    static constexpr int kIterations[] = {0, 15, 30, 50};
    // Level 0 or below only recompresses the IDAT data; higher levels are capped at 3 when
    // indexing the zopfli iteration table.
    if (level <= 0)
        return ImageCodecs::recompressPngIdat(png, 12);
    return ImageCodecs::optimizePngZopfli(png, kIterations[std::min(level, 3)]);
}

} // namespace

QString CompressionEngine::outputFormatFor(const QString &source, const SettingsSnapshot &snapshot)
{
    switch (snapshot.outputFormat) {
    case Jpeg: return QStringLiteral("jpg");
    case Png: return QStringLiteral("png");
    case WebP: return QStringLiteral("webp");
    case Heic: return QStringLiteral("heic");
    case Avif: return QStringLiteral("avif");
    default: break;
    }

    // In the same-as-source case the lower-cased suffix is normalised and then mapped to jpg when
    // it cannot be written. For example, "scan.tiff" is not in the writable list and becomes
    // "jpg", and "x.heif" becomes "heic", then "jpg" when no HEVC encoder is present.
    QString s = lowerSuffix(source);
    if (s == QLatin1String("jpeg"))
        s = QStringLiteral("jpg");
    if (s == QLatin1String("heif"))
        s = QStringLiteral("heic");
    if (s == QLatin1String("avif") && !HeifCodec::hasAv1Encoder())
        s = QStringLiteral("jpg");
    static const QStringList written = {QStringLiteral("jpg"), QStringLiteral("png"), QStringLiteral("webp"),
                                        QStringLiteral("heic"), QStringLiteral("avif")};
    if (!written.contains(s))
        s = QStringLiteral("jpg");
    if (s == QLatin1String("heic") && !HeifCodec::hasHevcEncoder())
        s = QStringLiteral("jpg");
    return s;
}

QString CompressionEngine::encodeFailedText()
{
    return tr("Failed to encode image");
}

QString CompressionEngine::unreadableSourceText(const QString &loaderError)
{
    return loaderError.isEmpty() ? tr("Cannot read image") : loaderError;
}

QImage CompressionEngine::resizeImage(const SettingsSnapshot &snapshot, const QImage &image)
{
    // n is a pixel length for the side modes and a percentage in Percent mode.
    const int n = snapshot.resizeSize;
    if (!snapshot.resizeEnabled || n <= 0 || image.isNull())
        return image;
    const int w = image.width();
    const int h = image.height();
    // Each helper scales only when n is smaller than that side, which is what keeps resizing from
    // ever enlarging an image.
    const auto byWidth = [&] { return n < w ? image.scaledToWidth(n, Qt::SmoothTransformation) : image; };
    const auto byHeight = [&] { return n < h ? image.scaledToHeight(n, Qt::SmoothTransformation) : image; };

    switch (snapshot.resizeMode) {
    case Width:
        return byWidth();
    case Height:
        return byHeight();
    case ShortSide:
        // A square image takes the height branch; either branch would give the same result.
        return w < h ? byWidth() : byHeight();
    case LongSide:
        // For a portrait image the long side is the height. Otherwise the width is tested against
        // n, and a landscape image scales by width while a square one scales by height.
        if (w < h)
            return byHeight();
        if (n >= w)
            return image;
        return h < w ? image.scaledToWidth(n, Qt::SmoothTransformation)
                     : image.scaledToHeight(n, Qt::SmoothTransformation);
    case Percent: {
        if (n >= 100)
            return image;
        // Computed in 64 bits and clamped to 1 pixel: 50% of 1000x667 gives 500x333 (333.5
        // truncated), and 1% of a 50-pixel side gives 1 rather than 0.
        const int nw = int(std::max<qint64>(1, qint64(n) * w / 100));
        const int nh = int(std::max<qint64>(1, qint64(n) * h / 100));
        return image.scaled(nw, nh, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    default:
        return image;
    }
}

QByteArray CompressionEngine::postOptimize(QByteArray data, const QString &format, int optimizationLevel)
{
    if (format == QLatin1String("png")) {
        // At level 0 the recompressed PNG is kept only when it is non-empty and smaller. At higher
        // levels any non-empty zopfli output replaces the data.
        if (optimizationLevel <= 0) {
            QByteArray smaller = optimizePng(data, 0);
            if (!smaller.isEmpty() && smaller.size() < data.size())
                data = std::move(smaller);
        } else {
            QByteArray optimized = optimizePng(data, optimizationLevel);
            if (!optimized.isEmpty())
                data = std::move(optimized);
        }
    } else if (format == QLatin1String("jpg")) {
        // The progressive transcode is lossless and is kept only when it saves bytes.
        QByteArray smaller = ImageCodecs::transcodeJpegLossless(data, /*progressive=*/true);
        if (!smaller.isEmpty() && smaller.size() < data.size())
            data = std::move(smaller);
    }
    return data;
}

CompressionEngine::EncodeResult CompressionEngine::processFile(const QString &source,
                                                               const SettingsSnapshot &snapshot,
                                                               const std::atomic<bool> &cancel)
{
    EncodeResult result;
    const QFileInfo sourceInfo(source);
    // Size, modification time and permission bits are read before decoding, so they describe the
    // source as it was when the pipeline started rather than after the slow encode.
    result.originalSize = sourceInfo.size();
    result.sourceModified = sourceInfo.lastModified();
    result.sourceMode = FilePermissions::ofFile(source).mode();
    result.sourcePath = source;

    QString loadError;
    const QImage image = codecs()->loadImage(source, &loadError);
    // On a decode failure the format stays empty; only the size, time, mode, path and error are
    // set.
    if (image.isNull()) {
        result.errorMessage = unreadableSourceText(loadError);
        return result;
    }

    const QString format = outputFormatFor(source, snapshot);
    result.format = format;
    // The jpeg, jfif and heif suffixes are normalised so that, for example, a .jfif source with
    // jpg output counts as the same format.
    QString sourceType = lowerSuffix(source);
    if (sourceType == QLatin1String("jpeg") || sourceType == QLatin1String("jfif"))
        sourceType = QStringLiteral("jpg");
    else if (sourceType == QLatin1String("heif"))
        sourceType = QStringLiteral("heic");
    const bool sameFormat = format.compare(sourceType, Qt::CaseInsensitive) == 0;

    const int orientation = ImageCodecs::readExifOrientation(source);
    // Orientation values above 1 are baked into the pixels here. Resizing then works on the
    // oriented image, so notResized compares against it rather than against the raw decode.
    const QImage working = orientation > 1 ? ImageCodecs::applyExifOrientation(image, orientation) : image;
    QImage resized = resizeImage(snapshot, working);
    const bool notResized = resized.size() == working.size();
    // The source's ICC profile travels on the image into every encoder.
    if (snapshot.stripColorProfiles)
        resized.setColorSpace(QColorSpace());

    // Only lossless mode with the same format and no resize copies the source bytes, or
    // re-optimises them losslessly, instead of re-encoding.
    const bool passThrough = snapshot.compressionMode == Lossless && sameFormat && notResized;
    // Rotated pixels need the orientation tag reset in the output. Pass-through keeps the source's
    // own tag, so it needs no reset.
    result.resetOrientation = orientation > 1 && !passThrough;
    const bool metadataUntouched = snapshot.keepMetadata && snapshot.keepDateTime && snapshot.keepCamera
        && snapshot.keepGPS && snapshot.keepCopyright && !snapshot.stripColorProfiles;
    // JPEG, WebP and PNG outputs may fall back to the source when the result is not smaller. HEIC
    // and AVIF outputs may do so only when every metadata option keeps everything and profiles are
    // not stripped.
    result.keepOriginalIfLarger = sameFormat && notResized
        && (format == QLatin1String("jpg") || format == QLatin1String("webp") || format == QLatin1String("png")
            || metadataUntouched);

    // HEIC and AVIF outputs get the kept Exif from their encoder; JPEG and
    // WebP outputs get Exif and IPTC from the write job. PNG outputs get none.
    const bool heifOutput = format == QLatin1String("heic") || format == QLatin1String("avif");
    const bool targetMode = snapshot.compressionMode == TargetSize || snapshot.compressionMode == TargetPercent;
    const bool metadataAdded = snapshot.keepMetadata && !passThrough
        && (heifOutput || format == QLatin1String("jpg") || format == QLatin1String("webp"));
    // Filtered metadata is read here only when it shapes the encoding: HEIC and AVIF embed it
    // through the encoder, and target modes must reserve room for it.
    const MetadataBlobs kept = metadataAdded && (heifOutput || targetMode)
        ? ImageCodecs::readFilteredMetadata(source, snapshot.keepDateTime, snapshot.keepCamera, snapshot.keepGPS,
                                            snapshot.keepCopyright)
        : MetadataBlobs();
    const QByteArray heifExif = heifOutput ? kept.exif : QByteArray();

    QByteArray data;
    switch (snapshot.compressionMode) {
    case TargetSize:
    case TargetPercent: {
        // The ICC profile is part of every encoding the search measures, and
        // so is the Exif block of a HEIC or AVIF output; what the write job
        // adds afterwards must fit beside the encoding. Only what the output
        // will carry counts: HEIC and AVIF outputs carry no IPTC.
        const qint64 metadataSize = kept.exif.size() + (heifOutput ? 0 : kept.iptc.size());
        // Only non-HEIF outputs subtract the metadata from the encode budget. Example: at 40% of a
        // 250,000-byte source, a JPEG with 2,000 bytes of Exif and 500 of IPTC is searched against
        // 97,500 bytes, while a HEIC is searched against 100,000 with its Exif inside the
        // encoding.
        const qint64 metadataBudget = heifOutput ? 0 : metadataSize;
        qint64 target = snapshot.targetFileSize;
        if (snapshot.compressionMode == TargetPercent) {
            // Rounded half up and clamped to at least 1 byte: 40% of 250,000 is 100,000, plus 0.5,
            // truncated back to 100,000.
            const qint64 r = qint64(double(qint64(snapshot.targetPercent) * result.originalSize) / 100.0 + 0.5);
            target = std::max<qint64>(1, r);
        }
        // Fails when the metadata alone fills the target, for example a tiny percentage that
        // rounds to 1 byte, since no encoding could fit beside it.
        if (metadataSize >= target) {
            result.errorMessage = tr("Target size is too small to fit the image's metadata - "
                                     "increase the target or disable Keep Metadata");
            return result;
        }
        data = encodeToTargetSize(resized, format, target - metadataBudget, cancel, heifExif);
        break;
    }
    case Lossless:
        if (passThrough) {
            QByteArray sourceBytes;
            bool opened = false;
            if (!readWhole(source, &sourceBytes, &opened)) {
                result.errorMessage = opened ? tr("Failed to read source file") : tr("Cannot read source file");
                return result;
            }
            // Each lossless step falls back to the untouched source bytes when it yields nothing.
            if (format == QLatin1String("jpg"))
                data = ImageCodecs::transcodeJpegLossless(sourceBytes, /*progressive=*/true);
            else if (format == QLatin1String("png"))
                data = optimizePng(sourceBytes, snapshot.optimizationLevel);
            else if (format == QLatin1String("webp") && ImageCodecs::carriesUnsoundIccProfile(sourceBytes))
                data = ImageCodecs::removeWebpIccProfile(sourceBytes); // a profile that is none stays behind
            else
                data = sourceBytes;
            if (data.isEmpty())
                data = sourceBytes;
        } else {
            // Quality 100 selects the lossless WebP and PNG encoders in encodeImage; this path
            // runs when the format or the size changed.
            data = encodeImage(resized, format, 100, heifExif);
        }
        break;
    case SmartLossy:
        data = encodeSmartLossy(resized, format, cancel, heifExif);
        break;
    default:
        // Auto mode, and any unlisted mode, encodes once at the snapshot's quality.
        data = encodeImage(resized, format, snapshot.quality, heifExif);
        break;
    }

    if (data.isEmpty()) {
        result.errorMessage = encodeFailedText();
        return result;
    }

    // Pass-through data was already optimised losslessly above, so only encoded outputs get
    // postOptimize.
    if (!passThrough)
        data = postOptimize(std::move(data), format, snapshot.optimizationLevel);

    // A result no smaller than the source is replaced by the source bytes, but only if they still
    // read completely and still yield a valid image size. The source keeps its own orientation
    // tag, so no reset is needed.
    if (result.keepOriginalIfLarger && data.size() >= result.originalSize) {
        QByteArray sourceBytes;
        if (readWhole(source, &sourceBytes) && ImageCodecs::standInImageSize(sourceBytes).isValid()) {
            data = std::move(sourceBytes);
            result.resetOrientation = false;
        }
    }

    result.data = std::move(data);
    result.success = true;
    return result;
}
