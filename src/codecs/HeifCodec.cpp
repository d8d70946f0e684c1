/*
 * Decodes the primary image of a HEIF or AVIF file into an RGBA8888 QImage with its ICC profile
 * attached, pulls the Exif block out as a bare TIFF structure, and encodes a QImage as lossy HEVC
 * or AV1 into an in-memory file. Every call allocates its own heif_context and holds each libheif
 * object in a unique_ptr whose HeifFree deleter releases it when the scope ends. The only shared
 * state is the four atomics behind the availability answers. Encoding runs in this order: convert
 * the pixels, fill a heif_image, encode it into the context, add Exif to the handle that encoding
 * returns, then serialise through writeToByteArray into a WriteTarget.
 */
#include "HeifCodec.h"

#include "ColorProfile.h"
#include "ImageLoader.h"

#include <libheif/heif.h>

#include <QFile>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <memory>

namespace HeifCodec {

namespace {

// -1: ask libheif, 0: forced "no", 1: forced "yes".
std::atomic<int> g_hevcDecoder{-1};
std::atomic<int> g_av1Decoder{-1};
std::atomic<int> g_hevcEncoder{-1};
std::atomic<int> g_av1Encoder{-1};

// An empty optional maps to -1 (ask libheif), true to 1 and false to 0, matching the encoding of
// the atomics above.
int toState(const std::optional<bool> &answer)
{
    return answer.has_value() ? int(*answer) : -1;
}

// A negative state calls `ask` on every query, so nothing is cached. The acquire load pairs with
// the release stores in setAvailabilityOverrideForTesting.
bool answer(const std::atomic<int> &forced, bool (*ask)(heif_compression_format),
            heif_compression_format format)
{
    const int state = forced.load(std::memory_order_acquire);
    return state < 0 ? ask(format) : state != 0;
}

bool libraryHasDecoder(heif_compression_format format)
{
    return heif_have_decoder_for_format(format) != 0;
}

bool libraryHasEncoder(heif_compression_format format)
{
    return heif_have_encoder_for_format(format) != 0;
}

// One overload per libheif type, so each pointer alias below calls the release function that
// matches its object.
struct HeifFree
{
    void operator()(heif_context *p) const { heif_context_free(p); }
    void operator()(heif_image_handle *p) const { heif_image_handle_release(p); }
    void operator()(heif_image *p) const { heif_image_release(p); }
    void operator()(heif_encoder *p) const { heif_encoder_release(p); }
    void operator()(heif_encoding_options *p) const { heif_encoding_options_free(p); }
};
using ContextPtr = std::unique_ptr<heif_context, HeifFree>;
using HandlePtr = std::unique_ptr<heif_image_handle, HeifFree>;
using ImagePtr = std::unique_ptr<heif_image, HeifFree>;
using EncoderPtr = std::unique_ptr<heif_encoder, HeifFree>;
using EncodingOptionsPtr = std::unique_ptr<heif_encoding_options, HeifFree>;

// Only the code decides success; the subcode and message are ignored.
bool ok(const heif_error &error)
{
    return error.code == heif_error_Ok;
}

// The embedded ICC profile of an image, empty when it has none (or only an
// nclx colour description, which is no profile).
QByteArray rawColorProfile(const heif_image_handle *handle)
{
    const heif_color_profile_type type = heif_image_handle_get_color_profile_type(handle);
    // Only the "prof" and "rICC" types carry raw ICC bytes; nclx or no colour data gives an empty
    // result.
    if (type != heif_color_profile_type_prof && type != heif_color_profile_type_rICC)
        return {};
    const size_t size = heif_image_handle_get_raw_color_profile_size(handle);
    // The cap keeps the size inside the int range before it becomes a qsizetype.
    if (size == 0 || size > size_t(std::numeric_limits<int>::max()))
        return {};
    QByteArray icc(qsizetype(size), Qt::Uninitialized);
    if (!ok(heif_image_handle_get_raw_color_profile(handle, icc.data())))
        return {};
    return icc;
}

// True when some pixel of an RGBA8888 image is not fully opaque.
bool hasTransparentPixel(const QImage &rgba)
{
    for (int y = 0; y < rgba.height(); ++y) {
        const uchar *line = rgba.constScanLine(y);
        for (int x = 0; x < rgba.width(); ++x) {
            if (line[4 * x + 3] != 0xFF)
                return true;
        }
    }
    return false;
}

bool isTiffHeader(const QByteArray &bytes)
{
    return bytes.startsWith(QByteArray("II*\0", 4)) || bytes.startsWith(QByteArray("MM\0*", 4));
}

} // namespace

bool hasHevcDecoder()
{
    return answer(g_hevcDecoder, libraryHasDecoder, heif_compression_HEVC);
}

bool hasAv1Decoder()
{
    return answer(g_av1Decoder, libraryHasDecoder, heif_compression_AV1);
}

bool hasHevcEncoder()
{
    return answer(g_hevcEncoder, libraryHasEncoder, heif_compression_HEVC);
}

bool hasAv1Encoder()
{
    return answer(g_av1Encoder, libraryHasEncoder, heif_compression_AV1);
}

void setAvailabilityOverrideForTesting(const AvailabilityOverride &answers)
{
    g_hevcDecoder.store(toState(answers.hevcDecoder), std::memory_order_release);
    g_av1Decoder.store(toState(answers.av1Decoder), std::memory_order_release);
    g_hevcEncoder.store(toState(answers.hevcEncoder), std::memory_order_release);
    g_av1Encoder.store(toState(answers.av1Encoder), std::memory_order_release);
}

void resetAvailabilityOverrideForTesting()
{
    setAvailabilityOverrideForTesting(AvailabilityOverride{});
}

// `damaged` starts false, so failures that are not damage, such as a missing primary handle, leave
// it false.
QImage decodeFile(const QString &path, bool *damaged)
{
    if (damaged)
        *damaged = false;
    // Data that ends inside a box, or a bitstream the decoder gives up on.
    const auto noteDamage = [damaged](const heif_error &error) {
        // Only two errors count as damage: invalid input at end of data (a truncated box) and a
        // decoder plugin error.
        if (damaged)
            *damaged = (error.code == heif_error_Invalid_input && error.subcode == heif_suberror_End_of_data)
                       || error.code == heif_error_Decoder_plugin_error;
    };
    ContextPtr context(heif_context_alloc());
    if (!context)
        return {};
    const QByteArray fileName = path.toUtf8();
    const heif_error read = heif_context_read_from_file(context.get(), fileName.constData(), nullptr);
    if (!ok(read)) {
        noteDamage(read);
        return {};
    }

    heif_image_handle *rawHandle = nullptr;
    if (!ok(heif_context_get_primary_image_handle(context.get(), &rawHandle)))
        return {};
    HandlePtr handle(rawHandle);

    heif_image *rawImage = nullptr;
    // Asking for interleaved RGBA makes the plane's byte layout match Format_RGBA8888, so rows
    // copy without conversion.
    const heif_error decodedStatus = heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB,
                                                       heif_chroma_interleaved_RGBA, nullptr);
    if (!ok(decodedStatus)) {
        noteDamage(decodedStatus);
        return {};
    }
    ImagePtr decoded(rawImage);

    const int width = heif_image_get_width(decoded.get(), heif_channel_interleaved);
    const int height = heif_image_get_height(decoded.get(), heif_channel_interleaved);
    // The pixel count is formed in 64 bits: 50000 x 50000 = 2.5e9 would overflow int but is
    // compared correctly here.
    if (width <= 0 || height <= 0
        || quint64(width) * quint64(height) > quint64(ImageCodecs::maxDecodePixels))
        return {};

    int stride = 0;
    const uint8_t *plane =
        heif_image_get_plane_readonly(decoded.get(), heif_channel_interleaved, &stride);
    const qsizetype rowBytes = qsizetype(width) * 4;
    // A stride below width*4 would make the copy read past each row, so it is refused. A larger
    // stride is row padding.
    if (!plane || stride < rowBytes)
        return {};

    QImage image(width, height, QImage::Format_RGBA8888);
    // Allocation of the QImage can fail for large sizes, giving a null image.
    if (image.isNull())
        return {};
    // Copies row by row because the strides differ. For example, width 3 gives rowBytes 12; with a
    // stride of 16, four padding bytes per row are skipped.
    for (int y = 0; y < height; ++y)
        std::memcpy(image.scanLine(y), plane + qsizetype(y) * stride, size_t(rowBytes));
    // An empty profile leaves the colour space unchanged.
    ImageCodecs::attachIccProfile(image, rawColorProfile(handle.get()));
    return image;
}

bool isHeifFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray head = file.read(64);
    // A head shorter than 12 bytes is rejected. A recognised but unsupported filetype also gives
    // false.
    return head.size() >= 12
        && heif_check_filetype(reinterpret_cast<const uint8_t *>(head.constData()), int(head.size()))
               == heif_filetype_yes_supported;
}

QByteArray readExif(const QString &path)
{
    ContextPtr context(heif_context_alloc());
    if (!context)
        return {};
    const QByteArray fileName = path.toUtf8();
    if (!ok(heif_context_read_from_file(context.get(), fileName.constData(), nullptr)))
        return {};
    heif_image_handle *rawHandle = nullptr;
    if (!ok(heif_context_get_primary_image_handle(context.get(), &rawHandle)))
        return {};
    HandlePtr handle(rawHandle);

    heif_item_id id = 0;
    // Only the first Exif block listed for the primary image is read.
    if (heif_image_handle_get_list_of_metadata_block_IDs(handle.get(), "Exif", &id, 1) < 1)
        return {};
    const size_t size = heif_image_handle_get_metadata_size(handle.get(), id);
    // A block of four bytes or fewer holds nothing beyond the offset field.
    if (size <= 4 || size > size_t(std::numeric_limits<int>::max()))
        return {};
    QByteArray block(qsizetype(size), Qt::Uninitialized);
    if (!ok(heif_image_handle_get_metadata(handle.get(), id, block.data())))
        return {};
    // The block opens with the big-endian offset from its fifth byte to the
    // TIFF header.
    const quint32 offset = (quint32(uchar(block[0])) << 24) | (quint32(uchar(block[1])) << 16)
                           | (quint32(uchar(block[2])) << 8) | quint32(uchar(block[3]));
    // Since size > 4, block.size() - 4 cannot go negative. For example, size 100 with offset 6
    // starts the TIFF data at byte 10; an offset of 97 fails.
    if (offset > quint32(block.size() - 4))
        return {};
    QByteArray tiff = block.mid(4 + qsizetype(offset));
    // Some writers leave the JPEG-style identifier in front and count the
    // offset from before it.
    if (!isTiffHeader(tiff) && tiff.startsWith(QByteArray("Exif\0\0", 6)))
        tiff.remove(0, 6);
    // Anything that still lacks a TIFF header after the identifier is stripped gives an empty
    // result.
    return isTiffHeader(tiff) ? tiff : QByteArray();
}

QImage decodeAvifFile(const QString &path, bool *damaged)
{
    return decodeFile(path, damaged);
}

QImage decodeFileScaled(const QString &, const QSize &, QSize *)
{
    return {};
}

QByteArray encodeHeic(const QImage &image, int quality, const QByteArray &exif)
{
    return encode(image, quality, heif_compression_HEVC, exif);
}

QByteArray encodeAvif(const QImage &image, int quality, const QByteArray &exif)
{
    return encode(image, quality, heif_compression_AV1, exif);
}

QByteArray encode(const QImage &image, int quality, int format, const QByteArray &exif)
{
    if (image.isNull())
        return {};
    const auto compression = heif_compression_format(format);
    // Under the test seam a forced "no encoder" fails exactly like a system
    // that lacks it.
    if ((compression == heif_compression_HEVC && !hasHevcEncoder())
        || (compression == heif_compression_AV1 && !hasAv1Encoder()))
        return {};

    // An alpha plane costs encoding time and bytes: only an image with a
    // transparent pixel gets one.
    QImage pixels;
    // Example: a fully opaque ARGB32 image goes to RGBA8888, finds no transparent pixel, and ends
    // as RGB888 without an alpha plane.
    if (image.hasAlphaChannel()) {
        pixels = image.convertToFormat(QImage::Format_RGBA8888);
        if (!pixels.isNull() && !hasTransparentPixel(pixels))
            pixels = pixels.convertToFormat(QImage::Format_RGB888);
    } else {
        pixels = image.convertToFormat(QImage::Format_RGB888);
    }
    if (pixels.isNull())
        return {};
    pixels.detach();
    // Alpha is decided by the final pixel format, so chroma, row size and save_alpha_channel below
    // all follow it.
    const bool alpha = pixels.format() == QImage::Format_RGBA8888;
    const int width = pixels.width();
    const int height = pixels.height();

    ContextPtr context(heif_context_alloc());
    if (!context)
        return {};

    heif_encoder *rawEncoder = nullptr;
    if (!ok(heif_context_get_encoder_for_format(context.get(), compression, &rawEncoder)))
        return {};
    EncoderPtr encoder(rawEncoder);
    // Example: quality 0 is sent as 1, and 150 as 100.
    if (!ok(heif_encoder_set_lossy_quality(encoder.get(), std::clamp(quality, 1, 100))))
        return {};

    heif_image *rawImage = nullptr;
    if (!ok(heif_image_create(width, height, heif_colorspace_RGB,
                              alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB,
                              &rawImage)))
        return {};
    ImagePtr heifImage(rawImage);
    // libheif counts the depth per component: 8 gives 24 or 32 bits per pixel.
    if (!ok(heif_image_add_plane(heifImage.get(), heif_channel_interleaved, width, height,
                                 /*bit_depth=*/8)))
        return {};
    int stride = 0;
    uint8_t *plane = heif_image_get_plane(heifImage.get(), heif_channel_interleaved, &stride);
    // Three or four bytes per pixel: width 10 gives 30 or 40 bytes per row.
    const qsizetype rowBytes = qsizetype(width) * (alpha ? 4 : 3);
    if (!plane || stride < rowBytes)
        return {};
    for (int y = 0; y < height; ++y)
        std::memcpy(plane + qsizetype(y) * stride, pixels.constScanLine(y), size_t(rowBytes));
    // The profile is embedded only when it describes RGB data, matching the RGB pixels written
    // here.
    const QByteArray icc = ImageCodecs::rgbIccProfileOf(image);
    if (!icc.isEmpty()
        && !ok(heif_image_set_raw_color_profile(heifImage.get(), "prof", icc.constData(),
                                                size_t(icc.size()))))
        return {};

    EncodingOptionsPtr options(heif_encoding_options_alloc());
    if (!options)
        return {};
    options->save_alpha_channel = alpha ? 1 : 0;
    heif_image_handle *rawHandle = nullptr;
    const heif_error encoded = heif_context_encode_image(context.get(), heifImage.get(),
                                                         encoder.get(), options.get(), &rawHandle);
    // The handle is wrapped before the error check so a returned handle is released on every path.
    HandlePtr handle(rawHandle);
    // Options, image and encoder are not used after encoding, so they are freed before the Exif
    // and write steps.
    options.reset();
    heifImage.reset();
    encoder.reset();
    if (!ok(encoded))
        return {};
    // libheif takes the Exif size as int, so a larger block is refused. Any Exif failure discards
    // the whole output rather than writing a file without it.
    if (!exif.isEmpty()
        && (exif.size() > std::numeric_limits<int>::max()
            || !ok(heif_context_add_exif_metadata(context.get(), handle.get(), exif.constData(),
                                                  int(exif.size())))))
        return {};
    handle.reset();

    WriteTarget target;
    heif_writer writer{};
    // Version 1 is the writer layout filled here, with only the write callback set.
    writer.writer_api_version = 1;
    writer.write = &writeToByteArray;
    const heif_error written = heif_context_write(context.get(), &writer, &target);
    context.reset();
    // Both results are checked: the callback records its own failure in `target`, besides the
    // error libheif returns.
    if (!ok(written) || target.failed)
        return {};
    return target.bytes;
}

heif_error writeToByteArray(heif_context *, const void *data, std::size_t size, void *userData)
{
    auto *target = static_cast<WriteTarget *>(userData);
    const qsizetype before = target->bytes.size();
    // qsizetype is 64-bit here, so a single write of any size is appended
    // whole; growth is checked against the full size_t count.
    if (size > std::size_t(std::numeric_limits<qsizetype>::max() - before)) {
        target->failed = true;
        return {heif_error_Memory_allocation_error, heif_suberror_Unspecified, "OOM"};
    }
    if (size > 0)
        target->bytes.append(static_cast<const char *>(data), qsizetype(size));
    // A failed append leaves the array shorter than expected. That mismatch is reported as an
    // allocation error rather than passing silently.
    if (std::size_t(target->bytes.size() - before) != size) {
        target->failed = true;
        return {heif_error_Memory_allocation_error, heif_suberror_Unspecified, "OOM"};
    }
    return {heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

} // namespace HeifCodec
