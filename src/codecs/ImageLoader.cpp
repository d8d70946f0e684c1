#include "ImageLoader.h"

#include "ColorProfile.h"
#include "HeifCodec.h"
#include "JpegErrorManager.h"
#include "PngChunkReader.h"

#include <jerror.h>
#include <webp/decode.h>

#include <QColorSpace>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QtEndian>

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

// A RIFF container that declares more bytes than the file holds was cut off.
bool webpCutOff(const QByteArray &bytes)
{
    if (bytes.size() < 12 || !bytes.startsWith("RIFF"))
        return false;
    return quint64(qFromLittleEndian<quint32>(bytes.constData() + 4)) + 8 > quint64(bytes.size());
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
    // The memory source ran dry and was handed an end marker of our own.
    bool endMarkerSupplied = false;
    // The header passed and the picture data is being decoded.
    bool decoding = false;
    jpeg_decompress_struct cinfo;
    JpegErrorManager errors;
};

// Replaces the memory source's refill, which warns of a premature end as soon
// as the decoder reads ahead past the last byte, even when the data was whole
// and only the end marker is missing. Here the first refill supplies the end
// marker quietly: the decoder then warns only when it really needs bits that
// are not there. A second refill means the data ended inside a segment.
boolean fillWithEndMarker(j_decompress_ptr cinfo)
{
    static const JOCTET endMarker[2] = {0xFF, JPEG_EOI};
    auto *job = static_cast<JpegDecodeJob *>(cinfo->client_data);
    if (job->endMarkerSupplied)
        WARNMS(cinfo, JWRN_JPEG_EOF);
    job->endMarkerSupplied = true;
    cinfo->src->next_input_byte = endMarker;
    cinfo->src->bytes_in_buffer = 2;
    return TRUE;
}

// Every scan codes each block of its components with at least one bit (a
// Huffman code is never shorter), and some component must be coded at all;
// a file below that cannot hold the picture its header declares. Arithmetic
// coding can go below a bit per block, so it is not judged.
bool jpegLengthPlausible(const jpeg_decompress_struct &cinfo, qsizetype length)
{
    if (cinfo.arith_code || cinfo.num_components < 1)
        return true;
    quint64 fewestBlocks = ~quint64(0);
    for (int i = 0; i < cinfo.num_components; ++i) {
        const jpeg_component_info &component = cinfo.comp_info[i];
        fewestBlocks = std::min(fewestBlocks, quint64(component.width_in_blocks)
                                                  * quint64(component.height_in_blocks));
    }
    return quint64(length) * 8 >= fewestBlocks;
}

// A progressive file whose last refinement of some coefficients never came
// (a scan lost near the end, which no later scan would notice) decodes to a
// coarser picture without a warning. Meaningful once all scans are in, as
// they are before the first row comes out of a single-pass decode.
bool progressionIncomplete(const jpeg_decompress_struct &cinfo)
{
    if (!cinfo.progressive_mode || !cinfo.coef_bits)
        return false;
    for (int c = 0; c < cinfo.num_components; ++c) {
        for (int k = 0; k < DCTSIZE2; ++k) {
            if (cinfo.coef_bits[c][k] > 0)
                return true;
        }
    }
    return false;
}

// Decodes the whole stream into one scratch row, only to learn whether the
// data is whole; the picture is left to Qt's reader (CMYK, YCCK and the rest).
int checkJpegData(jpeg_decompress_struct *cinfo)
{
    if (cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK)
        cinfo->out_color_space = JCS_CMYK;
    jpeg_start_decompress(cinfo);
    JSAMPARRAY row = (*cinfo->mem->alloc_sarray)(
        reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE,
        cinfo->output_width * JDIMENSION(cinfo->output_components), 1);
    while (cinfo->output_scanline < cinfo->output_height) {
        if (jpeg_read_scanlines(cinfo, row, 1) != 1)
            break;
    }
    if (progressionIncomplete(*cinfo))
        static_cast<JpegDecodeJob *>(cinfo->client_data)->errors.damaged = true;
    jpeg_destroy_decompress(cinfo);
    return 0;
}

// 1 with job->image filled, 0 on any library error or refusal;
// job->errors.damaged tells a damaged or cut-off stream from the rest.
int runJpegDecode(JpegDecodeJob *job)
{
    jpeg_decompress_struct *cinfo = &job->cinfo;
    std::memset(cinfo, 0, sizeof(*cinfo));
    cinfo->err = installJpegErrorManager(job->errors);
    // Without this the library fills a cut-off picture with grey and goes on.
    job->errors.stopOnDamage = true;
    if (setjmp(job->errors.jump)) {
        // A fatal error after the data ran out is the cut, not a foreign
        // format; so is one inside picture data whose header was sound
        // (only memory running out says nothing about the file).
        job->errors.damaged = job->errors.damaged || job->endMarkerSupplied
                              || (job->decoding && job->errors.pub.msg_code != JERR_OUT_OF_MEMORY);
        jpeg_destroy_decompress(cinfo);
        return 0;
    }
    jpeg_CreateDecompress(cinfo, JPEG_LIB_VERSION, sizeof(*cinfo));
    cinfo->client_data = job;
    jpeg_mem_src(cinfo, reinterpret_cast<const unsigned char *>(job->bytes->constData()),
                 static_cast<unsigned long>(job->bytes->size()));
    jpeg_save_markers(cinfo, JPEG_APP0 + 2, 0xFFFF);
    cinfo->src->fill_input_buffer = fillWithEndMarker;
    if (jpeg_read_header(cinfo, TRUE) != JPEG_HEADER_OK) {
        jpeg_destroy_decompress(cinfo);
        return 0;
    }
    job->icc = readJpegIccProfile(cinfo);
    if (!withinPixelLimit(cinfo->image_width, cinfo->image_height)) {
        jpeg_destroy_decompress(cinfo);
        return 0;
    }
    if (!jpegLengthPlausible(*cinfo, job->bytes->size())) {
        job->errors.damaged = true;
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
        // CMYK, YCCK and the rest are left to Qt's reader, which would fill a
        // cut-off picture silently: the data is checked here first.
        job->decoding = true;
        return checkJpegData(cinfo);
    }

    job->decoding = true;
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
    if (progressionIncomplete(*cinfo)) {
        job->errors.damaged = true;
        jpeg_destroy_decompress(cinfo);
        return 0;
    }
    jpeg_finish_decompress(cinfo);
    jpeg_destroy_decompress(cinfo);
    return 1;
}

// Reduced first when wanted, then full size; null when neither works.
QImage decodeWebpAt(const QString &path, const QSize &requested, QSize *recordedSize,
                    bool *damaged)
{
    QImage image;
    if (wantsReduction(requested))
        image = decodeWebpFileScaled(path, requested, recordedSize, damaged);
    if (image.isNull() && !*damaged)
        image = decodeWebpFile(path, damaged);
    return image;
}

QImage decodeHeifAt(const QString &path, const QSize &requested, QSize *recordedSize,
                    bool avif, bool *damaged)
{
    QImage image;
    if (wantsReduction(requested))
        image = HeifCodec::decodeFileScaled(path, requested, recordedSize);
    if (image.isNull())
        image = avif ? HeifCodec::decodeAvifFile(path, damaged) : HeifCodec::decodeFile(path, damaged);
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
QImage sniffAndDecode(const QString &path, const QSize &requested, QSize *recordedSize,
                      bool *damaged)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray head = file.read(64);
    if (head.size() < 12)
        return {};
    const char *bytes = head.constData();

    if (std::memcmp(bytes, "RIFF", 4) == 0 && std::memcmp(bytes + 8, "WEBP", 4) == 0)
        return decodeWebpAt(path, requested, recordedSize, damaged);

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
        return HeifCodec::hasAv1Decoder() ? decodeHeifAt(path, requested, recordedSize, true, damaged)
                                          : QImage();
    if (heif)
        return HeifCodec::hasHevcDecoder() ? decodeHeifAt(path, requested, recordedSize, false, damaged)
                                           : QImage();
    return {};
}

// What a look at a file's structure, before any pixel memory is taken, says.
enum class Structure { NotJudged, Whole, Damaged };

// Walks a PNG's chunk list by the lengths alone. Chunks that run past the end
// of the file, or a list that stops before IEND, mean the file was cut off;
// IDAT data far too small for the picture IHDR declares (deflate packs at
// most about 1032:1) cannot be whole either. A critical chunk whose CRC fails
// is damaged, as the reference library judges it; side chunks are left to
// the reader, which drops a broken one.
Structure checkPngStructure(QFile &file)
{
    if (!file.seek(0) || !PngChunkReader::hasSignature(file.read(8)))
        return Structure::NotJudged;
    quint64 idatBytes = 0;
    quint64 rawBytes = 0;
    PngChunkReader reader(file);
    while (reader.next()) {
        const quint32 length = reader.length();
        if (length > 0x7fffffffu)
            return Structure::Damaged;
        if (reader.isCritical() && !reader.crcMatches())
            return Structure::Damaged;
        if (reader.type() == "IHDR" && length >= 13) {
            const QByteArrayView ihdr = reader.data(13);
            if (ihdr.size() != 13)
                return Structure::Damaged;
            const quint64 width = qFromBigEndian<quint32>(ihdr.data());
            const quint64 height = qFromBigEndian<quint32>(ihdr.data() + 4);
            const int bitDepth = uchar(ihdr[8]);
            static const int channelsOf[7] = {1, 0, 3, 1, 2, 0, 4};
            const int colourType = uchar(ihdr[9]);
            const int channels = colourType < 7 ? channelsOf[colourType] : 0;
            // Sizes above the pixel limit are left to the reader's own text.
            if (channels > 0 && width > 0 && height > 0 && width * height <= quint64(maxDecodePixels))
                rawBytes = height * (1 + (width * quint64(channels * bitDepth) + 7) / 8);
        } else if (reader.type() == "IDAT") {
            idatBytes += length;
        }
    }
    switch (reader.end()) {
    case PngChunkReader::End::Iend:
        break;
    case PngChunkReader::End::RanOut: {
        // Only the end marker itself cut short: it is written after every
        // picture byte, so the file is judged by its data like a whole one.
        static const QByteArray iend("\0\0\0\0IEND\xae\x42\x60\x82", 12);
        if (idatBytes == 0 || !file.seek(reader.offset()))
            return Structure::Damaged;
        const QByteArray tail = file.read(12);
        if (tail.isEmpty() || !iend.startsWith(tail))
            return Structure::Damaged;
        break;
    }
    default:
        return Structure::Damaged;
    }
    if (idatBytes * 1032 + 1024 < rawBytes)
        return Structure::Damaged;
    return Structure::Whole;
}

// An uncompressed BMP shorter than the pixel array its header declares was
// cut off; Qt's reader would read it and leave the rest of the picture black.
Structure checkBmpStructure(QFile &file)
{
    if (!file.seek(0))
        return Structure::NotJudged;
    const QByteArray head = file.read(34);
    if (head.size() < 26 || !head.startsWith("BM"))
        return Structure::NotJudged;
    const char *p = head.constData();
    const quint64 pixelOffset = qFromLittleEndian<quint32>(p + 10);
    const quint32 infoSize = qFromLittleEndian<quint32>(p + 14);
    qint64 width = 0;
    qint64 height = 0;
    int bitsPerPixel = 0;
    quint32 compression = 0;
    if (infoSize == 12) {
        width = qFromLittleEndian<quint16>(p + 18);
        height = qFromLittleEndian<quint16>(p + 20);
        bitsPerPixel = qFromLittleEndian<quint16>(p + 24);
    } else if (infoSize >= 40 && head.size() >= 34) {
        width = qFromLittleEndian<qint32>(p + 18);
        height = std::abs(qint64(qFromLittleEndian<qint32>(p + 22))); // negative: top-down
        bitsPerPixel = qFromLittleEndian<quint16>(p + 28);
        compression = qFromLittleEndian<quint32>(p + 30);
    } else {
        return Structure::NotJudged;
    }
    // Only plain pixel arrays (BI_RGB, BI_BITFIELDS, BI_ALPHABITFIELDS) have a size to judge.
    if ((compression != 0 && compression != 3 && compression != 6) || width <= 0 || height <= 0
        || bitsPerPixel <= 0 || bitsPerPixel > 32
        || quint64(width) * quint64(height) > quint64(maxDecodePixels))
        return Structure::NotJudged;
    const quint64 stride = (quint64(width) * quint64(bitsPerPixel) + 31) / 32 * 4;
    return pixelOffset + stride * quint64(height) > quint64(file.size()) ? Structure::Damaged
                                                                          : Structure::Whole;
}

// Walks a GIF's blocks: a file that ends inside its screen descriptor, a
// colour table, an extension or a frame's data sub-blocks was cut off (Qt's
// reader shows what arrived). The trailer byte alone may be missing.
Structure checkGifStructure(QFile &file)
{
    if (!file.seek(0))
        return Structure::NotJudged;
    const QByteArray head = file.peek(6);
    if (head != "GIF87a" && head != "GIF89a")
        return Structure::NotJudged;
    const QByteArray bytes = file.readAll();
    const qsizetype size = bytes.size();
    const auto at = [&bytes](qsizetype i) { return uchar(bytes[i]); };
    const auto colourTableBytes = [](uchar flags) {
        return (flags & 0x80) ? qsizetype(3) << ((flags & 0x07) + 1) : qsizetype(0);
    };
    // Skips data sub-blocks up to and including their zero terminator.
    const auto skipSubBlocks = [&](qsizetype pos) -> qsizetype {
        while (pos < size) {
            const uchar length = at(pos);
            pos += 1 + length;
            if (length == 0)
                return pos;
        }
        return -1;
    };
    if (size < 13)
        return Structure::Damaged;
    qsizetype pos = 13 + colourTableBytes(at(10));
    bool sawFrame = false;
    while (pos < size) {
        const uchar introducer = at(pos);
        if (introducer == 0x3B)
            return Structure::Whole;
        if (introducer == 0x21) { // extension: label, then sub-blocks
            pos = pos + 2 <= size ? skipSubBlocks(pos + 2) : -1;
        } else if (introducer == 0x2C) { // frame: descriptor, colour table, code size, data
            if (pos + 10 > size)
                return Structure::Damaged;
            const qsizetype data = pos + 10 + colourTableBytes(at(pos + 9)) + 1;
            pos = data <= size ? skipSubBlocks(data) : -1;
            sawFrame = true;
        } else {
            return Structure::NotJudged; // not a block this walk knows
        }
        if (pos < 0)
            return Structure::Damaged;
    }
    return sawFrame ? Structure::Whole : Structure::Damaged;
}

Structure checkStructure(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Structure::NotJudged;
    for (Structure (*check)(QFile &) : {checkPngStructure, checkBmpStructure, checkGifStructure}) {
        const Structure found = check(file);
        if (found != Structure::NotJudged)
            return found;
    }
    return Structure::NotJudged;
}

QString damagedText()
{
    return QCoreApplication::translate("ImageCodecs", "Image data is incomplete or damaged");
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

    // A picture whose data ends early or is corrupt is refused, not patched:
    // Qt's readers would hand back whatever the decoder filled in.
    bool damaged = false;
    if (suffix == QLatin1String("webp")) {
        const QImage image = decodeWebpAt(path, requested, &recorded, &damaged);
        if (!image.isNull())
            return finishLoad(image, recorded, fullSize);
        if (damaged) {
            setError(errorText, damagedText());
            return {};
        }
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
        const QImage image = decodeHeifAt(path, requested, &recorded, avif, &damaged);
        if (!image.isNull())
            return finishLoad(image, recorded, fullSize);
        if (damaged) {
            setError(errorText, damagedText());
            return {};
        }
        recorded = QSize(-1, -1);
    } else if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg")
               || suffix == QLatin1String("jfif")) {
        bool opened = false;
        const QByteArray bytes = readWholeFile(path, &opened);
        if (opened && bytes.size() >= 2 && uchar(bytes[0]) == 0xFF && uchar(bytes[1]) == 0xD8) {
            const QImage image = decodeJpeg(bytes, requested, &recorded, &damaged);
            if (!image.isNull())
                return finishLoad(image, recorded, fullSize);
            if (damaged) {
                setError(errorText, damagedText());
                return {};
            }
            recorded = QSize(-1, -1);
        }
    }

    if (checkStructure(path) == Structure::Damaged) {
        setError(errorText, damagedText());
        return {};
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
    const QImage sniffed = sniffAndDecode(path, requested, &recorded, &damaged);
    if (!sniffed.isNull())
        return finishLoad(sniffed, recorded, fullSize);
    if (damaged) {
        setError(errorText, damagedText());
        return {};
    }

    const QString readerError = reader.errorString();
    setError(errorText, readerError.isEmpty()
                            ? QCoreApplication::translate("ImageCodecs", "Cannot read image")
                            : readerError);
    return {};
}

QImage decodeJpeg(const QByteArray &bytes, const QSize &requested, QSize *recordedSize,
                  bool *damaged)
{
    if (damaged)
        *damaged = false;
    if (bytes.size() < 4 || !recordedSize)
        return {};
    QImage image;
    JpegDecodeJob job;
    job.bytes = &bytes;
    job.requested = requested;
    job.recordedSize = recordedSize;
    job.image = &image;
    const int decoded = runJpegDecode(&job);
    if (damaged)
        *damaged = job.errors.damaged;
    if (!decoded)
        return {};
    attachIccProfile(image, job.icc);
    return image;
}

// Decodes `bytes` into `image` (RGBA, its own size) with `config`'s options,
// keeping the decoder's status: a cut-off or corrupt bitstream sets `damaged`
// and must be told from a feature (animation) left to Qt.
QImage decodeWebpInto(const QByteArray &bytes, WebPDecoderConfig &config, QImage &image, bool *damaged)
{
    config.output.colorspace = MODE_RGBA;
    config.output.is_external_memory = 1;
    config.output.u.RGBA.rgba = image.bits();
    config.output.u.RGBA.stride = int(image.bytesPerLine());
    config.output.u.RGBA.size = size_t(image.sizeInBytes());
    const VP8StatusCode status = WebPDecode(reinterpret_cast<const uint8_t *>(bytes.constData()),
                                            size_t(bytes.size()), &config);
    WebPFreeDecBuffer(&config.output);
    if (status != VP8_STATUS_OK) {
        if (damaged)
            *damaged = status == VP8_STATUS_NOT_ENOUGH_DATA || status == VP8_STATUS_BITSTREAM_ERROR;
        return {};
    }
    attachIccProfile(image, readWebpIccProfile(bytes));
    return image;
}

QImage decodeWebp(const QByteArray &bytes, bool *damaged)
{
    if (damaged)
        *damaged = false;
    const auto *data = reinterpret_cast<const uint8_t *>(bytes.constData());
    const size_t size = size_t(bytes.size());
    int width = 0;
    int height = 0;
    if (!WebPGetInfo(data, size, &width, &height) || !withinPixelLimit(quint64(std::max(width, 0)),
                                                                       quint64(std::max(height, 0))))
        return {};
    if (webpCutOff(bytes)) {
        if (damaged)
            *damaged = true;
        return {};
    }
    QImage image(width, height, QImage::Format_RGBA8888);
    if (image.isNull())
        return {};
    WebPDecoderConfig config;
    if (!WebPInitDecoderConfig(&config))
        return {};
    return decodeWebpInto(bytes, config, image, damaged);
}

QImage decodeWebpFile(const QString &path, bool *damaged)
{
    if (damaged)
        *damaged = false;
    bool opened = false;
    const QByteArray bytes = readWholeFile(path, &opened);
    return opened ? decodeWebp(bytes, damaged) : QImage();
}

QImage decodeWebpFileScaled(const QString &path, const QSize &requested, QSize *recordedSize,
                            bool *damaged)
{
    if (damaged)
        *damaged = false;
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
    if (webpCutOff(bytes)) {
        if (damaged)
            *damaged = true;
        return {};
    }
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
    return decodeWebpInto(bytes, config, image, damaged);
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
