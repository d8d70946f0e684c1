#include "ImageLoader.h"

#include "ColorProfile.h"
#include "HeifCodec.h"
#include "JpegErrorManager.h"

#include <webp/decode.h>

#include <QColorSpace>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace ImageCodecs {

namespace {

bool withinPixelLimit(quint64 width, quint64 height)
{
    return width >= 1 && height >= 1 && width * height <= quint64(maxDecodePixels);
}

bool wantsReduction(const QSize &requested)
{
    return requested.width() >= 1 || requested.height() >= 1;
}

QByteArray readWholeFile(const QString &path, bool *opened)
{
    QFile file(path);
    *opened = file.open(QIODevice::ReadOnly);
    return *opened ? file.readAll() : QByteArray();
}

// Everything the jumping part of the JPEG decoder touches lives here, owned by
// the caller, so the longjmp skips no destructor and leaves no local in limbo.
struct JpegDecodeJob
{
    const QByteArray *bytes = nullptr;
    QSize requested;
    QSize *recordedSize = nullptr;
    QImage *image = nullptr;
    QByteArray icc;
    jpeg_decompress_struct cinfo;
    JpegErrorManager errors;
};

// 1 with job->image filled, 0 on any library error or refusal.
int runJpegDecode(JpegDecodeJob *job)
{
    jpeg_decompress_struct *cinfo = &job->cinfo;
    std::memset(cinfo, 0, sizeof(*cinfo));
    cinfo->err = installJpegErrorManager(job->errors);
    if (setjmp(job->errors.jump)) {
        jpeg_destroy_decompress(cinfo);
        return 0;
    }
    jpeg_CreateDecompress(cinfo, JPEG_LIB_VERSION, sizeof(*cinfo));
    jpeg_mem_src(cinfo, reinterpret_cast<const unsigned char *>(job->bytes->constData()),
                 static_cast<unsigned long>(job->bytes->size()));
    jpeg_save_markers(cinfo, JPEG_APP0 + 2, 0xFFFF);
    if (jpeg_read_header(cinfo, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(cinfo);
        return 0;
    }
    job->icc = readJpegIccProfile(cinfo);
    if (!withinPixelLimit(cinfo->image_width, cinfo->image_height)) {
        jpeg_destroy_decompress(cinfo);
        return 0;
    }
    *job->recordedSize = QSize(int(cinfo->image_width), int(cinfo->image_height));

    const double factor = scaleFactor(int(cinfo->image_width), int(cinfo->image_height),
                                      job->requested.width(), job->requested.height());
    if (factor < 1.0) {
        cinfo->scale_num = std::clamp(unsigned(std::ceil(factor * 8.0)), 1u, 8u);
        cinfo->scale_denom = 8;
        jpeg_calc_output_dimensions(cinfo);
    }

    QImage::Format format;
    switch (cinfo->jpeg_color_space) {
    case JCS_GRAYSCALE:
        cinfo->out_color_space = JCS_GRAYSCALE;
        format = QImage::Format_Grayscale8;
        break;
    case JCS_RGB:
    case JCS_YCbCr:
        cinfo->out_color_space = JCS_EXT_RGBA;
        format = QImage::Format_RGBA8888;
        break;
    default:
        // CMYK, YCCK and the rest are left to Qt's reader.
        jpeg_destroy_decompress(cinfo);
        return 0;
    }

    jpeg_start_decompress(cinfo);
    *job->image = QImage(int(cinfo->output_width), int(cinfo->output_height), format);
    if (job->image->isNull()) {
        jpeg_destroy_decompress(cinfo);
        return 0;
    }
    while (cinfo->output_scanline < cinfo->output_height) {
        JSAMPROW row = job->image->scanLine(int(cinfo->output_scanline));
        // A memory source never suspends; no progress would mean a broken library state.
        if (jpeg_read_scanlines(cinfo, &row, 1) != 1) {
            jpeg_destroy_decompress(cinfo);
            return 0;
        }
    }
    jpeg_finish_decompress(cinfo);
    jpeg_destroy_decompress(cinfo);
    return 1;
}

// Reduced first when wanted, then full size; null when neither works.
QImage decodeWebpAt(const QString &path, const QSize &requested, QSize *recordedSize)
{
    QImage image;
    if (wantsReduction(requested))
        image = decodeWebpFileScaled(path, requested, recordedSize);
    if (image.isNull())
        image = decodeWebpFile(path);
    return image;
}

QImage decodeHeifAt(const QString &path, const QSize &requested, QSize *recordedSize,
                    bool avif)
{
    QImage image;
    if (wantsReduction(requested))
        image = HeifCodec::decodeFileScaled(path, requested, recordedSize);
    if (image.isNull())
        image = avif ? HeifCodec::decodeAvifFile(path) : HeifCodec::decodeFile(path);
    return image;
}

bool isOneOf(const char *brand, std::initializer_list<const char *> candidates)
{
    for (const char *candidate : candidates) {
        if (std::memcmp(brand, candidate, 4) == 0)
            return true;
    }
    return false;
}

// Finds WebP, AVIF or HEIF content by its first bytes, whatever the suffix.
QImage sniffAndDecode(const QString &path, const QSize &requested, QSize *recordedSize)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray head = file.read(64);
    if (head.size() < 12)
        return {};
    const char *bytes = head.constData();

    if (std::memcmp(bytes, "RIFF", 4) == 0 && std::memcmp(bytes + 8, "WEBP", 4) == 0)
        return decodeWebpAt(path, requested, recordedSize);

    if (std::memcmp(bytes + 4, "ftyp", 4) != 0)
        return {};

    const quint32 boxSize = (quint32(uchar(bytes[0])) << 24) | (quint32(uchar(bytes[1])) << 16)
                            | (quint32(uchar(bytes[2])) << 8) | quint32(uchar(bytes[3]));
    const qsizetype limit = qsizetype(std::min<quint64>(boxSize, quint64(head.size())));

    std::array<const char *, 13> brands{};
    int brandCount = 0;
    brands[brandCount++] = bytes + 8; // major brand; 12-15 is the minor version
    if (limit >= 20) {
        for (qsizetype offset = 16; offset + 4 <= limit && brandCount < 13; offset += 4)
            brands[brandCount++] = bytes + offset;
    }

    bool avif = false;
    bool heif = false;
    for (int i = 0; i < brandCount; ++i) {
        avif = avif || isOneOf(brands[i], {"avif", "avis"});
        heif = heif || isOneOf(brands[i], {"heic", "heix", "hevc", "hevx", "heim", "heis",
                                           "hevm", "hevs", "mif1", "msf1"});
    }
    if (avif)
        return HeifCodec::hasAv1Decoder() ? decodeHeifAt(path, requested, recordedSize, true)
                                          : QImage();
    if (heif)
        return HeifCodec::hasHevcDecoder() ? decodeHeifAt(path, requested, recordedSize, false)
                                           : QImage();
    return {};
}

void setError(QString *errorText, const QString &text)
{
    if (errorText)
        *errorText = text;
}

} // namespace

QImage loadImage(const QString &path)
{
    return loadImageImpl(path, QSize(-1, -1), nullptr, nullptr);
}

QImage loadImage(const QString &path, QString *errorText)
{
    return loadImageImpl(path, QSize(-1, -1), nullptr, errorText);
}

QImage loadImage(const QString &path, const QSize &requested, QSize *fullSize,
                 QString *errorText)
{
    return loadImageImpl(path, requested, fullSize, errorText);
}

QImage loadImageImpl(const QString &path, const QSize &requested, QSize *fullSize,
                     QString *errorText)
{
    if (fullSize)
        *fullSize = QSize(-1, -1);
    QSize recorded(-1, -1);
    const bool reduce = wantsReduction(requested);
    const QString suffix = QFileInfo(path).suffix().toLower();

    if (suffix == QLatin1String("webp")) {
        const QImage image = decodeWebpAt(path, requested, &recorded);
        if (!image.isNull())
            return finishLoad(image, recorded, fullSize);
        recorded = QSize(-1, -1);
    } else if (suffix == QLatin1String("heic") || suffix == QLatin1String("heif")
               || suffix == QLatin1String("hif") || suffix == QLatin1String("avif")) {
        const bool avif = suffix == QLatin1String("avif");
        if (avif ? !HeifCodec::hasAv1Decoder() : !HeifCodec::hasHevcDecoder()) {
            setError(errorText,
                     avif ? QCoreApplication::translate("ImageCodecs",
                                                        "AVIF format not supported on this system")
                          : QCoreApplication::translate("ImageCodecs",
                                                        "HEIC format not supported on this system"));
            return {};
        }
        const QImage image = decodeHeifAt(path, requested, &recorded, avif);
        if (!image.isNull())
            return finishLoad(image, recorded, fullSize);
        recorded = QSize(-1, -1);
    } else if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg")
               || suffix == QLatin1String("jfif")) {
        bool opened = false;
        const QByteArray bytes = readWholeFile(path, &opened);
        if (opened && bytes.size() >= 2 && uchar(bytes[0]) == 0xFF && uchar(bytes[1]) == 0xD8) {
            const QImage image = decodeJpeg(bytes, requested, &recorded);
            if (!image.isNull())
                return finishLoad(image, recorded, fullSize);
            recorded = QSize(-1, -1);
        }
    }

    QImageReader reader(path);
    const QSize size = reader.size();
    if (size.width() > 0 && size.height() > 0) {
        recorded = size;
        const quint64 pixels = quint64(size.width()) * quint64(size.height());
        if (pixels > quint64(maxDecodePixels)) {
            // Megapixels rounded half up, in integers.
            setError(errorText, QCoreApplication::translate(
                                    "ImageCodecs", "Image too large: %1 MP (maximum %2 MP)")
                                    .arg((pixels + 500'000) / 1'000'000)
                                    .arg(maxDecodePixels / 1'000'000));
            return {};
        }
        if (reduce && reader.supportsOption(QImageIOHandler::ScaledSize)) {
            const QSize scaled = scaledSize(size, requested);
            if (scaled != size)
                reader.setScaledSize(scaled);
        }
    }
    QImage image = reader.read();
    // Qt derives a colour space from a PNG's "sRGB" or "gAMA" chunk too; only
    // an embedded profile is the source's and travels on.
    if (!image.isNull() && image.colorSpace().isValid() && isPngWithoutIccChunk(path))
        image.setColorSpace(QColorSpace());
    if (!image.isNull())
        return finishLoad(image, recorded, fullSize);

    recorded = QSize(-1, -1);
    const QImage sniffed = sniffAndDecode(path, requested, &recorded);
    if (!sniffed.isNull())
        return finishLoad(sniffed, recorded, fullSize);

    const QString readerError = reader.errorString();
    setError(errorText, readerError.isEmpty()
                            ? QCoreApplication::translate("ImageCodecs", "Cannot read image")
                            : readerError);
    return {};
}

QImage decodeJpeg(const QByteArray &bytes, const QSize &requested, QSize *recordedSize)
{
    if (bytes.size() < 4 || !recordedSize)
        return {};
    QImage image;
    JpegDecodeJob job;
    job.bytes = &bytes;
    job.requested = requested;
    job.recordedSize = recordedSize;
    job.image = &image;
    if (!runJpegDecode(&job))
        return {};
    attachIccProfile(image, job.icc);
    return image;
}

QImage decodeWebp(const QByteArray &bytes)
{
    const auto *data = reinterpret_cast<const uint8_t *>(bytes.constData());
    const size_t size = size_t(bytes.size());
    int width = 0;
    int height = 0;
    if (!WebPGetInfo(data, size, &width, &height) || !withinPixelLimit(quint64(std::max(width, 0)),
                                                                       quint64(std::max(height, 0))))
        return {};
    QImage image(width, height, QImage::Format_RGBA8888);
    if (image.isNull())
        return {};
    if (!WebPDecodeRGBAInto(data, size, image.bits(), size_t(image.sizeInBytes()),
                            int(image.bytesPerLine())))
        return {};
    attachIccProfile(image, readWebpIccProfile(bytes));
    return image;
}

QImage decodeWebpFile(const QString &path)
{
    bool opened = false;
    const QByteArray bytes = readWholeFile(path, &opened);
    return opened ? decodeWebp(bytes) : QImage();
}

QImage decodeWebpFileScaled(const QString &path, const QSize &requested, QSize *recordedSize)
{
    bool opened = false;
    const QByteArray bytes = readWholeFile(path, &opened);
    if (!opened)
        return {};
    const auto *data = reinterpret_cast<const uint8_t *>(bytes.constData());
    const size_t size = size_t(bytes.size());

    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config))
        return {};
    if (WebPGetFeatures(data, size, &config.input) != VP8_STATUS_OK)
        return {};
    const int width = config.input.width;
    const int height = config.input.height;
    if (width <= 0 || height <= 0 || !withinPixelLimit(quint64(width), quint64(height)))
        return {};
    if (recordedSize)
        *recordedSize = QSize(width, height);

    const QSize full(width, height);
    const QSize target = scaledSize(full, requested);
    if (target == full)
        return {};
    QImage image(target, QImage::Format_RGBA8888);
    if (image.isNull())
        return {};

    config.options.use_scaling = 1;
    config.options.scaled_width = target.width();
    config.options.scaled_height = target.height();
    config.output.colorspace = MODE_RGBA;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = image.bits();
    config.output.u.RGBA.stride = int(image.bytesPerLine());
    config.output.u.RGBA.size = size_t(image.sizeInBytes());
    const VP8StatusCode status = WebPDecode(data, size, &config);
    WebPFreeDecBuffer(&config.output);
    if (status != VP8_STATUS_OK)
        return {};
    attachIccProfile(image, readWebpIccProfile(bytes));
    return image;
}

double scaleFactor(int width, int height, int requestedWidth, int requestedHeight)
{
    if (width <= 0 || height <= 0)
        return 1.0;
    double factor = -1.0;
    if (requestedWidth > 0)
        factor = double(requestedWidth) / double(width);
    if (requestedHeight > 0)
        factor = std::max(factor, double(requestedHeight) / double(height));
    if (factor < 0.0)
        return 1.0;
    return std::min(factor, 1.0);
}

QSize scaledSize(const QSize &size, const QSize &requested)
{
    const double factor =
        scaleFactor(size.width(), size.height(), requested.width(), requested.height());
    if (factor >= 1.0)
        return size;
    return QSize(std::max(1, int(std::ceil(size.width() * factor))),
                 std::max(1, int(std::ceil(size.height() * factor))));
}

QImage finishLoad(const QImage &image, const QSize &recordedSize, QSize *fullSize)
{
    if (fullSize) {
        *fullSize = recordedSize.width() >= 1 && recordedSize.height() >= 1 ? recordedSize
                                                                            : image.size();
    }
    return image;
}

} // namespace ImageCodecs
