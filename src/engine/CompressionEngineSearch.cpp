/*
 * Encodes images through a swappable codec table and searches for the quality to encode them at.
 * encodeImage picks an encoder by format name. encodeToTargetSize bisects quality for the largest
 * encoding that fits a byte budget. encodeSmartLossy bisects for the lowest quality whose decoded
 * result still reaches an SSIM threshold, decoding each try through decodeEncoded. codecs()
 * returns either a test override or one shared default table, and a mutex guards the swap.
 */
#include "CompressionEngine.h"

#include <QBuffer>
#include <QDir>
#include <QImageWriter>
#include <QMutex>
#include <QTemporaryFile>

#include <algorithm>

namespace {

QMutex s_codecsMutex;
// When set, this table is used by every later codecs() call. Callers hold a shared_ptr, so one
// that fetched the table before a reset keeps a live table.
std::shared_ptr<const CompressionEngine::Codecs> s_testCodecs;

bool isFormat(const QString &format, const char *name)
{
    return format.compare(QLatin1String(name), Qt::CaseInsensitive) == 0;
}

bool isHeif(const QString &format)
{
    return isFormat(format, "heic") || isFormat(format, "avif");
}

// Minimum SSIM that a lossy result must reach. For HEIF formats encodeSmartLossy may lower it.
constexpr double kSsimThreshold = 0.995;

} // namespace

void CompressionEngine::setCodecsForTesting(const Codecs &codecs)
{
    QMutexLocker lock(&s_codecsMutex);
    s_testCodecs = std::make_shared<const Codecs>(codecs);
}

void CompressionEngine::resetCodecsForTesting()
{
    QMutexLocker lock(&s_codecsMutex);
    s_testCodecs.reset();
}

std::shared_ptr<const CompressionEngine::Codecs> CompressionEngine::codecs()
{
    // Built once, on the first call. Only the override check runs under the mutex.
    static const std::shared_ptr<const Codecs> real = std::make_shared<const Codecs>(defaultCodecs());
    QMutexLocker lock(&s_codecsMutex);
    return s_testCodecs ? s_testCodecs : real;
}

QByteArray CompressionEngine::encodeImage(const QImage &image, const QString &format, int quality,
                                          const QByteArray &heifExif)
{
    const auto c = codecs();
    if (isFormat(format, "webp"))
        return quality >= 100 ? c->encodeWebpLossless(image) : c->encodeWebp(image, quality);
    if (isFormat(format, "heic"))
        return c->encodeHeic(image, quality, heifExif);
    if (isFormat(format, "avif"))
        return c->encodeAvif(image, quality, heifExif);
    if (isFormat(format, "png"))
        return quality >= 100 ? c->encodePng(image) : c->encodePngLossy(image, quality);

    // Any other format tries the JPEG codec first. An empty result falls back to Qt's writer for
    // that format name, and a failed write yields empty bytes.
    QByteArray bytes = c->encodeJpeg(image, quality);
    if (!bytes.isEmpty())
        return bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format.toUtf8());
    writer.setQuality(quality);
    if (!writer.write(image))
        bytes.clear();
    return bytes;
}

QByteArray CompressionEngine::encodeToTargetSize(const QImage &image, const QString &format,
                                                 qint64 budget, const std::atomic<bool> &cancel,
                                                 const QByteArray &heifExif)
{
    QByteArray best;
    int lo = 1;
    int hi = 100;
    while (!cancel.load()) {
        // Qualities below lo fit the budget and those above hi do not. Say 60 fits and 61 does
        // not: the mids run 50, 75, 62, 56, 59, 60, 61, making seven encodings, and best ends as
        // quality 60. On cancel, whatever fits so far is returned, possibly empty.
        const int mid = (lo + hi) / 2;
        QByteArray encoded = encodeImage(image, format, mid, heifExif);
        if (!encoded.isEmpty() && encoded.size() <= budget) {
            best = std::move(encoded);
            lo = mid + 1;
        } else {
            hi = mid - 1;
        }
        if (hi < lo) {
            // Nothing fits: the smallest encoding is still the best answer.
            if (best.isEmpty() && !cancel.load())
                best = encodeImage(image, format, 1, heifExif);
            break;
        }
    }
    return best;
}

QByteArray CompressionEngine::encodeSmartLossy(const QImage &image, const QString &format,
                                               const std::atomic<bool> &cancel, const QByteArray &heifExif)
{
    if (isFormat(format, "png")) {
        if (cancel.load())
            return {};
        // PNG skips the SSIM search. The codec's smart encoding is used, and lossless PNG only
        // when that comes back empty. A cancel returns empty bytes.
        QByteArray smart = codecs()->encodePngSmart(image);
        if (!smart.isEmpty())
            return smart;
        if (cancel.load())
            return {};
        return encodeImage(image, QStringLiteral("png"), 100);
    }

    const bool heif = isHeif(format);
    QByteArray best;
    double threshold = kSsimThreshold;
    int lo = 20;
    int hi = 95;
    if (heif) {
        best = encodeImage(image, format, 85, heifExif);
        const QImage decoded = decodeEncoded(format, true, best);
        if (decoded.isNull())
            return best;
        const double s85 = codecs()->computeSsim(image, decoded);
        // The target is capped just below what quality 85 reaches, so an s85 of 0.990 gives 0.989,
        // and the search covers 20..84. If 85 cannot be decoded, its encoding is returned as it
        // is.
        threshold = std::min(kSsimThreshold, s85 - 0.001);
        hi = 84;
    } else {
        // Most photos miss the target even at 95; then no lower quality can
        // pass where SSIM does not fall as quality rises, and the bisection
        // would only end up back here. Measuring 95 first saves it.
        best = encodeImage(image, format, 95);
        if (cancel.load())
            return best;
        const QImage decoded = decodeEncoded(format, false, best);
        if (decoded.isNull() || codecs()->computeSsim(image, decoded) < threshold)
            return best;
    }

    // A pass keeps that encoding and lowers hi, while a failure raises lo. best is the last
    // passing encoding, or the quality 95 or 85 start when none passes.
    while (!cancel.load()) {
        const int mid = (lo + hi) / 2;
        QByteArray encoded = encodeImage(image, format, mid, heifExif);
        const QImage decoded = decodeEncoded(format, heif, encoded);
        if (!decoded.isNull() && codecs()->computeSsim(image, decoded) >= threshold) {
            best = std::move(encoded);
            hi = mid - 1;
        } else {
            lo = mid + 1;
        }
        if (hi < lo)
            break;
    }
    return best;
}

QImage CompressionEngine::decodeEncoded(const QString &format, bool heif, const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return {};
    const auto c = codecs();
    if (isFormat(format, "webp"))
        return c->decodeWebp(bytes);
    if (heif) {
        // The HEIF loader reads files only; the temporary file goes with this scope.
        const QString suffix = isFormat(format, "heic") ? QStringLiteral(".heic") : QStringLiteral(".avif");
        QTemporaryFile file(QDir::tempPath() + QStringLiteral("/zelk_ssim_XXXXXX") + suffix);
        file.setAutoRemove(true);
        if (!file.open())
            return {};
        // A short write or a failed flush gives a null image, which the search counts as a
        // failure.
        if (file.write(bytes) != bytes.size() || !file.flush())
            return {};
        return c->loadImage(file.fileName(), nullptr);
    }
    // Every other format, JPEG and PNG included, is decoded from memory.
    return c->decodeData(bytes);
}
