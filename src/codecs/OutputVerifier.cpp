/*
 * Decides whether image bytes form a whole file of a known format, and what pixel size they
 * declare. completeImageSize picks a checker from the leading bytes. JPEG segments and scans are
 * walked by hand, and PNG chunks go through PngChunkReader with their CRCs. WebP and HEIF/AVIF
 * containers are bounds-checked by hand before libwebp or libheif reads the size. verifyImageFile
 * reads a file whole, checks it the same way, then decodes it with loadImage and compares the
 * sizes.
 */
#include "OutputVerifier.h"

#include "ColorProfile.h"
#include "ImageLoader.h"
#include "PngChunkReader.h"

#include <QFile>
#include <QImage>
#include <QtEndian>

#include <libheif/heif.h>
#include <webp/decode.h>

#include <cstring>
#include <memory>

namespace ImageCodecs {

namespace {

// Big-endian 32-bit read; the caller must already know that four bytes remain at `at`, as with
// le32 and be16.
quint32 be32(const QByteArray &b, qsizetype at)
{
    const auto *u = reinterpret_cast<const uchar *>(b.constData() + at);
    return (quint32(u[0]) << 24) | (quint32(u[1]) << 16) | (quint32(u[2]) << 8) | quint32(u[3]);
}

quint32 le32(const QByteArray &b, qsizetype at)
{
    const auto *u = reinterpret_cast<const uchar *>(b.constData() + at);
    return (quint32(u[3]) << 24) | (quint32(u[2]) << 16) | (quint32(u[1]) << 8) | quint32(u[0]);
}

quint16 be16(const QByteArray &b, qsizetype at)
{
    const auto *u = reinterpret_cast<const uchar *>(b.constData() + at);
    return quint16((u[0] << 8) | u[1]);
}

uchar byteAt(const QByteArray &b, qsizetype at)
{
    return uchar(b.at(at));
}

// SOF0 to SOF15 carry the frame size; 0xC4 (DHT), 0xC8 (reserved) and 0xCC (DAC) share that range
// but are not frames.
bool isStartOfFrame(uchar marker)
{
    return marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
}

bool isRestart(uchar marker)
{
    return marker >= 0xD0 && marker <= 0xD7;
}

// Walks every segment and every scan's entropy-coded data up to EOI, so a file
// cut anywhere before its end marker is caught. Bytes after EOI are allowed.
QSize jpegSize(const QByteArray &b)
{
    const qsizetype n = b.size();
    QSize size;
    bool scanned = false;
    // Starts past the SOI marker that completeImageSize has already matched.
    qsizetype pos = 2;
    for (;;) {
        if (pos >= n || byteAt(b, pos) != 0xFF)
            return {};
        while (pos < n && byteAt(b, pos) == 0xFF) // fill bytes
            ++pos;
        if (pos >= n)
            return {};
        const uchar marker = byteAt(b, pos++);
        // Reaching EOI before any SOS, or without a frame size, counts as incomplete.
        if (marker == 0xD9)
            return scanned && size.isValid() ? size : QSize();
        // Restart markers and TEM (0x01) have no length field, so the walk moves straight on to
        // the next marker.
        if (isRestart(marker) || marker == 0x01)
            continue;
        if (pos + 2 > n)
            return {};
        const qsizetype length = be16(b, pos);
        // The length counts its own two bytes but not the marker, and the segment must end inside
        // the buffer.
        if (length < 2 || length > n - pos)
            return {};
        if (isStartOfFrame(marker)) {
            if (length < 7)
                return {};
            // The SOF payload is precision (1 byte), height, then width, so height sits at pos+3
            // and width at pos+5; the minimum length of 7 covers exactly these plus the length
            // field.
            size = QSize(be16(b, pos + 5), be16(b, pos + 3));
            if (size.isEmpty())
                return {};
        }
        pos += length;
        // SOS is followed by entropy-coded data after its header, and a frame size must already be
        // known.
        if (marker == 0xDA) {
            if (!size.isValid())
                return {};
            scanned = true;
            // Entropy-coded data: a marker is 0xFF followed by neither a
            // stuffed zero nor a restart marker.
            for (;;) {
                // Running out before a real marker means the scan was cut off; the break leaves
                // pos on the 0xFF that the outer loop expects.
                if (pos + 1 >= n)
                    return {};
                if (byteAt(b, pos) == 0xFF && byteAt(b, pos + 1) != 0 && !isRestart(byteAt(b, pos + 1)))
                    break;
                ++pos;
            }
        }
    }
}

// Every chunk through IEND must fit and pass its CRC, IHDR first; bytes after
// IEND are allowed.
QSize pngSize(const QByteArray &b)
{
    QSize size;
    PngChunkReader reader(b);
    while (reader.next()) {
        if (!reader.crcMatches())
            return {};
        // Offset 8 is the first chunk, directly after the signature, and it must be a 13-byte
        // IHDR.
        if (reader.offset() == 8) {
            if (reader.type() != "IHDR" || reader.length() != 13)
                return {};
            const QByteArrayView ihdr = reader.data();
            const quint32 width = qFromBigEndian<quint32>(ihdr.data());
            const quint32 height = qFromBigEndian<quint32>(ihdr.data() + 4);
            // PNG caps each dimension at 2^31-1, which also keeps the int conversion exact.
            if (width == 0 || height == 0 || width > 0x7fffffff || height > 0x7fffffff)
                return {};
            size = QSize(int(width), int(height));
        }
        if (reader.type() == "IEND")
            return size;
    }
    // The walk stopped before IEND: data ran out, a length overran, or a read failed.
    return {};
}

QSize webpSize(const QByteArray &b)
{
    const qsizetype n = b.size();
    // The RIFF size at offset 4 counts everything after the first eight bytes, so it must equal
    // n-8 exactly; offset 8 holds the form type.
    if (n < 20 || std::memcmp(b.constData() + 8, "WEBP", 4) != 0 || quint64(le32(b, 4)) + 8 != quint64(n))
        return {};
    // Every chunk, padded to an even length, must end inside the RIFF data.
    qsizetype pos = 12;
    while (pos < n) {
        if (n - pos < 8)
            return {};
        const quint64 length = le32(b, pos + 4);
        const quint64 padded = length + (length & 1);
        if (padded > quint64(n - pos - 8))
            return {};
        // For example, a chunk of length 5 is padded to 6 and moves pos on by 14; since each step
        // stays within n, the loop ends exactly at n.
        pos += 8 + qsizetype(padded);
    }
    int width = 0;
    int height = 0;
    if (!WebPGetInfo(reinterpret_cast<const uint8_t *>(b.constData()), size_t(n), &width, &height) || width <= 0
        || height <= 0)
        return {};
    return QSize(width, height);
}

struct HeifFree
{
    void operator()(heif_context *p) const { heif_context_free(p); }
    void operator()(heif_image_handle *p) const { heif_image_handle_release(p); }
};

QSize heifSize(const QByteArray &b)
{
    const quint64 n = quint64(b.size());
    quint64 pos = 0;
    while (pos < n) {
        if (n - pos < 8)
            return {};
        // A size of 1 means a 64-bit size follows the type at pos+8 and must cover its own 16-byte
        // header; 0 means the box runs to the end; 2 to 7 cannot hold the 8-byte header.
        quint64 boxSize = be32(b, qsizetype(pos));
        if (boxSize == 1) {
            if (n - pos < 16)
                return {};
            boxSize = (quint64(be32(b, qsizetype(pos + 8))) << 32) | be32(b, qsizetype(pos + 12));
            if (boxSize < 16)
                return {};
        } else if (boxSize == 0) {
            boxSize = n - pos; // the last box runs to the end of the file
        } else if (boxSize < 8) {
            return {};
        }
        if (boxSize > n - pos)
            return {};
        pos += boxSize;
    }
    std::unique_ptr<heif_context, HeifFree> context(heif_context_alloc());
    if (!context)
        return {};
    // The no-copy read makes libheif use b's memory directly, which stays alive for the whole
    // call.
    if (heif_context_read_from_memory_without_copy(context.get(), b.constData(), size_t(b.size()), nullptr).code
        != heif_error_Ok)
        return {};
    heif_image_handle *rawHandle = nullptr;
    if (heif_context_get_primary_image_handle(context.get(), &rawHandle).code != heif_error_Ok)
        return {};
    std::unique_ptr<heif_image_handle, HeifFree> handle(rawHandle);
    const int width = heif_image_handle_get_width(handle.get());
    const int height = heif_image_handle_get_height(handle.get());
    if (width <= 0 || height <= 0)
        return {};
    return QSize(width, height);
}

} // namespace

QSize completeImageSize(const QByteArray &bytes)
{
    // An allocation failure inside any checker is caught and reported as an invalid size.
    try {
        if (bytes.size() >= 4 && byteAt(bytes, 0) == 0xFF && byteAt(bytes, 1) == 0xD8)
            return jpegSize(bytes);
        if (PngChunkReader::hasSignature(bytes))
            return pngSize(bytes);
        if (bytes.startsWith("RIFF"))
            return webpSize(bytes);
        // ISO base media files open with a box whose type at offset 4 is ftyp; any such file goes
        // to heifSize.
        if (bytes.size() >= 12 && QByteArrayView(bytes.constData() + 4, 4) == "ftyp")
            return heifSize(bytes);
    } catch (const std::bad_alloc &) {
    }
    return {};
}

QSize standInImageSize(const QByteArray &bytes)
{
    const QSize size = completeImageSize(bytes);
    return size.isValid() && !carriesUnsoundIccProfile(bytes) ? size : QSize();
}

bool verifyImageFile(const QString &path, QSize expected)
{
    QByteArray bytes;
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return false;
        const qint64 size = file.size();
        bytes = file.readAll();
        // A read error, or a byte count that differs from the reported file size, fails the check.
        if (file.error() != QFileDevice::NoError || bytes.size() != size)
            return false;
    }
    const QSize declared = completeImageSize(bytes);
    // Frees the file copy before loadImage reads the file again, so both are not held at once.
    bytes.clear();
    if (!declared.isValid() || (expected.isValid() && declared != expected))
        return false;
    // The header alone fixed the size; decoding confirms that our loader reads the pixels at that
    // same size.
    const QImage image = loadImage(path);
    return !image.isNull() && image.size() == declared;
}

} // namespace ImageCodecs
