/*
 * Checks two image routines with Qt Test: ImageCodecs::computeSsim, which must return exactly 1
 * for equal pictures, 0 for null or differently sized images, and otherwise the plain mean of
 * per-8 × 8-block values; and ImageCodecs::applyExifOrientation, which must move every pixel byte
 * for byte to where each tag 1–8 puts it while keeping the format. Data slots build the cases and
 * the matching slots fetch and compare them. Helpers in the anonymous namespace make flat grey
 * images, tagged 3 × 2 images and raw pixel byte slices.
 */
#include "ImageQuality.h"
#include "TestSupport.h"

#include <QtTest>

namespace {

// The two constants the expected block values plug into the SSIM formula; the code under test must
// use the same ones for the 1e-12 tolerance to hold.
constexpr double kC1 = 6.5025;
constexpr double kC2 = 58.5225;

QImage flatGrey(int width, int height, int value)
{
    QImage image(width, height, QImage::Format_Grayscale8);
    image.fill(QColor(value, value, value));
    return image;
}

// Returns the depth/8 bytes of pixel (x, y) straight from the scanline, so it only works for
// byte-aligned formats; mono images are checked through pixelIndex instead.
QByteArray rawPixel(const QImage &image, int x, int y)
{
    const int bytes = image.depth() / 8;
    return QByteArray(reinterpret_cast<const char *>(image.constScanLine(y)) + x * bytes, bytes);
}

// A 3 × 2 image whose six pixels ("abc" over "def") all differ in every byte,
// with colour kept under alpha 0 where the format has alpha.
QImage lettered(QImage::Format format)
{
    // For Indexed8 each pixel stores its own index into a six-entry table; other formats get bytes
    // 17 + 37·index + 11·byte, truncated to uchar. Within a pixel 11·b stays below 256 for up to
    // 16 bytes, so no byte repeats and a misplaced pixel always shows.
    QImage image(3, 2, format);
    if (format == QImage::Format_Indexed8) {
        QList<QRgb> table;
        for (int i = 0; i < 6; ++i)
            table << qRgb(40 * i, 255 - 40 * i, 7 * i);
        image.setColorTable(table);
    }
    // The slots pass only byte-aligned formats here, so depth/8 is at least 1.
    const int bytes = image.depth() / 8;
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) {
            uchar *p = image.scanLine(y) + x * bytes;
            const int index = y * 3 + x;
            for (int b = 0; b < bytes; ++b)
                p[b] = uchar(format == QImage::Format_Indexed8 ? index : 17 + 37 * index + 11 * b);
        }
    }
    return image;
}

} // namespace

class TestImageQuality : public QObject
{
    Q_OBJECT

private slots:
    void ssim_data();
    void ssim();
    void ssimOfLossyCopyIsHighButBelowOne();

    void orientation_data();
    void orientation();
    void orientationOfMonoImages();
    void orientationOfLargerImage();
};

void TestImageQuality::ssim_data()
{
    QTest::addColumn<QImage>("a");
    QTest::addColumn<QImage>("b");
    QTest::addColumn<double>("expected");

    const QImage photo = TestSupport::photoLike(64, 40, 7);
    // Returning exactly 1 on identical input lets ssim() compare with QCOMPARE rather than a
    // tolerance.
    QTest::addRow("identical images give exactly 1") << photo << photo << 1.0;
    QTest::addRow("colour and grey copies of one picture are compared as grey")
        << photo << photo.convertToFormat(QImage::Format_Grayscale8) << 1.0;
    QImage saturated(16, 16, QImage::Format_RGB32);
    saturated.fill(QColor(187, 20, 10));
    QTest::addRow("one picture held as RGB32 and as RGBA8888 gives exactly 1")
        << saturated << saturated.convertToFormat(QImage::Format_RGBA8888) << 1.0;
    QTest::addRow("one picture held as ARGB32 and as RGB888 gives exactly 1")
        << photo.convertToFormat(QImage::Format_ARGB32) << photo << 1.0;
    // The same pixel count in a different shape must still count as a mismatch.
    QTest::addRow("100x50 against 50x100 gives 0")
        << flatGrey(100, 50, 10) << flatGrey(50, 100, 10) << 0.0;
    QTest::addRow("null against an image gives 0") << QImage() << photo << 0.0;
    QTest::addRow("image against null gives 0") << photo << QImage() << 0.0;
    // Fewer than eight rows or columns leaves no whole block, and the expected result is then 1.
    QTest::addRow("7x100 gives 1 whatever the pixels")
        << flatGrey(7, 100, 0) << flatGrey(7, 100, 255) << 1.0;
    QTest::addRow("100x7 gives 1 whatever the pixels")
        << flatGrey(100, 7, 0) << flatGrey(100, 7, 255) << 1.0;
    // Both variances and the covariance are zero, so the contrast term is C2/C2 = 1 and only the
    // luminance term remains: (0 + C1)/(0 + 65025 + C1).
    QTest::addRow("flat 0 against flat 255") << flatGrey(16, 16, 0) << flatGrey(16, 16, 255)
                                             << kC1 / (65025.0 + kC1);

    // Two blocks, one equal and one flat 100 against flat 110: every block
    // weighs the same in the mean.
    QImage left = flatGrey(16, 8, 100);
    QImage right = flatGrey(16, 8, 100);
    for (int y = 0; y < 8; ++y)
        for (int x = 8; x < 16; ++x)
            right.scanLine(y)[x] = 110;
    // The right block has zero variance on both sides, so only the luminance term (2·100·110 +
    // C1)/(100² + 110² + C1) remains; the left block gives 1.
    const double differing = (2.0 * 100 * 110 + kC1) / (100.0 * 100 + 110.0 * 110 + kC1);
    QTest::addRow("plain mean of per-block values") << left << right << (1.0 + differing) / 2.0;

    // 17 × 17: only the four whole blocks count, not the last row and column.
    QImage base = flatGrey(17, 17, 80);
    // Row 16 and column 16 lie outside the blocks that start at 0 and 8, so changing them must
    // leave the result at 1.
    QImage edge = base.copy();
    for (int i = 0; i < 17; ++i) {
        edge.scanLine(16)[i] = 255;
        edge.scanLine(i)[16] = 0;
    }
    QTest::addRow("17x17 ignores the last row and column") << base << edge << 1.0;
    QImage inner = base.copy();
    inner.scanLine(15)[15] = 200;
    // One pixel changed in block (8, 8): three blocks of 1 and one below 1.
    const double mu = (63.0 * 80 + 200) / 64.0;
    const double varY = (63.0 * 80 * 80 + 200.0 * 200) / 64.0 - mu * mu;
    const double block = ((2.0 * 80 * mu + kC1) * (0.0 + kC2))
                         / ((80.0 * 80 + mu * mu + kC1) * (0.0 + varY + kC2));
    QTest::addRow("17x17 counts a change inside block (8, 8)") << base << inner
                                                              << (3.0 + block) / 4.0;
}

void TestImageQuality::ssim()
{
    QFETCH(QImage, a);
    QFETCH(QImage, b);
    QFETCH(double, expected);
    const double value = ImageCodecs::computeSsim(a, b);
    // Exact expectations are compared exactly; computed ones allow 1e-12 and print both at 17
    // digits on failure.
    if (expected == 1.0 || expected == 0.0)
        QCOMPARE(value, expected);
    else
        QVERIFY2(qAbs(value - expected) < 1e-12,
                 qPrintable(QString("%1 vs %2").arg(value, 0, 'g', 17).arg(expected, 0, 'g', 17)));
}

void TestImageQuality::ssimOfLossyCopyIsHighButBelowOne()
{
    const QImage photo = TestSupport::photoLike(128, 96, 2);
    QImage noisy = photo.copy();
    // Lightens every fifth pixel of every third row by 6%, enough to drop below 1 but not below
    // 0.9.
    for (int y = 0; y < noisy.height(); y += 3)
        for (int x = 0; x < noisy.width(); x += 5)
            noisy.setPixelColor(x, y, noisy.pixelColor(x, y).lighter(106));
    const double value = ImageCodecs::computeSsim(photo, noisy);
    QVERIFY(value > 0.9);
    QVERIFY(value < 1.0);
    // Swapping the arguments must give the identical value.
    QCOMPARE(ImageCodecs::computeSsim(noisy, photo), value);
}

void TestImageQuality::orientation_data()
{
    QTest::addColumn<int>("orientation");
    QTest::addColumn<QStringList>("expectedRows");

    // Each string is one output row; its letters name the source pixels, "abc" being the top row.
    // Tags 0 and outside 1–8 must leave the image unchanged.
    QTest::addRow("0 leaves the image as it is") << 0 << QStringList{"abc", "def"};
    QTest::addRow("1 is upright") << 1 << QStringList{"abc", "def"};
    QTest::addRow("9 is undefined") << 9 << QStringList{"abc", "def"};
    QTest::addRow("-1 is undefined") << -1 << QStringList{"abc", "def"};
    QTest::addRow("2 mirrors left-right") << 2 << QStringList{"cba", "fed"};
    QTest::addRow("3 turns by 180") << 3 << QStringList{"fed", "cba"};
    QTest::addRow("4 mirrors top-bottom") << 4 << QStringList{"def", "abc"};
    QTest::addRow("5 transposes") << 5 << QStringList{"ad", "be", "cf"};
    QTest::addRow("6 turns clockwise, top-left to top-right") << 6 << QStringList{"da", "eb", "fc"};
    QTest::addRow("7 transverses") << 7 << QStringList{"fc", "eb", "da"};
    QTest::addRow("8 turns counter-clockwise, top-left to bottom-left")
        << 8 << QStringList{"cf", "be", "ad"};
}

void TestImageQuality::orientation()
{
    QFETCH(int, orientation);
    QFETCH(QStringList, expectedRows);

    // Every pixel is compared byte for byte; in the straight-alpha formats one
    // pixel keeps its colour under alpha 0, which a premultiplying path loses.
    const QList<QImage::Format> formats{
        QImage::Format_RGBA8888, QImage::Format_ARGB32,  QImage::Format_RGBA64,
        QImage::Format_RGB888,   QImage::Format_Grayscale8, QImage::Format_Grayscale16,
        QImage::Format_Indexed8, QImage::Format_RGBA32FPx4};
    for (QImage::Format format : formats) {
        QImage source = lettered(format);
        // Byte 3 of pixel "a" is its alpha byte, so the test catches any path that premultiplies
        // and loses the colour.
        if (format == QImage::Format_RGBA8888)
            source.scanLine(0)[3] = 0; // "a": colour under alpha 0
        if (format == QImage::Format_ARGB32)
            source.scanLine(1)[4 * 2 + 3] = 0; // "f"
        if (format == QImage::Format_RGBA64) {
            // Bytes 6–7 of pixel "b" form its 16-bit alpha channel.
            source.scanLine(0)[8 * 1 + 6] = 0; // "b"
            source.scanLine(0)[8 * 1 + 7] = 0;
        }
        const QImage result = ImageCodecs::applyExifOrientation(source, orientation);
        QCOMPARE(result.format(), format);
        QCOMPARE(result.height(), expectedRows.size());
        QCOMPARE(result.width(), expectedRows.first().size());
        for (int y = 0; y < result.height(); ++y) {
            for (int x = 0; x < result.width(); ++x) {
                // Maps the expected letter back to its source coordinates: letter 4 ("e") is (1,
                // 1).
                const int letter = expectedRows[y][x].toLatin1() - 'a';
                const QByteArray want = rawPixel(source, letter % 3, letter / 3);
                QVERIFY2(rawPixel(result, x, y) == want,
                         qPrintable(QString("format %1 at %2,%3").arg(format).arg(x).arg(y)));
            }
        }
        // Index bytes only mean the same colours if the table comes through unchanged.
        if (format == QImage::Format_Indexed8)
            QCOMPARE(result.colorTable(), source.colorTable());
    }
}

void TestImageQuality::orientationOfMonoImages()
{
    // Bit-packed images: one pixel set at a time traces each mapping exactly.
    const QStringList expected5{"ad", "be", "cf"};
    const QStringList expected7{"fc", "eb", "da"};
    const QStringList expected6{"da", "eb", "fc"};
    const QStringList expected8{"cf", "be", "ad"};
    // Only the four tags that swap width and height are traced here.
    const QList<QPair<int, QStringList>> cases{{5, expected5}, {6, expected6},
                                               {7, expected7}, {8, expected8}};
    for (const auto &[orientation, rows] : cases) {
        for (int letter = 0; letter < 6; ++letter) {
            QImage source(3, 2, QImage::Format_Mono);
            source.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
            // Each run sets a single bit, so the only 1 in the result must sit at the one letter
            // that matches.
            source.fill(0);
            source.setPixel(letter % 3, letter / 3, 1);
            const QImage result = ImageCodecs::applyExifOrientation(source, orientation);
            QCOMPARE(result.size(), QSize(2, 3));
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < 2; ++x)
                    QCOMPARE(result.pixelIndex(x, y), rows[y][x] == QChar('a' + letter) ? 1 : 0);
        }
    }
}

void TestImageQuality::orientationOfLargerImage()
{
    // 40 × 20 with 6 and 8: width and height swap, the corners land where the
    // turn puts them; a 1 × 1 image keeps its pixel under 3; null stays null.
    QImage image(40, 20, QImage::Format_RGBA8888);
    image.fill(Qt::white);
    // Red under alpha 0 in the top-left corner; comparing the whole QColor also checks that the
    // colour survives.
    image.setPixelColor(0, 0, QColor(255, 0, 0, 0));
    const QImage cw = ImageCodecs::applyExifOrientation(image, 6);
    QCOMPARE(cw.size(), QSize(20, 40));
    // Tag 6 takes the top-left corner to the top-right of the 20 × 40 result.
    QCOMPARE(cw.pixelColor(19, 0), QColor(255, 0, 0, 0));
    const QImage ccw = ImageCodecs::applyExifOrientation(image, 8);
    // Tag 8 takes it to the bottom-left.
    QCOMPARE(ccw.pixelColor(0, 39), QColor(255, 0, 0, 0));

    QImage one(1, 1, QImage::Format_RGBA8888);
    one.setPixelColor(0, 0, QColor(1, 2, 3, 4));
    // A 180° turn of a single pixel must leave it as it is.
    QCOMPARE(ImageCodecs::applyExifOrientation(one, 3).pixelColor(0, 0), QColor(1, 2, 3, 4));
    QVERIFY(ImageCodecs::applyExifOrientation(QImage(), 6).isNull());
}

// Runs the test object without a GUI application; the moc include supplies the Q_OBJECT code for
// the class defined in this file.
QTEST_GUILESS_MAIN(TestImageQuality)
#include "tst_imagequality.moc"
