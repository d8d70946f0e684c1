/*
 * Drives CompressionEngine's single-quality dispatch, its target-size search and its SSIM-guided
 * search against scripted codecs, then checks a few paths on the real encoders. init installs
 * fakeCodecs bound to a fresh Script through g_script, so each fake encoding appends its quality
 * and encoder name to the script, and cleanup restores the real codecs. A fake encoding carries
 * its quality as three digits after a tag. fakeDecode turns those digits into the red channel of a
 * one-pixel image, and the fake SSIM reads them back, so the size and SSIM a search sees at each
 * step come straight from the row's lambdas. The quality lists in the data functions are the exact
 * order in which a search must encode.
 */
#include "CompressionEngine.h"
#include "ImageQuality.h"
#include "PngChunks.h"
#include "TestSupport.h"

#include <QBuffer>
#include <QDir>
#include <QImageReader>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

// Scripted codecs: each encoding is a small tagged byte string whose size and
// SSIM are looked up by quality, so every bisection step can be followed.
namespace {

// Per-test script that every fake codec reads through g_script; the defaults make each encoding
// 1000 + quality bytes long and give every decode a perfect SSIM of 1.0.
struct Script
{
    std::function<qint64(int)> size = [](int q) { return 1000 + q; };
    std::function<double(int)> ssim = [](int) { return 1.0; };
    QList<int> qualities;       // every encoding, in order
    QStringList encoders;       // which encoder ran
    QStringList decodedFiles;   // HEIF temporary files handed to the loader
    // Flag shared with the search under test; fakeEncode raises it once qualities holds
    // cancelAfter entries, which lets a test stop a search after an exact number of encodings.
    std::atomic<bool> *cancel = nullptr;
    int cancelAfter = -1;       // raise the cancel flag after this many encodings
    // emptyJpeg makes only the JPEG encoder return nothing after logging its call, emptySmart does
    // the same for the smart PNG encoder, and nullDecodes makes every decode fail.
    bool emptyJpeg = false;
    bool emptySmart = false;
    bool nullDecodes = false;
};

// Points at the running test's m_script between init and cleanup; the codec lambdas capture
// nothing, so they reach the script through this pointer.
Script *g_script = nullptr;

// Logs the call before anything else, so failed encodings still appear in qualities. Output is
// FAKE plus the quality padded to three digits, then 'x' bytes up to the scripted size: quality 42
// with the default size gives FAKE042 followed by 1035 'x', 1042 bytes in all. A size of zero or
// less yields an empty array, which is how a row scripts a failed encoding.
QByteArray fakeEncode(const char *encoder, int quality)
{
    Script &s = *g_script;
    s.qualities.append(quality);
    s.encoders.append(QString::fromLatin1(encoder));
    // Checked after logging, so cancelAfter = 2 raises the flag during the second encoding, and
    // that encoding still returns its bytes.
    if (s.cancel && s.cancelAfter >= 0 && s.qualities.size() >= s.cancelAfter)
        s.cancel->store(true);
    QByteArray bytes = "FAKE" + QByteArray::number(quality).rightJustified(3, '0');
    const qint64 size = s.size(quality);
    if (size <= 0)
        return {};
    // A scripted size below the seven-byte header adds no padding, so the result is then longer
    // than scripted.
    bytes.append(QByteArray(std::max<qint64>(0, size - bytes.size()), 'x'));
    return bytes;
}

QImage fakeDecode(const QByteArray &bytes)
{
    // Bytes without the tag, empty ones included, decode to a null image, as does every decode
    // under nullDecodes.
    if (g_script->nullDecodes || !bytes.startsWith("FAKE"))
        return {};
    QImage image(1, 1, QImage::Format_RGB32);
    // The quality survives in the red channel, where computeSsim reads it back.
    image.setPixel(0, 0, qRgb(bytes.mid(4, 3).toInt(), 0, 0));
    return image;
}

CompressionEngine::Codecs fakeCodecs()
{
    CompressionEngine::Codecs c;
    // Under emptyJpeg the call is still logged but nothing is returned, which pushes encodeImage
    // onto its Qt writer path.
    c.encodeJpeg = [](const QImage &, int q) {
        QByteArray b = fakeEncode("jpeg", q);
        return g_script->emptyJpeg ? QByteArray() : b;
    };
    c.encodeWebp = [](const QImage &, int q) { return fakeEncode("webp", q); };
    // The lossless encoders log quality 100, so qualityOf reports 100 for their output.
    c.encodeWebpLossless = [](const QImage &) { return fakeEncode("webp-lossless", 100); };
    c.encodePng = [](const QImage &) { return fakeEncode("png", 100); };
    c.encodePngLossy = [](const QImage &, int q) { return fakeEncode("png-lossy", q); };
    // The smart quantiser logs only its name, not a quality, and returns a fixed tagged string
    // whose quality reads as 90; under emptySmart it returns nothing, as a refusing quantiser
    // would.
    c.encodePngSmart = [](const QImage &) {
        g_script->encoders.append(QStringLiteral("png-smart"));
        return g_script->emptySmart ? QByteArray() : QByteArray("FAKE090smart");
    };
    c.encodeHeic = [](const QImage &, int q, const QByteArray &) { return fakeEncode("heic", q); };
    c.encodeAvif = [](const QImage &, int q, const QByteArray &) { return fakeEncode("avif", q); };
    c.decodeWebp = fakeDecode;
    c.decodeData = fakeDecode;
    // HEIF results are decoded from a file: the loader records each path so tests can check the
    // temporary file's name and its removal, and a path that cannot be opened gives a null image.
    c.loadImage = [](const QString &path, QString *) {
        g_script->decodedFiles.append(path);
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? fakeDecode(file.readAll()) : QImage();
    };
    // The SSIM is the row's lambda applied to the quality carried in the decoded pixel; the
    // reference image is ignored.
    c.computeSsim = [](const QImage &, const QImage &decoded) { return g_script->ssim(qRed(decoded.pixel(0, 0))); };
    return c;
}

// Returns the three digits after the tag, or -1 for untagged or empty output; FAKE090smart reads
// as 90.
int qualityOf(const QByteArray &bytes)
{
    return bytes.startsWith("FAKE") ? bytes.mid(4, 3).toInt() : -1;
}

// Lists files in the temporary folder whose names start with zelk_ssim_, the prefix of the HEIF
// decode files; QDir::tempPath follows the TMPDIR set in initTestCase.
QStringList ssimTempFiles()
{
    return QDir(QDir::tempPath()).entryList({QStringLiteral("zelk_ssim_*")}, QDir::Files);
}

// 4096 colours in smooth steps.
QImage smoothGradient()
{
    // Red and green step by 4 across 64 columns and rows with blue fixed, far more colours than a
    // 256-entry palette can hold exactly.
    QImage image(64, 64, QImage::Format_RGB32);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            image.setPixel(x, y, qRgb(x * 4, y * 4, 128));
    return image;
}

} // namespace

using Sizes = std::function<qint64(int)>;
using Ssims = std::function<double(int)>;

// Each slot runs with fresh fake codecs from init, unless it calls resetCodecsForTesting itself to
// use the real ones; cleanup undoes either.
class TestCompressionSearch : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A private temporary folder, so decode files of programs running
        // beside this one are not taken for ours.
        QVERIFY(m_tmp.isValid());
        qputenv("TMPDIR", QFile::encodeName(m_tmp.path()));
    }
    void init()
    {
        // Replacing the script clears the logs, restores the default size and SSIM lambdas and
        // drops any flags a previous row set; g_script is rebound every time.
        m_script = Script();
        g_script = &m_script;
        CompressionEngine::setCodecsForTesting(fakeCodecs());
    }
    void cleanup()
    {
        // Restores the real codecs, also for slots that already reset them, and unbinds g_script.
        CompressionEngine::resetCodecsForTesting();
        g_script = nullptr;
    }

    void encoderDispatch_data();
    void encoderDispatch();
    void jpegFallsBackToQtWriter();
    void targetSizeBisection_data();
    void targetSizeBisection();
    void targetSizeStopsOnCancel();
    void smartLossyBisection_data();
    void smartLossyBisection();
    void smartLossyStopsOnCancel();
    void smartPng();
    void realCodecs_data();
    void realCodecs();
    void realPngAt99HasPalette();
    void realSmartLossyMatchesBisection();

private:
    QTemporaryDir m_tmp;
    // 8 × 8 image handed to the fake codecs, which ignore its pixels.
    QImage m_image = QImage(8, 8, QImage::Format_RGB32);
    Script m_script;
};

// Each row pairs a format string and quality with the one encoder encodeImage must call; the
// uppercase WEBP row checks that case is ignored, and 100 separates lossy from lossless for WebP
// and PNG.
void TestCompressionSearch::encoderDispatch_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<int>("quality");
    QTest::addColumn<QString>("encoder");
    QTest::addRow("webp lossy below 100") << "webp" << 99 << "webp";
    QTest::addRow("webp 100 is lossless") << "WEBP" << 100 << "webp-lossless";
    QTest::addRow("png below 100 is quantised") << "png" << 80 << "png-lossy";
    QTest::addRow("png 100 is lossless") << "png" << 100 << "png";
    QTest::addRow("heic") << "heic" << 100 << "heic";
    QTest::addRow("avif") << "avif" << 40 << "avif";
    QTest::addRow("jpg") << "jpg" << 100 << "jpeg";
}

void TestCompressionSearch::encoderDispatch()
{
    QFETCH(QString, format);
    QFETCH(int, quality);
    QFETCH(QString, encoder);
    const QByteArray bytes = CompressionEngine::encodeImage(m_image, format, quality);
    // Exactly one encoder call, and qualityOf shows the quality reached it unchanged.
    QCOMPARE(m_script.encoders, QStringList{encoder});
    QCOMPARE(qualityOf(bytes), quality);
}

void TestCompressionSearch::jpegFallsBackToQtWriter()
{
    // The fake JPEG encoder returns nothing, so the bytes checked below must come from Qt's image
    // writer: a real JPEG of the image's size.
    m_script.emptyJpeg = true;
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    const QByteArray bytes = CompressionEngine::encodeImage(image, QStringLiteral("jpg"), 90);
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer);
    QCOMPARE(reader.format(), QByteArray("jpeg"));
    QCOMPARE(reader.size(), QSize(16, 16));
}

void TestCompressionSearch::targetSizeBisection_data()
{
    QTest::addColumn<Sizes>("sizes");
    QTest::addColumn<qint64>("budget");
    QTest::addColumn<QList<int>>("tried");
    QTest::addColumn<int>("result");
    // 1000 bytes per quality step, so a budget of 42000 fits qualities up to 42.
    const Sizes linear = [](int q) { return 1000 * qint64(q); };
    QTest::addRow("huge budget climbs to quality 100")
        << linear << qint64(1) << QList<int>{} << 0; // replaced below
    // The lists follow a bisection over 1..100 with mid = (lo + hi) / 2: for 42000, 50 is too big,
    // 25 and 37 fit, 43 is too big, then 40, 41 and 42 fit and the range closes at 42.
    QTest::addRow("budget between qualities finds the highest that fits")
        << linear << qint64(42000) << QList<int>{50, 25, 37, 43, 40, 41, 42} << 42;
    // 50000 equals the quality-50 size and equality counts as fitting: 50 fits, then 75, 62, 56,
    // 53 and 51 are too big.
    QTest::addRow("budget exactly at a size fits")
        << linear << qint64(50000) << QList<int>{50, 75, 62, 56, 53, 51} << 50;
    // Every step fails down to 1, and quality 1 is encoded once more so there is a result rather
    // than nothing.
    QTest::addRow("nothing fits: quality 1 all the same")
        << linear << qint64(10) << QList<int>{50, 25, 12, 6, 3, 1, 1} << 1;
    // Above 30 the encoding is empty, which must count as not fitting even under a million-byte
    // budget: 50, 37 and 31 fail, while 25, 28, 29 and 30 fit.
    QTest::addRow("failed encodings count as not fitting")
        << Sizes([](int q) { return q > 30 ? 0 : 100; }) << qint64(1000000)
        << QList<int>{50, 25, 37, 31, 28, 29, 30} << 30;
}

void TestCompressionSearch::targetSizeBisection()
{
    QFETCH(Sizes, sizes);
    QFETCH(qint64, budget);
    QFETCH(QList<int>, tried);
    QFETCH(int, result);
    // The huge row's budget, 1 << 30, and its climb 50, 75, 88, 94, 97, 99, 100 are set here:
    // every step fits and the search ends at the top.
    if (QByteArray(QTest::currentDataTag()).startsWith("huge")) {
        budget = 1 << 30;
        tried = {50, 75, 88, 94, 97, 99, 100};
        result = 100;
    }
    m_script.size = sizes;
    const std::atomic<bool> cancel{false};
    // WebP: JPEG would fall back to Qt's writer when an encoding fails.
    const QByteArray bytes = CompressionEngine::encodeToTargetSize(m_image, QStringLiteral("webp"), budget, cancel);
    QCOMPARE(m_script.qualities, tried);
    QCOMPARE(qualityOf(bytes), result);
}

void TestCompressionSearch::targetSizeStopsOnCancel()
{
    std::atomic<bool> cancel{false};
    m_script.cancel = &cancel;
    m_script.cancelAfter = 2;
    m_script.size = [](int q) { return 1000 * qint64(q); };
    // 50 does not fit, 25 does: the cancel after the second encoding ends the
    // search with what it has, and no quality-1 encoding follows.
    const QByteArray bytes = CompressionEngine::encodeToTargetSize(m_image, QStringLiteral("webp"), 30000, cancel);
    QCOMPARE(m_script.qualities, (QList<int>{50, 25}));
    QCOMPARE(qualityOf(bytes), 25);

    // Second run on the same flag: lowered, then raised by the first encoding; with a budget of 10
    // nothing has fitted, so the search returns empty instead of falling back to quality 1.
    m_script.qualities.clear();
    m_script.cancelAfter = 1;
    cancel = false;
    QVERIFY(CompressionEngine::encodeToTargetSize(m_image, QStringLiteral("webp"), 10, cancel).isEmpty());
    QCOMPARE(m_script.qualities, QList<int>{50});
}

void TestCompressionSearch::smartLossyBisection_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<Ssims>("ssims");
    QTest::addColumn<QList<int>>("tried");
    QTest::addColumn<int>("result");
    // JPEG and WebP rows take a reference at 95 and, if it reaches 0.995, bisect over 20..95: here
    // 57 fails, 76 passes, 66 fails, 71 passes, 68 and 69 fail and 70 passes, closing the range at
    // 70.
    QTest::addRow("jpeg: lowest quality reaching 0.995")
        << "jpg" << Ssims([](int q) { return q >= 70 ? 0.995 : 0.99; })
        << QList<int>{95, 57, 76, 66, 71, 68, 69, 70} << 70;
    QTest::addRow("jpeg: 95 misses, it is the result after one encoding")
        << "jpg" << Ssims([](int) { return 0.9; }) << QList<int>{95} << 95;
    // 0.99499 is below 0.995, so the reference is returned after a single encoding.
    QTest::addRow("webp: 95 misses by a hair, no search")
        << "webp" << Ssims([](int q) { return q == 95 ? 0.99499 : 1.0; }) << QList<int>{95} << 95;
    // Equality counts as passing: 95 scores exactly 0.995, and the bisection then reaches 90 with
    // 57, 76 and 86 failing and 91 passing.
    QTest::addRow("jpeg: 95 passes exactly at the bar, the search goes on")
        << "jpg" << Ssims([](int q) { return q >= 90 ? 0.995 : 0.99; })
        << QList<int>{95, 57, 76, 86, 91, 88, 89, 90} << 90;
    // Every step passes, so hi keeps dropping to mid - 1 until 20, the bottom of the range.
    QTest::addRow("webp: everything passes, down to 20")
        << "webp" << Ssims([](int) { return 1.0; }) << QList<int>{95, 57, 38, 28, 23, 21, 20} << 20;
    // HEIF rows take a reference at 85 and bisect over 20..84; a reference SSIM of 0.990 sets a
    // bar of 0.989, so 68 and 60 pass while 52, 56, 58 and 59 fail.
    QTest::addRow("heic: threshold follows a weak reference (0.990 -> 0.989)")
        << "heic" << Ssims([](int q) { return q == 85 ? 0.990 : (q >= 60 ? 0.989 : 0.98); })
        << QList<int>{85, 52, 68, 60, 56, 58, 59} << 60;
    // The AVIF reference scores 0.9999, yet the bar is 0.995: 52, 43, 41 and 40 pass, while 35 and
    // 39 fail at 0.9949.
    QTest::addRow("avif: threshold capped at 0.995")
        << "avif" << Ssims([](int q) { return q == 85 ? 0.9999 : (q >= 40 ? 0.995 : 0.9949); })
        << QList<int>{85, 52, 35, 43, 39, 41, 40} << 40;
    // Every step scores 0.5, below any bar, so lo climbs to 85 and the reference is returned.
    QTest::addRow("heic: nothing passes, the reference stands")
        << "heic" << Ssims([](int q) { return q == 85 ? 0.99 : 0.5; })
        << QList<int>{85, 52, 68, 76, 80, 82, 83, 84} << 85;
}

void TestCompressionSearch::smartLossyBisection()
{
    QFETCH(QString, format);
    QFETCH(Ssims, ssims);
    QFETCH(QList<int>, tried);
    QFETCH(int, result);
    m_script.ssim = ssims;
    // Snapshot taken first, so decode files already in the folder are not blamed on this row.
    const QStringList tempBefore = ssimTempFiles();
    const std::atomic<bool> cancel{false};
    const QByteArray bytes = CompressionEngine::encodeSmartLossy(m_image, format, cancel);
    QCOMPARE(m_script.qualities, tried);
    QCOMPARE(qualityOf(bytes), result);

    // Only HEIC and AVIF are decoded through a temporary file, one per encoding; each must carry
    // the zelk_ssim_ prefix and the format as extension, and be gone once decoded.
    const bool heif = format == QLatin1String("heic") || format == QLatin1String("avif");
    QCOMPARE(m_script.decodedFiles.size(), heif ? tried.size() : 0);
    for (const QString &path : std::as_const(m_script.decodedFiles)) {
        QVERIFY2(QFileInfo(path).fileName().startsWith(QLatin1String("zelk_ssim_")), qPrintable(path));
        QVERIFY2(path.endsWith(QLatin1Char('.') + format), qPrintable(path));
        QVERIFY2(!QFileInfo::exists(path), "temporary decode file left behind");
    }
    QCOMPARE(ssimTempFiles(), tempBefore);
}

void TestCompressionSearch::smartLossyStopsOnCancel()
{
    std::atomic<bool> cancel{false};
    m_script.cancel = &cancel;
    m_script.cancelAfter = 2; // the reference and one search step
    m_script.ssim = [](int) { return 1.0; };
    const QByteArray bytes = CompressionEngine::encodeSmartLossy(m_image, QStringLiteral("jpg"), cancel);
    // With every SSIM at 1.0 both the reference and 57 pass; the flag then stops the search with
    // 57 as the best so far.
    QCOMPARE(m_script.qualities, (QList<int>{95, 57}));
    QCOMPARE(qualityOf(bytes), 57);

    // A HEIF reference that cannot be decoded ends the search with it.
    m_script = Script();
    m_script.nullDecodes = true;
    const std::atomic<bool> noCancel{false};
    QCOMPARE(qualityOf(CompressionEngine::encodeSmartLossy(m_image, QStringLiteral("avif"), noCancel)), 85);
    QCOMPARE(m_script.qualities, QList<int>{85});
}

void TestCompressionSearch::smartPng()
{
    // For PNG the smart path calls the smart quantiser once and returns its bytes as they are.
    const std::atomic<bool> noCancel{false};
    QCOMPARE(CompressionEngine::encodeSmartLossy(m_image, QStringLiteral("png"), noCancel), QByteArray("FAKE090smart"));
    QCOMPARE(m_script.encoders, QStringList{QStringLiteral("png-smart")});

    // A quantiser that refuses (a 16-bit image, for one) gives the lossless PNG.
    m_script = Script();
    m_script.emptySmart = true;
    QCOMPARE(qualityOf(CompressionEngine::encodeSmartLossy(m_image, QStringLiteral("png"), noCancel)), 100);
    // The lossless encoder runs only after the quantiser's empty result, in that order.
    QCOMPARE(m_script.encoders, (QStringList{QStringLiteral("png-smart"), QStringLiteral("png")}));

    // A flag that is already raised makes the smart PNG path return empty.
    const std::atomic<bool> cancelled{true};
    QVERIFY(CompressionEngine::encodeSmartLossy(m_image, QStringLiteral("png"), cancelled).isEmpty());
}

void TestCompressionSearch::realCodecs_data()
{
    QTest::addColumn<QString>("format");
    QTest::addRow("png") << "png";
    QTest::addRow("webp") << "webp";
}

void TestCompressionSearch::realCodecs()
{
    // With the real encoders a budget above the quality-100 file returns the
    // lossless encoding: the pixels come back exactly.
    CompressionEngine::resetCodecsForTesting();
    QFETCH(QString, format);
    // For PNG a smooth gradient, which the quantiser takes at every quality:
    // on a noisy photo it refuses the high ones and the search stops below 100.
    const QImage image = format == QLatin1String("png")
        ? smoothGradient()
        : TestSupport::photoLike(48, 32, 7).convertToFormat(QImage::Format_ARGB32);
    const std::atomic<bool> noCancel{false};
    const QByteArray bytes = CompressionEngine::encodeToTargetSize(image, format, 1 << 28, noCancel);
    QVERIFY(!bytes.isEmpty());
    // Decoded through the engine's own decoder for the format; a maximum pixel difference of 0
    // means the encoding was lossless.
    const QImage decoded = CompressionEngine::decodeEncoded(format, false, bytes);
    QCOMPARE(decoded.size(), image.size());
    QCOMPARE(TestSupport::maxPixelDifference(decoded, image), 0);

    // SmartLossy on real codecs: the result decodes and is not worse than the bar.
    if (format == QLatin1String("webp")) {
        const QByteArray smart = CompressionEngine::encodeSmartLossy(image, format, noCancel);
        QVERIFY(!smart.isEmpty());
        // The smart result must be strictly smaller than the lossless encoding the budget search
        // returned.
        QVERIFY(smart.size() < bytes.size());
        QCOMPARE(CompressionEngine::decodeEncoded(format, false, smart).size(), image.size());
    }
}

void TestCompressionSearch::realPngAt99HasPalette()
{
    CompressionEngine::resetCodecsForTesting();
    const QImage image = smoothGradient(); // lossless PNG of it needs true colour
    // Quality 100 takes the lossless encoder, which writes no PLTE chunk for this many colours.
    QVERIFY(!PngChunks::types(CompressionEngine::encodeImage(image, QStringLiteral("png"), 100)).contains("PLTE"));
    const QByteArray png = CompressionEngine::encodeImage(image, QStringLiteral("png"), 99);
    QVERIFY(png.startsWith("\x89PNG"));
    QVERIFY2(PngChunks::types(png).contains("PLTE"), PngChunks::types(png).constData());
    // Offset 25 skips the 8-byte PNG signature, the IHDR length and type, then width, height and
    // bit depth, landing on the colour type, where 3 means indexed colour.
    QCOMPARE(quint8(png.at(8 + 8 + 9)), quint8(3)); // IHDR colour type: palette
}

// The search as it ran before the quality-95 measure came first: a bisection
// from 20 to 95 with the unmeasured 95 encoding standing when nothing passes.
QByteArray plainBisection(const QImage &image, const QString &format)
{
    QByteArray best = CompressionEngine::encodeImage(image, format, 95);
    int lo = 20;
    int hi = 95;
    while (lo <= hi) {
        const int mid = (lo + hi) / 2;
        QByteArray encoded = CompressionEngine::encodeImage(image, format, mid);
        const QImage decoded = CompressionEngine::decodeEncoded(format, false, encoded);
        // A failed decode counts as missing the bar; a pass moves hi below mid to look for a
        // smaller quality, a miss moves lo above it.
        if (!decoded.isNull() && ImageCodecs::computeSsim(image, decoded) >= 0.995) {
            best = std::move(encoded);
            hi = mid - 1;
        } else {
            lo = mid + 1;
        }
    }
    return best;
}

void TestCompressionSearch::realSmartLossyMatchesBisection()
{
    CompressionEngine::resetCodecsForTesting();
    // Noisy photos miss the bar at 95; smooth ones and flat graphics pass and
    // go through the search.
    const QList<QImage> images = {
        TestSupport::photoLike(96, 64, 3),
        TestSupport::photoLike(64, 96, 8, /*withAlpha=*/true),
        TestSupport::photoLike(24, 16, 5).scaled(96, 64, Qt::IgnoreAspectRatio, Qt::SmoothTransformation),
        smoothGradient(),
        TestSupport::flatGraphic(80, 60),
    };
    const std::atomic<bool> noCancel{false};
    // Each image is compared byte for byte with plainBisection, which relies on the real encoders
    // giving the same bytes for the same image and quality.
    for (const QString &format : {QStringLiteral("jpg"), QStringLiteral("webp")}) {
        int searched = 0;
        for (qsizetype i = 0; i < images.size(); ++i) {
            const QImage at95 = CompressionEngine::decodeEncoded(
                format, false, CompressionEngine::encodeImage(images[i], format, 95));
            // Counts the images whose quality-95 encoding reaches the bar, the ones for which the
            // search goes below 95.
            searched += ImageCodecs::computeSsim(images[i], at95) >= 0.995 ? 1 : 0;
            const QByteArray expected = plainBisection(images[i], format);
            const QByteArray actual = CompressionEngine::encodeSmartLossy(images[i], format, noCancel);
            QVERIFY2(!actual.isEmpty(), qPrintable(format));
            QVERIFY2(actual == expected, qPrintable(QStringLiteral("%1 image %2: %3 bytes, bisection %4")
                                                        .arg(format).arg(i).arg(actual.size())
                                                        .arg(expected.size())));
        }
        // Both paths are compared: images that stop at 95 and images searched further.
        QVERIFY2(searched > 0 && searched < images.size(), qPrintable(QString::number(searched)));
    }

    // The noisy photo misses the bar at 95 in both formats: one encoding each.
    int encodings = 0;
    // Real codecs with the lossy JPEG and WebP encoders wrapped in a counter, installed for the
    // rest of the slot; cleanup restores the defaults.
    CompressionEngine::Codecs counting = CompressionEngine::defaultCodecs();
    const auto count = [&encodings](std::function<QByteArray(const QImage &, int)> f) {
        // The wrapper holds its own copy of the original encoder, so replacing the field below
        // does not make it call itself.
        return [f, &encodings](const QImage &image, int q) {
            ++encodings;
            return f(image, q);
        };
    };
    counting.encodeJpeg = count(counting.encodeJpeg);
    counting.encodeWebp = count(counting.encodeWebp);
    CompressionEngine::setCodecsForTesting(counting);
    for (const QString &format : {QStringLiteral("jpg"), QStringLiteral("webp")}) {
        const QImage photo = images.first();
        const QImage at95 = CompressionEngine::decodeEncoded(format, false,
                                                             CompressionEngine::encodeImage(photo, format, 95));
        QVERIFY2(ImageCodecs::computeSsim(photo, at95) < 0.995, "fixture no longer misses the bar at 95");
        // Reset after the probe encoding at 95, so only encodeSmartLossy's own calls are counted.
        encodings = 0;
        QVERIFY(!CompressionEngine::encodeSmartLossy(photo, format, noCancel).isEmpty());
        QCOMPARE(encodings, 1);
    }
}

QTEST_GUILESS_MAIN(TestCompressionSearch)
#include "tst_compressionsearch.moc"
