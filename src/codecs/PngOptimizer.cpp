/*
 * Shrinks PNG output in three ways: palette quantisation with libimagequant followed by encodePng,
 * re-deflating a finished file's image data with libdeflate, and a zopflipng pass. Both byte-level
 * paths first run the file through soundPngChunks. That function walks the file with
 * PngChunkReader, drops damaged side chunks and closes a cut file with IEND, so the later steps
 * see a file the chunk walk accepts from end to end. The C handles of all three libraries are held
 * in unique_ptr types with matching deleters, so every early return frees them.
 */
#include "PngOptimizer.h"

#include "ColorProfile.h"
#include "ImageEncoders.h"
#include "PngChunkReader.h"

#include <QByteArrayView>
#include <QColorSpace>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include <libdeflate.h>
#include <libimagequant.h>
#include <zopflipng_lib.h>

namespace ImageCodecs {

namespace {

// A single deleter for the three libimagequant handle kinds. Overload resolution picks the
// matching destroy call for each alias below.
struct LiqFree
{
    void operator()(liq_attr *p) const { liq_attr_destroy(p); }
    void operator()(liq_image *p) const { liq_image_destroy(p); }
    void operator()(liq_result *p) const { liq_result_destroy(p); }
};
using LiqAttrPtr = std::unique_ptr<liq_attr, LiqFree>;
using LiqImagePtr = std::unique_ptr<liq_image, LiqFree>;
using LiqResultPtr = std::unique_ptr<liq_result, LiqFree>;

// Frees each libdeflate handle through its own free function, chosen by overload.
struct DeflateFree
{
    void operator()(libdeflate_compressor *p) const { libdeflate_free_compressor(p); }
    void operator()(libdeflate_decompressor *p) const { libdeflate_free_decompressor(p); }
};
using CompressorPtr = std::unique_ptr<libdeflate_compressor, DeflateFree>;
using DecompressorPtr = std::unique_ptr<libdeflate_decompressor, DeflateFree>;

// Releases buffers that the caller must free with std::free, such as the output zopflipng hands
// back.
struct CFree
{
    void operator()(void *p) const { std::free(p); }
};
using CBuffer = std::unique_ptr<unsigned char, CFree>;

// 2^30 bytes. It is the largest raw image that will be inflated, and the ceiling for growing the
// inflate buffer.
constexpr quint64 kOneGiB = 1073741824;
// 512 MiB, the cap on the inflate buffer guessed when the IHDR gives no size.
constexpr quint64 kMaxGuessedCapacity = 536870912;

// The ancillary chunks zopflipng copies into its output.
constexpr std::array<const char *, 14> kKeptChunks = {"eXIf", "tEXt", "zTXt", "iTXt", "iCCP", "pHYs", "gAMA",
                                                      "cHRM", "sRGB", "bKGD", "sBIT", "hIST", "sPLT", "tIME"};

quint32 readBigEndian32(const char *p)
{
    // Reading through unsigned char stops bytes above 0x7F from sign-extending into the upper
    // bits.
    const auto *u = reinterpret_cast<const unsigned char *>(p);
    return (quint32(u[0]) << 24) | (quint32(u[1]) << 16) | (quint32(u[2]) << 8) | quint32(u[3]);
}

void appendBigEndian32(QByteArray &out, quint32 value)
{
    // Most significant byte first, the order PNG uses for lengths and CRCs.
    const char bytes[4] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
    out.append(bytes, 4);
}

// Raw (filtered) image size the IHDR promises, counting one filter byte per row;
// saturates above 1 GiB so no product can wrap.
quint64 expectedRawSize(const char *ihdr)
{
    const quint64 width = readBigEndian32(ihdr);
    const quint64 height = readBigEndian32(ihdr + 4);
    const quint64 depth = quint8(ihdr[8]);
    const int colorType = quint8(ihdr[9]);
    // Samples per pixel by colour type: 2 has 3, 4 has 2, and 6 has 4. Types 0 and 3, and any
    // other value, count as 1.
    const quint64 channels = colorType == 2 ? 3 : colorType == 4 ? 2 : colorType == 6 ? 4 : 1;
    // Sample bytes round up, so depths of 1, 2 and 4 bits count a whole byte per sample. Example:
    // width 100, depth 8, type 6 gives 100*1*4+1 = 401 bytes per row.
    const quint64 rowBytes = width * ((depth + 7) / 8) * channels + 1; // at most ~2^38, no wrap
    // Dividing tests height*rowBytes against the limit without forming the product. When the test
    // passes, the product is at most (kOneGiB+1)+height. Example: height 50 gives a bound of
    // 21474837, so 401-byte rows pass and yield 20050. A height of 0 yields 0.
    if (height != 0 && rowBytes > (kOneGiB + 1) / height + 1)
        return kOneGiB + 1;
    return height * rowBytes;
}

// Returns -1 unless the bytes start with the signature and a whole 33-byte prefix whose first
// chunk is IHDR.
int pngColorType(const QByteArray &png)
{
    // IHDR must be the first chunk; its colour type is the tenth data byte.
    if (!PngChunkReader::hasSignature(png) || png.size() < 33 || QByteArrayView(png.constData() + 12, 4) != "IHDR")
        return -1;
    // Offset 25 is 8 signature bytes, 4 length bytes, 4 type bytes, then index 9 of the IHDR data.
    // The 33-byte minimum covers the signature plus a 13-byte IHDR with its length, type and CRC.
    return quint8(png.at(25));
}

bool hasChunk(const QByteArray &png, QByteArrayView type)
{
    // Chunks after a length that runs past the end are never reached, so a type that appears only
    // there counts as absent.
    PngChunkReader reader(png);
    while (reader.next()) {
        if (reader.type() == type)
            return true;
    }
    return false;
}

void appendIend(QByteArray &out)
{
    // Zero length, then the type. The CRC that follows covers only the four type bytes, because
    // the data is empty.
    out.append("\0\0\0\0IEND", 8);
    appendBigEndian32(out, libdeflate_crc32(0, "IEND", 4));
}

// The PNG as the reference library reads it: a side chunk whose CRC fails is
// dropped, as is an iCCP chunk that holds no profile, and a file that stops
// short of IEND gets a new one. Empty when a critical chunk is damaged.
QByteArray soundPngChunks(const QByteArray &png)
{
    // The walk always starts at offset 8 without checking the signature, so a file without one is
    // refused here.
    if (!PngChunkReader::hasSignature(png))
        return {};
    QByteArray out;
    // The 12 spare bytes are room for an appended IEND (length, type and CRC).
    out.reserve(png.size() + 12);
    out.append(PngChunkReader::signature());
    PngChunkReader reader(png);
    while (reader.next()) {
        // A critical chunk with a bad CRC makes the whole result empty, so the CRC is checked
        // before anything is copied.
        const bool crcOk = reader.crcMatches();
        if (!crcOk && reader.isCritical())
            return {};
        // An iCCP chunk with a good CRC still needs a payload that isIccProfile accepts. Every
        // other chunk with a good CRC passes unchanged.
        const bool keep = crcOk && (reader.type() != "iCCP" || isIccProfile(pngIccChunkProfile(reader.data())));
        if (keep)
            out.append(reader.chunk());
    }
    // Any ending other than IEND means the bytes ran out or a length ran past the end. The last
    // whole chunk is already copied, and a fresh IEND closes the file. Bytes after an IEND are
    // never copied.
    if (reader.end() != PngChunkReader::End::Iend)
        appendIend(out);
    return out;
}

bool isGreyColorType(int colorType)
{
    return colorType == 0 || colorType == 4;
}

// Every chunk below has a good CRC, and the last one is IEND. That holds because the work runs on
// the sound copy.
QByteArray recompressIdatImpl(const QByteArray &input, int level)
{
    const QByteArray png = soundPngChunks(input);
    if (png.isEmpty())
        return {};

    QByteArray imageData;
    QByteArray before;
    QByteArray after;
    bool seenImageData = false;
    quint64 expected = 0;
    PngChunkReader reader(png);
    while (reader.next()) {
        // A length above 12 ensures the ten bytes expectedRawSize reads (width, height, depth,
        // colour type) lie inside the data.
        if (reader.type() == "IHDR" && reader.length() > 12)
            expected = expectedRawSize(reader.data().data());
        // IDAT payloads are joined in file order even when other chunks sit between them. Those
        // chunks land in `after`, behind the single new IDAT.
        if (reader.type() == "IDAT") {
            imageData.append(reader.data());
            seenImageData = true;
        } else {
            (seenImageData ? after : before).append(reader.chunk());
        }
    }
    if (imageData.isEmpty())
        return {};

    // A saturated estimate (over 1 GiB) is refused before any allocation.
    if (expected > kOneGiB)
        return {};
    quint64 capacity = expected;
    // With no IHDR estimate, the buffer starts at four times the compressed size, capped at 512
    // MiB. Example: 10 MB of IDAT starts at 40 MB.
    if (capacity == 0)
        capacity = std::min<quint64>(4 * quint64(imageData.size()), kMaxGuessedCapacity);

    DecompressorPtr decompressor(libdeflate_alloc_decompressor());
    if (!decompressor)
        return {};
    std::unique_ptr<unsigned char[]> raw;
    size_t rawSize = 0;
    bool inflated = false;
    // Only LIBDEFLATE_INSUFFICIENT_SPACE doubles the buffer. Any other error, or a doubling past 1
    // GiB, gives up. Example: a 300 MiB guess tries 600 MiB, then stops, because 1200 MiB exceeds
    // the ceiling.
    for (int attempt = 0; attempt < 8; ++attempt) {
        // Interlaced and sub-byte images outgrow the IHDR estimate: grow and retry.
        raw = std::make_unique_for_overwrite<unsigned char[]>(size_t(capacity));
        const libdeflate_result result = libdeflate_zlib_decompress(
            decompressor.get(), imageData.constData(), size_t(imageData.size()), raw.get(), size_t(capacity), &rawSize);
        if (result == LIBDEFLATE_SUCCESS) {
            inflated = true;
            break;
        }
        if (result != LIBDEFLATE_INSUFFICIENT_SPACE || capacity * 2 > kOneGiB)
            return {};
        capacity *= 2;
    }
    // The decompressor is freed before the compressor is allocated, so the two are never held at
    // once.
    decompressor.reset();
    if (!inflated)
        return {};

    CompressorPtr compressor(libdeflate_alloc_compressor(level));
    if (!compressor)
        return {};
    // The buffer is sized to the library's worst-case bound for rawSize. A zero return from
    // compression is treated as failure.
    const size_t bound = libdeflate_zlib_compress_bound(compressor.get(), rawSize);
    QByteArray deflated(qsizetype(bound), Qt::Uninitialized);
    const size_t deflatedSize = libdeflate_zlib_compress(compressor.get(), raw.get(), rawSize, deflated.data(), bound);
    if (deflatedSize == 0)
        return {};
    deflated.truncate(qsizetype(deflatedSize));

    // The chunk CRC covers type and data but not the length.
    quint32 crc = libdeflate_crc32(0, "IDAT", 4);
    crc = libdeflate_crc32(crc, deflated.constData(), size_t(deflated.size()));

    QByteArray out;
    out.reserve(8 + before.size() + 12 + deflated.size() + after.size());
    out.append(PngChunkReader::signature());
    out.append(before);
    appendBigEndian32(out, quint32(deflated.size()));
    out.append("IDAT", 4);
    out.append(deflated);
    appendBigEndian32(out, crc);
    // The sound chunks always end in IEND, so the result is a whole PNG.
    out.append(after);
    return out;
}

} // namespace

QualityRange pngLossyQualityRange(int quality)
{
    // Above 100 gives {70,100}. From 30 to 100 gives a 30-point band ending at quality, so 80
    // gives {50,80}. From 2 to 29 gives {0,quality}. Anything lower, negatives included, gives
    // {0,1}.
    if (quality > 100)
        return {70, 100};
    if (quality >= 30)
        return {quality - 30, quality};
    if (quality >= 2)
        return {0, quality};
    return {0, 1};
}

int zopfliIterationCap(int requested, qint64 inputSize)
{
    // Example: 15 requested on a 2 MiB input runs 10, and on a 6 MiB input runs 5. A request of 0
    // or less runs 1 at any size.
    int iterations = std::max(requested, 1);
    if (inputSize > 5242880)
        iterations = std::min(iterations, 5);
    else if (inputSize > 1048576)
        iterations = std::min(iterations, 10);
    return iterations;
}

QByteArray quantizePng(const QImage &image, int minQuality, int maxQuality)
{
    // RGBA8888 is the byte layout liq_image_create_rgba_rows reads, whatever the source format.
    const QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    if (rgba.isNull())
        return {};
    const int width = rgba.width();
    const int height = rgba.height();

    // Allocation failures in the vectors, the QList or the QImage work end in an empty result.
    try {
        LiqAttrPtr attr(liq_attr_create());
        if (!attr)
            return {};
        if (liq_set_quality(attr.get(), std::clamp(minQuality, 0, 100), std::clamp(maxQuality, 0, 100)) != LIQ_OK)
            return {};

        // The library only reads the rows, but its API takes non-const pointers.
        std::vector<void *> rows(static_cast<size_t>(height));
        for (int y = 0; y < height; ++y)
            rows[size_t(y)] = const_cast<uchar *>(rgba.constScanLine(y));
        LiqImagePtr liqImage(liq_image_create_rgba_rows(attr.get(), rows.data(), width, height, /*gamma=*/0));
        if (!liqImage)
            return {};

        liq_result *rawResult = nullptr;
        const liq_error quantized = liq_image_quantize(liqImage.get(), attr.get(), &rawResult);
        // Wrapping right after the call frees the result on every path, including an error that
        // still produced one.
        LiqResultPtr result(rawResult);
        if (quantized != LIQ_OK || !result)
            return {};

        // One palette index per pixel. The size_t product cannot overflow int on large images.
        const size_t pixelCount = size_t(width) * size_t(height);
        std::vector<unsigned char> indices(pixelCount, 0);
        // Dithering happens in liq_write_remapped_image, so the level must be set before that
        // call.
        liq_set_dithering_level(result.get(), 1.0f);
        if (liq_write_remapped_image(result.get(), liqImage.get(), indices.data(), pixelCount) != LIQ_OK)
            return {};

        const liq_palette *palette = liq_get_palette(result.get());
        if (!palette)
            return {};
        QImage indexed(width, height, QImage::Format_Indexed8);
        if (indexed.isNull())
            return {};
        QList<QRgb> colors;
        colors.reserve(qsizetype(palette->count));
        // Entries are appended in index order, so index i in the pixel data names colors[i].
        for (unsigned i = 0; i < palette->count; ++i) {
            const liq_color &c = palette->entries[i];
            colors.append(qRgba(c.r, c.g, c.b, c.a));
        }
        indexed.setColorTable(colors);
        // Copied row by row because QImage pads each scan line to a 4-byte boundary, so an indexed
        // row can be longer than width.
        for (int y = 0; y < height; ++y)
            std::memcpy(indexed.scanLine(y), indices.data() + size_t(y) * size_t(width), size_t(width));
        indexed.setColorSpace(rgba.colorSpace());

        // The quantiser objects are freed before encoding, so their memory is not held alongside
        // the encoder's.
        result.reset();
        liqImage.reset();
        attr.reset();
        return encodePng(indexed);
    } catch (const std::bad_alloc &) {
        return {};
    }
}

QByteArray encodePngLossy(const QImage &image, int quality)
{
    const QualityRange range = pngLossyQualityRange(quality);
    return quantizePng(image, range.minimum, range.maximum);
}

QByteArray encodePngSmart(const QImage &image)
{
    // Sources whose samples do not fit the 8-bit RGBA layout get an empty result without
    // quantising.
    if (pngSampleLayout(image.format()) != PngSampleLayout::Rgba8)
        return {};
    return quantizePng(image, 80, 100);
}

QByteArray recompressPngIdat(const QByteArray &png, int level)
{
    try {
        return recompressIdatImpl(png, level);
    } catch (const std::bad_alloc &) {
        return {};
    }
}

QByteArray optimizePngZopfli(const QByteArray &original, int iterations)
{
    if (original.isEmpty())
        return original;
    // zopflipng refuses a file with a broken chunk and would hand it back
    // unchanged: it works on the sound chunks instead, which are what comes
    // back when it cannot do better. A damaged critical chunk leaves the input.
    QByteArray png = original;
    // If building the sound copy runs out of memory, the original bytes are optimised as they are.
    try {
        QByteArray sound = soundPngChunks(original);
        if (!sound.isEmpty())
            png = std::move(sound);
    } catch (const std::bad_alloc &) {
    }

    CZopfliPNGOptions options;
    CZopfliPNGSetDefaults(&options);
    // kKeptChunks is static, so the names stay valid for the whole call.
    options.keepchunks = const_cast<char **>(kKeptChunks.data());
    options.num_keepchunks = int(kKeptChunks.size());
    // The cap uses the size of the file actually optimised, which may be the sound copy.
    options.num_iterations = zopfliIterationCap(iterations, png.size());

    unsigned char *output = nullptr;
    size_t outputSize = 0;
    int status = -1;
    try {
        status = CZopfliPNGOptimize(reinterpret_cast<const unsigned char *>(png.constData()), size_t(png.size()),
                                    &options, /*verbose=*/0, &output, &outputSize);
    } catch (...) {
        // Any exception from the library becomes a failure status, so png is returned.
        status = -1;
    }
    // Taking ownership at once frees the buffer on every return, including a failed status.
    CBuffer owned(output);
    // A failed status, no output, or output that is not strictly smaller returns png. That is the
    // sound copy when one was built.
    if (status != 0 || !owned || outputSize == 0 || outputSize >= size_t(png.size()))
        return png;

    QByteArray optimized(reinterpret_cast<const char *>(owned.get()), qsizetype(outputSize));
    // zopflipng may store an all-grey colour image as greyscale while keeping its
    // RGB iCCP chunk; readers then drop the profile, so keep the original.
    const int inputType = pngColorType(png);
    // Only a known colour input is checked. Example: an RGB input (type 2) whose output comes back
    // as type 0 or 4 with an iCCP chunk returns png.
    if (inputType >= 0 && !isGreyColorType(inputType) && isGreyColorType(pngColorType(optimized))
        && hasChunk(optimized, "iCCP"))
        return png;
    return optimized;
}

} // namespace ImageCodecs
