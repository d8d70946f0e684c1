/*
 * Drives CompressionEngine's per-file pipeline end to end on small generated images. Besides full
 * processFile runs, it tests the pure helpers for choosing the output format and resizing, with
 * HEIF encoder availability forced through a scoped override. Some tests swap the image loader or
 * WebP encoder through setCodecsForTesting, and cleanup restores both the codecs and the HEIF
 * override after every test function. The result fields checked are success, errorMessage, data,
 * format, originalSize, sourcePath, resetOrientation and keepOriginalIfLarger, covering
 * orientation handling, fallback to the source bytes, target-size rounding, the metadata budget
 * and failure reporting.
 */
#include "CompressionEngine.h"
#include "EngineFixtures.h"
#include "HeifCodec.h"
#include "ImageEncoders.h"
#include "ImageLoader.h"
#include "MetadataBlocks.h"
#include "TestSupport.h"

#include <QTemporaryDir>
#include <QtTest>

using Snapshot = CompressionEngine::SettingsSnapshot;

namespace {
// These integer values are what SettingsSnapshot stores in compressionMode, outputFormat and
// resizeMode; the tests pass them as int.
enum Mode { Auto = 0, Lossless = 1, TargetSize = 2, TargetPercent = 3, SmartLossy = 4 };
enum Format { SameAsSource = 0, Jpeg = 1, Png = 2, WebP = 3, Heic = 4, Avif = 5 };
enum Resize { Original = 0, Width = 1, Height = 2, ShortSide = 3, LongSide = 4, Percent = 5 };

// Only mode, format, quality 80 and a 204800-byte target are set; every other field keeps the
// snapshot's default.
Snapshot snapshot(int mode, int format = SameAsSource)
{
    Snapshot s;
    s.compressionMode = mode;
    s.outputFormat = format;
    s.quality = 80;
    s.targetFileSize = 204800;
    return s;
}
} // namespace

class TestCompressionPipeline : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before any test, so the engine never touches the real user's directories or
    // settings.
    void initTestCase() { TestSupport::isolateUserPaths(); }
    // Runs after every test function, so an injected loader or encoder, or a forced HEIF answer,
    // cannot leak into the next test.
    void cleanup()
    {
        HeifCodec::resetAvailabilityOverrideForTesting();
        CompressionEngine::resetCodecsForTesting();
    }

    void outputFormat_data();
    void outputFormat();
    void resize_data();
    void resize();
    void losslessJpegKeepsOrientation();
    void resizedJpegTurnedUpright();
    void autoReencodeFallsBackToSource();
    void targetPercentRoundsHalfUp();
    void metadataBudget_data();
    void metadataBudget();
    void metadataBudgetCountsWhatTheOutputCarries_data();
    void metadataBudgetCountsWhatTheOutputCarries();
    void failures_data();
    void failures();
    void keepOriginalIfLarger_data();
    void keepOriginalIfLarger();

private:
    // Returns an empty path when the write fails, and a later processFile on that path then fails
    // instead of testing the intended case.
    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString path = m_dir.filePath(name);
        return TestSupport::writeFile(path, bytes) ? path : QString();
    }
    // The photo-like pattern (seed 5) compresses like a real photo, so quality and size changes
    // behave realistically.
    QByteArray photoJpeg(int w, int h, int quality = 60)
    {
        return ImageCodecs::encodeJpeg(TestSupport::photoLike(w, h, 5), quality);
    }

    QTemporaryDir m_dir;
};

// An explicit format is always kept, even HEIC without an encoder. With SameAsSource, png and webp
// stay, heif/heic and avif keep their family only when the matching encoder is reported, and all
// other suffixes, including none and upper-case JPEG, map to jpg.
void TestCompressionPipeline::outputFormat_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<int>("format");
    QTest::addColumn<bool>("hevc");
    QTest::addColumn<bool>("av1");
    QTest::addColumn<QString>("expected");
    QTest::addRow("explicit heic without encoder is still heic") << "a.png" << int(Heic) << false << false << "heic";
    QTest::addRow("explicit avif") << "a.png" << int(Avif) << false << false << "avif";
    QTest::addRow("explicit jpeg") << "a.png" << int(Jpeg) << true << true << "jpg";
    QTest::addRow("jpeg suffix") << "a.JPEG" << int(SameAsSource) << true << true << "jpg";
    QTest::addRow("jfif becomes jpg") << "a.jfif" << int(SameAsSource) << true << true << "jpg";
    QTest::addRow("bmp") << "a.bmp" << int(SameAsSource) << true << true << "jpg";
    QTest::addRow("gif") << "a.gif" << int(SameAsSource) << true << true << "jpg";
    QTest::addRow("tiff") << "a.tiff" << int(SameAsSource) << true << true << "jpg";
    QTest::addRow("no suffix") << "noext" << int(SameAsSource) << true << true << "jpg";
    QTest::addRow("png stays") << "a.png" << int(SameAsSource) << false << false << "png";
    QTest::addRow("webp stays") << "a.webp" << int(SameAsSource) << false << false << "webp";
    QTest::addRow("heif with hevc encoder") << "a.heif" << int(SameAsSource) << true << false << "heic";
    QTest::addRow("heic without hevc encoder") << "a.heic" << int(SameAsSource) << false << true << "jpg";
    QTest::addRow("avif with av1 encoder") << "a.avif" << int(SameAsSource) << false << true << "avif";
    QTest::addRow("avif without av1 encoder") << "a.avif" << int(SameAsSource) << true << false << "jpg";
}

void TestCompressionPipeline::outputFormat()
{
    QFETCH(QString, source);
    QFETCH(int, format);
    QFETCH(bool, hevc);
    QFETCH(bool, av1);
    QFETCH(QString, expected);
    // The override fixes what HeifCodec reports for the HEVC and AV1 encoders, so rows do not
    // depend on how libheif was built; the scoped object undoes it when the test returns.
    HeifCodec::AvailabilityOverride answers;
    answers.hevcEncoder = hevc;
    answers.av1Encoder = av1;
    HeifCodec::ScopedAvailabilityOverride scoped(answers);
    // The path is never opened: the answer depends only on the suffix, the snapshot's format and
    // the encoder availability.
    QCOMPARE(CompressionEngine::outputFormatFor(QStringLiteral("/x/") + source, snapshot(Auto, format)), expected);
}

// Resizing keeps the aspect ratio and never enlarges. For example, Width 200 on 400x300 gives
// 200x150, ShortSide 150 on portrait 300x400 gives 150x200, and Percent 50 of 150x81 gives 75x40.
// Percent 1 of 150x80 would be 1.5x0.8 and is clamped to 1x1. Size 0, Original mode or disabled
// resizing leave the image alone.
void TestCompressionPipeline::resize_data()
{
    QTest::addColumn<QSize>("input");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("size");
    QTest::addColumn<QSize>("expected");
    QTest::addRow("disabled") << QSize(400, 300) << false << int(Width) << 100 << QSize(400, 300);
    QTest::addRow("size 0 does nothing") << QSize(400, 300) << true << int(Width) << 0 << QSize(400, 300);
    QTest::addRow("width never enlarges") << QSize(400, 300) << true << int(Width) << 600 << QSize(400, 300);
    QTest::addRow("width") << QSize(400, 300) << true << int(Width) << 200 << QSize(200, 150);
    QTest::addRow("height") << QSize(400, 300) << true << int(Height) << 150 << QSize(200, 150);
    QTest::addRow("short side of landscape") << QSize(400, 300) << true << int(ShortSide) << 150 << QSize(200, 150);
    QTest::addRow("short side of portrait") << QSize(300, 400) << true << int(ShortSide) << 150 << QSize(150, 200);
    QTest::addRow("long side of landscape") << QSize(400, 300) << true << int(LongSide) << 200 << QSize(200, 150);
    QTest::addRow("long side of portrait") << QSize(300, 400) << true << int(LongSide) << 200 << QSize(150, 200);
    QTest::addRow("long side of square") << QSize(300, 300) << true << int(LongSide) << 100 << QSize(100, 100);
    QTest::addRow("long side already small") << QSize(400, 300) << true << int(LongSide) << 400 << QSize(400, 300);
    QTest::addRow("percent 50") << QSize(150, 81) << true << int(Percent) << 50 << QSize(75, 40);
    QTest::addRow("percent 1 never below 1x1") << QSize(150, 80) << true << int(Percent) << 1 << QSize(1, 1);
    QTest::addRow("percent 100 unchanged") << QSize(150, 80) << true << int(Percent) << 100 << QSize(150, 80);
    QTest::addRow("original") << QSize(150, 80) << true << int(Original) << 10 << QSize(150, 80);
}

void TestCompressionPipeline::resize()
{
    QFETCH(QSize, input);
    QFETCH(bool, enabled);
    QFETCH(int, mode);
    QFETCH(int, size);
    QFETCH(QSize, expected);
    Snapshot s = snapshot(Auto);
    s.resizeEnabled = enabled;
    s.resizeMode = mode;
    s.resizeSize = size;
    // Only the dimensions matter, so a plain gray RGB32 image is enough.
    QImage image(input, QImage::Format_RGB32);
    image.fill(Qt::gray);
    QCOMPARE(CompressionEngine::resizeImage(s, image).size(), expected);
}

// A 40x20 JPEG with Exif orientation 6 in Lossless mode must stay a JPEG with the same stored
// pixels and the orientation tag untouched.
void TestCompressionPipeline::losslessJpegKeepsOrientation()
{
    const QString source = write(QStringLiteral("oriented.jpg"), EngineFixtures::withExif(photoJpeg(40, 20), 6));
    const std::atomic<bool> noCancel{false};
    const auto result = CompressionEngine::processFile(source, snapshot(Lossless), noCancel);
    QVERIFY2(result.success, qPrintable(result.errorMessage));
    QCOMPARE(result.format, QStringLiteral("jpg"));
    // Pixels are not rotated, so the orientation tag must not be reset. The result may also be
    // swapped for the source if it comes out larger.
    QVERIFY(!result.resetOrientation);
    QVERIFY(result.keepOriginalIfLarger);
    // The output must never be larger than the source.
    QVERIFY(result.data.size() <= QFileInfo(source).size());
    // Coefficients copied: same pixels, still stored sideways.
    const QImage before = QImage::fromData(TestSupport::readFile(source));
    const QImage after = QImage::fromData(result.data);
    QCOMPARE(after.size(), QSize(40, 20));
    QCOMPARE(TestSupport::maxPixelDifference(before, after), 0);
}

// Resizing forces a decode. The sideways 40x20 image is turned upright to 20x40 and then scaled to
// width 10, giving 10x20. The output therefore needs its orientation reset, and it cannot be
// replaced by the source.
void TestCompressionPipeline::resizedJpegTurnedUpright()
{
    const QString source = write(QStringLiteral("oriented2.jpg"), EngineFixtures::withExif(photoJpeg(40, 20), 6));
    Snapshot s = snapshot(Lossless);
    s.resizeEnabled = true;
    s.resizeMode = Width;
    s.resizeSize = 10;
    const std::atomic<bool> noCancel{false};
    const auto result = CompressionEngine::processFile(source, s, noCancel);
    QVERIFY2(result.success, qPrintable(result.errorMessage));
    QVERIFY(result.resetOrientation);
    QVERIFY(!result.keepOriginalIfLarger);
    QCOMPARE(QImage::fromData(result.data).size(), QSize(10, 20)); // upright 20x40, then width 10
}

void TestCompressionPipeline::autoReencodeFallsBackToSource()
{
    // A heavily compressed source re-encoded at quality 100 grows: the
    // source's own bytes come back, orientation untouched.
    const QByteArray sourceBytes = EngineFixtures::withExif(photoJpeg(64, 48, 20), 6);
    const QString source = write(QStringLiteral("small.jpg"), sourceBytes);
    Snapshot s = snapshot(Auto);
    s.quality = 100;
    const std::atomic<bool> noCancel{false};
    const auto result = CompressionEngine::processFile(source, s, noCancel);
    QVERIFY(result.success);
    QCOMPARE(result.data, sourceBytes);
    QVERIFY(!result.resetOrientation);
    // originalSize reports the source's size even when the returned bytes are the source itself.
    QCOMPARE(result.originalSize, qint64(sourceBytes.size()));
}

void TestCompressionPipeline::targetPercentRoundsHalfUp()
{
    // 50 % of 1,000,001 bytes is 500,000.5: the target is 500,001, and only an
    // encoding of exactly that size shows whether it was rounded up.
    const QString source = write(QStringLiteral("big.webp"), QByteArray(1000001, '\0'));
    // Start from the real codecs and replace only the loader and the WebP encoder, so the rest of
    // the pipeline runs unchanged.
    CompressionEngine::Codecs codecs = CompressionEngine::defaultCodecs();
    // The 1,000,001 zero bytes are never decoded: the loader ignores the path and returns an 8x8
    // red image, while the file size still sets the percent base.
    codecs.loadImage = [](const QString &, QString *) {
        QImage image(8, 8, QImage::Format_RGB32);
        image.fill(Qt::red);
        return image;
    };
    // Qualities up to 60 give exactly 500001 bytes and higher ones give 900000, and every byte
    // holds q, so the first byte of the result shows which quality was kept.
    codecs.encodeWebp = [](const QImage &, int q) {
        return QByteArray(q <= 60 ? 500001 : 900000, char(q));
    };
    CompressionEngine::setCodecsForTesting(codecs);
    Snapshot s = snapshot(TargetPercent);
    s.targetPercent = 50;
    const std::atomic<bool> noCancel{false};
    const auto result = CompressionEngine::processFile(source, s, noCancel);
    QVERIFY(result.success);
    // 500001 bytes fit only if the target was rounded up from 500000.5. The first byte, 60, is the
    // highest quality whose output fits.
    QCOMPARE(result.data.size(), 500001);
    QCOMPARE(int(result.data.at(0)), 60);
}

// The source carries at least 12000 bytes of Exif against a 10000-byte target. JPEG and WebP
// outputs would copy that Exif and must fail with the budget message. Dropping metadata, or
// choosing PNG, which gets no copied Exif, removes that cost, and the run must succeed.
void TestCompressionPipeline::metadataBudget_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<bool>("keepMetadata");
    QTest::addColumn<bool>("fails");
    QTest::addRow("jpeg output carries the Exif: too small") << int(Jpeg) << true << true;
    QTest::addRow("webp output carries the Exif: too small") << int(WebP) << true << true;
    QTest::addRow("metadata not kept: full budget") << int(Jpeg) << false << false;
    QTest::addRow("png output gets no copied Exif: full budget") << int(Png) << true << false;
}

void TestCompressionPipeline::metadataBudget()
{
    QFETCH(int, format);
    QFETCH(bool, keepMetadata);
    QFETCH(bool, fails);
    const QString source =
        write(QStringLiteral("exif12k.jpg"), EngineFixtures::withExif(photoJpeg(32, 32), 1, 12000));
    // Confirms the fixture really embedded the Exif, so a failure below comes from the budget and
    // not from a missing block.
    QVERIFY(ImageCodecs::readMetadataBlobs(source).exif.size() >= 12000);
    Snapshot s = snapshot(TargetSize, format);
    s.targetFileSize = 10000;
    s.keepMetadata = keepMetadata;
    const std::atomic<bool> noCancel{false};
    const auto result = CompressionEngine::processFile(source, s, noCancel);
    QCOMPARE(result.success, !fails);
    QCOMPARE(result.errorMessage,
             fails ? QStringLiteral("Target size is too small to fit the image's metadata - increase the target "
                                    "or disable Keep Metadata")
                   : QString());
}

void TestCompressionPipeline::metadataBudgetCountsWhatTheOutputCarries_data()
{
    QTest::addColumn<int>("format");
    QTest::addColumn<bool>("fails");
    QTest::addRow("jpeg output carries the IPTC: too small") << int(Jpeg) << true;
    QTest::addRow("heic output carries no IPTC") << int(Heic) << false;
    QTest::addRow("avif output carries no IPTC") << int(Avif) << false;
}

// 2 KB of IPTC beside a 1,500-byte target: a HEIC or AVIF output never
// carries IPTC, so the target stays reachable for them.
void TestCompressionPipeline::metadataBudgetCountsWhatTheOutputCarries()
{
    QFETCH(int, format);
    QFETCH(bool, fails);
    // Skips rather than fails when libheif lacks the encoder, since processFile could not produce
    // HEIC or AVIF at all.
    if (format == Heic && !HeifCodec::hasHevcEncoder())
        QSKIP("no HEVC encoder in this libheif");
    if (format == Avif && !HeifCodec::hasAv1Encoder())
        QSKIP("no AV1 encoder in this libheif");
    const QString source =
        write(QStringLiteral("iptc2k.jpg"), EngineFixtures::withIptc(photoJpeg(64, 48, 80), 2048));
    const MetadataBlobs blobs = ImageCodecs::readMetadataBlobs(source);
    // The source carries at least 2048 bytes of IPTC and no Exif, so only IPTC can count against
    // the 1500-byte target.
    QVERIFY(blobs.iptc.size() >= 2048);
    QVERIFY(blobs.exif.isEmpty());
    Snapshot s = snapshot(TargetSize, format);
    s.targetFileSize = 1500;
    s.keepMetadata = true;
    const std::atomic<bool> noCancel{false};
    const auto result = CompressionEngine::processFile(source, s, noCancel);
    QCOMPARE(result.success, !fails);
    if (fails) {
        QCOMPARE(result.errorMessage, QStringLiteral("Target size is too small to fit the image's metadata - "
                                                     "increase the target or disable Keep Metadata"));
    } else {
        QVERIFY2(result.errorMessage.isEmpty(), qPrintable(result.errorMessage));
        // On success, the target size must actually be met.
        QVERIFY(result.data.size() <= 1500);
    }
}

// An unreadable file must fail with the loader's own non-empty text. A loader that returns a null
// image with no text must give "Cannot read image". An explicit HEIC output with no HEVC encoder
// must give "Failed to encode image".
void TestCompressionPipeline::failures_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("format");
    QTest::addColumn<bool>("silentLoader");
    QTest::addColumn<QString>("error");
    QTest::addRow("loader's own text") << "broken.jpg" << QByteArray("not an image at all") << int(Jpeg) << false
                                       << QString();
    QTest::addRow("loader without text") << "broken2.jpg" << QByteArray("xx") << int(Jpeg) << true
                                         << "Cannot read image";
    QTest::addRow("explicit heic without encoder") << "ok.png" << QByteArray() << int(Heic) << false
                                                   << "Failed to encode image";
}

void TestCompressionPipeline::failures()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(int, format);
    QFETCH(bool, silentLoader);
    QFETCH(QString, error);
    // An empty content column means a valid 16x16 PNG is generated, so only the encoder can fail
    // in that row.
    if (content.isEmpty())
        content = ImageCodecs::encodePng(TestSupport::photoLike(16, 16));
    const QString source = write(name, content);
    if (silentLoader) {
        CompressionEngine::Codecs codecs = CompressionEngine::defaultCodecs();
        // The replacement loader returns a null image and leaves the error text pointer unused, so
        // the engine must supply its own message.
        codecs.loadImage = [](const QString &, QString *) { return QImage(); };
        CompressionEngine::setCodecsForTesting(codecs);
    }
    HeifCodec::AvailabilityOverride answers;
    // Only the HEVC answer is forced, which makes the explicit HEIC row fail at encoding on every
    // machine.
    answers.hevcEncoder = false;
    HeifCodec::ScopedAvailabilityOverride scoped(answers);
    const std::atomic<bool> noCancel{false};
    const auto result = CompressionEngine::processFile(source, snapshot(Auto, format), noCancel);
    QVERIFY(!result.success);
    QVERIFY(result.data.isEmpty());
    // Even on failure, the result must report the source size and path and carry no data.
    QCOMPARE(result.originalSize, qint64(content.size()));
    QCOMPARE(result.sourcePath, source);
    if (error.isEmpty())
        QVERIFY(!result.errorMessage.isEmpty());
    else
        QCOMPARE(result.errorMessage, error);
}

// keepOriginalIfLarger is true for same-format PNG and WebP re-encodes and false for PNG converted
// to JPEG. For HEIC it is true only when GPS is kept, and false when GPS is dropped.
void TestCompressionPipeline::keepOriginalIfLarger_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("format");
    QTest::addColumn<bool>("keepGps");
    QTest::addColumn<bool>("expected");
    QTest::addRow("png to png") << "k.png" << int(SameAsSource) << false << true;
    QTest::addRow("png to jpeg: converted") << "k.png" << int(Jpeg) << false << false;
    QTest::addRow("webp to webp") << "k.webp" << int(WebP) << false << true;
    QTest::addRow("heic dropping gps keeps the re-encode") << "k.heic" << int(Heic) << false << false;
    QTest::addRow("heic keeping everything may fall back") << "k.heic" << int(Heic) << true << true;
}

void TestCompressionPipeline::keepOriginalIfLarger()
{
    QFETCH(QString, name);
    QFETCH(int, format);
    QFETCH(bool, keepGps);
    QFETCH(bool, expected);
    const QImage image = TestSupport::photoLike(24, 16, 9);
    QByteArray bytes;
    // The source is encoded in the format its suffix names; the HEIC encoder returns empty bytes
    // when unavailable, which the check below turns into a skip.
    if (name.endsWith(QLatin1String(".png")))
        bytes = ImageCodecs::encodePng(image);
    else if (name.endsWith(QLatin1String(".webp")))
        bytes = ImageCodecs::encodeWebp(image, 70);
    else
        bytes = HeifCodec::encodeHeic(image, 50);
    if (bytes.isEmpty())
        QSKIP("encoder not available here");
    const QString source = write(name, bytes);
    Snapshot s = snapshot(Auto, format);
    // Only the GPS flag changes between the two HEIC rows, so it alone decides whether the
    // re-encode may be replaced by the original.
    s.keepGPS = keepGps;
    const std::atomic<bool> noCancel{false};
    const auto result = CompressionEngine::processFile(source, s, noCancel);
    QVERIFY2(result.success, qPrintable(result.errorMessage));
    QCOMPARE(result.keepOriginalIfLarger, expected);
}

QTEST_GUILESS_MAIN(TestCompressionPipeline)
#include "tst_compressionpipeline.moc"
