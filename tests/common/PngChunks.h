#pragma once
// Building and reading PNG chunks in tests, to craft fixtures and check what
// the optimisers and metadata functions left in a file.

#include <QByteArray>
#include <QList>

namespace PngChunks {

struct Chunk
{
    QByteArray type;
    QByteArray data;
    quint32 storedCrc = 0;
};

// CRC-32 as PNG uses it (over type and data).
quint32 crc32(const QByteArray &bytes);
// One chunk: length, type, data and CRC; a wrong CRC when `validCrc` is false.
QByteArray makeChunk(const QByteArray &type, const QByteArray &data, bool validCrc = true);
// Every chunk of a whole PNG; empty when the signature or the structure is broken.
QList<Chunk> parse(const QByteArray &png);
// Chunk types in file order, each followed by a blank ("IHDR IDAT IEND ").
QByteArray types(const QByteArray &png);

} // namespace PngChunks
