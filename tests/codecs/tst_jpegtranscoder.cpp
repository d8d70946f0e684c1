#include "ImageEncoders.h"
#include "JpegTranscoder.h"
#include "TestSupport.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImageWriter>
#include <QtEndian>
#include <QTest>

using namespace ImageCodecs;

namespace {

struct Segment
{
    int marker;
    QByteArray payload;
};

// The marker segments from SOI up to and including the first SOS.
QList<Segment> headerSegments(const QByteArray &jpeg)
{
    QList<Segment> segments;
    qsizetype offset = 2;
    while (offset + 4 <= jpeg.size() && quint8(jpeg.at(offset)) == 0xFF) {
        const int marker = quint8(jpeg.at(offset + 1));
        const int length = qFromBigEndian<quint16>(jpeg.constData() + offset + 2);
        segments.append({marker, jpeg.mid(offset + 4, length - 2)});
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
    void rejectsNonJpeg_data();
    void rejectsNonJpeg();
    void truncatedInputStillTranscodes();
};

void TestJpegTranscoder::keepsMarkersAndPixels_data()
{
    QTest::addColumn<QByteArray>("input");
    const QImage photo = TestSupport::photoLike(120, 90, 31);
    QTest::addRow("our progressive encode") << withMetadata(encodeJpeg(photo, 85));
    QTest::addRow("plain baseline encode") << withMetadata(qtJpeg(photo));
    QTest::addRow("greyscale") << withMetadata(qtJpeg(photo.convertToFormat(QImage::Format_Grayscale8)));
}

void TestJpegTranscoder::keepsMarkersAndPixels()
{
    QFETCH(QByteArray, input);
    QCOMPARE(countSegments(headerSegments(input), 0xE0, "JFIF"), 1);

    const QByteArray output = transcodeJpegLossless(input, true);
    QVERIFY(!output.isEmpty());
    const QList<Segment> segments = headerSegments(output);
    QCOMPARE(payloadOf(segments, 0xE1), exifPayload());
    QCOMPARE(payloadOf(segments, 0xE2), iccPayload());
    QCOMPARE(payloadOf(segments, 0xFE), commentPayload());
    QCOMPARE(countSegments(segments, 0xE0, "JFIF"), 1);
    QCOMPARE(countSegments(segments, 0xC2), 1); // progressive
    QCOMPARE(countSegments(segments, 0xC0) + countSegments(segments, 0xC1), 0);

    // Coefficients are copied, so the same decoder gives the same pixels.
    const QImage before = QImage::fromData(input, "JPEG");
    const QImage after = QImage::fromData(output, "JPEG");
    QVERIFY(!after.isNull());
    QCOMPARE(after.format(), before.format());
    QCOMPARE(TestSupport::maxPixelDifference(after, before), 0);
    QCOMPARE(after.colorSpace(), QColorSpace(QColorSpace::SRgb));
}

void TestJpegTranscoder::sequentialWhenAsked()
{
    const QByteArray input = encodeJpeg(TestSupport::photoLike(64, 64, 2), 80);
    const QByteArray output = transcodeJpegLossless(input, false);
    QVERIFY(!output.isEmpty());
    const QList<Segment> segments = headerSegments(output);
    QCOMPARE(countSegments(segments, 0xC2), 0);
    QCOMPARE(countSegments(segments, 0xC0) + countSegments(segments, 0xC1), 1);
    QCOMPARE(TestSupport::maxPixelDifference(QImage::fromData(output, "JPEG"), QImage::fromData(input, "JPEG")), 0);
}

void TestJpegTranscoder::rejectsNonJpeg_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addRow("empty") << QByteArray();
    QTest::addRow("text") << QByteArray("this is not a JPEG, only some text");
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
    const QByteArray output = transcodeJpegLossless(full.left(full.size() * 2 / 3), true);
    QVERIFY(!output.isEmpty());
    QCOMPARE(QImage::fromData(output, "JPEG").size(), QSize(80, 60));
}

QTEST_MAIN(TestJpegTranscoder)
#include "tst_jpegtranscoder.moc"
