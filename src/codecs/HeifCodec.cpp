#include "HeifCodec.h"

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

int toState(const std::optional<bool> &answer)
{
    return answer.has_value() ? int(*answer) : -1;
}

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

bool ok(const heif_error &error)
{
    return error.code == heif_error_Ok;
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

QImage decodeFile(const QString &path, bool *damaged)
{
    if (damaged)
        *damaged = false;
    // Data that ends inside a box, or a bitstream the decoder gives up on.
    const auto noteDamage = [damaged](const heif_error &error) {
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
    const heif_error decodedStatus = heif_decode_image(handle.get(), &rawImage, heif_colorspace_RGB,
                                                       heif_chroma_interleaved_RGBA, nullptr);
    if (!ok(decodedStatus)) {
        noteDamage(decodedStatus);
        return {};
    }
    ImagePtr decoded(rawImage);

    const int width = heif_image_get_width(decoded.get(), heif_channel_interleaved);
    const int height = heif_image_get_height(decoded.get(), heif_channel_interleaved);
    if (width <= 0 || height <= 0
        || quint64(width) * quint64(height) > quint64(ImageCodecs::maxDecodePixels))
        return {};

    int stride = 0;
    const uint8_t *plane =
        heif_image_get_plane_readonly(decoded.get(), heif_channel_interleaved, &stride);
    const qsizetype rowBytes = qsizetype(width) * 4;
    if (!plane || stride < rowBytes)
        return {};

    QImage image(width, height, QImage::Format_RGBA8888);
    if (image.isNull())
        return {};
    for (int y = 0; y < height; ++y)
        std::memcpy(image.scanLine(y), plane + qsizetype(y) * stride, size_t(rowBytes));
    return image;
}

QImage decodeAvifFile(const QString &path, bool *damaged)
{
    return decodeFile(path, damaged);
}

QImage decodeFileScaled(const QString &, const QSize &, QSize *)
{
    return {};
}

QByteArray encodeHeic(const QImage &image, int quality)
{
    return encode(image, quality, heif_compression_HEVC);
}

QByteArray encodeAvif(const QImage &image, int quality)
{
    return encode(image, quality, heif_compression_AV1);
}

QByteArray encode(const QImage &image, int quality, int format)
{
    if (image.isNull())
        return {};
    const auto compression = heif_compression_format(format);
    // Under the test seam a forced "no encoder" fails exactly like a system
    // that lacks it.
    if ((compression == heif_compression_HEVC && !hasHevcEncoder())
        || (compression == heif_compression_AV1 && !hasAv1Encoder()))
        return {};

    QImage rgba = image.convertToFormat(QImage::Format_RGBA8888);
    if (rgba.isNull())
        return {};
    rgba.detach();
    const int width = rgba.width();
    const int height = rgba.height();

    ContextPtr context(heif_context_alloc());
    if (!context)
        return {};

    heif_encoder *rawEncoder = nullptr;
    if (!ok(heif_context_get_encoder_for_format(context.get(), compression, &rawEncoder)))
        return {};
    EncoderPtr encoder(rawEncoder);
    if (!ok(heif_encoder_set_lossy_quality(encoder.get(), std::clamp(quality, 1, 100))))
        return {};

    heif_image *rawImage = nullptr;
    if (!ok(heif_image_create(width, height, heif_colorspace_RGB, heif_chroma_interleaved_RGBA,
                              &rawImage)))
        return {};
    ImagePtr heifImage(rawImage);
    // libheif counts the depth per component: 8 gives 32 bits per RGBA pixel.
    if (!ok(heif_image_add_plane(heifImage.get(), heif_channel_interleaved, width, height,
                                 /*bit_depth=*/8)))
        return {};
    int stride = 0;
    uint8_t *plane = heif_image_get_plane(heifImage.get(), heif_channel_interleaved, &stride);
    const qsizetype rowBytes = qsizetype(width) * 4;
    if (!plane || stride < rowBytes)
        return {};
    for (int y = 0; y < height; ++y)
        std::memcpy(plane + qsizetype(y) * stride, rgba.constScanLine(y), size_t(rowBytes));

    EncodingOptionsPtr options(heif_encoding_options_alloc());
    if (!options)
        return {};
    options->save_alpha_channel = 1;
    const heif_error encoded = heif_context_encode_image(context.get(), heifImage.get(),
                                                         encoder.get(), options.get(), nullptr);
    options.reset();
    heifImage.reset();
    encoder.reset();
    if (!ok(encoded))
        return {};

    WriteTarget target;
    heif_writer writer{};
    writer.writer_api_version = 1;
    writer.write = &writeToByteArray;
    const heif_error written = heif_context_write(context.get(), &writer, &target);
    context.reset();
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
    if (std::size_t(target->bytes.size() - before) != size) {
        target->failed = true;
        return {heif_error_Memory_allocation_error, heif_suberror_Unspecified, "OOM"};
    }
    return {heif_error_Ok, heif_suberror_Unspecified, "ok"};
}

} // namespace HeifCodec
