#pragma once
// The one walk over a PNG file's chunks (4-byte big-endian data length, 4-byte
// type, data, CRC-32 over type and data, after the 8-byte signature). It only
// reads: what a chunk or the way the walk ended means (damage, a chunk to
// drop, where to stop) is the caller's decision. The same rules hold over
// bytes in memory and over a file read header by header. One object is one
// walk; objects share nothing.

#include <QByteArray>
#include <QByteArrayView>

class QIODevice;

namespace ImageCodecs {

class PngChunkReader
{
public:
    enum class End {
        NotYet,        // still walking
        Iend,          // the IEND chunk was the last one yielded; bytes may follow it
        RanOut,        // fewer bytes were left than a chunk's length, type and CRC take
        LengthPastEnd, // a chunk's declared length runs past the end
        Unreadable,    // the file could not be read (over a file only)
    };

    // The walk starts after the signature, which it does not check (hasSignature).
    explicit PngChunkReader(QByteArrayView png);
    // Over an open file: the walk reads only the chunk headers; data and CRCs
    // are read when asked for, so a large IDAT costs no memory.
    explicit PngChunkReader(QIODevice &file);

    static QByteArrayView signature();
    // True when `bytes` begin with the signature.
    static bool hasSignature(QByteArrayView bytes);
    // A critical chunk's type begins with an upper-case letter.
    static bool isCritical(QByteArrayView type);

    // Moves to the next chunk; false once the walk has ended (end() says how).
    // Only a chunk that lies whole within the bytes is yielded. IEND is yielded
    // and ends the walk.
    bool next();
    End end() const { return m_end; }

    // Where the current chunk's length field starts. Once the walk has ended:
    // just past IEND, where the bytes ran out, or where the chunk that does not
    // fit starts.
    qint64 offset() const { return qint64(m_offset); }

    // The current chunk, valid until the next call of next().
    quint32 length() const { return m_length; }
    QByteArrayView type() const { return QByteArrayView(m_type, 4); }
    bool isCritical() const { return isCritical(type()); }
    // The data, or its first `limit` bytes. Over a file they are read now
    // (fewer come back when the read fails) and the view lasts until the
    // next call.
    QByteArrayView data(quint32 limit = 0xFFFFFFFFu);
    // Whether the stored CRC matches type and data. Over a file the data is
    // read in pieces; a failed read is a mismatch.
    bool crcMatches();
    // The whole chunk as it stands (length, type, data and CRC); over bytes
    // only, empty over a file.
    QByteArrayView chunk() const;

private:
    bool readHeader(char *header);

    QByteArrayView m_bytes;
    QIODevice *m_file = nullptr;
    quint64 m_size = 0;
    quint64 m_offset = 8;
    quint32 m_length = 0;
    char m_type[4] = {};
    bool m_onChunk = false;
    End m_end = End::NotYet;
    QByteArray m_read; // data read from the file
};

} // namespace ImageCodecs
