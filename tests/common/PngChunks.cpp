/*
 * Builds and reads PNG chunks byte by byte. crc32 supplies the checksum that makeChunk appends.
 * parse walks a whole file and rejects it outright on any structural break, while types only walks
 * the length fields and does no checking.
 */
#include "PngChunks.h"

#include <QtEndian>

namespace PngChunks {

quint32 crc32(const QByteArray &bytes)
{
    quint32 crc = 0xFFFFFFFFu;
    for (const char c : bytes) {
        crc ^= quint8(c);
        // Each byte is processed one bit at a time; 0u - (crc & 1u) is all ones when the low bit
        // is set and zero otherwise, so the constant is XORed in only for odd values, with no
        // branch.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xFFFFFFFFu;
}

QByteArray makeChunk(const QByteArray &type, const QByteArray &data, bool validCrc)
{
    QByteArray out(4, '\0');
    qToBigEndian<quint32>(quint32(data.size()), out.data());
    out += type + data;
    QByteArray crc(4, '\0');
    // The CRC covers type and data but not the length field, as PNG defines it.
    qToBigEndian<quint32>(validCrc ? crc32(type + data) : 0xDEADBEEF, crc.data());
    return out + crc;
}

QList<Chunk> parse(const QByteArray &png)
{
    QList<Chunk> chunks;
    if (!png.startsWith("\x89PNG\r\n\x1a\n"))
        return {};
    qsizetype offset = 8;
    while (offset < png.size()) {
        if (offset + 12 > png.size())
            return {};
        const quint32 length = qFromBigEndian<quint32>(png.constData() + offset);
        // Written as a subtraction from the size, so a huge stored length cannot overflow offset +
        // length. Each chunk needs 12 bytes beyond its data: length, type and CRC.
        if (qsizetype(length) > png.size() - offset - 12)
            return {};
        chunks.append({png.mid(offset + 4, 4), png.mid(offset + 8, length),
                       qFromBigEndian<quint32>(png.constData() + offset + 8 + length)});
        // A 13-byte IHDR at offset 8 takes 25 bytes, so the next chunk starts at 33.
        offset += qsizetype(length) + 12;
    }
    return chunks;
}

QByteArray types(const QByteArray &png)
{
    QByteArray result;
    // Only length and type (8 bytes) must fit; the data and the CRC are neither checked nor
    // required to be present.
    for (qsizetype pos = 8; pos + 8 <= png.size();) {
        const quint32 length = qFromBigEndian<quint32>(png.constData() + pos);
        result += png.mid(pos + 4, 4) + ' ';
        pos += 12 + qsizetype(length);
    }
    return result;
}

} // namespace PngChunks
