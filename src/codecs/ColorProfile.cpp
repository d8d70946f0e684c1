#include "ColorProfile.h"

#include <QColorSpace>
#include <QFile>
#include <QtEndian>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>

#include <jpeglib.h>
#include <webp/demux.h>
#include <webp/mux.h>

namespace ImageCodecs {

namespace {

constexpr char kJpegIccId[] = "ICC_PROFILE"; // followed by its NUL in the marker
constexpr qsizetype kJpegIccHeader = 14;     // identifier, NUL, sequence, count
constexpr qsizetype kJpegIccChunk = 65519;   // 65,533 marker bytes minus the header

struct WebPMuxFree
{
    void operator()(WebPMux *mux) const { WebPMuxDelete(mux); }
};
struct WebPDemuxFree
{
    void operator()(WebPDemuxer *demux) const { WebPDemuxDelete(demux); }
};

} // namespace

QByteArray iccProfileOf(const QImage &image)
{
    return image.colorSpace().iccProfile();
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
    if (!icc.isEmpty() && !image.isNull())
        image.setColorSpace(QColorSpace::fromIccProfile(icc));
}

QList<QByteArray> jpegIccMarkers(const QByteArray &icc)
{
    QList<QByteArray> markers;
    const qsizetype count = (icc.size() + kJpegIccChunk - 1) / kJpegIccChunk;
    if (icc.isEmpty() || count > 255)
        return markers;
    for (qsizetype i = 0; i < count; ++i) {
        QByteArray marker(kJpegIccId, sizeof(kJpegIccId)); // with the NUL
        marker.append(char(i + 1));
        marker.append(char(count));
        marker.append(icc.mid(i * kJpegIccChunk, kJpegIccChunk));
        markers.append(marker);
    }
    return markers;
}

QByteArray readJpegIccProfile(const jpeg_decompress_struct *cinfo)
{
    std::map<int, QByteArray> chunks;
    int expected = 0;
    for (jpeg_saved_marker_ptr m = cinfo->marker_list; m; m = m->next) {
        if (m->marker != JPEG_APP0 + 2 || m->data_length < unsigned(kJpegIccHeader)
            || std::memcmp(m->data, kJpegIccId, sizeof(kJpegIccId)) != 0)
            continue;
        const int sequence = m->data[12];
        const int count = m->data[13];
        if (sequence < 1 || count < 1 || sequence > count || (expected && count != expected)
            || chunks.count(sequence))
            return {};
        expected = count;
        chunks[sequence] = QByteArray(reinterpret_cast<const char *>(m->data) + kJpegIccHeader,
                                      qsizetype(m->data_length) - kJpegIccHeader);
    }
    if (chunks.empty() || int(chunks.size()) != expected)
        return {};
    QByteArray icc;
    for (const auto &[sequence, data] : chunks)
        icc.append(data);
    return icc;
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

QByteArray addWebpIccProfile(const QByteArray &webp, const QByteArray &icc)
{
    const WebPData bitstream{reinterpret_cast<const uint8_t *>(webp.constData()), size_t(webp.size())};
    std::unique_ptr<WebPMux, WebPMuxFree> mux(WebPMuxCreate(&bitstream, /*copy_data=*/0));
    if (!mux)
        return {};
    const WebPData profile{reinterpret_cast<const uint8_t *>(icc.constData()), size_t(icc.size())};
    if (WebPMuxSetChunk(mux.get(), "ICCP", &profile, /*copy_data=*/0) != WEBP_MUX_OK)
        return {};
    WebPData assembled;
    WebPDataInit(&assembled);
    if (WebPMuxAssemble(mux.get(), &assembled) != WEBP_MUX_OK) {
        WebPDataClear(&assembled);
        return {};
    }
    QByteArray result(reinterpret_cast<const char *>(assembled.bytes), qsizetype(assembled.size));
    WebPDataClear(&assembled);
    return result;
}

bool isPngWithoutIccChunk(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    if (file.read(8) != QByteArray("\x89PNG\r\n\x1a\n", 8))
        return false;
    // iCCP must come before the first IDAT, so only the chunk headers up to
    // there are read.
    for (;;) {
        const QByteArray header = file.read(8);
        if (header.size() != 8)
            return true;
        const quint32 length = qFromBigEndian<quint32>(header.constData());
        const QByteArray type = header.mid(4, 4);
        if (type == "iCCP")
            return false;
        if (type == "IDAT" || type == "IEND")
            return true;
        if (!file.seek(file.pos() + qint64(length) + 4))
            return true;
    }
}

} // namespace ImageCodecs
