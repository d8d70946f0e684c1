/*
 * Tests PngChunkReader, which walks a PNG's chunks after the signature and reports each chunk's
 * type, length, CRC result and data views. It also records why the walk stopped (End) and at which
 * byte offset. Each row feeds the same bytes to a reader over memory and to a reader over a
 * QBuffer device, and the two walks must agree. The test checks the data views against the
 * separate PngChunks parser and checks that concatenating chunk() outputs rebuilds the file up to
 * the end offset. A separate test covers signature detection and the critical-bit rule.
 */
#include "ImageEncoders.h"
#include "PngChunkReader.h"
#include "PngChunks.h"
#include "TestSupport.h"

#include <QBuffer>
#include <QTest>
#include <QtEndian>

using namespace ImageCodecs;
using PngChunks::makeChunk;

namespace {

using End = PngChunkReader::End;

QByteArray signature()
{
    return QByteArray("\x89PNG\r\n\x1a\n", 8);
}

// A chunk header that declares `length` bytes of data, with nothing behind it.
QByteArray header(quint32 length, const QByteArray &type)
{
    QByteArray bytes(4, '\0');
    qToBigEndian<quint32>(length, bytes.data());
    return bytes + type;
}

// Each chunk as the test helper's own parser sees it, in the form walk() writes.
QByteArray describe(const QByteArray &png)
{
    // The output matches walk()'s "type:length:ok/bad " format, so a real encoder's output can be
    // compared without hand-writing the expected string.
    QByteArray described;
    for (const PngChunks::Chunk &chunk : PngChunks::parse(png)) {
        const bool crcOk = PngChunks::crc32(chunk.type + chunk.data) == chunk.storedCrc;
        described += chunk.type + ':' + QByteArray::number(chunk.data.size()) + (crcOk ? ":ok " : ":bad ");
    }
    return described;
}

// What a walk saw: "type:length:crc" per chunk ("ok" or "bad"), blank-separated.
struct Walk
{
    QByteArray chunks;
    // These defaults differ from every real result, so a walk that never set them would fail the
    // comparisons.
    End end = End::NotYet;
    qint64 endOffset = -1;
    QList<QByteArray> data;
    QList<QByteArray> firstBytes; // data(4)
};

Walk walk(PngChunkReader &reader)
{
    Walk seen;
    while (reader.next()) {
        const QByteArray type = reader.type().toByteArray();
        // crcMatches() reads over a file; data() must still come back after it.
        const bool crcOk = reader.crcMatches();
        seen.chunks += type + ':' + QByteArray::number(reader.length()) + (crcOk ? ":ok " : ":bad ");
        seen.data.append(reader.data().toByteArray());
        seen.firstBytes.append(reader.data(4).toByteArray());
    }
    seen.end = reader.end();
    seen.endOffset = reader.offset();
    return seen;
}

} // namespace

class TestPngChunkReader : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { TestSupport::isolateUserPaths(); }
    void walk_data();
    void walk();
    void signatureAndCriticalBit();
};

void TestPngChunkReader::walk_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("chunks");
    QTest::addColumn<End>("end");
    QTest::addColumn<qint64>("endOffset");

    const QByteArray encoded = encodePng(TestSupport::photoLike(6, 4, 2));
    QVERIFY(!encoded.isEmpty());
    QByteArray ihdrData(13, '\0');
    // Bytes 3 and 7 are the low bytes of the big-endian width and height, giving a 1x1 image. Byte
    // 8 sets a bit depth of 8.
    ihdrData[3] = 1;
    ihdrData[7] = 1;
    ihdrData[8] = 8;
    const QByteArray ihdr = makeChunk("IHDR", ihdrData);
    const QByteArray textData("Comment\0hi", 10);
    const QByteArray text = makeChunk("tEXt", textData);
    const QByteArray idat = makeChunk("IDAT", "pixels");
    const QByteArray iend = makeChunk("IEND", {});
    const QByteArray whole = signature() + ihdr + text + idat + iend;
    // A chunk adds 12 bytes around its data, so IDAT starts at 8 + 25 + 22 = 55, IEND at 55 + 18 =
    // 73, and the whole file is 85 bytes.
    const qint64 idatAt = 8 + ihdr.size() + text.size();
    const qint64 iendAt = idatAt + idat.size();

    QTest::addRow("whole PNG from the encoder")
        << encoded << describe(encoded) << End::Iend << qint64(encoded.size());
    QTest::addRow("whole PNG") << whole << QByteArray("IHDR:13:ok tEXt:10:ok IDAT:6:ok IEND:0:ok ") << End::Iend
                               << qint64(whole.size());
    // Cutting one byte short of IDAT's end makes the reader stop before IDAT. It reports
    // LengthPastEnd, and the offset stays at IDAT's start.
    QTest::addRow("cut length") << whole.left(idatAt + idat.size() - 1)
                                << QByteArray("IHDR:13:ok tEXt:10:ok ") << End::LengthPastEnd << idatAt;
    // A bad CRC is only reported as "bad". The walk continues to IEND whether the chunk is
    // ancillary or critical.
    QTest::addRow("bad CRC on an ancillary chunk")
        << signature() + ihdr + makeChunk("tEXt", textData, false) + idat + iend
        << QByteArray("IHDR:13:ok tEXt:10:bad IDAT:6:ok IEND:0:ok ") << End::Iend << qint64(whole.size());
    QTest::addRow("bad CRC on a critical chunk")
        << signature() + ihdr + text + makeChunk("IDAT", "pixels", false) + iend
        << QByteArray("IHDR:13:ok tEXt:10:ok IDAT:6:bad IEND:0:ok ") << End::Iend << qint64(whole.size());
    QTest::addRow("no IEND") << whole.left(iendAt) << QByteArray("IHDR:13:ok tEXt:10:ok IDAT:6:ok ")
                             << End::RanOut << iendAt;
    // Seven bytes cannot hold the 8-byte length-and-type header, so this row gives RanOut rather
    // than LengthPastEnd.
    QTest::addRow("IEND cut short") << whole.left(iendAt + 7) << QByteArray("IHDR:13:ok tEXt:10:ok IDAT:6:ok ")
                                    << End::RanOut << iendAt;
    QTest::addRow("bytes after IEND") << whole + "trailing bytes and more"
                                      << QByteArray("IHDR:13:ok tEXt:10:ok IDAT:6:ok IEND:0:ok ") << End::Iend
                                      << qint64(whole.size());
    // Lengths at and above 2^31 would be negative as signed 32-bit values. They must still be read
    // as running past the end, leaving the offset at the chunk's start.
    QTest::addRow("a length of 0xFFFFFFFF") << signature() + ihdr + header(0xFFFFFFFFu, "IDAT") + QByteArray(64, 'x')
                                            << QByteArray("IHDR:13:ok ") << End::LengthPastEnd
                                            << qint64(8 + ihdr.size());
    QTest::addRow("a length above 2^31") << signature() + ihdr + header(0x80000000u, "IDAT") + QByteArray(64, 'x')
                                         << QByteArray("IHDR:13:ok ") << End::LengthPastEnd
                                         << qint64(8 + ihdr.size());
    // Two data bytes are followed by only three CRC bytes. Being one byte short is enough for
    // LengthPastEnd at offset 8.
    QTest::addRow("a length one past the end") << signature() + header(2, "tEXt") + "ab" + "CRC"
                                               << QByteArray() << End::LengthPastEnd << qint64(8);
    QTest::addRow("signature only") << signature() << QByteArray() << End::RanOut << qint64(8);
    // Even when the input is shorter than the signature, the expected end offset is 8.
    QTest::addRow("shorter than a signature") << QByteArray("\x89PN") << QByteArray() << End::RanOut << qint64(8);
}

void TestPngChunkReader::walk()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, chunks);
    QFETCH(End, end);
    QFETCH(qint64, endOffset);

    PngChunkReader overBytes(bytes);
    const Walk inMemory = ::walk(overBytes);
    QCOMPARE(inMemory.chunks, chunks);
    QCOMPARE(inMemory.end, end);
    QCOMPARE(inMemory.endOffset, endOffset);

    // The data views point at each chunk's data, as PngChunks reads it.
    const QList<PngChunks::Chunk> expected = PngChunks::parse(bytes.left(endOffset));
    QCOMPARE(inMemory.data.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
        QCOMPARE(inMemory.data.at(i), expected.at(i).data);
        QCOMPARE(inMemory.firstBytes.at(i), expected.at(i).data.left(4));
    }

    // chunk() gives each chunk whole, so the chunks walked rebuild the file
    // up to where the walk ended.
    QByteArray rebuilt = bytes.left(8);
    PngChunkReader again(bytes);
    while (again.next())
        rebuilt += again.chunk().toByteArray();
    QCOMPARE(rebuilt, bytes.left(endOffset));

    // Over a file, header by header, the walk is the same.
    QBuffer file(&bytes);
    QVERIFY(file.open(QIODevice::ReadOnly));
    PngChunkReader overFile(file);
    const Walk fromFile = ::walk(overFile);
    QCOMPARE(fromFile.chunks, inMemory.chunks);
    QCOMPARE(fromFile.end, inMemory.end);
    QCOMPARE(fromFile.endOffset, inMemory.endOffset);
    QCOMPARE(fromFile.data, inMemory.data);
    QCOMPARE(fromFile.firstBytes, inMemory.firstBytes);
    // Once next() has returned false over a file, chunk() comes back empty.
    QVERIFY(overFile.chunk().isEmpty());
}

void TestPngChunkReader::signatureAndCriticalBit()
{
    QVERIFY(PngChunkReader::hasSignature(signature()));
    QVERIFY(PngChunkReader::hasSignature(signature() + "more"));
    QVERIFY(!PngChunkReader::hasSignature(signature().chopped(1)));
    // This differs from the signature only in its last byte, so the full 8-byte check is
    // exercised.
    QVERIFY(!PngChunkReader::hasSignature(QByteArray("\x89PNG\r\n\x1a\r", 8)));
    QCOMPARE(PngChunkReader::signature(), QByteArrayView(signature()));

    // Only the case of the first letter matters: "XYZw" is critical and "xYZW" is not, whatever
    // the other letters are.
    for (const char *type : {"IHDR", "PLTE", "IDAT", "IEND", "XYZw"})
        QVERIFY2(PngChunkReader::isCritical(type), type);
    for (const char *type : {"tEXt", "iCCP", "eXIf", "gAMA", "xYZW"})
        QVERIFY2(!PngChunkReader::isCritical(type), type);
}

QTEST_GUILESS_MAIN(TestPngChunkReader)
#include "tst_pngchunkreader.moc"
