/*
 * Builds the production codec table: each Codecs slot is a lambda that forwards to ImageCodecs,
 * HeifCodec or QImage. Tests can replace single slots through setCodecsForTesting, while the
 * pipeline calls only through codecs().
 */
#include "CompressionEngine.h"

#include "HeifCodec.h"
#include "ImageEncoders.h"
#include "ImageLoader.h"
#include "ImageQuality.h"
#include "PngOptimizer.h"

CompressionEngine::Codecs CompressionEngine::defaultCodecs()
{
    Codecs c;
    c.encodeJpeg = [](const QImage &image, int quality) { return ImageCodecs::encodeJpeg(image, quality); };
    c.encodeWebp = [](const QImage &image, int quality) { return ImageCodecs::encodeWebp(image, quality); };
    c.encodeWebpLossless = [](const QImage &image) { return ImageCodecs::encodeWebpLossless(image); };
    c.encodePng = [](const QImage &image) { return ImageCodecs::encodePng(image); };
    c.encodePngLossy = [](const QImage &image, int quality) { return ImageCodecs::encodePngLossy(image, quality); };
    c.encodePngSmart = [](const QImage &image) { return ImageCodecs::encodePngSmart(image); };
    // HEIC and AVIF encoders take the Exif block as a third argument, because those formats carry
    // their metadata from the encoder rather than from the write job.
    c.encodeHeic = [](const QImage &image, int quality, const QByteArray &exif) {
        return HeifCodec::encodeHeic(image, quality, exif);
    };
    c.encodeAvif = [](const QImage &image, int quality, const QByteArray &exif) {
        return HeifCodec::encodeAvif(image, quality, exif);
    };
    c.decodeWebp = [](const QByteArray &bytes) { return ImageCodecs::decodeWebp(bytes); };
    // QImage::fromData detects the format from the bytes themselves, so one slot covers every
    // format that has no dedicated decoder.
    c.decodeData = [](const QByteArray &bytes) { return QImage::fromData(bytes); };
    c.loadImage = [](const QString &path, QString *error) { return ImageCodecs::loadImage(path, error); };
    c.computeSsim = [](const QImage &a, const QImage &b) { return ImageCodecs::computeSsim(a, b); };
    return c;
}
