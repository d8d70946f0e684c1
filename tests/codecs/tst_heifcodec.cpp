/*
 * Checks HeifCodec: the availability override, HEIC and AVIF round trips, quality clamping, empty
 * and non-HEIF input, the byte-array write callback, and identical results from parallel encodes.
 * It also covers when an alpha plane is written, and how an ICC profile and Exif travel through a
 * file. libheif is called directly to inspect encoded bytes, and to build files whose Exif item is
 * laid out in chosen ways. Tests that need an encoder skip when the system lacks it. cleanup
 * resets any availability override after each test, so answers set by one test never reach the
 * next.
 */
#include "HeifCodec.h"
#include "TestSupport.h"

#include <libheif/heif.h>

#include <QColorSpace>
#include <QTemporaryDir>
#include <QtTest>

#include <thread>
#include <vector>

class TestHeifCodec : public QObject
{
    Q_OBJECT

private slots:
    void cleanup() { HeifCodec::resetAvailabilityOverrideForTesting(); }

    void availabilitySeam();
    void encodeFailsWithoutEncoderUnderSeam();

    void roundTrip_data();
    void roundTrip();
    void qualityIsClamped_data();
    void qualityIsClamped();
    void nullImageGivesEmpty();
    void decodeRejectsNonHeif();
    void scaledDecodeIsNeverOffered();
    void writerAppendsEveryChunk();
    void parallelEncodesEqualSerial();
    void alphaPlaneOnlyWhenTransparent_data();
    void alphaPlaneOnlyWhenTransparent();
    void profileAndExifTravel_data();
    void profileAndExifTravel();
    void exifBlockLayouts_data();
    void exifBlockLayouts();
};

namespace {

// Whether the primary image of HEIF bytes has an alpha plane, as libheif reads it.
int hasAlphaPlane(const QByteArray &bytes)
{
    // Returns -1 when libheif cannot read the bytes. A comparison with int(alpha), which is 0 or
    // 1, then fails instead of passing as "no alpha". The context reads the buffer without
    // copying, which holds here because the context is freed before the function returns.
    heif_context *context = heif_context_alloc();
    heif_image_handle *handle = nullptr;
    int result = -1;
    if (heif_context_read_from_memory_without_copy(context, bytes.constData(), size_t(bytes.size()), nullptr).code
            == heif_error_Ok
        && heif_context_get_primary_image_handle(context, &handle).code == heif_error_Ok) {
        result = heif_image_handle_has_alpha_channel(handle);
        heif_image_handle_release(handle);
    }
    heif_context_free(context);
    return result;
}

} // namespace

void TestHeifCodec::availabilitySeam()
{
    // Debian's libheif has every codec; the seam must be able to say otherwise
    // per answer and leave the other answers to the library.
    const bool realHevcDecoder = heif_have_decoder_for_format(heif_compression_HEVC) != 0;
    const bool realAv1Encoder = heif_have_encoder_for_format(heif_compression_AV1) != 0;

    {
        // Only two of the four answers are overridden. The other two must still equal what libheif
        // itself reports, as checked against the values read beforehand.
        HeifCodec::AvailabilityOverride answers;
        answers.hevcEncoder = false;
        answers.av1Decoder = false;
        HeifCodec::ScopedAvailabilityOverride scope(answers);
        QCOMPARE(HeifCodec::hasHevcEncoder(), false);
        QCOMPARE(HeifCodec::hasAv1Decoder(), false);
        QCOMPARE(HeifCodec::hasHevcDecoder(), realHevcDecoder);
        QCOMPARE(HeifCodec::hasAv1Encoder(), realAv1Encoder);
    }
    // The scope reset everything.
    QCOMPARE(HeifCodec::hasHevcDecoder(), realHevcDecoder);
    QCOMPARE(HeifCodec::hasAv1Decoder(), heif_have_decoder_for_format(heif_compression_AV1) != 0);
    QCOMPARE(HeifCodec::hasHevcEncoder(), heif_have_encoder_for_format(heif_compression_HEVC) != 0);

    // All four answers are forced true and left set when the test returns. cleanup clears them.
    HeifCodec::AvailabilityOverride allYes{true, true, true, true};
    HeifCodec::setAvailabilityOverrideForTesting(allYes);
    QVERIFY(HeifCodec::hasHevcDecoder() && HeifCodec::hasAv1Decoder()
            && HeifCodec::hasHevcEncoder() && HeifCodec::hasAv1Encoder());
}

void TestHeifCodec::encodeFailsWithoutEncoderUnderSeam()
{
    const QImage image = TestSupport::photoLike(32, 24);
    HeifCodec::AvailabilityOverride answers;
    answers.hevcEncoder = false;
    // Denies only the HEVC encoder. HEIC encoding must then return nothing, while AVIF still
    // encodes whenever the AV1 encoder really exists.
    HeifCodec::ScopedAvailabilityOverride scope(answers);
    QVERIFY(HeifCodec::encodeHeic(image, 60).isEmpty());
    if (HeifCodec::hasAv1Encoder())
        QVERIFY(!HeifCodec::encodeAvif(image, 60).isEmpty());
}

void TestHeifCodec::roundTrip_data()
{
    QTest::addColumn<bool>("avif");
    QTest::addColumn<bool>("alpha");
    QTest::addColumn<int>("quality");
    QTest::addColumn<int>("tolerance");

    // The tolerance is the largest difference allowed by TestSupport::maxPixelDifference. Quality
    // 30 is allowed 90 instead of 40, because it only has to stay the same picture.
    QTest::addRow("HEIC opaque q90 stays close") << false << false << 90 << 40;
    QTest::addRow("HEIC alpha q90 keeps alpha") << false << true << 90 << 40;
    QTest::addRow("HEIC q30 still the same picture") << false << false << 30 << 90;
    QTest::addRow("AVIF opaque q90 stays close") << true << false << 90 << 40;
    QTest::addRow("AVIF alpha q90 keeps alpha") << true << true << 90 << 40;
    QTest::addRow("AVIF q30 still the same picture") << true << false << 30 << 90;
}

void TestHeifCodec::roundTrip()
{
    QFETCH(bool, avif);
    QFETCH(bool, alpha);
    QFETCH(int, quality);
    QFETCH(int, tolerance);
    if (avif ? !HeifCodec::hasAv1Encoder() : !HeifCodec::hasHevcEncoder())
        QSKIP("encoder not available on this system");

    // Odd sizes catch stride and chroma-padding mistakes.
    const QImage source = TestSupport::photoLike(67, 45, 3, alpha);
    const QByteArray bytes =
        avif ? HeifCodec::encodeAvif(source, quality) : HeifCodec::encodeHeic(source, quality);
    QVERIFY(!bytes.isEmpty());
    // An ISO base-media file begins with a 4-byte box size followed by the box type. Bytes 4 to 7
    // must therefore read ftyp.
    QCOMPARE(bytes.mid(4, 4), QByteArray("ftyp"));

    QTemporaryDir dir;
    const QString path = dir.filePath(avif ? "out.avif" : "out.heic");
    QVERIFY(TestSupport::writeFile(path, bytes));
    const QImage decoded = HeifCodec::decodeFile(path);
    QVERIFY(!decoded.isNull());
    QCOMPARE(decoded.size(), source.size());
    // The decoder returns RGBA8888 for opaque sources too. The loop below then checks that every
    // alpha value of an opaque source is 255.
    QCOMPARE(decoded.format(), QImage::Format_RGBA8888);

    const int difference = TestSupport::maxPixelDifference(source, decoded);
    QVERIFY2(difference >= 0 && difference <= tolerance, qPrintable(QString::number(difference)));
    if (!alpha) {
        for (int y = 0; y < decoded.height(); ++y)
            for (int x = 0; x < decoded.width(); ++x)
                QCOMPARE(qAlpha(decoded.pixel(x, y)), 255);
    }
}

void TestHeifCodec::qualityIsClamped_data()
{
    QTest::addColumn<bool>("avif");
    QTest::addRow("HEIC") << false;
    QTest::addRow("AVIF") << true;
}

void TestHeifCodec::qualityIsClamped()
{
    QFETCH(bool, avif);
    const int format = avif ? heif_compression_AV1 : heif_compression_HEVC;
    if (avif ? !HeifCodec::hasAv1Encoder() : !HeifCodec::hasHevcEncoder())
        QSKIP("encoder not available on this system");

    const QImage source = TestSupport::photoLike(48, 40, 5);
    // The encoders are deterministic for identical input and settings, so a
    // clamped quality must give exactly the bytes of the bound it clamps to.
    const QByteArray at1 = HeifCodec::encode(source, 1, format);
    const QByteArray at100 = HeifCodec::encode(source, 100, format);
    QVERIFY(!at1.isEmpty());
    QVERIFY(!at100.isEmpty());
    QVERIFY(at1 != at100);
    QCOMPARE(HeifCodec::encode(source, 0, format), at1);
    QCOMPARE(HeifCodec::encode(source, -20, format), at1);
    QCOMPARE(HeifCodec::encode(source, 150, format), at100);
}

void TestHeifCodec::nullImageGivesEmpty()
{
    QVERIFY(HeifCodec::encodeHeic(QImage(), 80).isEmpty());
    QVERIFY(HeifCodec::encodeAvif(QImage(), 80).isEmpty());
    // Covers a null image and a non-null image of 0 by 0 pixels. Both must yield empty bytes.
    QVERIFY(HeifCodec::encodeAvif(QImage(0, 0, QImage::Format_RGBA8888), 80).isEmpty());
}

void TestHeifCodec::decodeRejectsNonHeif()
{
    QTemporaryDir dir;
    const QString garbage = dir.filePath("garbage.heic");
    // 200 bytes of 'x' carry no HEIF structure. The missing file exercises the open failure
    // instead.
    QVERIFY(TestSupport::writeFile(garbage, QByteArray(200, 'x')));
    QVERIFY(HeifCodec::decodeFile(garbage).isNull());
    QVERIFY(HeifCodec::decodeFile(dir.filePath("missing.heic")).isNull());

    // A valid file cut in half must fail cleanly, not crash.
    if (HeifCodec::hasHevcEncoder()) {
        const QByteArray bytes = HeifCodec::encodeHeic(TestSupport::photoLike(64, 64), 70);
        const QString cut = dir.filePath("cut.heic");
        QVERIFY(TestSupport::writeFile(cut, bytes.left(bytes.size() / 2)));
        QVERIFY(HeifCodec::decodeFile(cut).isNull());
    }
}

void TestHeifCodec::scaledDecodeIsNeverOffered()
{
    if (!HeifCodec::hasHevcEncoder())
        QSKIP("no HEVC encoder");
    QTemporaryDir dir;
    const QString path = dir.filePath("a.heic");
    QVERIFY(TestSupport::writeFile(path, HeifCodec::encodeHeic(TestSupport::photoLike(64, 64), 70)));
    QSize recorded(-1, -1);
    // Scaled decoding is never available. The call must return a null image and leave the recorded
    // size at its initial (-1, -1).
    QVERIFY(HeifCodec::decodeFileScaled(path, QSize(16, 16), &recorded).isNull());
    QCOMPARE(recorded, QSize(-1, -1));
}

void TestHeifCodec::writerAppendsEveryChunk()
{
    HeifCodec::WriteTarget target;
    // The callback receives no context, only the target pointer. The zero-length chunk must append
    // nothing and still succeed, giving abc followed by defg. The reply carries the message "ok",
    // and failed stays false.
    const heif_error first = HeifCodec::writeToByteArray(nullptr, "abc", 3, &target);
    const heif_error second = HeifCodec::writeToByteArray(nullptr, "", 0, &target);
    const heif_error third = HeifCodec::writeToByteArray(nullptr, "defg", 4, &target);
    QCOMPARE(first.code, heif_error_Ok);
    QCOMPARE(second.code, heif_error_Ok);
    QCOMPARE(third.code, heif_error_Ok);
    QCOMPARE(QByteArray(third.message), QByteArray("ok"));
    QCOMPARE(target.bytes, QByteArray("abcdefg"));
    QVERIFY(!target.failed);
}

void TestHeifCodec::parallelEncodesEqualSerial()
{
    if (!HeifCodec::hasHevcEncoder() || !HeifCodec::hasAv1Encoder())
        QSKIP("needs both encoders");
    QList<QImage> images;
    for (quint32 seed = 1; seed <= 4; ++seed)
        images << TestSupport::photoLike(40 + int(seed) * 3, 32, seed, seed % 2 == 0);
    // Even indices encode HEIC and odd ones AVIF, at quality 40 plus the index. The image used is
    // the index modulo 4. For example, index 5 encodes AVIF at quality 45 from images[1], which is
    // 46 pixels wide with alpha.
    auto encodeAll = [&images](int index) {
        const QImage &image = images[index % images.size()];
        return index % 2 ? HeifCodec::encodeAvif(image, 40 + index)
                         : HeifCodec::encodeHeic(image, 40 + index);
    };
    constexpr int kJobs = 8;
    QList<QByteArray> serial;
    for (int i = 0; i < kJobs; ++i)
        serial << encodeAll(i);

    // The vector is sized up front, so each thread writes only its own slot and nothing is
    // reallocated while threads run.
    std::vector<QByteArray> parallel(kJobs);
    std::vector<std::thread> threads;
    for (int i = 0; i < kJobs; ++i)
        threads.emplace_back([&, i] { parallel[size_t(i)] = encodeAll(i); });
    for (std::thread &thread : threads)
        thread.join();
    for (int i = 0; i < kJobs; ++i) {
        QVERIFY(!serial[i].isEmpty());
        QCOMPARE(parallel[size_t(i)], serial[i]);
    }
}

void TestHeifCodec::alphaPlaneOnlyWhenTransparent_data()
{
    QTest::addColumn<bool>("avif");
    QTest::addColumn<QImage>("image");
    QTest::addColumn<bool>("alpha");
    QTest::addColumn<QPoint>("transparentAt");
    const QImage rgb = TestSupport::photoLike(33, 21, 6);
    QImage opaqueRgba = rgb.convertToFormat(QImage::Format_RGBA8888);
    QImage onePixel = opaqueRgba;
    onePixel.setPixelColor(5, 7, QColor(10, 20, 30, 0));
    QImage almostOpaque = rgb.convertToFormat(QImage::Format_ARGB32);
    // One pixel is set to alpha 254, at the bottom-right corner of the 33 by 21 image. Being
    // almost opaque must still produce an alpha plane. That row has no transparentAt point,
    // because 254 would not pass the below-64 check.
    almostOpaque.setPixelColor(32, 20, QColor(200, 100, 50, 254));
    for (const bool avif : {false, true}) {
        const char *name = avif ? "AVIF" : "HEIC";
        QTest::addRow("%s: RGB888 source, no alpha", name) << avif << rgb << false << QPoint(-1, -1);
        QTest::addRow("%s: RGBA8888 all opaque, no alpha", name) << avif << opaqueRgba << false << QPoint(-1, -1);
        QTest::addRow("%s: one transparent pixel keeps alpha", name) << avif << onePixel << true << QPoint(5, 7);
        QTest::addRow("%s: one pixel at 254 keeps alpha", name) << avif << almostOpaque << true << QPoint(-1, -1);
    }
}

void TestHeifCodec::alphaPlaneOnlyWhenTransparent()
{
    QFETCH(bool, avif);
    QFETCH(QImage, image);
    QFETCH(bool, alpha);
    QFETCH(QPoint, transparentAt);
    if (avif ? !HeifCodec::hasAv1Encoder() : !HeifCodec::hasHevcEncoder())
        QSKIP("encoder not available on this system");
    const QByteArray bytes = avif ? HeifCodec::encodeAvif(image, 90) : HeifCodec::encodeHeic(image, 90);
    QVERIFY(!bytes.isEmpty());
    // Compares against the encoded bytes through libheif. The decision about the alpha plane is
    // tested apart from how the codec decodes.
    QCOMPARE(hasAlphaPlane(bytes), int(alpha));

    QTemporaryDir dir;
    const QString path = dir.filePath(avif ? "a.avif" : "a.heic");
    QVERIFY(TestSupport::writeFile(path, bytes));
    const QImage decoded = HeifCodec::decodeFile(path);
    QCOMPARE(decoded.size(), image.size());
    // Colour is compared without alpha, so a transparent pixel's hidden colour does not count. The
    // transparent pixel itself is checked separately to decode with alpha under 64.
    QVERIFY(TestSupport::maxPixelDifference(image.convertToFormat(QImage::Format_RGB888),
                                            decoded.convertToFormat(QImage::Format_RGB888))
            <= 40);
    if (transparentAt.x() >= 0)
        QVERIFY(qAlpha(decoded.pixel(transparentAt)) < 64);
}

void TestHeifCodec::profileAndExifTravel_data()
{
    QTest::addColumn<bool>("avif");
    QTest::addColumn<bool>("alpha");
    QTest::addRow("HEIC") << false << false;
    QTest::addRow("AVIF with alpha") << true << true;
}

void TestHeifCodec::profileAndExifTravel()
{
    QFETCH(bool, avif);
    QFETCH(bool, alpha);
    if (avif ? !HeifCodec::hasAv1Encoder() : !HeifCodec::hasHevcEncoder())
        QSKIP("encoder not available on this system");
    QImage image = TestSupport::photoLike(40, 30, 8, alpha);
    const QByteArray icc = QColorSpace(QColorSpace::DisplayP3).iccProfile();
    image.setColorSpace(QColorSpace::fromIccProfile(icc));
    // A minimal big-endian TIFF: header, one IFD with Orientation = 1.
    const QByteArray tiff = QByteArray::fromHex("4d4d002a00000008" "0001" "011200030000000100010000" "00000000");

    QTemporaryDir dir;
    const QString path = dir.filePath(avif ? "p.avif" : "p.heic");
    QVERIFY(TestSupport::writeFile(path, avif ? HeifCodec::encodeAvif(image, 80, tiff)
                                              : HeifCodec::encodeHeic(image, 80, tiff)));
    QVERIFY(HeifCodec::isHeifFile(path));
    // The Exif passed to the encoder must come back byte for byte. The profile read from the
    // decoded image must likewise equal the one set.
    QCOMPARE(HeifCodec::readExif(path), tiff);
    const QImage decoded = HeifCodec::decodeFile(path);
    QCOMPARE(decoded.colorSpace().iccProfile(), icc);

    // Without a profile and without Exif, none is made up.
    const QString plain = dir.filePath(avif ? "q.avif" : "q.heic");
    QVERIFY(TestSupport::writeFile(plain, avif ? HeifCodec::encodeAvif(TestSupport::photoLike(40, 30), 80)
                                               : HeifCodec::encodeHeic(TestSupport::photoLike(40, 30), 80)));
    QVERIFY(HeifCodec::readExif(plain).isEmpty());
    QVERIFY(HeifCodec::decodeFile(plain).colorSpace().iccProfile().isEmpty());

    // Content counts, not the name.
    const QString jpeg = dir.filePath("not.heic");
    QVERIFY(TestSupport::writeFile(jpeg, QByteArray::fromHex("ffd8ffe000104a46494600010100000100010000ffd9")));
    QVERIFY(!HeifCodec::isHeifFile(jpeg));
    QVERIFY(HeifCodec::readExif(jpeg).isEmpty());
}

void TestHeifCodec::exifBlockLayouts_data()
{
    QTest::addColumn<QByteArray>("block"); // the Exif item as stored
    QTest::addColumn<bool>("found");
    // These 14 TIFF bytes end every block that is expected to be found, so block.right(14) is the
    // expected result. Each block starts with a 4-byte big-endian offset. An offset of 0xff points
    // past the 18-byte block, so nothing may be returned.
    const QByteArray tiff = QByteArray::fromHex("4949" "2a00" "08000000" "0000" "00000000");
    const QByteArray identifier("Exif\0\0", 6);
    QTest::addRow("TIFF header right after the offset") << QByteArray::fromHex("00000000") + tiff << true;
    QTest::addRow("offset past the identifier") << QByteArray::fromHex("00000006") + identifier + tiff << true;
    QTest::addRow("identifier left in, offset 0") << QByteArray::fromHex("00000000") + identifier + tiff << true;
    QTest::addRow("offset beyond the block") << QByteArray::fromHex("000000ff") + tiff << false;
    QTest::addRow("no TIFF header") << QByteArray::fromHex("00000000") + QByteArray(16, 'x') << false;
}

// Writers store the Exif item in more than one way; the TIFF structure is
// found in each, and nothing is made up where there is none.
void TestHeifCodec::exifBlockLayouts()
{
    QFETCH(QByteArray, block);
    QFETCH(bool, found);
    // Prefers HEVC and falls back to AVIF only when no HEVC encoder exists.
    const bool avif = !HeifCodec::hasHevcEncoder();
    if (avif && !HeifCodec::hasAv1Encoder())
        QSKIP("no encoder available on this system");
    const QByteArray plain = avif ? HeifCodec::encodeAvif(TestSupport::photoLike(16, 16), 50)
                                  : HeifCodec::encodeHeic(TestSupport::photoLike(16, 16), 50);
    QVERIFY(!plain.isEmpty());

    QTemporaryDir dir;
    const QString path = dir.filePath(avif ? "e.avif" : "e.heic");
    heif_context *context = heif_context_alloc();
    QVERIFY(context);
    heif_image_handle *handle = nullptr;
    // Re-reads the encoded file and adds the block as a generic Exif item, then writes it out. The
    // chain stops at the first failing step. The handle and context are released before the check,
    // so a failure leaks nothing.
    bool written = heif_context_read_from_memory_without_copy(context, plain.constData(), size_t(plain.size()),
                                                              nullptr).code == heif_error_Ok
        && heif_context_get_primary_image_handle(context, &handle).code == heif_error_Ok
        && heif_context_add_generic_metadata(context, handle, block.constData(), int(block.size()), "Exif",
                                             nullptr).code == heif_error_Ok
        && heif_context_write_to_file(context, QFile::encodeName(path).constData()).code == heif_error_Ok;
    if (handle)
        heif_image_handle_release(handle);
    heif_context_free(context);
    QVERIFY(written);

    const QByteArray tiff = HeifCodec::readExif(path);
    QCOMPARE(tiff, found ? block.right(14) : QByteArray());
}

// Needs no GUI, since QImage works under a core application.
QTEST_GUILESS_MAIN(TestHeifCodec)
#include "tst_heifcodec.moc"
