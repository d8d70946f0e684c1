/*
 * Exercises the ImageCodecs encoders end to end. Each test encodes a generated image, decodes the
 * bytes again (mostly through Qt's own readers) and checks size, alpha, pixel error, container
 * fields or embedded colour profiles. Helpers in the anonymous namespace pick an encoder from an
 * enum value and walk PNG chunks, so tests can read IHDR and iCCP fields directly. Each
 * data-driven slot gets its rows from the *_data slot of the same name through QFETCH columns. The
 * last test runs the same encode jobs on eight threads and requires output byte-identical to a
 * serial run.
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

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

using namespace ImageCodecs;

namespace {

// Selects the path taken by encodeWith; only Jpeg and Webp take a quality.
enum class Encoder { Jpeg, Webp, WebpLossless, Png };

// Quality reaches only the JPEG and lossy WebP encoders; the lossless WebP and PNG paths ignore
// it, so their test rows carry 0.
QByteArray encodeWith(Encoder encoder, const QImage &image, int quality)
{
    switch (encoder) {
    case Encoder::Jpeg:
        return encodeJpeg(image, quality);
    case Encoder::Webp:
        return encodeWebp(image, quality);
    case Encoder::WebpLossless:
        return encodeWebpLossless(image);
    case Encoder::Png:
        return encodePng(image);
    }
    // Reached only for a value outside the four enumerators; the empty array then fails the
    // caller's non-empty check.
    return {};
}

// Chunk types of a PNG, in file order.
QList<QByteArray> pngChunkTypes(const QByteArray &png)
{
    QList<QByteArray> types;
    // The walk starts past the 8-byte PNG signature. Each chunk is a 4-byte big-endian length, a
    // 4-byte type, the data and a 4-byte CRC, hence the 12 added to the length: an IHDR of length
    // 13 at offset 8 moves the walk to 33. CRCs are not checked, and the loop stops once fewer
    // than 12 bytes remain.
    qsizetype offset = 8;
    while (offset + 12 <= png.size()) {
        const quint32 length = qFromBigEndian<quint32>(png.constData() + offset);
        types.append(png.mid(offset + 4, 4));
        offset += qsizetype(length) + 12;
    }
    return types;
}

// Returns the data of the first chunk whose type matches, using the same walk as pngChunkTypes, or
// an empty array when none matches; mid() clamps a length that runs past the end.
QByteArray chunkData(const QByteArray &png, const QByteArray &type)
{
    qsizetype offset = 8;
    while (offset + 12 <= png.size()) {
        const quint32 length = qFromBigEndian<quint32>(png.constData() + offset);
        if (png.mid(offset + 4, 4) == type)
            return png.mid(offset + 8, length);
        offset += qsizetype(length) + 12;
    }
    return {};
}

// Largest channel difference over the pixels that are visible: the colour
// under a fully transparent pixel carries no information.
int maxVisibleDifference(const QImage &a, const QImage &b)
{
    return TestSupport::maxPixelDifference(a, b, /*premultiplied=*/true);
}

// A plain search for the two bytes anywhere in the data, not a walk over the JPEG markers.
bool isProgressiveJpeg(const QByteArray &jpeg)
{
    return jpeg.contains(QByteArray("\xFF\xC2", 2));
}

} // namespace

// Qt Test fixture: each private slot runs as one test function, and each *_data slot supplies the
// rows for the slot with the same base name.
class TestImageEncoders : public QObject
{
    Q_OBJECT

private slots:
    void roundTrip_data();
    void roundTrip();
    void alphaHandling();
    void webpDefaultQuality();
    void emptyInput_data();
    void emptyInput();
    void pngSampleLayouts_data();
    void pngSampleLayouts();
    void pngHighDepthRoundTrip_data();
    void pngHighDepthRoundTrip();
    void pngColourProfile();
    void profileEmbedded_data();
    void profileEmbedded();
    void zlibHookMakesCompleteStream();
    void jpegIsProgressiveAndTrellisOptimised();
    void parallelEncodesEqualSerial();
};

// Tolerance is the largest channel difference allowed after decoding, in 8-bit steps, and it is 0
// for every lossless row. Flat graphics get far looser bounds (90) than photos, and quality 30
// JPEG gets 48 against 32 at 75 and 95.
void TestImageEncoders::roundTrip_data()
{
    QTest::addColumn<Encoder>("encoder");
    QTest::addColumn<QImage>("source");
    QTest::addColumn<int>("quality");
    QTest::addColumn<bool>("keepsAlpha");
    QTest::addColumn<int>("tolerance");

    const QImage photo = TestSupport::photoLike(96, 64, 3);
    const QImage photoAlpha = TestSupport::photoLike(96, 64, 4, true);
    const QImage flat = TestSupport::flatGraphic(80, 60);
    const QImage flatAlpha = TestSupport::flatGraphic(80, 60, true);

    QTest::addRow("jpeg photo q95") << Encoder::Jpeg << photo << 95 << false << 32;
    QTest::addRow("jpeg photo q75") << Encoder::Jpeg << photo << 75 << false << 32;
    QTest::addRow("jpeg photo q30") << Encoder::Jpeg << photo << 30 << false << 48;
    QTest::addRow("jpeg flat q85") << Encoder::Jpeg << flat << 85 << false << 90;
    QTest::addRow("webp photo q95") << Encoder::Webp << photo << 95 << false << 40;
    QTest::addRow("webp photo q50") << Encoder::Webp << photo << 50 << false << 48;
    QTest::addRow("webp alpha q80") << Encoder::Webp << photoAlpha << 80 << true << 40;
    QTest::addRow("webp flat alpha q90") << Encoder::Webp << flatAlpha << 90 << true << 90;
    QTest::addRow("webp lossless photo") << Encoder::WebpLossless << photo << 0 << false << 0;
    QTest::addRow("webp lossless alpha") << Encoder::WebpLossless << photoAlpha << 0 << true << 0;
    QTest::addRow("png photo") << Encoder::Png << photo << 0 << false << 0;
    QTest::addRow("png alpha") << Encoder::Png << photoAlpha << 0 << true << 0;
    QTest::addRow("png flat alpha") << Encoder::Png << flatAlpha << 0 << true << 0;
}

void TestImageEncoders::roundTrip()
{
    QFETCH(Encoder, encoder);
    QFETCH(QImage, source);
    QFETCH(int, quality);
    QFETCH(bool, keepsAlpha);
    QFETCH(int, tolerance);

    // QImage::fromData detects the format from the bytes, so an unreadable container shows up as a
    // null image. keepsAlpha is false for JPEG and for opaque sources, so an encoder must not add
    // an alpha channel there either.
    const QByteArray bytes = encodeWith(encoder, source, quality);
    QVERIFY(!bytes.isEmpty());
    const QImage decoded = QImage::fromData(bytes);
    QVERIFY(!decoded.isNull());
    QCOMPARE(decoded.size(), source.size());
    QCOMPARE(decoded.hasAlphaChannel(), keepsAlpha);
    const int difference = maxVisibleDifference(source, decoded);
    QVERIFY2(difference <= tolerance, qPrintable(QStringLiteral("max difference %1").arg(difference)));
}

void TestImageEncoders::alphaHandling()
{
    // Row 0 is fully transparent and the rest is red at alpha 128, so each format's alpha handling
    // shows at (10, 10) and at (5, 0).
    QImage translucent(32, 24, QImage::Format_ARGB32);
    translucent.fill(qRgba(200, 40, 40, 128));
    for (int x = 0; x < 32; ++x)
        translucent.setPixel(x, 0, qRgba(0, 0, 0, 0));

    // JPEG has no alpha: the decode must still succeed and come back opaque.
    const QImage fromJpeg = QImage::fromData(encodeJpeg(translucent, 90));
    QVERIFY(!fromJpeg.isNull());
    QVERIFY(!fromJpeg.hasAlphaChannel());

    const QImage fromWebp = QImage::fromData(encodeWebp(translucent, 90));
    QVERIFY(fromWebp.hasAlphaChannel());
    // Lossy WebP may move alpha by up to 2 either way, but a fully transparent pixel must stay at
    // exactly 0.
    QVERIFY(qAbs(qAlpha(fromWebp.pixel(10, 10)) - 128) <= 2);
    QCOMPARE(qAlpha(fromWebp.pixel(5, 0)), 0);

    const QImage fromPng = QImage::fromData(encodePng(translucent));
    // PNG is lossless, so the half-transparent pixel must come back with the same ARGB value.
    QCOMPARE(fromPng.pixel(10, 10), translucent.pixel(10, 10));
    QCOMPARE(qAlpha(fromPng.pixel(5, 0)), 0);
}

void TestImageEncoders::webpDefaultQuality()
{
    const QImage photo = TestSupport::photoLike(64, 48, 9);
    // A quality of -1 must give the same bytes as quality 75. Quality 30 must give different
    // bytes, so the equality is not just an encoder that ignores quality.
    const QByteArray atDefault = encodeWebp(photo, -1);
    QVERIFY(!atDefault.isEmpty());
    QCOMPARE(atDefault, encodeWebp(photo, 75));
    QVERIFY(atDefault != encodeWebp(photo, 30));
}

// A null image and a valid 0 by 0 image are both empty, and every encoder must return no bytes at
// all for either.
void TestImageEncoders::emptyInput_data()
{
    QTest::addColumn<QImage>("image");
    QTest::addRow("null image") << QImage();
    QTest::addRow("zero by zero") << QImage(0, 0, QImage::Format_RGB32);
}

void TestImageEncoders::emptyInput()
{
    QFETCH(QImage, image);
    QVERIFY(encodeJpeg(image, 80).isEmpty());
    QVERIFY(encodeWebp(image, 80).isEmpty());
    QVERIFY(encodeWebpLossless(image).isEmpty());
    QVERIFY(encodePng(image).isEmpty());
}

void TestImageEncoders::pngSampleLayouts_data()
{
    // Only Grayscale16 keeps a grey layout. Every other format deeper than 8 bits per channel,
    // including 10-bit, half and single float, maps to Rgba16, and all 8-bit or narrower formats,
    // even Grayscale8, Alpha8, indexed and mono, map to Rgba8.
    QTest::addColumn<QImage::Format>("format");
    QTest::addColumn<PngSampleLayout>("layout");
    QTest::addRow("grey 16 stays grey") << QImage::Format_Grayscale16 << PngSampleLayout::Grey16;
    QTest::addRow("rgba 64") << QImage::Format_RGBA64 << PngSampleLayout::Rgba16;
    QTest::addRow("rgbx 64") << QImage::Format_RGBX64 << PngSampleLayout::Rgba16;
    QTest::addRow("10-bit rgb") << QImage::Format_RGB30 << PngSampleLayout::Rgba16;
    QTest::addRow("10-bit bgr premultiplied") << QImage::Format_A2BGR30_Premultiplied << PngSampleLayout::Rgba16;
    QTest::addRow("half float") << QImage::Format_RGBA16FPx4 << PngSampleLayout::Rgba16;
    QTest::addRow("float premultiplied") << QImage::Format_RGBA32FPx4_Premultiplied << PngSampleLayout::Rgba16;
    QTest::addRow("argb32") << QImage::Format_ARGB32 << PngSampleLayout::Rgba8;
    QTest::addRow("grey 8") << QImage::Format_Grayscale8 << PngSampleLayout::Rgba8;
    QTest::addRow("alpha 8") << QImage::Format_Alpha8 << PngSampleLayout::Rgba8;
    QTest::addRow("bgr888") << QImage::Format_BGR888 << PngSampleLayout::Rgba8;
    QTest::addRow("indexed") << QImage::Format_Indexed8 << PngSampleLayout::Rgba8;
    QTest::addRow("mono") << QImage::Format_Mono << PngSampleLayout::Rgba8;
}

void TestImageEncoders::pngSampleLayouts()
{
    QFETCH(QImage::Format, format);
    QFETCH(PngSampleLayout, layout);
    QCOMPARE(pngSampleLayout(format), layout);
}

void TestImageEncoders::pngHighDepthRoundTrip_data()
{
    QTest::addColumn<QImage>("source");
    // PNG colour type as stored in IHDR: 0 is greyscale, 2 is RGB, 6 is RGB with alpha.
    QTest::addColumn<int>("colorType");
    QTest::addColumn<int>("bitDepth");

    QImage grey16(40, 30, QImage::Format_Grayscale16);
    // At x = 1, y = 0 the sample is 1602, or 0x0642. Its high and low bytes differ, so it is not a
    // multiple of 257 and cannot be written at 8 bits without loss.
    for (int y = 0; y < grey16.height(); ++y) {
        auto *line = reinterpret_cast<quint16 *>(grey16.scanLine(y));
        for (int x = 0; x < grey16.width(); ++x)
            line[x] = quint16(x * 1601 + y * 37 + 1); // low bytes differ from high bytes
    }
    QTest::addRow("grey 16 with 16-bit detail") << grey16 << 0 << 16;

    QImage rgba64(40, 30, QImage::Format_RGBA64);
    for (int y = 0; y < rgba64.height(); ++y) {
        auto *line = reinterpret_cast<quint16 *>(rgba64.scanLine(y));
        // Alpha falls from 65535 at x = 0 to 61635 at x = 39, so the image is not opaque and the
        // alpha channel must be kept.
        for (int x = 0; x < rgba64.width(); ++x) {
            line[4 * x + 0] = quint16(x * 1500 + 3);
            line[4 * x + 1] = quint16(y * 2000 + 5);
            line[4 * x + 2] = quint16((x + y) * 900 + 7);
            line[4 * x + 3] = quint16(65535 - x * 100);
        }
    }
    QTest::addRow("rgba 64 with 16-bit detail") << rgba64 << 6 << 16;

    // Every sample a multiple of 257 fits in 8 bits: the library chooses 8-bit RGB.
    QImage widened(40, 30, QImage::Format_RGBX64);
    // x * 257 * 6 peaks at 60138 for x = 39 and y * 257 * 8 at 59624 for y = 29, so every sample
    // fits in 16 bits; RGBX is opaque, so no alpha is written.
    for (int y = 0; y < widened.height(); ++y)
        for (int x = 0; x < widened.width(); ++x)
            widened.setPixelColor(x, y, QColor::fromRgba64(quint16(x * 257 * 6), quint16(y * 257 * 8), 257 * 100));
    QTest::addRow("16-bit samples that fit 8 bits") << widened << 2 << 8;
}

void TestImageEncoders::pngHighDepthRoundTrip()
{
    QFETCH(QImage, source);
    QFETCH(int, colorType);
    QFETCH(int, bitDepth);

    const QByteArray png = encodePng(source);
    QVERIFY(!png.isEmpty());
    // IHDR data is 13 bytes: width and height take 4 bytes each, so bit depth sits at index 8 and
    // colour type at index 9.
    const QByteArray ihdr = chunkData(png, "IHDR");
    QCOMPARE(ihdr.size(), 13);
    QCOMPARE(int(quint8(ihdr.at(8))), bitDepth);
    QCOMPARE(int(quint8(ihdr.at(9))), colorType);

    const QImage decoded = QImage::fromData(png, "PNG");
    QCOMPARE(decoded.size(), source.size());
    // Both sides are widened to RGBA64 so that one memcmp per row, 8 bytes a pixel, demands exact
    // 16-bit samples; an 8-bit file for the first two rows would lose the low bytes and fail.
    const QImage expected = source.convertToFormat(QImage::Format_RGBA64);
    const QImage actual = decoded.convertToFormat(QImage::Format_RGBA64);
    for (int y = 0; y < expected.height(); ++y)
        QVERIFY2(std::memcmp(expected.constScanLine(y), actual.constScanLine(y), size_t(expected.width()) * 8) == 0,
                 qPrintable(QStringLiteral("row %1 differs").arg(y)));
}

void TestImageEncoders::pngColourProfile()
{
    QImage withProfile = TestSupport::photoLike(32, 32, 5);
    withProfile.setColorSpace(QColorSpace(QColorSpace::DisplayP3));
    const QByteArray png = encodePng(withProfile);
    QVERIFY(pngChunkTypes(png).contains("iCCP"));
    // An iCCP chunk opens with a null-terminated profile name, and the encoder must write exactly
    // this name.
    QVERIFY(chunkData(png, "iCCP").startsWith(QByteArray("ICC Profile\0", 12)));
    const QImage decoded = QImage::fromData(png, "PNG");
    QCOMPARE(decoded.colorSpace(), QColorSpace(QColorSpace::DisplayP3));

    // A grey image with a colour profile still carries the profile.
    QImage grey(16, 16, QImage::Format_RGB888);
    grey.fill(QColor(90, 90, 90));
    grey.setColorSpace(QColorSpace(QColorSpace::SRgb));
    QVERIFY(pngChunkTypes(encodePng(grey)).contains("iCCP"));

    const QImage plain = TestSupport::photoLike(32, 32, 5);
    // Checks the premise: photoLike images carry no colour space, so no iCCP chunk may be written
    // for them.
    QVERIFY(!plain.colorSpace().isValid());
    QVERIFY(!pngChunkTypes(encodePng(plain)).contains("iCCP"));
}

void TestImageEncoders::profileEmbedded_data()
{
    QTest::addColumn<QString>("encoder");
    QTest::addColumn<QByteArray>("icc");
    // Larger than one JPEG marker holds (65,519 bytes): three APP2 markers.
    // Qt cannot parse it, and keeps its bytes all the same.
    QByteArray large = QColorSpace(QColorSpace::AdobeRgb).iccProfile();
    for (int i = 0; large.size() < 150000; ++i)
        large.append(char(i * 7));
    qToBigEndian<quint32>(quint32(large.size()), large.data()); // its header declares the whole size
    // A grey profile does not describe the RGB pixels JPEG and WebP write.
    QByteArray grey = QColorSpace(QColorSpace::SRgb).iccProfile();
    // Bytes 16 to 19 of an ICC header hold the colour space signature, so this turns the sRGB
    // profile into one that claims grey data.
    grey.replace(16, 4, "GRAY");
    // Each of the four encoders gets an Adobe RGB row and a no-profile row; only the non-PNG
    // encoders also get the large and grey rows.
    for (const char *encoder : {"jpeg", "webp", "webp-lossless", "png"}) {
        QTest::addRow("%s, Adobe RGB", encoder) << encoder << QColorSpace(QColorSpace::AdobeRgb).iccProfile();
        QTest::addRow("%s, no profile", encoder) << encoder << QByteArray();
        if (qstrcmp(encoder, "png") != 0) { // lodepng refuses profiles it cannot read
            QTest::addRow("%s, 150 kB profile", encoder) << encoder << large;
            QTest::addRow("%s, grey profile left out", encoder) << encoder << grey;
        }
    }
}

void TestImageEncoders::profileEmbedded()
{
    QFETCH(QString, encoder);
    QFETCH(QByteArray, icc);
    // Sources for both WebP modes carry alpha; the JPEG and PNG sources are opaque.
    QImage image = TestSupport::photoLike(40, 30, 5, encoder.startsWith(QLatin1String("webp")));
    // An empty icc leaves the image without a colour space, so the profile read back must also be
    // empty.
    if (!icc.isEmpty())
        image.setColorSpace(QColorSpace::fromIccProfile(icc));
    // Grey rows attach the grey profile to the image but expect no profile in the output, because
    // the encoders must leave it out.
    if (QByteArray(QTest::currentDataTag()).contains("grey"))
        icc.clear();
    QByteArray bytes;
    if (encoder == QLatin1String("jpeg"))
        bytes = encodeJpeg(image, 85);
    else if (encoder == QLatin1String("webp"))
        bytes = encodeWebp(image, 85);
    else if (encoder == QLatin1String("webp-lossless"))
        bytes = encodeWebpLossless(image);
    else
        bytes = encodePng(image);
    QVERIFY(!bytes.isEmpty());

    // Qt's own readers see the profile, and so do our decoders.
    const QImage byQt = QImage::fromData(bytes);
    QCOMPARE(byQt.size(), image.size());
    QCOMPARE(byQt.colorSpace().iccProfile(), icc);
    // PNG rows call none of our decoders, so ours stays null for them and the profile check is
    // skipped.
    QImage ours;
    QSize recorded;
    if (encoder == QLatin1String("jpeg"))
        ours = decodeJpeg(bytes, QSize(), &recorded);
    else if (encoder.startsWith(QLatin1String("webp")))
        ours = decodeWebp(bytes);
    if (!ours.isNull())
        QCOMPARE(ours.colorSpace().iccProfile(), icc);
    // Lossless WebP must reproduce every visible pixel exactly even with a profile attached.
    if (encoder == QLatin1String("webp-lossless"))
        QCOMPARE(TestSupport::maxPixelDifference(ours, image, /*premultiplied=*/true), 0);
}

void TestImageEncoders::zlibHookMakesCompleteStream()
{
    QByteArray input;
    // 100,000 bytes that cycle through 251 values repeat, so the compressed stream must come out
    // shorter than the input.
    for (int i = 0; i < 100000; ++i)
        input.append(char((i * 7) % 251));
    unsigned char *out = nullptr;
    size_t outSize = 0;
    // A return of 0 means success. The test takes the buffer returned in out and releases it with
    // std::free once copied.
    QCOMPARE(zlibCompressCallback(&out, &outSize, reinterpret_cast<const unsigned char *>(input.constData()),
                                  size_t(input.size()), nullptr),
             0u);
    QVERIFY(out);
    QByteArray stream(reinterpret_cast<const char *>(out), qsizetype(outSize));
    std::free(out);
    QVERIFY(stream.size() < input.size());

    // qUncompress takes a zlib stream behind a 4-byte big-endian size; it checks the Adler-32.
    QByteArray framed(4, '\0');
    qToBigEndian<quint32>(quint32(input.size()), framed.data());
    QCOMPARE(qUncompress(framed + stream), input);
}

void TestImageEncoders::jpegIsProgressiveAndTrellisOptimised()
{
    const QImage photo = TestSupport::photoLike(256, 192, 11);
    const QByteArray ours = encodeJpeg(photo, 80);
    QVERIFY(isProgressiveJpeg(ours));

    // A plain libjpeg encode at the same quality (Qt's writer) with optimised
    // tables; trellis quantisation has to beat it clearly.
    QByteArray plain;
    QBuffer buffer(&plain);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(80);
    writer.setOptimizedWrite(true);
    writer.setProgressiveScanWrite(true);
    QVERIFY(writer.write(photo));
    // The bound uses integer arithmetic: against a 40,000-byte plain file, ours may be at most
    // 37,999 bytes.
    QVERIFY2(ours.size() < plain.size() * 95 / 100,
             qPrintable(QStringLiteral("ours %1, plain %2").arg(ours.size()).arg(plain.size())));
}

void TestImageEncoders::parallelEncodesEqualSerial()
{
    const QImage photo = TestSupport::photoLike(160, 120, 21, true);
    const QByteArray jpeg = encodeJpeg(TestSupport::photoLike(160, 120, 22), 90);
    // The five jobs cover the JPEG encode, the lossless JPEG transcode, lossy and lossless WebP
    // and PNG. Each captures photo and jpeg by reference, so every thread reads the same two
    // objects.
    const std::vector<std::function<QByteArray()>> jobs = {
        [&] { return encodeJpeg(photo, 82); },
        [&] { return transcodeJpegLossless(jpeg, true); },
        [&] { return encodeWebp(photo, 70); },
        [&] { return encodeWebpLossless(photo); },
        [&] { return encodePng(photo); },
    };
    // The serial run sets the reference output of each job, in the order of jobs.
    std::vector<QByteArray> serial;
    for (const auto &job : jobs)
        serial.push_back(job());

    constexpr int kThreads = 8;
    std::vector<std::vector<QByteArray>> parallel(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // Thread t runs three rounds and starts each round at job t mod 5, so threads begin on
        // different encoders at once. Each thread pushes only to its own parallel[t], so the
        // vectors need no locking.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 3; ++round)
                for (size_t j = 0; j < jobs.size(); ++j)
                    parallel[size_t(t)].push_back(jobs[(j + size_t(t)) % jobs.size()]());
        });
    }
    for (auto &thread : threads)
        thread.join();

    for (int t = 0; t < kThreads; ++t) {
        QCOMPARE(parallel[size_t(t)].size(), 3 * jobs.size());
        for (size_t i = 0; i < parallel[size_t(t)].size(); ++i) {
            // Result i of thread t came from job (i + t) % 5, since each round adds 5 to i: thread
            // 7's result 3 is job 0, the JPEG encode. The non-empty check keeps two empty results
            // from passing as equal.
            QVERIFY(!serial[(i + size_t(t)) % jobs.size()].isEmpty());
            QCOMPARE(parallel[size_t(t)][i], serial[(i + size_t(t)) % jobs.size()]);
        }
    }
}

QTEST_MAIN(TestImageEncoders)
#include "tst_imageencoders.moc"
