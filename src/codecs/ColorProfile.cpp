#include "ColorProfile.h"

#include "JpegIccChunks.h"
#include "PngChunkReader.h"

#include <QColorSpace>
#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include <jpeglib.h>
#include <libdeflate.h>
#include <webp/demux.h>
#include <webp/mux.h>

namespace ImageCodecs {

namespace {

constexpr qsizetype kJpegIccChunk = 65519; // 65,533 marker bytes minus the header

struct WebPMuxFree
{
    void operator()(WebPMux *mux) const { WebPMuxDelete(mux); }
};
struct WebPDemuxFree
{
    void operator()(WebPDemuxer *demux) const { WebPDemuxDelete(demux); }
};

constexpr qsizetype kIccHeaderSize = 128;
// Larger inflated profiles are taken for a deflate bomb rather than a profile.
constexpr size_t kMaxInflatedProfile = 64 * 1024 * 1024;

struct DecompressorFree
{
    void operator()(libdeflate_decompressor *p) const { libdeflate_free_decompressor(p); }
};

} // namespace

bool isIccProfile(const QByteArray &icc)
{
    return icc.size() >= kIccHeaderSize && qFromBigEndian<quint32>(icc.constData()) == quint64(icc.size())
        && QByteArrayView(icc.constData() + 36, 4) == "acsp";
}

QByteArray iccProfileOf(const QImage &image)
{
    QByteArray icc = image.colorSpace().iccProfile();
    return isIccProfile(icc) ? icc : QByteArray();
}

QByteArray rgbIccProfileOf(const QImage &image)
{
    QByteArray icc = iccProfileOf(image);
    // The header's data colour space signature sits at bytes 16 to 19.
    if (icc.size() < 128 || icc.mid(16, 4) != "RGB ")
        return {};
    return icc;
}

void attachIccProfile(QImage &image, const QByteArray &icc)
{
    if (isIccProfile(icc) && !image.isNull())
        image.setColorSpace(QColorSpace::fromIccProfile(icc));
}

QList<QByteArray> jpegIccMarkers(const QByteArray &icc)
{
    QList<QByteArray> markers;
    const qsizetype count = (icc.size() + kJpegIccChunk - 1) / kJpegIccChunk;
    if (icc.isEmpty() || count > 255)
        return markers;
    for (qsizetype i = 0; i < count; ++i) {
        QByteArray marker = JpegIccChunks::identifier().toByteArray();
        marker.append(char(i + 1));
        marker.append(char(count));
        marker.append(icc.mid(i * kJpegIccChunk, kJpegIccChunk));
        markers.append(marker);
    }
    return markers;
}

QByteArray readJpegIccProfile(const jpeg_decompress_struct *cinfo)
{
    JpegIccChunks chunks;
    for (jpeg_saved_marker_ptr m = cinfo->marker_list; m; m = m->next) {
        if (m->marker == JPEG_APP0 + 2)
            chunks.add(QByteArrayView(m->data, qsizetype(m->data_length)));
    }
    return chunks.profile();
}

QByteArray readWebpIccProfile(const QByteArray &webp)
{
    const WebPData data{reinterpret_cast<const uint8_t *>(webp.constData()), size_t(webp.size())};
    std::unique_ptr<WebPDemuxer, WebPDemuxFree> demux(WebPDemux(&data));
    if (!demux || !(WebPDemuxGetI(demux.get(), WEBP_FF_FORMAT_FLAGS) & ICCP_FLAG))
        return {};
    WebPChunkIterator chunk;
    if (!WebPDemuxGetChunk(demux.get(), "ICCP", 1, &chunk))
        return {};
    QByteArray icc(reinterpret_cast<const char *>(chunk.chunk.bytes), qsizetype(chunk.chunk.size));
    WebPDemuxReleaseChunkIterator(&chunk);
    return icc;
}

namespace {

// The file a mux describes, or nothing when it cannot be put together.
QByteArray assembledWebp(WebPMux *mux)
{
    WebPData assembled;
    WebPDataInit(&assembled);
    if (WebPMuxAssemble(mux, &assembled) != WEBP_MUX_OK) {
        WebPDataClear(&assembled);
        return {};
    }
    QByteArray result(reinterpret_cast<const char *>(assembled.bytes), qsizetype(assembled.size));
    WebPDataClear(&assembled);
    return result;
}

} // namespace

QByteArray addWebpIccProfile(const QByteArray &webp, const QByteArray &icc)
{
    const WebPData bitstream{reinterpret_cast<const uint8_t *>(webp.constData()), size_t(webp.size())};
    std::unique_ptr<WebPMux, WebPMuxFree> mux(WebPMuxCreate(&bitstream, /*copy_data=*/0));
    if (!mux)
        return {};
    const WebPData profile{reinterpret_cast<const uint8_t *>(icc.constData()), size_t(icc.size())};
    if (WebPMuxSetChunk(mux.get(), "ICCP", &profile, /*copy_data=*/0) != WEBP_MUX_OK)
        return {};
    return assembledWebp(mux.get());
}

QByteArray pngIccChunkProfile(QByteArrayView chunkData)
{
    // Name of 1 to 79 bytes, its NUL, compression method 0, then the stream.
    const qsizetype nul = chunkData.indexOf('\0');
    if (nul < 1 || nul > 79 || chunkData.size() < nul + 2 || chunkData.at(nul + 1) != 0)
        return {};
    const QByteArrayView stream = chunkData.sliced(nul + 2);
    std::unique_ptr<libdeflate_decompressor, DecompressorFree> decompressor(libdeflate_alloc_decompressor());
    if (!decompressor)
        return {};
    size_t capacity = std::max<size_t>(4096, size_t(stream.size()) * 4);
    for (;;) {
        QByteArray profile(qsizetype(capacity), Qt::Uninitialized);
        size_t inflated = 0;
        const libdeflate_result result = libdeflate_zlib_decompress(
            decompressor.get(), stream.data(), size_t(stream.size()), profile.data(), capacity, &inflated);
        if (result == LIBDEFLATE_SUCCESS) {
            profile.truncate(qsizetype(inflated));
            return profile;
        }
        if (result != LIBDEFLATE_INSUFFICIENT_SPACE || capacity >= kMaxInflatedProfile)
            return {};
        capacity = std::min(capacity * 2, kMaxInflatedProfile);
    }
}

QByteArray removeWebpIccProfile(const QByteArray &webp)
{
    const WebPData bitstream{reinterpret_cast<const uint8_t *>(webp.constData()), size_t(webp.size())};
    std::unique_ptr<WebPMux, WebPMuxFree> mux(WebPMuxCreate(&bitstream, /*copy_data=*/0));
    if (!mux)
        return {};
    const WebPMuxError deleted = WebPMuxDeleteChunk(mux.get(), "ICCP");
    if (deleted != WEBP_MUX_OK && deleted != WEBP_MUX_NOT_FOUND)
        return {};
    return assembledWebp(mux.get());
}

namespace {

bool pngHasUnsoundIccChunk(const QByteArray &png)
{
    // Only the first iCCP chunk counts, and only before the image data.
    PngChunkReader reader(png);
    while (reader.next()) {
        if (reader.type() == "iCCP")
            return !isIccProfile(pngIccChunkProfile(reader.data()));
        if (reader.type() == "IDAT" || reader.type() == "IEND")
            return false;
    }
    return false;
}

bool isJpeg(const QByteArray &bytes)
{
    return bytes.size() >= 4 && uchar(bytes.at(0)) == 0xFF && uchar(bytes.at(1)) == 0xD8;
}

bool isWebp(const QByteArray &bytes)
{
    return bytes.size() >= 12 && bytes.startsWith("RIFF") && QByteArrayView(bytes.constData() + 8, 4) == "WEBP";
}

// Hands `visit` each marker segment of a JPEG's header after SOI, up to the
// first scan: its marker and the whole segment (marker, length and payload).
// Gives the offset where the walk stopped: the first scan, or the first
// bytes that do not form a segment.
template <typename Visit>
qsizetype walkJpegHeader(const QByteArray &jpeg, Visit &&visit)
{
    qsizetype pos = 2;
    while (pos + 4 <= jpeg.size() && uchar(jpeg.at(pos)) == 0xFF) {
        const uchar marker = uchar(jpeg.at(pos + 1));
        if (marker == 0xDA || marker == 0xD9)
            break;
        const qsizetype length = qFromBigEndian<quint16>(jpeg.constData() + pos + 2);
        if (length < 2 || length > jpeg.size() - pos - 2)
            break;
        visit(marker, QByteArrayView(jpeg.constData() + pos, 2 + length));
        pos += 2 + length;
    }
    return pos;
}

bool isTiff(const QByteArray &bytes)
{
    return bytes.size() >= 8
        && (bytes.startsWith(QByteArrayView("II*\0", 4)) || bytes.startsWith(QByteArrayView("MM\0*", 4)));
}

// `tiff` without the profile entry (InterColorProfile, tag 0x8773) of its
// first directory: the later entries move up by one, and no data moves, so
// every offset in the file stays right. Empty when there is no such entry.
QByteArray withoutTiffIccEntry(const QByteArray &tiff)
{
    const bool little = tiff.startsWith('I');
    const auto u16 = [&](qsizetype at) {
        const char *p = tiff.constData() + at;
        return little ? qFromLittleEndian<quint16>(p) : qFromBigEndian<quint16>(p);
    };
    const qsizetype directory = little ? qFromLittleEndian<quint32>(tiff.constData() + 4)
                                       : qFromBigEndian<quint32>(tiff.constData() + 4);
    if (directory < 8 || directory > tiff.size() - 2)
        return {};
    const int count = u16(directory);
    const qsizetype entries = directory + 2;
    // The entries and the next directory's offset after them.
    if (entries + 12 * qsizetype(count) + 4 > tiff.size())
        return {};
    for (int i = 0; i < count; ++i) {
        const qsizetype entry = entries + 12 * qsizetype(i);
        if (u16(entry) != 0x8773)
            continue;
        QByteArray rest = tiff;
        char *data = rest.data();
        std::memmove(data + entry, data + entry + 12, size_t(12 * (count - i - 1) + 4));
        std::memset(data + entries + 12 * qsizetype(count - 1) + 4, 0, 12);
        if (little)
            qToLittleEndian<quint16>(quint16(count - 1), data + directory);
        else
            qToBigEndian<quint16>(quint16(count - 1), data + directory);
        return rest;
    }
    return {};
}

// The APP2 profile chunks of the header segments, up to the first scan.
JpegIccChunks jpegHeaderIccChunks(const QByteArray &jpeg)
{
    JpegIccChunks chunks;
    walkJpegHeader(jpeg, [&](uchar marker, QByteArrayView segment) {
        if (marker == JPEG_APP0 + 2)
            chunks.add(segment.sliced(4));
    });
    return chunks;
}

} // namespace

bool carriesUnsoundIccProfile(const QByteArray &bytes)
{
    if (PngChunkReader::hasSignature(bytes))
        return pngHasUnsoundIccChunk(bytes);
    if (isJpeg(bytes)) {
        const JpegIccChunks chunks = jpegHeaderIccChunks(bytes);
        return !chunks.isEmpty() && !isIccProfile(chunks.profile());
    }
    if (isWebp(bytes)) {
        const QByteArray icc = readWebpIccProfile(bytes);
        return !icc.isEmpty() && !isIccProfile(icc);
    }
    return false;
}

QByteArray storedIccProfile(const QByteArray &bytes)
{
    QByteArray icc;
    if (isJpeg(bytes))
        icc = jpegHeaderIccChunks(bytes).profile();
    else if (isWebp(bytes))
        icc = readWebpIccProfile(bytes);
    return isIccProfile(icc) ? icc : QByteArray();
}

QByteArray withoutStoredIccProfile(const QByteArray &bytes)
{
    if (isWebp(bytes)) {
        // An empty "ICCP" chunk counts too: it is a profile Exiv2 refuses.
        QByteArray rest = removeWebpIccProfile(bytes);
        return rest.size() < bytes.size() ? rest : QByteArray();
    }
    if (isTiff(bytes))
        return withoutTiffIccEntry(bytes);
    if (!isJpeg(bytes))
        return {};
    QByteArray rest = bytes.left(2);
    bool removed = false;
    const qsizetype end = walkJpegHeader(bytes, [&](uchar marker, QByteArrayView segment) {
        if (marker == JPEG_APP0 + 2 && JpegIccChunks::isChunk(segment.sliced(4)))
            removed = true;
        else
            rest.append(segment);
    });
    if (!removed)
        return {};
    rest.append(QByteArrayView(bytes).sliced(end));
    return rest;
}

bool isPngWithoutIccChunk(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !PngChunkReader::hasSignature(file.read(8)))
        return false;
    // iCCP must come before the first IDAT, so only the chunk headers up to
    // there are read.
    PngChunkReader reader(file);
    while (reader.next()) {
        if (reader.type() == "iCCP")
            return false;
        if (reader.type() == "IDAT" || reader.type() == "IEND")
            return true;
    }
    return true;
}

} // namespace ImageCodecs
