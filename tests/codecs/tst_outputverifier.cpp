/*
 * Tests ImageCodecs::completeImageSize and ImageCodecs::verifyImageFile through data-driven Qt
 * Test rows. The completeImageSize rows encode one 40x30 photo-like image as JPEG, progressive
 * JPEG, PNG and WebP, and as HEIF when an encoder exists. They then cut, pad or damage those
 * bytes. Each row expects the full size only for a whole, undamaged file, and an invalid QSize
 * otherwise. The verifyImageFile rows write bytes to a temporary file and expect success only when
 * the content is complete and its size matches the requested size, or when no size is requested.
 */
#include "HeifCodec.h"
#include "ImageEncoders.h"
#include "JpegTranscoder.h"
#include "OutputVerifier.h"
#include "TestSupport.h"

#include <QTemporaryDir>
#include <QTest>

using namespace ImageCodecs;

class TestOutputVerifier : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { TestSupport::isolateUserPaths(); }
    void completeImageSize_data();
    void completeImageSize();
    void verifyImageFile_data();
    void verifyImageFile();
};

void TestOutputVerifier::completeImageSize_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QSize>("expected"); // invalid: not complete

    const QImage photo = TestSupport::photoLike(40, 30, 3);
    const QSize size(40, 30);
    const QSize none;
    const QByteArray jpeg = encodeJpeg(photo, 80);
    const QByteArray progressive = transcodeJpegLossless(jpeg, /*progressive=*/true);
    const QByteArray png = encodePng(photo);
    const QByteArray webp = encodeWebp(photo, 80);
    const QByteArray webpLossless = encodeWebpLossless(photo);
    QVERIFY(!jpeg.isEmpty() && !progressive.isEmpty() && !png.isEmpty() && !webp.isEmpty());

    QTest::addRow("JPEG") << jpeg << size;
    QTest::addRow("progressive JPEG") << progressive << size;
    // Bytes after the JPEG end marker still count as complete. For WebP and HEIF, extra trailing
    // bytes make the file fail.
    QTest::addRow("JPEG with bytes after its end marker") << jpeg + "pad" << size;
    QTest::addRow("JPEG without its end marker") << jpeg.chopped(2) << none;
    QTest::addRow("JPEG one byte short") << jpeg.chopped(1) << none;
    // With a 4000-byte progressive file, this keeps 3000 bytes. The headers and early scans are
    // present, but the image is still incomplete.
    QTest::addRow("progressive JPEG cut in a later scan") << progressive.left(progressive.size() * 3 / 4) << none;
    QTest::addRow("JPEG cut in its headers") << jpeg.left(100) << none;
    QTest::addRow("PNG") << png << size;
    QTest::addRow("PNG one byte short") << png.chopped(1) << none;
    // A chunk with no data takes 12 bytes, so chopping 12 bytes removes exactly the IEND chunk.
    QTest::addRow("PNG without IEND") << png.chopped(12) << none;
    QByteArray badCrc = png;
    // Because 0x55 is nonzero, the XOR always changes the middle byte, so that chunk's stored CRC
    // no longer matches.
    badCrc[badCrc.size() / 2] = char(badCrc.at(badCrc.size() / 2) ^ 0x55);
    QTest::addRow("PNG with a damaged chunk") << badCrc << none;
    QTest::addRow("WebP") << webp << size;
    QTest::addRow("lossless WebP") << webpLossless << size;
    QTest::addRow("WebP one byte short") << webp.chopped(1) << none;
    QTest::addRow("WebP longer than its RIFF size") << webp + QByteArray(2, '\0') << none;
    // HEIF rows run only when an encoder is available. HEVC is preferred, and AVIF is used
    // otherwise.
    if (HeifCodec::hasHevcEncoder() || HeifCodec::hasAv1Encoder()) {
        const QByteArray heif = HeifCodec::hasHevcEncoder() ? HeifCodec::encodeHeic(photo, 60)
                                                            : HeifCodec::encodeAvif(photo, 60);
        QVERIFY(!heif.isEmpty());
        QTest::addRow("HEIF") << heif << size;
        QTest::addRow("HEIF one byte short") << heif.chopped(1) << none;
        QTest::addRow("HEIF with a stray byte") << heif + '\0' << none;
    }
    QTest::addRow("not an image") << QByteArray("just some text, not an image") << none;
    QTest::addRow("empty") << QByteArray() << none;
}

void TestOutputVerifier::completeImageSize()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QSize, expected);
    QCOMPARE(ImageCodecs::completeImageSize(bytes), expected);
}

void TestOutputVerifier::verifyImageFile_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QSize>("expected");
    QTest::addColumn<bool>("verified");
    const QImage photo = TestSupport::photoLike(40, 30, 4);
    const QByteArray jpeg = encodeJpeg(photo, 80);
    QTest::addRow("whole file, its own size") << jpeg << QSize() << true;
    QTest::addRow("whole file, the size asked for") << jpeg << QSize(40, 30) << true;
    // The width and height are swapped relative to the real 40x30 image, so only the size check
    // can reject this row.
    QTest::addRow("whole file, another size than asked for") << jpeg << QSize(30, 40) << false;
    QTest::addRow("file cut short") << jpeg.chopped(2) << QSize(40, 30) << false;
    QTest::addRow("WebP") << encodeWebp(photo, 70) << QSize(40, 30) << true;
    QTest::addRow("PNG") << encodePng(photo) << QSize(40, 30) << true;
}

void TestOutputVerifier::verifyImageFile()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QSize, expected);
    QFETCH(bool, verified);
    QTemporaryDir dir;
    // Outputs are checked under their temporary name, so by content alone.
    const QString path = dir.filePath(QStringLiteral("out.jpg.qftmp"));
    QVERIFY(TestSupport::writeFile(path, bytes));
    QCOMPARE(ImageCodecs::verifyImageFile(path, expected), verified);
    // A path that does not exist fails even when no expected size is given.
    QVERIFY(!ImageCodecs::verifyImageFile(dir.filePath(QStringLiteral("missing.jpg"))));
}

QTEST_GUILESS_MAIN(TestOutputVerifier)
#include "tst_outputverifier.moc"
