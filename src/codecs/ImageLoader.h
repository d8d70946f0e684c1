#pragma once
// The one image loader: picks a decoder by suffix (mozjpeg, libwebp, libheif),
// falls back to Qt's readers and finally to content sniffing, enforces the
// decoder pixel limit and decodes at reduced size where the decoder can.
// Picture data that ends early or is corrupt (JPEG, WebP, HEIF, PNG, GIF,
// uncompressed BMP) is refused with "Image data is incomplete or damaged" rather than
// handed back patched with the decoder's fill. Stateless and reentrant.

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

namespace ImageCodecs {

// Largest width × height any decoder accepts (computed in 64 bits).
inline constexpr qint64 maxDecodePixels = 512'000'000;

// Full-size image of `path`, or a null image.
QImage loadImage(const QString &path);
// As above; on failure `errorText` (may be null) receives a user-visible text,
// on success it is left untouched.
QImage loadImage(const QString &path, QString *errorText);
// `requested` of at least 1 on either side asks for a reduced decode that
// still covers that box (the caller scales further). `fullSize` (may be null)
// is (-1, -1) on failure, else the source's full pixel size.
QImage loadImage(const QString &path, const QSize &requested, QSize *fullSize,
                 QString *errorText);
// The implementation behind the three overloads.
QImage loadImageImpl(const QString &path, const QSize &requested, QSize *fullSize,
                     QString *errorText);

// mozjpeg decode with DCT-domain reduction by n/8 towards `requested`. Grey
// sources give Grayscale8, RGB/YCbCr give RGBA8888; other colour spaces,
// corrupt data or a size above the limit give null. `recordedSize` (required)
// receives the header size once the header is read. A stream that ends early
// or is corrupt, or is far too short for the size its header declares, is
// refused (the last before the picture is allocated) and sets `damaged` (may
// be null).
QImage decodeJpeg(const QByteArray &bytes, const QSize &requested, QSize *recordedSize,
                  bool *damaged = nullptr);

// Full-size WebP decode to RGBA8888 (straight alpha), or null. `damaged` (may
// be null) is set when a readable header is followed by a cut-off or corrupt
// bitstream, or the RIFF container declares more bytes than the file holds;
// the decoders below report the same way.
QImage decodeWebp(const QByteArray &bytes, bool *damaged = nullptr);
// decodeWebp() of the whole file; null when it does not open.
QImage decodeWebpFile(const QString &path, bool *damaged = nullptr);
// WebP decoded by libwebp's own scaling to scaledSize(full, requested); null
// on failure and also when no reduction is needed. `recordedSize` (may be
// null) receives the header size.
QImage decodeWebpFileScaled(const QString &path, const QSize &requested, QSize *recordedSize,
                            bool *damaged = nullptr);

// Factor (at most 1) that makes a w × h image cover the requested box on both
// requested sides; sides below 1 are not requested. 1 when nothing applies.
double scaleFactor(int width, int height, int requestedWidth, int requestedHeight);
// `size` scaled by scaleFactor(), each side rounded up and at least 1.
QSize scaledSize(const QSize &size, const QSize &requested);

// Fills `fullSize` (may be null) with `recordedSize` when both its sides are
// at least 1, else with the image's own size; returns the image.
QImage finishLoad(const QImage &image, const QSize &recordedSize, QSize *fullSize);

} // namespace ImageCodecs
