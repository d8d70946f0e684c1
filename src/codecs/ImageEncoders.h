#pragma once
// Encoders that turn a QImage into the bytes of a complete JPEG, WebP or PNG
// file in memory. Each embeds the image's ICC profile (see ColorProfile.h).
// Each call is stateless and reentrant; an empty result means failure. The
// caller's image is never changed.

#include <QByteArray>
#include <QImage>

#include <cstddef>

struct LodePNGCompressSettings;

namespace ImageCodecs {

// Raw sample layout handed to the PNG library for a source format.
enum class PngSampleLayout {
    Rgba8,  // RGBA, 8 bits per sample
    Rgba16, // RGBA, 16 bits per sample, big-endian
    Grey16, // grey, 16 bits per sample, big-endian
};

// The layout a source of `format` is written with: 16-bit grey stays grey,
// formats with more than 8 bits per channel become 16-bit RGBA, the rest 8-bit RGBA.
PngSampleLayout pngSampleLayout(QImage::Format format);

// Progressive JPEG with optimised Huffman tables and trellis quantisation; alpha
// is dropped. `quality` goes to the library unchanged (callers pass 1..100).
QByteArray encodeJpeg(const QImage &image, int quality);

// Lossy WebP; keeps alpha when the image has an alpha channel. Quality below 0 means 75.
QByteArray encodeWebp(const QImage &image, int quality);

// Lossless WebP; keeps alpha when the image has an alpha channel.
QByteArray encodeWebpLossless(const QImage &image);

// Lossless PNG; the library picks the smallest colour type that holds the pixels.
// The ICC profile is written as an iCCP chunk when the library accepts it.
QByteArray encodePng(const QImage &image);

// lodepng's custom zlib hook: a complete zlib stream made by libdeflate at level 12.
// Returns 0 with a malloc'd buffer in *out, or 83 on failure.
unsigned zlibCompressCallback(unsigned char **out, std::size_t *outSize, const unsigned char *in,
                              std::size_t inSize, const LodePNGCompressSettings *settings);

} // namespace ImageCodecs
