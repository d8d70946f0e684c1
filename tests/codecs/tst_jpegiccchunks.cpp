/*
 * Checks how APP2 ICC profile chunks are gathered and joined. Each data row lists APP2 payloads
 * that are fed straight to JpegIccChunks and also spliced into a freshly encoded JPEG. The same
 * rows then check three things. decodeJpeg attaches the joined profile only when the chunks form a
 * sound profile. carriesUnsoundIccProfile flags files whose chunks exist but do not join. The
 * lossless transcoder never leaves such chunks behind. The two expected columns say whether a
 * profile results and whether any chunk was recognised at all.
 */
#include "ColorProfile.h"
#include "ImageEncoders.h"
#include "ImageLoader.h"
#include "JpegIccChunks.h"
#include "JpegTranscoder.h"
#include "TestSupport.h"

#include <QColorSpace>
#include <QTest>
#include <QtEndian>

using namespace ImageCodecs;

namespace {

// One APP2 profile chunk's payload.
QByteArray iccChunk(int sequence, int count, const QByteArray &data)
{
    // The 12-byte identifier includes its terminating zero and is followed by one byte each for
    // the 1-based sequence number and the chunk count. Sequence 2 of 3 is therefore 14 header
    // bytes and then the data.
    return QByteArray("ICC_PROFILE\0", 12) + char(sequence) + char(count) + data;
}

// `jpeg` with an APP2 segment for each payload right after its start marker.
QByteArray withApp2Segments(const QByteArray &jpeg, const QList<QByteArray> &payloads)
{
    QByteArray segments;
    for (const QByteArray &payload : payloads) {
        QByteArray length(2, '\0');
        // The length field counts its own two bytes but not the marker, hence size + 2: a 40-byte
        // payload gives 42. The quint16 cast wraps for payloads over 65533 bytes, so fixtures must
        // stay below that.
        qToBigEndian<quint16>(quint16(payload.size() + 2), length.data());
        segments += QByteArray("\xFF\xE2", 2) + length + payload;
    }
    // Splicing after the first two bytes puts the new segments right after SOI, ahead of every
    // segment the encoder wrote.
    return jpeg.left(2) + segments + jpeg.mid(2);
}

QByteArray profileOf(const QImage &image)
{
    return image.colorSpace().iccProfile();
}

} // namespace

class TestJpegIccChunks : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { TestSupport::isolateUserPaths(); }
    void join_data();
    void join();
};

void TestJpegIccChunks::join_data()
{
    QTest::addColumn<QList<QByteArray>>("payloads");
    QTest::addColumn<bool>("joined"); // else: no profile
    QTest::addColumn<bool>("present"); // any profile chunk at all

    // The sRGB profile is the known-good profile. The three cuts are made so that a + b + c
    // rebuilds it exactly, with c taking any remainder of the division by 3.
    const QByteArray icc = QColorSpace(QColorSpace::SRgb).iccProfile();
    QVERIFY(isIccProfile(icc));
    const qsizetype third = icc.size() / 3;
    const QByteArray a = icc.left(third);
    const QByteArray b = icc.mid(third, third);
    const QByteArray c = icc.mid(2 * third);
    // An APP2 payload without the ICC_PROFILE identifier, which the joiner has to pass over while
    // still joining the chunks around it.
    const QByteArray mpf = QByteArray("MPF\0", 4) + QByteArray(20, 'm');

    QTest::addRow("one chunk") << QList<QByteArray>{iccChunk(1, 1, icc)} << true << true;
    QTest::addRow("three chunks in order")
        << QList<QByteArray>{iccChunk(1, 3, a), iccChunk(2, 3, b), iccChunk(3, 3, c)} << true << true;
    QTest::addRow("chunks out of order")
        << QList<QByteArray>{iccChunk(3, 3, c), iccChunk(1, 3, a), iccChunk(2, 3, b)} << true << true;
    QTest::addRow("other APP2 data passed over")
        << QList<QByteArray>{mpf, iccChunk(1, 2, a + b), mpf, iccChunk(2, 2, c)} << true << true;
    // Chunk 2 of 3 is absent. Every chunk that is present is still recognised, so present stays
    // true while nothing joins.
    QTest::addRow("a missing chunk") << QList<QByteArray>{iccChunk(1, 3, a), iccChunk(3, 3, c)} << false << true;
    QTest::addRow("a repeated sequence number")
        << QList<QByteArray>{iccChunk(1, 3, a), iccChunk(2, 3, b), iccChunk(2, 3, b), iccChunk(3, 3, c)} << false
        << true;
    QTest::addRow("counts that disagree")
        << QList<QByteArray>{iccChunk(1, 3, a), iccChunk(2, 4, b), iccChunk(3, 3, c)} << false << true;
    // Sequence numbers start at 1, so 0 never fits any slot.
    QTest::addRow("sequence number 0") << QList<QByteArray>{iccChunk(0, 1, icc)} << false << true;
    QTest::addRow("sequence number above the count")
        << QList<QByteArray>{iccChunk(1, 2, a + b), iccChunk(3, 2, c)} << false << true;
    QTest::addRow("count 0") << QList<QByteArray>{iccChunk(1, 0, icc)} << false << true;
    // Leaving out b keeps the numbering complete (1 and 2 of 2), but a + c is not a whole profile,
    // so isIccProfile rejects the result.
    QTest::addRow("joined bytes that are no profile")
        << QList<QByteArray>{iccChunk(1, 2, a), iccChunk(2, 2, c)} << false << true;
    QTest::addRow("identifier without sequence and count")
        << QList<QByteArray>{QByteArray("ICC_PROFILE\0\1", 13)} << false << false;
    QTest::addRow("no APP2 data") << QList<QByteArray>{} << false << false;
}

void TestJpegIccChunks::join()
{
    QFETCH(QList<QByteArray>, payloads);
    QFETCH(bool, joined);
    QFETCH(bool, present);
    const QByteArray icc = QColorSpace(QColorSpace::SRgb).iccProfile();

    JpegIccChunks chunks;
    for (const QByteArray &payload : payloads)
        chunks.add(payload);
    // isEmpty reports only whether any well-formed chunk was added, whether or not the chunks
    // join.
    QCOMPARE(!chunks.isEmpty(), present);
    // Whenever the chunks cannot be joined, profile() must return bytes that isIccProfile rejects.
    QCOMPARE(isIccProfile(chunks.profile()), joined);
    if (joined)
        QCOMPARE(chunks.profile(), icc);

    // The decoder's saved markers and the header scan come to the same profile.
    const QByteArray jpeg = withApp2Segments(encodeJpeg(TestSupport::photoLike(24, 16, 5), 85), payloads);
    QSize recorded;
    const QImage decoded = decodeJpeg(jpeg, QSize(-1, -1), &recorded);
    QVERIFY(!decoded.isNull());
    // The decoder must reach the same verdict from the segments it reads as the joiner did from
    // the raw payloads.
    QCOMPARE(profileOf(decoded), joined ? icc : QByteArray());
    // Unsound means chunks are present but do not join. A file with no chunks at all is not
    // unsound.
    QCOMPARE(carriesUnsoundIccProfile(jpeg), present && !joined);

    // The transcoder keeps the chunks only when they join into a profile.
    const QByteArray transcoded = transcodeJpegLossless(jpeg, /*progressive=*/true);
    QVERIFY(!transcoded.isEmpty());
    QCOMPARE(profileOf(decodeJpeg(transcoded, QSize(-1, -1), &recorded)), joined ? icc : QByteArray());
    // After transcoding, the chunks are either kept as a whole profile or dropped, so the output
    // is never unsound.
    QVERIFY(!carriesUnsoundIccProfile(transcoded));
}

QTEST_GUILESS_MAIN(TestJpegIccChunks)
#include "tst_jpegiccchunks.moc"
