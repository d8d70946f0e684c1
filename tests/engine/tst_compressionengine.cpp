/*
 * Runs CompressionEngine batches end to end on real image files and checks the results on disk, on
 * the ImagesModel rows and in the engine's counters. Each test builds a Rig, which wires a
 * Settings and an ImagesModel into an engine, adds files as rows, calls compressIndices and waits
 * for finished. init replaces the codecs with countingCodecs, whose wrappers count every encoding
 * and can run a hook on the batch thread to block or cancel at a chosen point. KeepAwake gets a
 * backend that only counts acquire and release calls. Each test starts with no result cache, and
 * leftovers() checks that no temporary or backup file outlives a batch.
 */
#include "CompressionEngine.h"
#include "CompressionSettings.h"
#include "EngineFixtures.h"
#include "HeifCodec.h"
#include "ImageEncoders.h"
#include "ImageLoader.h"
#include "ImageSettings.h"
#include "OutputVerifier.h"
#include "ImagesModel.h"
#include "KeepAwake.h"
#include "OutputSettings.h"
#include "ResizeSettings.h"
#include "Settings.h"
#include "TestSupport.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Tallies for the whole run, never reset, so tests compare against values read before their batch.
struct AwakeCounts
{
    std::atomic<int> acquired{0};
    std::atomic<int> released{0};
};
AwakeCounts g_awake;

// Installed as the KeepAwake backend in initTestCase. It only counts, so tests can check that
// every acquire has its release.
class CountingAwake final : public KeepAwake::Backend
{
public:
    void acquire() override { ++g_awake.acquired; }
    void release() override { ++g_awake.released; }
};

// Real codecs with a counter in front of every encoder and an optional hook
// that runs on the batch thread before each encoding.
std::atomic<int> g_encodes{0};
std::function<void(const QImage &)> g_beforeEncode;

// Starts from defaultCodecs() and replaces each of the eight encoders with a wrapper of the same
// signature. The two-argument wrappers also pass a quality, the three-argument ones a quality and
// EXIF bytes, and the one-argument ones only the image. Each wrapper increments the counter before
// running the hook, so a hook reading g_encodes sees the number of the encoding about to happen, 1
// for the first.
CompressionEngine::Codecs countingCodecs()
{
    CompressionEngine::Codecs c = CompressionEngine::defaultCodecs();
    const auto wrap2 = [](std::function<QByteArray(const QImage &, int)> f) {
        return [f](const QImage &image, int q) {
            ++g_encodes;
            if (g_beforeEncode)
                g_beforeEncode(image);
            return f(image, q);
        };
    };
    const auto wrap3 = [](std::function<QByteArray(const QImage &, int, const QByteArray &)> f) {
        return [f](const QImage &image, int q, const QByteArray &exif) {
            ++g_encodes;
            if (g_beforeEncode)
                g_beforeEncode(image);
            return f(image, q, exif);
        };
    };
    const auto wrap1 = [](std::function<QByteArray(const QImage &)> f) {
        return [f](const QImage &image) {
            ++g_encodes;
            if (g_beforeEncode)
                g_beforeEncode(image);
            return f(image);
        };
    };
    c.encodeJpeg = wrap2(c.encodeJpeg);
    c.encodeWebp = wrap2(c.encodeWebp);
    c.encodePngLossy = wrap2(c.encodePngLossy);
    c.encodeHeic = wrap3(c.encodeHeic);
    c.encodeAvif = wrap3(c.encodeAvif);
    c.encodeWebpLossless = wrap1(c.encodeWebpLossless);
    c.encodePng = wrap1(c.encodePng);
    c.encodePngSmart = wrap1(c.encodePngSmart);
    return c;
}

// Encodes through Qt's image writers for the TIFF and BMP fixtures. A failed save returns an empty
// array, which makeSources reports instead of writing a file.
QByteArray qtEncoded(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    return image.save(&buffer, format) ? bytes : QByteArray();
}

QString sha(const QString &path)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(TestSupport::readFile(path), QCryptographicHash::Sha256).toHex());
}

// Lists files a batch must not leave behind: anything under root ending in .qftmp or .qforig, plus
// zelk_ssim_* files in the temporary folder. initTestCase points that folder at a private
// directory through TMPDIR.
QStringList leftovers(const QString &root)
{
    QStringList found;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString p = it.next();
        if (p.endsWith(QLatin1String(".qftmp")) || p.endsWith(QLatin1String(".qforig")))
            found << p;
    }
    found += QDir(QDir::tempPath()).entryList({QStringLiteral("zelk_ssim_*")}, QDir::Files);
    return found;
}

// Members are built in declaration order, so settings and model exist before the engine is wired
// to them and are destroyed after it.
struct Rig
{
    Settings settings;
    ImagesModel model;
    CompressionEngine engine;
    Rig()
    {
        engine.setImagesModel(&model);
        engine.setSettings(settings.compression(), settings.resize(), settings.output());
    }
    CompressionSettings *c() { return settings.compression(); }
    void add(const QStringList &paths)
    {
        QList<QUrl> urls;
        for (const QString &p : paths)
            urls << QUrl::fromLocalFile(p);
        model.insertImages(model.rowCount(), urls);
    }
    QList<int> rows() const
    {
        QList<int> r;
        for (int i = 0; i < model.rowCount(); ++i)
            r << i;
        return r;
    }
    // Runs one batch over `rows` to its end.
    bool run(const QList<int> &rows, int timeoutMs = 180000)
    {
        // The spy exists before the start, so a finished signal emitted inside compressIndices is
        // already counted; count() is then 1 and no wait is needed.
        QSignalSpy finished(&engine, &CompressionEngine::finished);
        engine.compressIndices(rows);
        return finished.count() == 1 || finished.wait(timeoutMs);
    }
};

} // namespace

class TestCompressionEngine : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void snapshot();
    void everyModeAndFormat_data();
    void everyModeAndFormat();
    void saveToSourceFolder();
    void nextBatchRepairsInterruptedSwaps();
    void twoEnginesInPlaceOnOneFolder();
    void anotherBatchSourceIsNeverOverwritten();
    void secondBatchComesFromCache();
    void cachedOutputIsNeverOverwritten();
    void startRefusals();
    void batchIgnoresLaterChanges();
    void smallestFirstAndEta();
    void cancel_data();
    void cancel();
    void destroyedMidBatch();
    void lifetimeStatistic();

private:
    QStringList makeSources(const QString &folder);

    // Shared by all tests: sources, per-test output folders and the private temporary folder live
    // here.
    QTemporaryDir m_dir;
    QStringList m_sources;
    // Source path to the SHA-256 of its bytes, taken before any batch runs.
    QHash<QString, QString> m_sourceHashes;
};

void TestCompressionEngine::initTestCase()
{
    TestSupport::isolateUserPaths();
    // A private temporary folder: other programs' decode files must not look
    // like ours when the leftovers are counted.
    QVERIFY(QDir().mkpath(m_dir.filePath(QStringLiteral("tmp"))));
    qputenv("TMPDIR", QFile::encodeName(m_dir.filePath(QStringLiteral("tmp"))));
    // Clears stored values, including the stats/totalSaved figure that lifetimeStatistic reads
    // back.
    QSettings().clear();
    KeepAwake::setBackendFactoryForTesting([] { return std::make_unique<CountingAwake>(); });
    // The sources are made once and hashed, so any test can show that its batch left them byte for
    // byte unchanged.
    m_sources = makeSources(m_dir.filePath(QStringLiteral("src")));
    for (const QString &s : std::as_const(m_sources))
        m_sourceHashes.insert(s, sha(s));
}

void TestCompressionEngine::init()
{
    // Resets the counter and the hook and installs fresh counting wrappers before each test;
    // cleanup restores the real codecs afterwards.
    g_encodes = 0;
    g_beforeEncode = nullptr;
    CompressionEngine::setCodecsForTesting(countingCodecs());
    // Every test starts with an empty result cache.
    QFile::remove(CompressionCache::filePath());
}

void TestCompressionEngine::cleanup()
{
    g_beforeEncode = nullptr;
    CompressionEngine::resetCodecsForTesting();
}

QStringList TestCompressionEngine::makeSources(const QString &folder)
{
    QDir().mkpath(folder);
    QStringList paths;
    const auto put = [&](const QString &name, const QByteArray &bytes) {
        const QString p = folder + QLatin1Char('/') + name;
        if (!bytes.isEmpty() && TestSupport::writeFile(p, bytes))
            paths << p;
        else
            qWarning("could not make fixture %s", qPrintable(name));
    };
    // Eight small images, one per input format, each from its own seed; the JPEG also carries EXIF
    // data.
    put(QStringLiteral("a.jpg"),
        EngineFixtures::withExif(ImageCodecs::encodeJpeg(TestSupport::photoLike(40, 30, 1), 92), 6));
    put(QStringLiteral("b.png"), ImageCodecs::encodePng(TestSupport::photoLike(36, 28, 2, true)));
    put(QStringLiteral("c.webp"), ImageCodecs::encodeWebp(TestSupport::photoLike(30, 30, 3), 90));
    put(QStringLiteral("d.heic"), HeifCodec::encodeHeic(TestSupport::photoLike(32, 24, 4), 90));
    put(QStringLiteral("e.avif"), HeifCodec::encodeAvif(TestSupport::photoLike(24, 32, 5), 90));
    put(QStringLiteral("f.tiff"), qtEncoded(TestSupport::photoLike(28, 20, 6), "tiff"));
    put(QStringLiteral("g.bmp"), qtEncoded(TestSupport::photoLike(20, 28, 7), "bmp"));
    put(QStringLiteral("h.gif"), TestSupport::smallGif(24, 16));
    return paths;
}

void TestCompressionEngine::snapshot()
{
    // Absent settings objects give the documented defaults.
    const auto none = CompressionEngine::snapshotOf(nullptr, nullptr, nullptr);
    QCOMPARE(none.quality, -1);
    QCOMPARE(none.targetPercent, 50);
    QCOMPARE(none.keepGPS, false);
    QCOMPARE(none.optimizationLevel, 1);
    QCOMPARE(none.resizeMode, 0);
    QCOMPARE(none.resizeSize, 0);

    Settings settings;
    settings.resize()->setMode(ResizeSettings::Percent);
    settings.resize()->setEnabled(false);
    settings.compression()->setTargetSizeUnit(CompressionSettings::Megabytes);
    settings.compression()->setTargetFileSize(3 * 1024 * 1024);
    settings.output()->setDirPath(QStringLiteral("/o"));
    auto s = CompressionEngine::snapshotOf(settings.compression(), settings.resize(), settings.output());
    QCOMPARE(s.resizeEnabled, false);
    QCOMPARE(s.resizeMode, 0);
    // With resize disabled, the snapshot reports mode 0 and size -1 even though Percent is set.
    QCOMPARE(s.resizeSize, -1);
    // 3 * 1024 * 1024 = 3145728 bytes is kept as given while the unit is Megabytes.
    QCOMPARE(s.targetFileSize, qint64(3 * 1024 * 1024));
    QCOMPARE(s.outputFolder, QStringLiteral("/o"));
    // SmartLossy is the mode a fresh Settings reports.
    QCOMPARE(s.compressionMode, int(CompressionSettings::SmartLossy));

    settings.resize()->setEnabled(true);
    s = CompressionEngine::snapshotOf(settings.compression(), settings.resize(), settings.output());
    // Once resize is enabled, the Percent mode shows through with a size of 50.
    QCOMPARE(s.resizeMode, int(ResizeSettings::Percent));
    QCOMPARE(s.resizeSize, 50);
}

void TestCompressionEngine::everyModeAndFormat_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("format");
    const char *modes[] = {"auto", "lossless", "target size", "target percent", "smart lossy"};
    const char *formats[] = {"same as source", "jpeg", "png", "webp", "heic", "avif"};
    // 5 modes × 6 formats = 30 rows. The indices are cast to the enums, so the row names assume
    // these lists follow the enums' order.
    for (int m = 0; m < 5; ++m)
        for (int f = 0; f < 6; ++f)
            QTest::addRow("%s to %s", modes[m], formats[f]) << m << f;
}

void TestCompressionEngine::everyModeAndFormat()
{
    QFETCH(int, mode);
    QFETCH(int, format);
    // Each row gets its own output folder, so rows cannot see each other's files.
    const QString out = m_dir.filePath(QStringLiteral("out_%1_%2").arg(mode).arg(format));
    Rig rig;
    rig.c()->setCompressionMode(CompressionSettings::CompressionMode(mode));
    rig.c()->setOutputFormat(CompressionSettings::OutputFormat(format));
    rig.c()->setQuality(70);
    rig.c()->setTargetFileSize(3000);
    // zopfli is slow under the sanitizers: the Lossless rows cover it.
    rig.c()->setOptimizationLevel(mode == CompressionSettings::Lossless ? 1 : 0);
    rig.settings.output()->setDirPath(out);
    rig.add(m_sources);
    QSignalSpy written(&rig.engine, &CompressionEngine::fileWritten);
    QSignalSpy running(&rig.engine, &CompressionEngine::runningChanged);
    const int awakeBefore = g_awake.acquired;
    QVERIFY(rig.run(rig.rows()));
    // runningChanged fires once at the start and once at the end.
    QCOMPARE(running.count(), 2);
    QVERIFY(!rig.engine.isRunning());
    // Exactly one keep-awake hold per batch, and every hold so far has been released.
    QCOMPARE(g_awake.acquired - awakeBefore, 1);
    QCOMPARE(g_awake.acquired.load(), g_awake.released.load());

    const auto snap = rig.engine.snapshotSettings();
    qint64 original = 0;
    qint64 compressed = 0;
    for (int row = 0; row < rig.model.rowCount(); ++row) {
        ImageSettings *item = rig.model.get(row);
        const QString source = item->source().toLocalFile();
        QVERIFY2(item->status() == ImageSettings::Done, qPrintable(source + ": " + item->errorMessage()));
        const QString output = item->outputPath();
        QCOMPARE(QFileInfo(output).absolutePath(), out);
        // The output suffix must be the one outputFormatFor derives from the source and the
        // batch's settings.
        QCOMPARE(QFileInfo(output).suffix(), CompressionEngine::outputFormatFor(source, snap));
        QCOMPARE(QFileInfo(output).size(), item->compressedSize());
        QString error;
        QVERIFY2(!ImageCodecs::loadImage(output, &error).isNull(), qPrintable(output + ": " + error));
        // The source must be unchanged, since outputs go to another folder.
        QCOMPARE(sha(source), m_sourceHashes.value(source));
        original += item->originalSize();
        compressed += item->compressedSize();
    }
    QCOMPARE(written.count(), m_sources.size());
    QCOMPARE(rig.engine.batchTotal(), m_sources.size());
    QCOMPARE(rig.engine.processedCount(), m_sources.size());
    QCOMPARE(rig.engine.succeededCount(), m_sources.size());
    QCOMPARE(rig.engine.failedCount(), 0);
    QCOMPARE(rig.engine.totalOriginalSize(), original);
    QCOMPARE(rig.engine.totalCompressedSize(), compressed);
    // Once the batch is over, no ETA is offered.
    QCOMPARE(rig.engine.etaSeconds(), -1);
    QCOMPARE(leftovers(m_dir.path()), QStringList());
}

void TestCompressionEngine::saveToSourceFolder()
{
    const QStringList sources = makeSources(m_dir.filePath(QStringLiteral("inplace")));
    Rig rig;
    rig.c()->setCompressionMode(CompressionSettings::Auto);
    rig.c()->setQuality(40);
    rig.settings.output()->setConvertToSourceFolder(true);
    rig.add(sources);
    QVERIFY(rig.run(rig.rows()));
    for (int row = 0; row < rig.model.rowCount(); ++row) {
        ImageSettings *item = rig.model.get(row);
        const QString source = item->source().toLocalFile();
        QVERIFY2(item->status() == ImageSettings::Done, qPrintable(item->errorMessage()));
        const auto format = CompressionEngine::outputFormatFor(source, rig.engine.snapshotSettings());
        const bool sameFormat = QFileInfo(source).suffix() == format;
        // Same format: the source itself is replaced; otherwise a new file beside it.
        QCOMPARE(item->outputPath() == source, sameFormat);
        QCOMPARE(QFileInfo(item->outputPath()).absolutePath(), QFileInfo(source).absolutePath());
        QCOMPARE(QFileInfo(item->outputPath()).size(), item->compressedSize());
        QVERIFY(!ImageCodecs::loadImage(item->outputPath()).isNull());
    }
    QCOMPARE(leftovers(m_dir.path()), QStringList());
}

void TestCompressionEngine::nextBatchRepairsInterruptedSwaps()
{
    // A kill between the two renames of an in-place write left x.jpg as a
    // backup plus its finished replacement, and y.jpg as a backup alone.
    const QString folder = m_dir.filePath(QStringLiteral("crashed"));
    QDir().mkpath(folder);
    const QByteArray original = ImageCodecs::encodeJpeg(TestSupport::photoLike(30, 30, 8), 95);
    const QByteArray replacement = ImageCodecs::encodeJpeg(TestSupport::photoLike(30, 30, 8), 40);
    QVERIFY(TestSupport::writeFile(folder + QStringLiteral("/x.jpg.qforig"), original));
    QVERIFY(TestSupport::writeFile(folder + QStringLiteral("/x.jpg.qftmp"), replacement));
    QVERIFY(TestSupport::writeFile(folder + QStringLiteral("/y.jpg.qforig"), original));
    // Only z.jpg is in the batch. The repair of x and y is expected from an in-place run in the
    // same folder.
    QVERIFY(TestSupport::writeFile(folder + QStringLiteral("/z.jpg"), original));

    Rig rig;
    rig.c()->setCompressionMode(CompressionSettings::Auto);
    rig.c()->setQuality(60);
    rig.settings.output()->setConvertToSourceFolder(true);
    rig.add({folder + QStringLiteral("/z.jpg")});
    QVERIFY(rig.run(rig.rows()));
    QVERIFY2(rig.model.get(0)->status() == ImageSettings::Done, qPrintable(rig.model.get(0)->errorMessage()));
    // Backup plus finished replacement: the replacement becomes x.jpg.
    QCOMPARE(TestSupport::readFile(folder + QStringLiteral("/x.jpg")), replacement);
    // Backup alone: the original is restored as y.jpg.
    QCOMPARE(TestSupport::readFile(folder + QStringLiteral("/y.jpg")), original);
    QCOMPARE(leftovers(m_dir.path()), QStringList());
}

void TestCompressionEngine::twoEnginesInPlaceOnOneFolder()
{
    // Two programs compress the same folder in place at the same time. Which
    // of them wins a file varies; what must hold is that no file is lost or
    // broken, nothing is left over, and a file one of them could not take
    // fails with a clear text.
    const QString folder = m_dir.filePath(QStringLiteral("shared"));
    QDir().mkpath(folder);
    QStringList files;
    for (int i = 0; i < 8; ++i) {
        const QString file = folder + QStringLiteral("/p%1.jpg").arg(i);
        QVERIFY(TestSupport::writeFile(file, ImageCodecs::encodeJpeg(TestSupport::photoLike(64, 48, quint32(i)), 95)));
        files << file;
    }
    Rig first;
    Rig second;
    for (Rig *rig : {&first, &second}) {
        rig->c()->setCompressionMode(CompressionSettings::Auto);
        rig->settings.output()->setConvertToSourceFolder(true);
        rig->add(files);
    }
    first.c()->setQuality(60);
    second.c()->setQuality(50);
    QSignalSpy firstDone(&first.engine, &CompressionEngine::finished);
    QSignalSpy secondDone(&second.engine, &CompressionEngine::finished);
    first.engine.compressIndices(first.rows());
    second.engine.compressIndices(second.rows());
    // Both batches run at once; the sum reaches 2 only when each engine has emitted finished.
    QTRY_COMPARE_WITH_TIMEOUT(firstDone.count() + secondDone.count(), 2, 180000);

    for (const QString &file : std::as_const(files))
        QVERIFY2(ImageCodecs::verifyImageFile(file, QSize(64, 48)), qPrintable(file));
    const QStringList allowed = {QStringLiteral("another program is writing it"),
                                 QStringLiteral("was changed while it was being compressed")};
    for (Rig *rig : {&first, &second}) {
        for (int row = 0; row < rig->model.rowCount(); ++row) {
            const ImageSettings *item = rig->model.get(row);
            if (item->status() == ImageSettings::Done)
                continue;
            QCOMPARE(item->status(), ImageSettings::Error);
            const QString error = item->errorMessage();
            QVERIFY2(std::any_of(allowed.begin(), allowed.end(), [&](const QString &a) { return error.contains(a); }),
                     qPrintable(error));
        }
    }
    QCOMPARE(leftovers(m_dir.path()), QStringList());
}

void TestCompressionEngine::anotherBatchSourceIsNeverOverwritten()
{
    const QString folder = m_dir.filePath(QStringLiteral("pair"));
    QDir().mkpath(folder);
    const QString jpg = folder + QStringLiteral("/a.jpg");
    const QString png = folder + QStringLiteral("/a.png");
    QVERIFY(TestSupport::writeFile(jpg, ImageCodecs::encodeJpeg(TestSupport::photoLike(30, 30, 8), 95)));
    QVERIFY(TestSupport::writeFile(png, ImageCodecs::encodePng(TestSupport::photoLike(30, 30, 9))));
    const QString jpgHash = sha(jpg);
    Rig rig;
    rig.c()->setCompressionMode(CompressionSettings::Auto);
    rig.c()->setOutputFormat(CompressionSettings::JPEG);
    rig.settings.output()->setDirPath(folder);
    // Overwrite is on, yet the a.jpg source, which is the name a JPEG output of a.png would take,
    // must keep its bytes. Both rows get other names.
    rig.settings.output()->setOverwriteExisting(true);
    rig.add({jpg, png});
    QVERIFY(rig.run(rig.rows()));
    QCOMPARE(sha(jpg), jpgHash);
    QStringList outputs{rig.model.get(0)->outputPath(), rig.model.get(1)->outputPath()};
    outputs.sort();
    // Sorted, since which row takes which name is not asserted.
    QCOMPARE(outputs, (QStringList{folder + QStringLiteral("/a (1).jpg"), folder + QStringLiteral("/a_compressed.jpg")}));
}

void TestCompressionEngine::secondBatchComesFromCache()
{
    const QString out = m_dir.filePath(QStringLiteral("cached"));
    Rig rig;
    rig.c()->setCompressionMode(CompressionSettings::Auto);
    rig.c()->setOutputFormat(CompressionSettings::WebP);
    rig.settings.output()->setDirPath(out);
    rig.add(m_sources);
    QVERIFY(rig.run(rig.rows()));
    QCOMPARE(rig.engine.succeededCount(), m_sources.size());
    // The first run really encoded.
    QVERIFY(g_encodes > 0);
    QStringList firstOutputs;
    for (int row = 0; row < rig.model.rowCount(); ++row)
        firstOutputs << rig.model.get(row)->outputPath();
    const qint64 lifetime = rig.engine.lifetimeSavedBytes();
    const double best = rig.engine.bestSavedPercent();

    g_encodes = 0;
    QSignalSpy written(&rig.engine, &CompressionEngine::fileWritten);
    // Same rows and settings: every file must come from the cache with no encoding, while the
    // counters and fileWritten still report every row as done.
    QVERIFY(rig.run(rig.rows()));
    QCOMPARE(g_encodes.load(), 0);
    QCOMPARE(rig.engine.succeededCount(), m_sources.size());
    QCOMPARE(rig.engine.batchTotal(), m_sources.size());
    // Cache hits add nothing to the lifetime saving or the best percentage.
    QCOMPARE(rig.engine.lifetimeSavedBytes(), lifetime);
    QCOMPARE(rig.engine.bestSavedPercent(), best);
    QCOMPARE(rig.engine.etaSeconds(), -1);
    QCOMPARE(written.count(), m_sources.size());
    for (int row = 0; row < rig.model.rowCount(); ++row) {
        QCOMPARE(rig.model.get(row)->outputPath(), firstOutputs.at(row));
        QCOMPARE(rig.model.get(row)->status(), ImageSettings::Done);
    }
    // Nothing new was written beside the cached outputs.
    QCOMPARE(QDir(out).entryList(QDir::Files).size(), m_sources.size());

    // A changed setting reaches the next batch and misses the old entries;
    // a deleted output is encoded again.
    rig.c()->setQuality(55);
    // The change to quality 55 reaches this batch, so row 0 misses its old entry and is encoded.
    QVERIFY(rig.run({0}));
    QVERIFY(g_encodes > 0);
    g_encodes = 0;
    rig.c()->setQuality(80);
    QVERIFY(QFile::remove(firstOutputs.at(1)));
    QVERIFY(rig.run({0, 1}));
    // Row 1's output was deleted, so it is encoded again; across both rows exactly one encoding is
    // expected.
    QCOMPARE(g_encodes.load(), 1);
}

void TestCompressionEngine::cachedOutputIsNeverOverwritten()
{
    // a/x.png was compressed before and comes from the cache; b/x.png, later
    // in the batch, wants the same name with overwrite on.
    const QString folder = m_dir.filePath(QStringLiteral("reserve"));
    QDir().mkpath(folder + QStringLiteral("/a"));
    QDir().mkpath(folder + QStringLiteral("/b"));
    const QString a = folder + QStringLiteral("/a/x.png");
    const QString b = folder + QStringLiteral("/b/x.png");
    QVERIFY(TestSupport::writeFile(a, ImageCodecs::encodePng(TestSupport::photoLike(20, 20, 1))));
    QVERIFY(TestSupport::writeFile(b, ImageCodecs::encodePng(TestSupport::photoLike(40, 40, 2))));
    Rig rig;
    rig.c()->setCompressionMode(CompressionSettings::Auto);
    rig.c()->setOutputFormat(CompressionSettings::JPEG);
    rig.settings.output()->setDirPath(folder + QStringLiteral("/out"));
    rig.settings.output()->setOverwriteExisting(true);
    rig.add({a, b});
    QVERIFY(rig.run({0}));
    const QString cached = rig.model.get(0)->outputPath();
    QCOMPARE(cached, folder + QStringLiteral("/out/x.jpg"));
    const QString cachedHash = sha(cached);

    g_encodes = 0;
    // a is a cache hit whose output keeps its name and bytes. b wants x.jpg as well and must take
    // x (1).jpg even with overwrite on.
    QVERIFY(rig.run({0, 1}));
    QCOMPARE(g_encodes.load(), 1); // only b was encoded
    QCOMPARE(rig.model.get(0)->outputPath(), cached);
    QCOMPARE(sha(cached), cachedHash);
    QCOMPARE(rig.model.get(1)->outputPath(), folder + QStringLiteral("/out/x (1).jpg"));
}

void TestCompressionEngine::startRefusals()
{
    // An engine with no model or settings ignores both start calls and emits nothing.
    CompressionEngine bare;
    QSignalSpy bareRunning(&bare, &CompressionEngine::runningChanged);
    bare.compressIndices({0});
    bare.compressAll();
    QCOMPARE(bareRunning.count(), 0);

    Rig rig;
    rig.add({m_sources.first()});
    QSignalSpy running(&rig.engine, &CompressionEngine::runningChanged);
    QSignalSpy progress(&rig.engine, &CompressionEngine::progressChanged);
    // An empty list starts nothing and emits nothing.
    rig.engine.compressIndices({});
    QCOMPARE(running.count(), 0);
    QCOMPARE(progress.count(), 0);

    // Only rows out of range: a batch of nothing that still ends properly.
    QSignalSpy finished(&rig.engine, &CompressionEngine::finished);
    rig.engine.compressIndices({5, -1});
    QVERIFY(rig.engine.isRunning());
    rig.engine.compressIndices({0}); // refused while running
    QVERIFY(finished.wait(60000));
    QCOMPARE(running.count(), 2);
    QCOMPARE(finished.count(), 1);
    QCOMPARE(rig.engine.batchTotal(), 0);
    // Row 0 was never part of a batch, so it stays Ready.
    QCOMPARE(rig.model.get(0)->status(), ImageSettings::Ready);
}

void TestCompressionEngine::batchIgnoresLaterChanges()
{
    // Once started, a batch keeps its settings and its files: a new output
    // folder and a removed row change nothing for it.
    const QString out = m_dir.filePath(QStringLiteral("frozen"));
    Rig rig;
    rig.c()->setCompressionMode(CompressionSettings::Auto);
    rig.c()->setOutputFormat(CompressionSettings::JPEG);
    rig.settings.output()->setDirPath(out);
    rig.add(m_sources.mid(0, 3));
    QSignalSpy written(&rig.engine, &CompressionEngine::fileWritten);
    QSignalSpy finished(&rig.engine, &CompressionEngine::finished);
    rig.engine.compressIndices(rig.rows());
    // Changed right after the start: the new folder must never be created, and the removed row
    // must still be compressed by the running batch.
    rig.settings.output()->setDirPath(m_dir.filePath(QStringLiteral("elsewhere")));
    rig.model.removeImage(0);
    QVERIFY(finished.wait(60000));
    QCOMPARE(rig.engine.succeededCount(), 3);
    QCOMPARE(written.count(), 3);
    for (const QList<QVariant> &args : std::as_const(written))
        QCOMPARE(QFileInfo(args.at(0).toString()).absolutePath(), out);
    QVERIFY(!QFileInfo::exists(m_dir.filePath(QStringLiteral("elsewhere"))));
    // After the removal, the former row 1 sits at row 0 and is Done.
    QCOMPARE(rig.model.get(0)->status(), ImageSettings::Done);
}

void TestCompressionEngine::smallestFirstAndEta()
{
    const QString folder = m_dir.filePath(QStringLiteral("sizes"));
    QDir().mkpath(folder);
    QStringList paths;
    // Rows 0, 1 and 2 hold widths 64, 16 and 40. The order check expects the batch to take them
    // smallest first: w16, w40, w64.
    for (int w : {64, 16, 40}) {
        paths << folder + QStringLiteral("/w%1.png").arg(w);
        QVERIFY(TestSupport::writeFile(paths.last(), ImageCodecs::encodePng(TestSupport::photoLike(w, w, w))));
    }
    Rig rig;
    rig.c()->setCompressionMode(CompressionSettings::Auto);
    rig.c()->setOutputFormat(CompressionSettings::JPEG);
    rig.settings.output()->setDirPath(folder + QStringLiteral("/out"));
    rig.add(paths);
    QStringList order;
    for (int row = 0; row < 3; ++row) {
        ImageSettings *item = rig.model.get(row);
        // Records each file as it enters Compressing, which gives the processing order.
        connect(item, &ImageSettings::statusChanged, this, [item, &order] {
            if (item->status() == ImageSettings::Compressing)
                order << item->fileName();
        });
    }

    // Hold the last (largest) file until the ETA has been looked at.
    std::atomic<bool> release{false};
    g_beforeEncode = [&release](const QImage &image) {
        // Spins on the batch thread while the 64-wide image waits, holding the batch with two
        // files done.
        while (image.width() == 64 && !release.load())
            QThread::yieldCurrentThread();
    };
    qint64 fakeElapsed = 0;
    // A fake clock lets the ETA be read at chosen elapsed times.
    rig.engine.setClockForTesting([&fakeElapsed] { return fakeElapsed; });
    QSignalSpy finished(&rig.engine, &CompressionEngine::finished);
    rig.engine.compressIndices(rig.rows());
    QTRY_COMPARE_WITH_TIMEOUT(rig.engine.processedCount(), 2, 30000);
    const qint64 done = rig.model.get(1)->originalSize() + rig.model.get(2)->originalSize();
    const qint64 remaining = rig.model.get(0)->originalSize();
    fakeElapsed = 499;
    // At 499 ms elapsed, no estimate is given yet.
    QCOMPARE(rig.engine.etaSeconds(), -1);
    fakeElapsed = 4000;
    // The estimate scales elapsed time by remaining bytes over done bytes. For example, 4000 ms
    // with 2000 bytes done and 3000 remaining gives 4000 × 1.5 / 1000 = 6 s.
    QCOMPARE(rig.engine.etaSeconds(), int(4000.0 * double(remaining) / double(done) / 1000.0));
    fakeElapsed = qint64(1) << 50;
    // A huge elapsed time is capped at 360000 s, which is 100 hours.
    QCOMPARE(rig.engine.etaSeconds(), 360000);
    release = true;
    QVERIFY(finished.wait(30000));
    QCOMPARE(rig.engine.etaSeconds(), -1);
    QCOMPARE(order, (QStringList{"w16.png", "w40.png", "w64.png"}));
}

void TestCompressionEngine::cancel_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("cancelAtEncode");
    QTest::addColumn<int>("expectedDone");
    // One encoding per file in Auto: the third file's encoding is complete and
    // still written; the batch stops after it.
    QTest::addRow("between files") << int(CompressionSettings::Auto) << 3 << 3;
    // The first file's search is cut short: its partial result is dropped.
    QTest::addRow("inside a target-size search") << int(CompressionSettings::TargetSize) << 2 << 0;
}

void TestCompressionEngine::cancel()
{
    QFETCH(int, mode);
    QFETCH(int, cancelAtEncode);
    QFETCH(int, expectedDone);
    const QString folder = m_dir.filePath(QStringLiteral("cancel%1").arg(mode));
    QDir().mkpath(folder);
    QStringList paths;
    for (int i = 0; i < 10; ++i) {
        paths << folder + QStringLiteral("/p%1.png").arg(i);
        QVERIFY(TestSupport::writeFile(paths.last(), ImageCodecs::encodePng(TestSupport::photoLike(24 + i, 24, i))));
    }
    Rig rig;
    rig.c()->setCompressionMode(CompressionSettings::CompressionMode(mode));
    rig.c()->setOutputFormat(CompressionSettings::JPEG);
    rig.c()->setTargetFileSize(1500);
    rig.settings.output()->setDirPath(folder + QStringLiteral("/out"));
    rig.add(paths);
    CompressionEngine *engine = &rig.engine;
    // g_encodes has already counted the encoding about to run, so cancelAtEncode 3 cancels just
    // before the third encoding starts.
    g_beforeEncode = [engine, cancelAtEncode](const QImage &) {
        if (g_encodes == cancelAtEncode)
            engine->cancel(); // only sets an atomic flag: safe from the batch thread
    };
    QSignalSpy finished(&rig.engine, &CompressionEngine::finished);
    rig.engine.compressIndices(rig.rows());
    QVERIFY(finished.wait(60000));
    QVERIFY(!finished.wait(300)); // exactly once
    QCOMPARE(finished.count(), 1);

    int done = 0;
    for (int row = 0; row < rig.model.rowCount(); ++row) {
        ImageSettings *item = rig.model.get(row);
        // Cancelling leaves unfinished files Ready, never Error.
        QVERIFY2(item->status() == ImageSettings::Done || item->status() == ImageSettings::Ready,
                 qPrintable(QString::number(item->status())));
        if (item->status() == ImageSettings::Done) {
            ++done;
            QVERIFY(!ImageCodecs::loadImage(item->outputPath()).isNull());
        }
    }
    QCOMPARE(done, expectedDone);
    QCOMPARE(rig.engine.processedCount(), done);
    // The cancelled batch stopped short of its total.
    QVERIFY(rig.engine.processedCount() < rig.engine.batchTotal());
    const int outputs = int(QDir(folder + QStringLiteral("/out")).entryList(QDir::Files).size());
    // Only finished files reached the output folder.
    QCOMPARE(outputs, done);
    QCOMPARE(leftovers(folder), QStringList());

    // The interrupted file was neither written nor cached: the next batch encodes it.
    g_beforeEncode = nullptr;
    g_encodes = 0;
    QVERIFY(rig.run(rig.rows()));
    QCOMPARE(rig.engine.succeededCount(), paths.size());
    QVERIFY(g_encodes > 0);
}

void TestCompressionEngine::destroyedMidBatch()
{
    const QString folder = m_dir.filePath(QStringLiteral("destroy"));
    Settings settings;
    ImagesModel model;
    settings.compression()->setCompressionMode(CompressionSettings::Auto);
    settings.compression()->setOutputFormat(CompressionSettings::PNG);
    settings.output()->setDirPath(folder);
    QList<QUrl> urls;
    for (const QString &s : std::as_const(m_sources))
        urls << QUrl::fromLocalFile(s);
    model.insertImages(0, urls);

    auto *engine = new CompressionEngine;
    engine->setImagesModel(&model);
    engine->setSettings(settings.compression(), settings.resize(), settings.output());
    std::atomic<bool> inEncode{false};
    std::atomic<bool> release{false};
    // Blocks inside the second encoding. The test sets release just before deleting the engine, so
    // deletion happens while that encoding may still be finishing.
    g_beforeEncode = [&](const QImage &) {
        if (g_encodes == 2) {
            inEncode = true;
            while (!release.load())
                QThread::yieldCurrentThread();
        }
    };
    const int released = g_awake.released;
    QSignalSpy finished(engine, &CompressionEngine::finished);
    engine->compressAll();
    QTRY_VERIFY_WITH_TIMEOUT(inEncode.load(), 30000);
    release = true;
    delete engine;

    // Destroying the engine mid-batch still emits finished once and releases its keep-awake hold
    // once.
    QCOMPARE(finished.count(), 1);
    QCOMPARE(g_awake.released - released, 1);
    QCOMPARE(g_awake.acquired.load(), g_awake.released.load());
    for (int row = 0; row < model.rowCount(); ++row) {
        ImageSettings *item = model.get(row);
        // Each row is either untouched or completely written; none is left in Error or
        // Compressing.
        QVERIFY(item->status() == ImageSettings::Ready || item->status() == ImageSettings::Done);
        if (item->status() == ImageSettings::Done)
            QVERIFY(!ImageCodecs::loadImage(item->outputPath()).isNull());
    }
    QCOMPARE(leftovers(m_dir.path()), QStringList());
}

void TestCompressionEngine::lifetimeStatistic()
{
    const QString out = m_dir.filePath(QStringLiteral("lifetime"));
    // Clears the stored total, so the first engine reports 0.
    QSettings().remove(QStringLiteral("stats/totalSaved"));
    qint64 saved = 0;
    {
        Rig rig;
        QCOMPARE(rig.engine.lifetimeSavedBytes(), 0);
        rig.c()->setCompressionMode(CompressionSettings::Auto);
        rig.c()->setOutputFormat(CompressionSettings::JPEG);
        rig.c()->setQuality(30);
        rig.settings.output()->setDirPath(out);
        rig.add(m_sources);
        QVERIFY(rig.run(rig.rows()));
        saved = rig.engine.lifetimeSavedBytes();
        QVERIFY(saved > 0);
        // Only files that shrank count, each by what it saved.
        qint64 expected = 0;
        for (int row = 0; row < rig.model.rowCount(); ++row) {
            const ImageSettings *item = rig.model.get(row);
            // For example, 1000 bytes shrunk to 400 adds 600, while a file that grew adds 0.
            expected += std::max<qint64>(0, item->originalSize() - item->compressedSize());
        }
        QCOMPARE(saved, expected);
        QCOMPARE(QSettings().value(QStringLiteral("stats/totalSaved")).toLongLong(), saved);

        // A batch that saves nothing (all from the cache) does not rewrite the key.
        QSettings().setValue(QStringLiteral("stats/totalSaved"), 7);
        QVERIFY(rig.run(rig.rows()));
        QCOMPARE(rig.engine.lifetimeSavedBytes(), saved);
        QCOMPARE(QSettings().value(QStringLiteral("stats/totalSaved")).toLongLong(), 7);
        // Puts the real total back so the restarted engine below reads it.
        QSettings().setValue(QStringLiteral("stats/totalSaved"), saved);
    }
    CompressionEngine restarted;
    // A new engine reads the total back from QSettings.
    QCOMPARE(restarted.lifetimeSavedBytes(), saved);
}

QTEST_MAIN(TestCompressionEngine)
#include "tst_compressionengine.moc"
