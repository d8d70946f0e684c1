/*
 * Tests the PNG encoders and optimisers: how quality maps to a quantizer range, how zopfli
 * iterations are capped by file size, palette quantization and the cases it refuses, IDAT
 * re-deflation, zopfli rewriting, and matching results when run from several threads. The helpers
 * in the anonymous namespaces build PNG files chunk by chunk. ihdr and makeChunk frame the chunks
 * and assemble adds the signature, so each test can control the chunk layout, the compression
 * level and the corruption. Most checks decode the output again with QImage and demand an exact
 * pixel match.
 */
#include "ImageEncoders.h"
#include "OutputVerifier.h"
#include "PngChunks.h"
#include "PngOptimizer.h"
#include "TestSupport.h"

#include <QColorSpace>
#include <QtEndian>
#include <QTest>

#include <functional>
#include <thread>
#include <vector>

using namespace ImageCodecs;

namespace {

using PngChunks::Chunk;
using PngChunks::crc32;
using PngChunks::makeChunk;

// Splits a PNG into chunks through PngChunks::parse; tests read type, data and storedCrc from each
// one.
QList<Chunk> parseChunks(const QByteArray &png)
{
    return PngChunks::parse(png);
}

// Collects the chunk types in file order, so a test can compare the whole sequence or look for one
// type.
QList<QByteArray> typesOf(const QList<Chunk> &chunks)
{
    QList<QByteArray> types;
    for (const Chunk &chunk : chunks)
        types.append(chunk.type);
    return types;
}

// Puts the eight-byte PNG signature before chunks that are already framed. An empty list yields
// only the signature, which the "signature only" rejection row relies on.
QByteArray assemble(const QList<QByteArray> &chunks)
{
    QByteArray png("\x89PNG\r\n\x1a\n");
    for (const QByteArray &chunk : chunks)
        png += chunk;
    return png;
}

// Builds the 13-byte IHDR payload: width and height as big-endian 32-bit values at offsets 0 and
// 4, bit depth at 8, colour type at 9 and the interlace flag at 12. Bytes 10 and 11 (compression
// and filter method) stay zero.
QByteArray ihdr(int width, int height, int depth, int colorType, bool interlaced)
{
    QByteArray data(13, '\0');
    qToBigEndian<quint32>(quint32(width), data.data());
    qToBigEndian<quint32>(quint32(height), data.data() + 4);
    data[8] = char(depth);
    data[9] = char(colorType);
    data[12] = char(interlaced ? 1 : 0);
    return makeChunk("IHDR", data);
}

// Level-9 zlib stream, used for IDAT and iCCP payloads where the compression level is not what is
// being tested.
QByteArray zlibStream(const QByteArray &raw)
{
    return qCompress(raw, 9).mid(4); // qCompress prefixes the raw size
}

// Raw RGB scanlines (filter 0) of `image`, Adam7-interlaced when asked.
QByteArray rawRgbRows(const QImage &image, bool interlaced)
{
    // RGB888 gives three bytes per pixel, which matches the depth-8, colour-type-2 IHDR that the
    // callers write.
    const QImage rgb = image.convertToFormat(QImage::Format_RGB888);
    QByteArray raw;
    // Appends one pass: rows from y0 in steps of dy, each with filter byte 0 followed by pixels
    // from x0 in steps of dx. A pass whose first column lies past the width holds no rows, so it
    // writes no filter bytes at all. For example, a 3-pixel-wide image skips the pass that starts
    // at x = 4.
    auto addRows = [&](int x0, int y0, int dx, int dy) {
        for (int y = y0; y < rgb.height(); y += dy) {
            if (x0 >= rgb.width())
                return;
            raw.append('\0');
            for (int x = x0; x < rgb.width(); x += dx)
                raw.append(reinterpret_cast<const char *>(rgb.constScanLine(y)) + 3 * x, 3);
        }
    };
    if (!interlaced) {
        addRows(0, 0, 1, 1);
        return raw;
    }
    // Adam7 passes as {x0, y0, dx, dy}, fed to addRows in pass order.
    static const int passes[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                     {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
    for (const auto &p : passes)
        addRows(p[0], p[1], p[2], p[3]);
    return raw;
}

// A PNG whose image data is split over three IDAT chunks, optionally with a
// tEXt between the first two, deflated weakly so re-deflation has something to gain.
QByteArray splitIdatPng(const QImage &image, bool interlaced, bool textBetween = true)
{
    // Level 1 leaves room for the optimisers to improve. The stream is cut into thirds and the
    // last third takes the remainder, so 100 bytes split as 33, 33, 34.
    const QByteArray stream = qCompress(rawRgbRows(image, interlaced), 1).mid(4);
    const qsizetype third = stream.size() / 3;
    QList<QByteArray> chunks = {ihdr(image.width(), image.height(), 8, 2, interlaced),
                                makeChunk("gAMA", QByteArray::fromHex("0000b18f")),
                                makeChunk("IDAT", stream.left(third)),
                                makeChunk("IDAT", stream.mid(third, third)),
                                makeChunk("IDAT", stream.mid(2 * third)),
                                makeChunk("IEND", {})};
    // Index 3 falls between the first and second IDAT, so the tEXt interrupts the image data.
    if (textBetween)
        chunks.insert(3, makeChunk("tEXt", QByteArray("Comment\0between", 15)));
    return assemble(chunks);
}

int colorTypeOf(const QByteArray &png)
{
    const QList<Chunk> chunks = parseChunks(png);
    // Colour type is byte 9 of the IHDR data. The result is -1 when there are no chunks or the
    // first chunk is not IHDR. Tests compare against 3 (palette), 2 (truecolour) and 0 or 4
    // (greyscale).
    return chunks.isEmpty() || chunks.first().type != "IHDR" ? -1 : int(quint8(chunks.first().data.at(9)));
}

} // namespace

class TestPngOptimizer : public QObject
{
    Q_OBJECT

private slots:
    void lossyQualityRange_data();
    void lossyQualityRange();
    void zopfliIterationCap_data();
    void zopfliIterationCap();
    void fewColoursBecomePalette();
    void quantizerRefusesUnreachableQuality();
    void nullImageGivesEmpty();
    void smartRefusesHighDepth_data();
    void smartRefusesHighDepth();
    void quantizedKeepsProfile();
    void recompressMergesImageData_data();
    void recompressMergesImageData();
    void recompressRejects_data();
    void recompressRejects();
    void recompressEndsWithIendAfterCutFinalChunk_data();
    void recompressEndsWithIendAfterCutFinalChunk();
    void zopfliKeepsChunksAndNeverGrows();
    void brokenSideChunksDropped_data();
    void brokenSideChunksDropped();
    void brokenCriticalChunkRefused_data();
    void brokenCriticalChunkRefused();
    void zopfliReturnsInputWhenNotSmaller();
    void zopfliKeepsColourWithProfile();
    void parallelRunsEqualSerial();
};

// Pins the mapping from quality to range. From 30 upward the minimum is quality minus 30; below 30
// it is 0. Quality above 100 acts as 100, and 0 or less gives 0..1.
void TestPngOptimizer::lossyQualityRange_data()
{
    QTest::addColumn<int>("quality");
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("maximum");
    QTest::addRow("above 100 clamps to 70..100") << 150 << 70 << 100;
    QTest::addRow("100") << 100 << 70 << 100;
    QTest::addRow("85 asks for 55..85") << 85 << 55 << 85;
    QTest::addRow("30 is the last shifted value") << 30 << 0 << 30;
    QTest::addRow("29 starts at 0") << 29 << 0 << 29;
    QTest::addRow("20") << 20 << 0 << 20;
    QTest::addRow("2") << 2 << 0 << 2;
    QTest::addRow("1") << 1 << 0 << 1;
    QTest::addRow("0") << 0 << 0 << 1;
    QTest::addRow("negative") << -5 << 0 << 1;
}

void TestPngOptimizer::lossyQualityRange()
{
    QFETCH(int, quality);
    QFETCH(int, minimum);
    QFETCH(int, maximum);
    const QualityRange expected{minimum, maximum};
    QCOMPARE(pngLossyQualityRange(quality), expected);
}

// Per these rows, the requested count is kept up to exactly 1 MiB, capped at 10 through exactly 5
// MiB and at 5 beyond that. A smaller request is never raised, and 0 becomes 1.
void TestPngOptimizer::zopfliIterationCap_data()
{
    QTest::addColumn<int>("requested");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<int>("iterations");
    QTest::addRow("small file keeps 50") << 50 << qint64(200000) << 50;
    QTest::addRow("exactly 1 MiB keeps 30") << 30 << qint64(1048576) << 30;
    QTest::addRow("3 MiB caps 50 at 10") << 50 << qint64(3 * 1048576) << 10;
    QTest::addRow("3 MiB keeps a lower count") << 8 << qint64(3 * 1048576) << 8;
    QTest::addRow("exactly 5 MiB caps at 10") << 50 << qint64(5242880) << 10;
    QTest::addRow("6 MiB caps at 5") << 50 << qint64(6 * 1048576) << 5;
    QTest::addRow("zero iterations run one") << 0 << qint64(1000) << 1;
}

void TestPngOptimizer::zopfliIterationCap()
{
    QFETCH(int, requested);
    QFETCH(qint64, size);
    QFETCH(int, iterations);
    QCOMPARE(ImageCodecs::zopfliIterationCap(requested, size), iterations);
}

void TestPngOptimizer::fewColoursBecomePalette()
{
    const QImage flat = TestSupport::flatGraphic(120, 90, true);
    const QByteArray png = encodePngLossy(flat, 85);
    QVERIFY(!png.isEmpty());
    // Colour type 3 shows that the quantizer wrote a palette.
    QCOMPARE(colorTypeOf(png), 3);
    const QImage decoded = QImage::fromData(png, "PNG");
    QCOMPARE(decoded.size(), flat.size());
    // Both sides are compared premultiplied, so colour under fully transparent pixels does not
    // count. Quantization may move a channel by at most 2.
    const QImage visible = flat.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QVERIFY(TestSupport::maxPixelDifference(decoded.convertToFormat(QImage::Format_ARGB32_Premultiplied), visible) <= 2);

    // The smart encoder takes the palette route for this few-colour image as well.
    const QByteArray smart = encodePngSmart(flat);
    QCOMPARE(colorTypeOf(smart), 3);
}

void TestPngOptimizer::quantizerRefusesUnreachableQuality()
{
    // Noisy gradients over all three channels need far more than 256 colours.
    const QImage photo = TestSupport::photoLike(200, 150, 7);
    // Neither the smart encoder nor a 99..100 demand degrades the photo; both return empty.
    QVERIFY(encodePngSmart(photo).isEmpty());
    QVERIFY(quantizePng(photo, 99, 100).isEmpty());
    // A low floor accepts the same photo.
    const QByteArray lossy = encodePngLossy(photo, 20);
    QVERIFY(!lossy.isEmpty());
    QCOMPARE(QImage::fromData(lossy, "PNG").size(), photo.size());
}

void TestPngOptimizer::nullImageGivesEmpty()
{
    // Each of the three entry points signals failure on a null image with an empty array.
    QVERIFY(quantizePng(QImage(), 0, 100).isEmpty());
    QVERIFY(encodePngLossy(QImage(), 80).isEmpty());
    QVERIFY(encodePngSmart(QImage()).isEmpty());
    // A minimum above the maximum is no range at all.
    QVERIFY(quantizePng(TestSupport::flatGraphic(16, 16), 90, 50).isEmpty());
}

void TestPngOptimizer::smartRefusesHighDepth_data()
{
    // Formats with more than 8 bits per channel, or float channels, must be refused; 8-bit and
    // indexed formats must be accepted.
    QTest::addColumn<QImage::Format>("format");
    QTest::addColumn<bool>("refused");
    QTest::addRow("rgba 64") << QImage::Format_RGBA64 << true;
    QTest::addRow("grey 16") << QImage::Format_Grayscale16 << true;
    QTest::addRow("10-bit rgb") << QImage::Format_RGB30 << true;
    QTest::addRow("half float") << QImage::Format_RGBA16FPx4 << true;
    QTest::addRow("grey 8") << QImage::Format_Grayscale8 << false;
    QTest::addRow("alpha 8") << QImage::Format_Alpha8 << false;
    QTest::addRow("bgr888") << QImage::Format_BGR888 << false;
    QTest::addRow("argb32") << QImage::Format_ARGB32 << false;
    QTest::addRow("indexed") << QImage::Format_Indexed8 << false;
}

void TestPngOptimizer::smartRefusesHighDepth()
{
    QFETCH(QImage::Format, format);
    QFETCH(bool, refused);
    const QImage source = TestSupport::flatGraphic(64, 48).convertToFormat(format);
    // Guards the row itself: if the conversion produced another format, the row would be testing
    // the wrong thing.
    QCOMPARE(source.format(), format);
    QCOMPARE(encodePngSmart(source).isEmpty(), refused);
}

void TestPngOptimizer::quantizedKeepsProfile()
{
    QImage flat = TestSupport::flatGraphic(64, 48);
    flat.setColorSpace(QColorSpace(QColorSpace::AdobeRgb));
    const QByteArray png = encodePngLossy(flat, 90);
    // The profile must survive quantization as an iCCP chunk, and decoding must give back the same
    // colour space.
    QVERIFY(typesOf(parseChunks(png)).contains("iCCP"));
    QCOMPARE(QImage::fromData(png, "PNG").colorSpace(), QColorSpace(QColorSpace::AdobeRgb));
}

void TestPngOptimizer::recompressMergesImageData_data()
{
    QTest::addColumn<bool>("interlaced");
    QTest::addRow("progressive rows") << false;
    QTest::addRow("interlaced, outgrows the size estimate") << true;
}

void TestPngOptimizer::recompressMergesImageData()
{
    QFETCH(bool, interlaced);
    const QImage photo = TestSupport::photoLike(67, 45, 13);
    // 67x45 is not a multiple of 8, so in the interlaced row several Adam7 passes end in partial
    // rows.
    const QByteArray input = splitIdatPng(photo, interlaced);
    // libpng refuses image data interrupted by another chunk, so only the
    // merged file can be read back.

    const QByteArray output = recompressPngIdat(input, 12);
    QVERIFY(!output.isEmpty());
    const QList<Chunk> chunks = parseChunks(output);
    // The three IDATs come back as one in the first one's place, and the tEXt that sat between
    // them now follows it. gAMA keeps its position.
    QCOMPARE(typesOf(chunks), (QList<QByteArray>{"IHDR", "gAMA", "IDAT", "tEXt", "IEND"}));
    // Every chunk written must carry a CRC that matches its type plus data.
    for (const Chunk &chunk : chunks)
        QCOMPARE(chunk.storedCrc, crc32(chunk.type + chunk.data));
    QCOMPARE(chunks.at(3).data, QByteArray("Comment\0between", 15));
    // Re-deflating the level-1 input must make the file smaller.
    QVERIFY(output.size() < input.size());

    const QImage after = QImage::fromData(output, "PNG");
    // Re-deflation is lossless, so every pixel must match the source.
    QCOMPARE(TestSupport::maxPixelDifference(after, photo), 0);
}

void TestPngOptimizer::recompressRejects_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("level");

    const QImage flat = TestSupport::flatGraphic(16, 16);
    const QByteArray stream = zlibStream(rawRgbRows(flat, false));
    const QByteArray header = ihdr(16, 16, 8, 2, false);

    QTest::addRow("empty") << QByteArray() << 12;
    QTest::addRow("not a PNG") << QByteArray("GIF89a not a png at all, long enough") << 12;
    QTest::addRow("signature only") << assemble({}) << 12;
    QTest::addRow("no image data") << assemble({header, makeChunk("IEND", {})}) << 12;
    QTest::addRow("corrupt image data") << assemble({header, makeChunk("IDAT", "garbage"), makeChunk("IEND", {})}) << 12;
    // Same well-formed file as the row above but with level 99, so only the level can cause the
    // refusal.
    QTest::addRow("invalid deflate level") << assemble({header, makeChunk("IDAT", stream), makeChunk("IEND", {})}) << 99;

    // Lengths of 2^31 and just below 2^32 must stop the walk, not wrap the offset
    // onto earlier bytes or pass the fit test.
    for (const quint32 length : {0x80000000u, 0xFFFFFFF4u, 0xFFFFFFFFu}) {
        QByteArray huge(4, '\0');
        qToBigEndian<quint32>(length, huge.data());
        // Only 8 bytes follow the type, far fewer than any of these lengths claims.
        huge += "tEXt" + QByteArray(8, 'x');
        QTest::addRow("chunk length %u", length)
            << assemble({header, huge, makeChunk("IDAT", stream), makeChunk("IEND", {})}) << 12;
    }
    // At colour type 6 and depth 8 a pixel takes four bytes, so 100000x100000 needs 40,000,000,000
    // raw bytes. The IDAT meanwhile holds only a 16x16 stream.
    QTest::addRow("image size beyond 1 GiB")
        << assemble({ihdr(100000, 100000, 8, 6, false), makeChunk("IDAT", stream), makeChunk("IEND", {})}) << 12;
}

void TestPngOptimizer::recompressRejects()
{
    QFETCH(QByteArray, input);
    QFETCH(int, level);
    QVERIFY(recompressPngIdat(input, level).isEmpty());
}

void TestPngOptimizer::recompressEndsWithIendAfterCutFinalChunk_data()
{
    QTest::addColumn<QByteArray>("input");
    const QImage photo = TestSupport::photoLike(40, 30, 5);
    const QByteArray whole = encodePng(photo);
    // An IEND chunk is 12 bytes, so dropping one byte removes the last byte of its CRC.
    QTest::addRow("IEND one byte short") << whole.left(whole.size() - 1);
    // Dropping 12 bytes removes IEND completely; the file then ends with a tEXt that lacks its
    // last CRC byte.
    QTest::addRow("IEND gone, text chunk after the image data cut short")
        << whole.left(whole.size() - 12) + makeChunk("tEXt", "Comment\0tail").chopped(1);
}

void TestPngOptimizer::recompressEndsWithIendAfterCutFinalChunk()
{
    QFETCH(QByteArray, input);
    const QByteArray output = recompressPngIdat(input, 12);
    QVERIFY(!output.isEmpty());
    const QList<Chunk> chunks = parseChunks(output);
    QVERIFY(!chunks.isEmpty());
    // Whichever way the input ended, the output must end with a complete IEND, CRC included.
    QCOMPARE(chunks.last().type, QByteArray("IEND"));
    QCOMPARE(chunks.last().storedCrc, crc32("IEND"));
    // Byte-exact check of the final 12 bytes.
    QVERIFY(output.endsWith(makeChunk("IEND", {})));
    const QImage after = QImage::fromData(output, "PNG");
    // Rebuilds the source with the same arguments, which must reproduce the same image for a
    // lossless comparison.
    QCOMPARE(TestSupport::maxPixelDifference(after, TestSupport::photoLike(40, 30, 5)), 0);
}

namespace {

QByteArray iccpChunk(const QByteArray &profile)
{
    // iCCP payload: the profile name, its NUL terminator, a zero compression-method byte, then the
    // zlib stream.
    return makeChunk("iCCP", QByteArray("ICC Profile\0\0", 13) + zlibStream(profile));
}

QByteArray withCrcBroken(QByteArray chunk)
{
    // The last byte of a framed chunk is the final CRC byte. Flipping bits there breaks only the
    // stored CRC, while length, type and data stay intact.
    chunk[chunk.size() - 1] = char(chunk.at(chunk.size() - 1) ^ 0x5a);
    return chunk;
}

// A small RGB picture weakly deflated, so both optimisers have work to do.
QList<QByteArray> plainChunks(const QImage &image)
{
    // IHDR, one level-1 IDAT, then IEND. Tests insert chunks from index 1 or replace index 0 or 1.
    return {ihdr(image.width(), image.height(), 8, 2, false),
            makeChunk("IDAT", qCompress(rawRgbRows(image, false), 1).mid(4)), makeChunk("IEND", {})};
}

} // namespace

void TestPngOptimizer::brokenSideChunksDropped_data()
{
    // Chunks inserted after IHDR, and the types expected to remain.
    QTest::addColumn<QList<QByteArray>>("inserted");
    // Expected types as PngChunks::types formats them: each one followed by a space, trailing
    // space included.
    QTest::addColumn<QByteArray>("expected");
    // When non-empty, the exact framed chunk that must survive byte for byte.
    QTest::addColumn<QByteArray>("keptIccp");
    QByteArray random(2000, '\0');
    // Fixed formula, so the bytes repeat on every run; they form no valid profile.
    for (qsizetype i = 0; i < random.size(); ++i)
        random[i] = char((i * 7919 + 13) % 251);
    const QByteArray srgb = QColorSpace(QColorSpace::SRgb).iccProfile();
    const QByteArray exif("II*\0\x08\0\0\0\0\0\0\0\0\0", 14);
    QTest::addRow("eXIf with a broken CRC")
        << QList<QByteArray>{withCrcBroken(makeChunk("eXIf", exif))} << QByteArray("IHDR IDAT IEND ") << QByteArray();
    // Only the broken tEXt goes; the sound one beside it stays.
    QTest::addRow("broken tEXt beside a sound one")
        << QList<QByteArray>{withCrcBroken(makeChunk("tEXt", QByteArray("Title\0a", 7))),
                             makeChunk("tEXt", QByteArray("Author\0b", 8))}
        << QByteArray("IHDR tEXt IDAT IEND ") << QByteArray();
    // Inflating is not enough to keep an iCCP: this payload decompresses, yet it is still dropped.
    QTest::addRow("iCCP holding 2,000 random bytes")
        << QList<QByteArray>{iccpChunk(random)} << QByteArray("IHDR IDAT IEND ") << QByteArray();
    QTest::addRow("iCCP that does not inflate")
        << QList<QByteArray>{makeChunk("iCCP", QByteArray("ICC Profile\0\0garbage", 20))}
        << QByteArray("IHDR IDAT IEND ") << QByteArray();
    // Only a real profile keeps its iCCP, and it must be unchanged.
    QTest::addRow("iCCP holding a real profile")
        << QList<QByteArray>{iccpChunk(srgb)} << QByteArray("IHDR iCCP IDAT IEND ") << iccpChunk(srgb);
}

void TestPngOptimizer::brokenSideChunksDropped()
{
    QFETCH(QList<QByteArray>, inserted);
    QFETCH(QByteArray, expected);
    QFETCH(QByteArray, keptIccp);
    const QImage photo = TestSupport::photoLike(40, 30, 6);
    QList<QByteArray> chunks = plainChunks(photo);
    for (qsizetype i = 0; i < inserted.size(); ++i)
        chunks.insert(1 + i, inserted.at(i));
    const QByteArray whole = assemble(chunks);
    // Also with IEND cut by a byte: the side chunks are judged the same way.
    for (const QByteArray &input : {whole, whole.chopped(1)}) {
        // Both optimisers are held to the same rules on each input.
        const QList<std::pair<const char *, QByteArray>> outputs = {{"re-deflated", recompressPngIdat(input, 12)},
                                                                    {"zopfli", optimizePngZopfli(input, 15)}};
        for (const auto &[name, output] : outputs) {
            // The output must decode as a complete image of the source size.
            QVERIFY2(completeImageSize(output) == photo.size(), name);
            QCOMPARE(PngChunks::types(output), expected);
            if (!keptIccp.isEmpty())
                QVERIFY2(output.contains(keptIccp), name);
            // Dropping side chunks must not touch the pixels.
            QCOMPARE(TestSupport::maxPixelDifference(QImage::fromData(output, "PNG"), photo), 0);
        }
    }
}

void TestPngOptimizer::brokenCriticalChunkRefused_data()
{
    QTest::addColumn<int>("index");
    QTest::addRow("IHDR") << 0;
    QTest::addRow("IDAT") << 1;
}

void TestPngOptimizer::brokenCriticalChunkRefused()
{
    // The picture itself is in doubt: re-deflation fails, zopfli hands back
    // its input.
    QFETCH(int, index);
    QList<QByteArray> chunks = plainChunks(TestSupport::photoLike(40, 30, 6));
    // Index 0 is IHDR and index 1 the only IDAT.
    chunks[index] = withCrcBroken(chunks.at(index));
    const QByteArray input = assemble(chunks);
    QVERIFY(recompressPngIdat(input, 12).isEmpty());
    QCOMPARE(optimizePngZopfli(input, 15), input);
}

void TestPngOptimizer::zopfliKeepsChunksAndNeverGrows()
{
    // Our encoder's output goes straight into zopflipng: both lodepng users in
    // one process.
    QImage photo = TestSupport::photoLike(90, 70, 17);
    photo.setColorSpace(QColorSpace(QColorSpace::SRgb));
    const QByteArray encoded = encodePng(photo);
    QVERIFY(!encoded.isEmpty());

    // Add tEXt and pHYs behind IHDR; the encoder already wrote iCCP.
    const QList<Chunk> parsed = parseChunks(encoded);
    QVERIFY(typesOf(parsed).contains("iCCP"));
    QList<QByteArray> chunks;
    for (const Chunk &chunk : parsed) {
        // Each chunk is reframed from its type and data, so its CRC is computed anew.
        chunks.append(makeChunk(chunk.type, chunk.data));
        if (chunk.type == "IHDR") {
            chunks.append(makeChunk("tEXt", QByteArray("Title\0Harbour", 13)));
            chunks.append(makeChunk("pHYs", QByteArray::fromHex("00000b1300000b1301")));
        }
    }
    const QByteArray input = assemble(chunks);

    const QByteArray output = optimizePngZopfli(input, 15);
    // Zopfli must never return a larger file.
    QVERIFY(output.size() <= input.size());
    const QList<QByteArray> types = typesOf(parseChunks(output));
    QVERIFY(types.contains("tEXt"));
    QVERIFY(types.contains("pHYs"));
    QVERIFY(types.contains("iCCP"));
    const QImage decoded = QImage::fromData(output, "PNG");
    QCOMPARE(TestSupport::maxPixelDifference(decoded, photo), 0);
    // The sRGB colour space carried by iCCP must survive the rewrite.
    QCOMPARE(decoded.colorSpace(), QColorSpace(QColorSpace::SRgb));

    // A weakly deflated file does get smaller.
    const QByteArray weak = splitIdatPng(photo, false, false);
    const QByteArray optimizedWeak = optimizePngZopfli(weak, 15);
    QVERIFY(optimizedWeak.size() < weak.size());
    QCOMPARE(TestSupport::maxPixelDifference(QImage::fromData(optimizedWeak, "PNG"), photo), 0);
}

void TestPngOptimizer::zopfliReturnsInputWhenNotSmaller()
{
    const QByteArray notPng("definitely not a PNG file");
    // Input that cannot be optimised comes back unchanged, and empty input stays empty.
    QCOMPARE(optimizePngZopfli(notPng, 15), notPng);
    QCOMPARE(optimizePngZopfli(QByteArray(), 15), QByteArray());

    // zopflipng's own output cannot be made smaller again.
    const QByteArray once = optimizePngZopfli(encodePng(TestSupport::flatGraphic(40, 30)), 15);
    const QByteArray twice = optimizePngZopfli(once, 15);
    // A second pass may not grow the file. At equal size it must hand back its input byte for
    // byte.
    QVERIFY(twice.size() <= once.size());
    if (twice.size() == once.size())
        QCOMPARE(twice, once);
}

void TestPngOptimizer::zopfliKeepsColourWithProfile()
{
    // An all-grey RGB image with an RGB profile: a greyscale rewrite would keep
    // the RGB iCCP, which readers then reject.
    QImage grey(64, 64, QImage::Format_RGB888);
    for (int y = 0; y < grey.height(); ++y)
        for (int x = 0; x < grey.width(); ++x)
            grey.setPixel(x, y, qRgb((x * 4 + y) % 256, (x * 4 + y) % 256, (x * 4 + y) % 256));
    grey.setColorSpace(QColorSpace(QColorSpace::SRgb));
    const QByteArray input = encodePng(grey);
    // The encoder may write truecolour or palette; both stay RGB-based, which the RGB profile
    // fits.
    QVERIFY(colorTypeOf(input) == 2 || colorTypeOf(input) == 3);
    QVERIFY(typesOf(parseChunks(input)).contains("iCCP"));

    const QByteArray output = optimizePngZopfli(input, 5);
    QVERIFY(output.size() <= input.size());
    QVERIFY(typesOf(parseChunks(output)).contains("iCCP"));
    const int type = colorTypeOf(output);
    // 0 and 4 are the greyscale colour types, which the RGB profile would not fit.
    QVERIFY2(type != 0 && type != 4, qPrintable(QStringLiteral("colour type %1").arg(type)));
    QCOMPARE(QImage::fromData(output, "PNG").colorSpace(), QColorSpace(QColorSpace::SRgb));
}

void TestPngOptimizer::parallelRunsEqualSerial()
{
    const QImage flat = TestSupport::flatGraphic(100, 80, true);
    const QImage photo = TestSupport::photoLike(100, 80, 23);
    const QByteArray weak = splitIdatPng(photo, false, false);
    // One job for each optimiser path, with lossy quantization at two qualities.
    const std::vector<std::function<QByteArray()>> jobs = {
        [&] { return encodePngLossy(flat, 80); },
        [&] { return encodePngLossy(photo, 40); },
        [&] { return recompressPngIdat(weak, 12); },
        [&] { return optimizePngZopfli(weak, 5); },
    };
    // Serial results are the reference the threads must match.
    std::vector<QByteArray> serial;
    for (const auto &job : jobs)
        serial.push_back(job());

    constexpr int kThreads = 6;
    // Each thread appends only to its own vector, so no locking is needed.
    std::vector<std::vector<QByteArray>> parallel(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (size_t j = 0; j < jobs.size(); ++j)
                parallel[size_t(t)].push_back(jobs[(j + size_t(t)) % jobs.size()]());
        });
    }
    for (auto &thread : threads)
        thread.join();
    for (int t = 0; t < kThreads; ++t) {
        for (size_t j = 0; j < jobs.size(); ++j) {
            const QByteArray &expected = serial[(j + size_t(t)) % jobs.size()];
            // An empty reference would let a failing job pass the comparison.
            QVERIFY(!expected.isEmpty());
            QCOMPARE(parallel[size_t(t)][j], expected);
        }
    }
}

QTEST_MAIN(TestPngOptimizer)
#include "tst_pngoptimizer.moc"
