/*
 * Turns a QImage into the bytes of a JPEG, lossy or lossless WebP, or PNG file. Each is built in
 * memory by its C library and copied into a QByteArray, with the image's ICC profile added when
 * the library accepts it. Every library-owned buffer is held by a unique_ptr whose deleter is that
 * library's own release call, so each return path frees it. JPEG runs through runJpegEncode, the
 * one frame with a setjmp point, over a heap job the caller owns. PNG builds a packed raw buffer
 * for lodepng, whose deflate step goes through zlibCompressCallback into libdeflate.
 */
#include "ImageEncoders.h"

#include "ColorProfile.h"
#include "JpegErrorManager.h"


#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include <jpeglib.h>
#include <libdeflate.h>
#include <lodepng.h>
#include <webp/encode.h>

#ifndef JPEG_C_PARAM_SUPPORTED
#error "mozjpeg's jpeglib.h is required: the encoder relies on its extended parameters"
#endif

namespace ImageCodecs {

namespace {

// Deleters that pair each buffer with the call that must release it: malloc'd memory with free,
// libwebp output with WebPFree, and a libdeflate compressor with its own free function.
struct CFree
{
    void operator()(void *p) const { std::free(p); }
};
struct WebPBufferFree
{
    void operator()(uint8_t *p) const { WebPFree(p); }
};
struct DeflateCompressorFree
{
    void operator()(libdeflate_compressor *c) const { libdeflate_free_compressor(c); }
};
using CBuffer = std::unique_ptr<unsigned char, CFree>;
using WebPBuffer = std::unique_ptr<uint8_t, WebPBufferFree>;
using DeflateCompressorPtr = std::unique_ptr<libdeflate_compressor, DeflateCompressorFree>;

// Owns one LodePNGState, initialising it on construction and cleaning it up on destruction;
// copying is deleted so that no two objects clean up the same state.
class PngState
{
public:
    PngState() { lodepng_state_init(&m_state); }
    ~PngState() { lodepng_state_cleanup(&m_state); }
    PngState(const PngState &) = delete;
    PngState &operator=(const PngState &) = delete;
    LodePNGState *get() { return &m_state; }

private:
    LodePNGState m_state;
};

// Everything the library may touch across a longjmp lives in this plain struct,
// allocated before the setjmp point.
struct JpegEncodeJob
{
    jpeg_compress_struct cinfo;
    JpegErrorManager errors;
    // Filled by the memory destination. It starts null, so the library allocates the buffer
    // itself, and it holds the finished file after jpeg_finish_compress; on the error path it is
    // freed and reset.
    unsigned char *buffer;
    unsigned long size;
    // Points at the caller's list, which must outlive runJpegEncode; each entry is written as one
    // APP2 marker.
    const QList<QByteArray> *iccMarkers;
};

// The only frame that holds a setjmp point; no C++ object with a destructor lives here.
bool runJpegEncode(JpegEncodeJob *job, const QImage *rgb, int quality)
{
    // The error manager must be in place before setjmp and jpeg_CreateCompress, since any library
    // error from here on longjmps back into the branch below.
    job->cinfo.err = installJpegErrorManager(job->errors);
    if (setjmp(job->errors.jump)) {
        // The memory destination moves its buffer as it grows and tells the
        // caller's pointer only when it terminates: do that first, so the
        // live buffer is freed and not an old one twice.
        if (job->cinfo.dest)
            job->cinfo.dest->term_destination(&job->cinfo);
        jpeg_destroy_compress(&job->cinfo);
        std::free(job->buffer);
        job->buffer = nullptr;
        job->size = 0;
        return false;
    }

    jpeg_CreateCompress(&job->cinfo, JPEG_LIB_VERSION, sizeof(jpeg_compress_struct));
    jpeg_mem_dest(&job->cinfo, &job->buffer, &job->size);

    job->cinfo.image_width = JDIMENSION(rgb->width());
    job->cinfo.image_height = JDIMENSION(rgb->height());
    // Three components in RGB order match Format_RGB888, whose scanlines are fed unchanged below.
    job->cinfo.input_components = 3;
    job->cinfo.in_color_space = JCS_RGB;

    // Pin the profile so the defaults below are mozjpeg's, whatever the library default.
    jpeg_c_set_int_param(&job->cinfo, JINT_COMPRESS_PROFILE, JCP_MAX_COMPRESSION);
    jpeg_set_defaults(&job->cinfo);
    // force_baseline keeps the quantisation table entries within 8 bits; quality itself is passed
    // on as given.
    jpeg_set_quality(&job->cinfo, quality, /*force_baseline=*/TRUE);
    // Huffman tables are computed for this image instead of taken from the standard set.
    job->cinfo.optimize_coding = TRUE;
    jpeg_simple_progression(&job->cinfo);
    // Trellis quantisation of AC and DC coefficients, run per scan and with table optimisation,
    // trades encoding time for smaller files.
    jpeg_c_set_bool_param(&job->cinfo, JBOOLEAN_TRELLIS_QUANT, TRUE);
    jpeg_c_set_bool_param(&job->cinfo, JBOOLEAN_TRELLIS_QUANT_DC, TRUE);
    jpeg_c_set_bool_param(&job->cinfo, JBOOLEAN_USE_SCANS_IN_TRELLIS, TRUE);
    jpeg_c_set_bool_param(&job->cinfo, JBOOLEAN_TRELLIS_Q_OPT, TRUE);

    // Markers may be written only after this call and before the first scanline, which is why the
    // ICC loop sits between them.
    jpeg_start_compress(&job->cinfo, /*write_all_tables=*/TRUE);
    // mozjpeg 3.2 has no jpeg_write_icc_profile: the APP2 markers go in by hand.
    for (const QByteArray &marker : *job->iccMarkers)
        jpeg_write_marker(&job->cinfo, JPEG_APP0 + 2, reinterpret_cast<const JOCTET *>(marker.constData()),
                          unsigned(marker.size()));
    while (job->cinfo.next_scanline < job->cinfo.image_height) {
        // The library takes a non-const row but only reads it; rows go in one at a time in
        // next_scanline order.
        JSAMPROW row = const_cast<JSAMPROW>(rgb->constScanLine(int(job->cinfo.next_scanline)));
        jpeg_write_scanlines(&job->cinfo, &row, 1);
    }
    // Finishing flushes the last scan and settles job->buffer and job->size; destroy frees the
    // library state but not the output, which encodeJpeg takes over.
    jpeg_finish_compress(&job->cinfo);
    jpeg_destroy_compress(&job->cinfo);
    return true;
}

// The library's output as a file, with the image's ICC profile when it has
// one. Should the profile not fit in, the file goes without it rather than
// not at all, as with PNG.
QByteArray copyWebPOutput(uint8_t *output, size_t size, const QImage &image)
{
    // Taking ownership first releases the libwebp buffer on every return, a null or empty one
    // included.
    WebPBuffer owned(output);
    if (!owned || size == 0)
        return {};
    QByteArray bytes(reinterpret_cast<const char *>(owned.get()), qsizetype(size));
    const QByteArray icc = rgbIccProfileOf(image);
    if (!icc.isEmpty()) {
        // An empty result means the profile could not be added, and the plain bytes are returned
        // instead.
        QByteArray withProfile = addWebpIccProfile(bytes, icc);
        if (!withProfile.isEmpty())
            return withProfile;
    }
    return bytes;
}

// Writes the high byte first and moves out on by two: 0x1234 becomes 0x12, then 0x34.
void appendBigEndian16(unsigned char *&out, quint16 value)
{
    *out++ = uchar(value >> 8);
    *out++ = uchar(value & 0xFF);
}

} // namespace

PngSampleLayout pngSampleLayout(QImage::Format format)
{
    switch (format) {
    case QImage::Format_Grayscale16:
        return PngSampleLayout::Grey16;
    case QImage::Format_BGR30:
    case QImage::Format_A2BGR30_Premultiplied:
    case QImage::Format_RGB30:
    case QImage::Format_A2RGB30_Premultiplied:
    case QImage::Format_RGBX64:
    case QImage::Format_RGBA64:
    case QImage::Format_RGBA64_Premultiplied:
    case QImage::Format_RGBX16FPx4:
    case QImage::Format_RGBA16FPx4:
    case QImage::Format_RGBA16FPx4_Premultiplied:
    case QImage::Format_RGBX32FPx4:
    case QImage::Format_RGBA32FPx4:
    case QImage::Format_RGBA32FPx4_Premultiplied:
        return PngSampleLayout::Rgba16;
    // 8-bit grey and indexed formats fall here too and are written as 8-bit RGBA.
    default:
        return PngSampleLayout::Rgba8;
    }
}

QByteArray encodeJpeg(const QImage &image, int quality)
{
    // The conversion drops alpha and gives the three bytes per pixel that runJpegEncode declares.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    if (rgb.isNull())
        return {};

    const QList<QByteArray> iccMarkers = jpegIccMarkers(rgbIccProfileOf(image));
    // make_unique zero-initialises the job, so buffer starts null and size zero for jpeg_mem_dest;
    // on the heap it stays out of runJpegEncode's jumping frame.
    auto job = std::make_unique<JpegEncodeJob>();
    job->iccMarkers = &iccMarkers;
    if (!runJpegEncode(job.get(), &rgb, quality))
        return {};
    // The malloc'd output passes to CBuffer, which frees it once it has been copied.
    CBuffer buffer(job->buffer);
    if (!buffer || job->size == 0)
        return {};
    return QByteArray(reinterpret_cast<const char *>(buffer.get()), qsizetype(job->size));
}

QByteArray encodeWebp(const QImage &image, int quality)
{
    QImage copy;
    // RGBA8888 and RGB888 are used as they are. Any other format is converted, and alpha is kept
    // only when the image has an alpha channel.
    if (image.format() == QImage::Format_RGBA8888 || image.format() == QImage::Format_RGB888)
        copy = image;
    else
        copy = image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    if (copy.isNull())
        return {};

    const float q = quality < 0 ? 75.0f : float(quality);
    uint8_t *output = nullptr;
    size_t size = 0;
    // The stride comes from bytesPerLine, so padded scanlines are read correctly.
    if (copy.format() == QImage::Format_RGBA8888)
        size = WebPEncodeRGBA(copy.constBits(), copy.width(), copy.height(), int(copy.bytesPerLine()), q, &output);
    else
        size = WebPEncodeRGB(copy.constBits(), copy.width(), copy.height(), int(copy.bytesPerLine()), q, &output);
    return copyWebPOutput(output, size, image);
}

QByteArray encodeWebpLossless(const QImage &image)
{
    // Unlike encodeWebp, this always converts: to RGBA8888 with alpha, to RGB888 without.
    const bool alpha = image.hasAlphaChannel();
    const QImage copy = image.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    if (copy.isNull())
        return {};

    // libwebp's simple lossless entry points may rewrite the colour under fully
    // transparent pixels; every visible pixel stays exact.
    uint8_t *output = nullptr;
    size_t size = 0;
    if (alpha)
        size = WebPEncodeLosslessRGBA(copy.constBits(), copy.width(), copy.height(), int(copy.bytesPerLine()), &output);
    else
        size = WebPEncodeLosslessRGB(copy.constBits(), copy.width(), copy.height(), int(copy.bytesPerLine()), &output);
    return copyWebPOutput(output, size, image);
}

namespace {

QByteArray encodePngImpl(const QImage &image)
{
    // Null or zero-sized images give an empty result before any buffer is allocated.
    if (image.isNull() || image.width() < 1 || image.height() < 1)
        return {};

    const PngSampleLayout layout = pngSampleLayout(image.format());
    QImage source;
    LodePNGColorType colorType = LCT_RGBA;
    unsigned bitDepth = 8;
    switch (layout) {
    case PngSampleLayout::Grey16:
        source = image;
        colorType = LCT_GREY;
        bitDepth = 16;
        break;
    case PngSampleLayout::Rgba16:
        source = image.convertToFormat(QImage::Format_RGBA64);
        bitDepth = 16;
        break;
    case PngSampleLayout::Rgba8:
        source = image.convertToFormat(QImage::Format_RGBA8888);
        break;
    }
    if (source.isNull())
        return {};

    const size_t width = size_t(source.width());
    const size_t height = size_t(source.height());
    // Example: a 3-pixel Rgba16 row holds 12 samples and 24 bytes, and a Grey16 row of the same
    // width holds 3 samples and 6 bytes.
    const size_t samplesPerRow = width * (colorType == LCT_GREY ? 1 : 4);
    const size_t bytesPerRow = samplesPerRow * (bitDepth / 8);
    // The packed buffer drops any QImage scanline padding, as lodepng wants rows without gaps. A
    // failed allocation throws bad_alloc, which encodePng turns into an empty result.
    std::vector<unsigned char> raw(bytesPerRow * height);
    for (size_t y = 0; y < height; ++y) {
        unsigned char *out = raw.data() + y * bytesPerRow;
        if (bitDepth == 8) {
            std::memcpy(out, source.constScanLine(int(y)), bytesPerRow);
        } else {
            // PNG wants big-endian samples; QImage keeps them in host order.
            const auto *in = reinterpret_cast<const quint16 *>(source.constScanLine(int(y)));
            for (size_t i = 0; i < samplesPerRow; ++i)
                appendBigEndian16(out, in[i]);
        }
    }

    PngState state;
    // Routes lodepng's deflate step through libdeflate; info_raw describes the buffer above, and
    // info_png the colour type and depth asked of the file.
    state.get()->encoder.zlibsettings.custom_zlib = zlibCompressCallback;
    state.get()->info_raw.colortype = colorType;
    state.get()->info_raw.bitdepth = bitDepth;
    state.get()->info_png.color.colortype = colorType;
    state.get()->info_png.color.bitdepth = bitDepth;

    bool withProfile = false;
    const QByteArray icc = iccProfileOf(source);
    if (!icc.isEmpty()) {
        // withProfile is true only when the library took the profile, so only then can a retry
        // without it succeed where the first attempt failed.
        withProfile = lodepng_set_icc(&state.get()->info_png, "ICC Profile",
                                      reinterpret_cast<const unsigned char *>(icc.constData()),
                                      unsigned(icc.size()))
            == 0;
    }

    unsigned char *output = nullptr;
    size_t outputSize = 0;
    unsigned error = lodepng_encode(&output, &outputSize, raw.data(), unsigned(width), unsigned(height), state.get());
    // Wrapped at once so the first output is freed even on error, by reset before any retry.
    CBuffer encoded(output);
    if (error != 0 && withProfile) {
        // The library refuses profiles that do not fit the pixels (e.g. CMYK): a
        // PNG without the profile beats no PNG.
        encoded.reset();
        lodepng_clear_icc(&state.get()->info_png);
        output = nullptr;
        outputSize = 0;
        error = lodepng_encode(&output, &outputSize, raw.data(), unsigned(width), unsigned(height), state.get());
        encoded.reset(output);
    }
    if (error != 0 || !encoded || outputSize == 0)
        return {};
    return QByteArray(reinterpret_cast<const char *>(encoded.get()), qsizetype(outputSize));
}

} // namespace

// A bad_alloc from the conversions or the raw buffer gives the same empty result as any other
// failure; other exceptions pass through.
QByteArray encodePng(const QImage &image)
{
    try {
        return encodePngImpl(image);
    } catch (const std::bad_alloc &) {
        return {};
    }
}

// Allocates a fresh compressor on each call and frees it on every return. The output is sized by
// libdeflate's worst-case bound, so a zero write can only mean failure.
unsigned zlibCompressCallback(unsigned char **out, std::size_t *outSize, const unsigned char *in,
                              std::size_t inSize, const LodePNGCompressSettings *)
{
    DeflateCompressorPtr compressor(libdeflate_alloc_compressor(12));
    if (!compressor)
        return 83;
    const size_t bound = libdeflate_zlib_compress_bound(compressor.get(), inSize);
    // lodepng releases the buffer with free().
    CBuffer buffer(static_cast<unsigned char *>(std::malloc(bound)));
    if (!buffer)
        return 83;
    const size_t written = libdeflate_zlib_compress(compressor.get(), in, inSize, buffer.get(), bound);
    if (written == 0)
        return 83;
    *out = buffer.release();
    *outSize = written;
    return 0;
}

} // namespace ImageCodecs
