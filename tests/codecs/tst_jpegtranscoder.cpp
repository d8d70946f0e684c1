/*
 * Tests transcodeJpegLossless, which rewrites a JPEG as progressive or sequential while copying
 * its coefficients. Small helpers parse the marker segments up to the first SOS, build segments,
 * and splice Exif, ICC and comment segments in after SOI and any JFIF segment. Each test can then
 * compare the output's header payload by payload. The tests cover several cases. The segments and
 * pixels survive, and the frame type follows the progressive flag. ICC segments stay only around a
 * real profile, and non-JPEG input yields an empty result. Truncated input still transcodes, and
 * an encoder failure after a large marker returns empty.
 */
#include "ImageEncoders.h"
#include "ImageLoader.h"
#include "JpegTranscoder.h"
#include "TestSupport.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImageWriter>
#include <QtEndian>
#include <QTest>

using namespace ImageCodecs;

namespace {

// A header segment as parsed: marker is the byte after 0xFF (0xE1 for APP1, 0xDA for SOS), and
// payload is the data after the two length bytes.
struct Segment
{
    int marker;
    QByteArray payload;
};

// The marker segments from SOI up to and including the first SOS.
QList<Segment> headerSegments(const QByteArray &jpeg)
{
    QList<Segment> segments;
    // Starts just past SOI. The loop ends at any byte that is not 0xFF, or when fewer than the
    // four bytes of marker and length remain.
    qsizetype offset = 2;
    while (offset + 4 <= jpeg.size() && quint8(jpeg.at(offset)) == 0xFF) {
        const int marker = quint8(jpeg.at(offset + 1));
        // The length includes its own two bytes, so a length of 67 yields a 65-byte payload. mid
        // clamps when the file ends early.
        const int length = qFromBigEndian<quint16>(jpeg.constData() + offset + 2);
        segments.append({marker, jpeg.mid(offset + 4, length - 2)});
        // SOS is recorded and then ends the walk, because entropy-coded data follows it rather
        // than further segments.
        if (marker == 0xDA)
            break;
        offset += 2 + length;
    }
    return segments;
}

QByteArray segment(int marker, const QByteArray &payload)
{
    QByteArray out(4, '\0');
    out[0] = char(0xFF);
    out[1] = char(marker);
    // Same length rule as the parser above: the payload size plus the two length bytes,
    // big-endian.
    qToBigEndian<quint16>(quint16(payload.size() + 2), out.data() + 2);
    return out + payload;
}

QByteArray exifPayload()
{
    // "Exif\0\0" and a little-endian TIFF header with one empty IFD.
    return QByteArray("Exif\0\0II\x2a\0\x08\0\0\0\0\0\0\0\0\0", 20);
}

QByteArray iccPayload()
{
    // A single chunk, numbered 1 of 1, carrying the whole sRGB profile.
    return QByteArray("ICC_PROFILE\0\x01\x01", 14) + QColorSpace(QColorSpace::SRgb).iccProfile();
}

QByteArray commentPayload()
{
    return QByteArray("shot on the quay");
}

// `jpeg` with Exif, ICC and a comment inserted after SOI and its JFIF segment.
QByteArray withMetadata(const QByteArray &jpeg)
{
    const QList<Segment> segments = headerSegments(jpeg);
    qsizetype insertAt = 2;
    // Inserting after a leading JFIF keeps APP0 first. The 4 covers marker and length bytes, so a
    // 14-byte JFIF payload puts insertAt at 20. Without a leading JFIF the segments go right after
    // SOI.
    if (!segments.isEmpty() && segments.first().marker == 0xE0)
        insertAt += 4 + segments.first().payload.size();
    QByteArray out = jpeg.left(insertAt);
    out += segment(0xE1, exifPayload());
    out += segment(0xE2, iccPayload());
    out += segment(0xFE, commentPayload());
    out += jpeg.mid(insertAt);
    return out;
}

QByteArray qtJpeg(const QImage &image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(88);
    // An empty array stands for a failed encode, which the callers then catch through isEmpty or a
    // null image.
    return writer.write(image) ? bytes : QByteArray();
}

int countSegments(const QList<Segment> &segments, int marker, const QByteArray &prefix = {})
{
    int count = 0;
    for (const Segment &s : segments)
        count += s.marker == marker && s.payload.startsWith(prefix);
    return count;
}

QByteArray payloadOf(const QList<Segment> &segments, int marker)
{
    // Returns only the first segment with the marker. An absent marker gives an empty array, which
    // never equals the expected payloads.
    for (const Segment &s : segments)
        if (s.marker == marker)
            return s.payload;
    return {};
}

} // namespace

class TestJpegTranscoder : public QObject
{
    Q_OBJECT

private slots:
    void keepsMarkersAndPixels_data();
    void keepsMarkersAndPixels();
    void sequentialWhenAsked();
    void iccMarkersWithoutProfileLeftOut_data();
    void iccMarkersWithoutProfileLeftOut();
    void rejectsNonJpeg_data();
    void rejectsNonJpeg();
    void truncatedInputStillTranscodes();
    void coefficientOutOfRangeAfterLargeMarkerFailsCleanly();
};

void TestJpegTranscoder::keepsMarkersAndPixels_data()
{
    QTest::addColumn<QByteArray>("input");
    const QImage photo = TestSupport::photoLike(120, 90, 31);
    // Three kinds of input: progressive from encodeJpeg, baseline from Qt's writer, and a
    // one-component greyscale JPEG.
    QTest::addRow("our progressive encode") << withMetadata(encodeJpeg(photo, 85));
    QTest::addRow("plain baseline encode") << withMetadata(qtJpeg(photo));
    QTest::addRow("greyscale") << withMetadata(qtJpeg(photo.convertToFormat(QImage::Format_Grayscale8)));
}

void TestJpegTranscoder::keepsMarkersAndPixels()
{
    QFETCH(QByteArray, input);
    // Guards the fixture itself, so that a doubled or missing JFIF in the output can be traced to
    // the transcoder.
    QCOMPARE(countSegments(headerSegments(input), 0xE0, "JFIF"), 1);

    const QByteArray output = transcodeJpegLossless(input, true);
    QVERIFY(!output.isEmpty());
    const QList<Segment> segments = headerSegments(output);
    QCOMPARE(payloadOf(segments, 0xE1), exifPayload());
    QCOMPARE(payloadOf(segments, 0xE2), iccPayload());
    QCOMPARE(payloadOf(segments, 0xFE), commentPayload());
    QCOMPARE(countSegments(segments, 0xE0, "JFIF"), 1);
    // Asking for progressive output must leave exactly one SOF2 frame and no SOF0 or SOF1, even
    // when the input was already progressive.
    QCOMPARE(countSegments(segments, 0xC2), 1); // progressive
    QCOMPARE(countSegments(segments, 0xC0) + countSegments(segments, 0xC1), 0);

    // Coefficients are copied, so the same decoder gives the same pixels.
    const QImage before = QImage::fromData(input, "JPEG");
    const QImage after = QImage::fromData(output, "JPEG");
    QVERIFY(!after.isNull());
    QCOMPARE(after.format(), before.format());
    // Zero is required rather than a tolerance: identical coefficients through the same decoder
    // give identical pixels.
    QCOMPARE(TestSupport::maxPixelDifference(after, before), 0);
    // The sRGB colour space of the output comes from the carried-over APP2 profile.
    QCOMPARE(after.colorSpace(), QColorSpace(QColorSpace::SRgb));
}

void TestJpegTranscoder::sequentialWhenAsked()
{
    const QByteArray input = encodeJpeg(TestSupport::photoLike(64, 64, 2), 80);
    // The input from encodeJpeg is progressive, so false must turn it into a sequential frame.
    const QByteArray output = transcodeJpegLossless(input, false);
    QVERIFY(!output.isEmpty());
    const QList<Segment> segments = headerSegments(output);
    QCOMPARE(countSegments(segments, 0xC2), 0);
    QCOMPARE(countSegments(segments, 0xC0) + countSegments(segments, 0xC1), 1);
    QCOMPARE(TestSupport::maxPixelDifference(QImage::fromData(output, "JPEG"), QImage::fromData(input, "JPEG")), 0);
}

void TestJpegTranscoder::iccMarkersWithoutProfileLeftOut_data()
{
    QTest::addColumn<QByteArray>("icc");
    QTest::addColumn<bool>("kept");
    QByteArray random(2000, '\0');
    for (qsizetype i = 0; i < random.size(); ++i)
        random[i] = char((i * 7919 + 13) % 251);
    const QByteArray srgb = QColorSpace(QColorSpace::SRgb).iccProfile();
    QByteArray wrongSize = srgb;
    // The first four bytes of an ICC profile hold its size big-endian. Writing one more than the
    // real length makes the header disagree with the data.
    qToBigEndian<quint32>(quint32(srgb.size() + 1), wrongSize.data());
    QByteArray noSignature = srgb;
    // Byte 36 starts the acsp signature in the ICC header, and a single changed byte breaks it.
    noSignature[36] = 'x';
    QTest::addRow("2,000 random bytes") << random << false;
    QTest::addRow("declared size differs from its length") << wrongSize << false;
    QTest::addRow("no acsp signature") << noSignature << false;
    // Only 100 bytes, fewer than the 128-byte ICC header.
    QTest::addRow("header only, cut short") << srgb.left(100) << false;
    QTest::addRow("a real profile") << srgb << true;
}

void TestJpegTranscoder::iccMarkersWithoutProfileLeftOut()
{
    QFETCH(QByteArray, icc);
    QFETCH(bool, kept);
    const QByteArray plain = encodeJpeg(TestSupport::photoLike(40, 30, 8), 85);
    // Exif sits next to the ICC segment, so dropping the profile can be seen not to take its
    // neighbour with it.
    const QByteArray input = plain.left(2) + segment(0xE1, exifPayload())
        + segment(0xE2, QByteArray("ICC_PROFILE\0\x01\x01", 14) + icc) + plain.mid(2);
    const QByteArray output = transcodeJpegLossless(input, true);
    QVERIFY(!output.isEmpty());
    const QList<Segment> segments = headerSegments(output);
    QCOMPARE(payloadOf(segments, 0xE1), exifPayload());
    // A rejected profile leaves no APP2 segment at all, while a real one comes back byte for byte
    // together with its chunk header.
    QCOMPARE(payloadOf(segments, 0xE2), kept ? QByteArray("ICC_PROFILE\0\x01\x01", 14) + icc : QByteArray());
}

void TestJpegTranscoder::rejectsNonJpeg_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addRow("empty") << QByteArray();
    QTest::addRow("text") << QByteArray("this is not a JPEG, only some text");
    // SOI alone, and SOI followed straight by EOI, have no frame or scan to transcode.
    QTest::addRow("start marker only") << QByteArray("\xFF\xD8", 2);
    QTest::addRow("start marker then end") << QByteArray("\xFF\xD8\xFF\xD9", 4);
    QTest::addRow("a PNG") << encodePng(TestSupport::flatGraphic(8, 8));
}

void TestJpegTranscoder::rejectsNonJpeg()
{
    QFETCH(QByteArray, input);
    QVERIFY(transcodeJpegLossless(input, true).isEmpty());
}

void TestJpegTranscoder::truncatedInputStillTranscodes()
{
    // The decoder fills missing data itself (a warning, not an error).
    const QByteArray full = qtJpeg(TestSupport::photoLike(80, 60, 5));
    // Keeping two thirds of the file cuts into the entropy-coded data. The output must still carry
    // the full 80 × 60 frame.
    const QByteArray output = transcodeJpegLossless(full.left(full.size() * 2 / 3), true);
    QVERIFY(!output.isEmpty());
    QCOMPARE(QImage::fromData(output, "JPEG").size(), QSize(80, 60));
}

void TestJpegTranscoder::coefficientOutOfRangeAfterLargeMarkerFailsCleanly()
{
    // A hand-made 8 x 8 grey baseline JPEG whose only DC difference is in
    // magnitude category 15: the decoder takes it, the encoder refuses it in
    // its final pass. The 20 KB APP1 segment is written out before that, so
    // the memory destination has already grown (and moved) when the error
    // arrives; the error path must free the live buffer, not the first one.
    QByteArray jpeg("\xFF\xD8", 2);
    // The segments follow baseline order: APP1, DQT, SOF0, two DHT, then SOS. Each is built with
    // segment(), so the lengths are right even though the contents are hand-made.
    jpeg += segment(0xE1, QByteArray("Exif\0\0", 6) + QByteArray(20000, 'x'));
    jpeg += segment(0xDB, QByteArray(1, '\0') + QByteArray(64, '\1'));
    jpeg += segment(0xC0, QByteArray("\x08\x00\x08\x00\x08\x01\x01\x11\x00", 9));
    // One code of length 1 per table: DC symbol 15, AC symbol 0 (end of block).
    jpeg += segment(0xC4, QByteArray("\x00\x01", 2) + QByteArray(15, '\0') + QByteArray("\x0F", 1));
    jpeg += segment(0xC4, QByteArray("\x10\x01", 2) + QByteArray(15, '\0') + QByteArray("\x00", 1));
    jpeg += segment(0xDA, QByteArray("\x01\x01\x00\x00\x3F\x00", 6));
    // DC code 0, fifteen bits 100000000000000, EOB code 0, padding ones.
    jpeg += QByteArray("\x40\x00\x7F\xFF\xD9", 5);

    QSize recorded;
    // The decoder accepting the file shows that the later failure arises while encoding, not from
    // unreadable input.
    QVERIFY(!ImageCodecs::decodeJpeg(jpeg, QSize(), &recorded).isNull());
    // Both the progressive and the sequential path must report the failure as an empty array.
    QVERIFY(transcodeJpegLossless(jpeg, true).isEmpty());
    QVERIFY(transcodeJpegLossless(jpeg, false).isEmpty());
}

QTEST_MAIN(TestJpegTranscoder)
#include "tst_jpegtranscoder.moc"
