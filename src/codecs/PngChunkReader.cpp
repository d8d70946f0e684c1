/*
 * Steps through PNG chunks held either in an in-memory view or in a seekable device, only one of
 * which is set. next() moves from chunk to chunk, keeps the current chunk's offset, length and
 * type, and records in m_end why it stopped. data(), crcMatches() and chunk() then act only on the
 * current chunk.
 */
#include "PngChunkReader.h"

#include <QIODevice>
#include <QtEndian>

#include <algorithm>
#include <cstring>

#include <libdeflate.h>

namespace ImageCodecs {

namespace {

constexpr char kSignature[8] = {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1a', '\n'};

} // namespace

PngChunkReader::PngChunkReader(QByteArrayView png)
    : m_bytes(png)
    , m_size(quint64(png.size()))
{
}

// A negative device size is treated as zero, so next() stops at once.
PngChunkReader::PngChunkReader(QIODevice &file)
    : m_file(&file)
    , m_size(quint64(std::max<qint64>(file.size(), 0)))
{
}

QByteArrayView PngChunkReader::signature()
{
    return QByteArrayView(kSignature, 8);
}

bool PngChunkReader::hasSignature(QByteArrayView bytes)
{
    return bytes.startsWith(signature());
}

bool PngChunkReader::isCritical(QByteArrayView type)
{
    // Bit 5 of the first type byte is the ancillary bit; an upper-case first letter marks the
    // chunk as critical.
    return !type.isEmpty() && (quint8(type.at(0)) & 0x20) == 0;
}

bool PngChunkReader::readHeader(char *header)
{
    if (!m_file) {
        // There is no bounds check here because next() calls this only after confirming that
        // twelve bytes fit from m_offset.
        std::memcpy(header, m_bytes.data() + m_offset, 8);
        return true;
    }
    return m_file->seek(qint64(m_offset)) && m_file->read(header, 8) == 8;
}

bool PngChunkReader::next()
{
    if (m_end != End::NotYet)
        return false;
    if (m_onChunk) {
        m_onChunk = false;
        // Each chunk is four length bytes, four type bytes, its data and a four-byte CRC, hence
        // length + 12.
        m_offset += quint64(m_length) + 12;
        if (type() == "IEND") {
            m_end = End::Iend;
            return false;
        }
    }
    // The arithmetic is unsigned 64-bit: a huge length can neither wrap nor
    // pass the fit test.
    if (m_offset + 12 > m_size) {
        m_end = End::RanOut;
        return false;
    }
    char header[8];
    if (!readHeader(header)) {
        m_end = End::Unreadable;
        return false;
    }
    m_length = qFromBigEndian<quint32>(header);
    // For example, with m_size 57 and m_offset 33, a chunk may carry at most 12 data bytes.
    if (quint64(m_length) > m_size - m_offset - 12) {
        m_end = End::LengthPastEnd;
        return false;
    }
    std::memcpy(m_type, header + 4, 4);
    m_onChunk = true;
    return true;
}

QByteArrayView PngChunkReader::data(quint32 limit)
{
    if (!m_onChunk)
        return {};
    // In device mode the returned view points into m_read, which the next data() call replaces; a
    // short read returns fewer bytes.
    const qsizetype wanted = qsizetype(std::min(m_length, limit));
    if (!m_file)
        return m_bytes.sliced(qsizetype(m_offset) + 8, wanted);
    m_read.clear();
    if (m_file->seek(qint64(m_offset) + 8))
        m_read = m_file->read(wanted);
    return m_read;
}

bool PngChunkReader::crcMatches()
{
    if (!m_onChunk)
        return false;
    if (!m_file) {
        const char *start = m_bytes.data() + m_offset + 4;
        // The CRC covers the type and the data, not the length field.
        const quint32 crc = libdeflate_crc32(0, start, size_t(m_length) + 4);
        return crc == qFromBigEndian<quint32>(start + 4 + m_length);
    }
    if (!m_file->seek(qint64(m_offset) + 8))
        return false;
    quint32 crc = libdeflate_crc32(0, m_type, 4);
    // The device is read in pieces of up to 64 KiB, so a large chunk is never held whole.
    for (quint32 left = m_length; left > 0;) {
        const QByteArray piece = m_file->read(std::min<qint64>(left, 65536));
        if (piece.isEmpty())
            return false;
        crc = libdeflate_crc32(crc, piece.constData(), size_t(piece.size()));
        left -= quint32(piece.size());
    }
    char stored[4];
    return m_file->read(stored, 4) == 4 && qFromBigEndian<quint32>(stored) == crc;
}

QByteArrayView PngChunkReader::chunk() const
{
    // Only memory mode can return the whole chunk, because device mode keeps none of its bytes.
    if (!m_onChunk || m_file)
        return {};
    return m_bytes.sliced(qsizetype(m_offset), qsizetype(m_length) + 12);
}

} // namespace ImageCodecs
