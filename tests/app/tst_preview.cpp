/*
 * Tests ApplicationViewer's preview and size-estimate jobs against CompressionEngine's batch
 * processing. updatePreview runs a job on a worker and emits previewReady with a byte estimate or
 * previewFailed with the batch's error text; the provider serves the "before" and "after" images
 * it produced. computeEstimateRatio emits estimateRatioReady with an output-to-file size ratio,
 * before returning when no measurement is needed. ScriptedCodecs replaces codecs with ones whose
 * sizes are exact, so the scaling by pixel ratio can be checked by arithmetic, and Gate holds a
 * worker inside a codec call so cancelling and superseding can be timed; cleanup restores codecs
 * and drains the thread pool after every test.
 */
#include "ApplicationViewer.h"
#include "CompressionEngine.h"
#include "CompressionSettings.h"
#include "Settings.h"
#include "HeifCodec.h"
#include "PreviewProvider.h"
#include "ViewerTestEnv.h"

#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtTest>

#include <atomic>

namespace {

// Integer codes given to updatePreview, computeEstimateRatio and SettingsSnapshot; a Format value
// is also cast to CompressionSettings::OutputFormat below.
enum Mode { Auto = 0, Lossless = 1, TargetSize = 2, TargetPercent = 3, SmartLossy = 4 };
enum Format { SameAsSource = 0, Jpeg = 1, Png = 2, WebP = 3, Heic = 4, Avif = 5 };

// Scripted codecs: a JPEG "encoding" at quality q is q * 100 bytes starting
// with q, its "decoding" a 3 x 3 image whose red channel carries q, and the
// SSIM passes from quality 60 up. Sizes and searches become exact numbers.
struct ScriptedCodecs
{
    ScriptedCodecs()
    {
        // Starting from the default codecs keeps every codec not scripted here real; the
        // destructor restores the defaults, so one instance scopes the script to a test. Quality
        // 70 gives 7000 bytes whose first byte is 70, decoding to red 70, which passes SSIM with
        // 0.999.
        CompressionEngine::Codecs c = CompressionEngine::defaultCodecs();
        c.encodeJpeg = [](const QImage &, int quality) {
            QByteArray bytes(quality * 100, 'x');
            bytes[0] = char(quality);
            return bytes;
        };
        c.decodeData = [](const QByteArray &bytes) {
            QImage image(3, 3, QImage::Format_RGB32);
            // Empty data decodes to red 0, which fails the SSIM check.
            image.fill(QColor(bytes.isEmpty() ? 0 : uchar(bytes.at(0)), 0, 0));
            return image;
        };
        c.computeSsim = [](const QImage &, const QImage &decoded) {
            return qRed(decoded.pixel(0, 0)) >= 60 ? 0.999 : 0.9;
        };
        // The PNG smart encoder always answers 1234 bytes, whatever the image.
        c.encodePngSmart = [](const QImage &) { return QByteArray(1234, 'p'); };
        CompressionEngine::setCodecsForTesting(c);
    }
    ~ScriptedCodecs() { CompressionEngine::resetCodecsForTesting(); }
};

// A gate inside one codec call: the worker reports that it arrived and waits
// until the test opens the gate.
struct Gate
{
    QSemaphore arrived;
    QSemaphore open;
    // Starts at 1 so only the first pass() blocks; later calls, such as those of a newer job, run
    // straight through. Setting it back to 1 arms the gate again.
    std::atomic<int> armed{1};
    void pass()
    {
        // fetch_sub returns the old value: 1 blocks and drops it to 0; 0 or less passes without
        // blocking.
        if (armed.fetch_sub(1) > 0) {
            arrived.release();
            open.acquire();
        }
    }
};

QString writeImage(const QString &path, const QImage &image, const char *format = nullptr, int quality = -1)
{
    // An empty path tells initTestCase that writing the fixture failed.
    if (!image.save(path, format, quality))
        return {};
    return path;
}

QImage providerImage(ApplicationViewer &viewer, const char *id)
{
    QSize size;
    // The out-size argument is filled by the provider but not used by the tests.
    return viewer.previewProvider()->requestImage(QString::fromLatin1(id), &size, QSize(-1, -1));
}

// The bytes a batch produces for `source` with these settings, before metadata.
qint64 batchSize(const QString &source, int format, int mode, int quality, QString *outputFormat = nullptr)
{
    CompressionEngine::SettingsSnapshot snapshot;
    snapshot.outputFormat = format;
    snapshot.compressionMode = mode;
    snapshot.quality = quality;
    snapshot.keepMetadata = false;
    std::atomic<bool> cancel{false};
    // Runs the whole batch pipeline synchronously on this thread with a cancel flag that is never
    // set.
    const CompressionEngine::EncodeResult result = CompressionEngine::processFile(source, snapshot, cancel);
    if (outputFormat)
        *outputFormat = result.format;
    // -1 marks a failed batch, so callers can tell failure from a zero-byte output.
    return result.success ? result.data.size() : -1;
}

qlonglong waitForEstimate(QSignalSpy &ready)
{
    if (!ready.wait(120000))
        return -1;
    // The newest emission's first argument; -1 when nothing arrives within two minutes.
    return ready.takeLast().at(0).toLongLong();
}

} // namespace

class TestPreview : public QObject
{
    Q_OBJECT

    QTemporaryDir files;
    // Used as TMPDIR so only this process's temporary decode files end up in it.
    QTemporaryDir privateTemp;
    QString bigJpeg;   // 1600 x 1200: the preview is 800 x 600, k = 4
    QString smallPng;  // 640 x 480: not scaled, k = 1
    QString smallFlat; // the same size with few colours, which the palette encoder can take

private slots:
    void initTestCase()
    {
        ViewerTestEnv::isolate();
        // Temporary decode files of this process only, so leftovers can be counted.
        qputenv("TMPDIR", privateTemp.path().toUtf8());
        // QDir::tempPath reads TMPDIR; comparing with the canonical path confirms the variable
        // took effect before any file is written.
        QCOMPARE(QDir::tempPath(), QDir(privateTemp.path()).canonicalPath());
        bigJpeg = writeImage(files.filePath(QStringLiteral("big.jpg")), TestSupport::photoLike(1600, 1200, 3), "JPEG", 97);
        smallPng = writeImage(files.filePath(QStringLiteral("small.png")), TestSupport::photoLike(640, 480, 4));
        smallFlat = writeImage(files.filePath(QStringLiteral("flat.png")), TestSupport::flatGraphic(640, 480));
        QVERIFY(!bigJpeg.isEmpty() && !smallPng.isEmpty() && !smallFlat.isEmpty());
    }

    void cleanup()
    {
        CompressionEngine::resetCodecsForTesting();
        // No worker job of this test may still run, or use scripted codecs, when the next test
        // starts.
        QThreadPool::globalInstance()->waitForDone();
    }

    void losslessReportsAShareOfTheFile_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<double>("ratio");
        // Lossless shares of the file size: 0.93 for JPEG, 0.85 for PNG and 1.0 for WebP.
        QTest::addRow("jpg") << QStringLiteral("jpg") << 0.93;
        QTest::addRow("jpeg") << QStringLiteral("jpeg") << 0.93;
        QTest::addRow("png") << QStringLiteral("png") << 0.85;
        QTest::addRow("webp") << QStringLiteral("webp") << 1.0;
    }

    void losslessReportsAShareOfTheFile()
    {
        QFETCH(QString, format);
        QFETCH(double, ratio);
        ApplicationViewer viewer;
        QSignalSpy ready(&viewer, &ApplicationViewer::previewReady);
        viewer.updatePreview(QUrl::fromLocalFile(bigJpeg), 80, format, Lossless);
        // Lossless encodes nothing; the estimate is the file size times the share, truncated: a
        // 500000-byte file as png gives 425000.
        QCOMPARE(waitForEstimate(ready), qlonglong(double(QFileInfo(bigJpeg).size()) * ratio));
        const QImage before = providerImage(viewer, "before?v=1");
        // The "before" image is the scaled preview, and with nothing encoded the "after" image is
        // the same picture.
        QCOMPARE(before.size(), QSize(800, 600));
        QCOMPARE(providerImage(viewer, "after?v=1"), before);
    }

    void estimateIsScaledByThePixelRatio_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<qlonglong>("target");
        QTest::addColumn<int>("percent");
        QTest::addColumn<qlonglong>("expected");
        // Auto: quality 70 gives 7000 bytes on the 800 x 600 preview, times 4.
        QTest::addRow("auto") << int(Auto) << 0LL << 50 << 28000LL;
        // The 20000-byte target is 5000 bytes on the preview: quality 50 fits.
        QTest::addRow("target size") << int(TargetSize) << 20000LL << 50 << 20000LL;
        // Not even quality 1 (100 bytes) fits 40 / 4: the quality-1 encoding.
        QTest::addRow("target size below quality 1") << int(TargetSize) << 40LL << 50 << 400LL;
        // SSIM passes from 60 up: 6000 bytes, times 4.
        QTest::addRow("smart lossy") << int(SmartLossy) << 0LL << 50 << 24000LL;
    }

    void estimateIsScaledByThePixelRatio()
    {
        QFETCH(int, mode);
        QFETCH(qlonglong, target);
        QFETCH(int, percent);
        QFETCH(qlonglong, expected);
        ScriptedCodecs scripted;
        ApplicationViewer viewer;
        QSignalSpy ready(&viewer, &ApplicationViewer::previewReady);
        // The quality is 70 in every row; target and percent matter only to the modes that read
        // them.
        viewer.updatePreview(QUrl::fromLocalFile(bigJpeg), 70, QStringLiteral("jpg"), mode, target, percent);
        QCOMPARE(waitForEstimate(ready), expected);
        // 1600 x 1200 against an 800 x 600 preview gives the pixel ratio k = 4 that the expected
        // values carry.
        QCOMPARE(providerImage(viewer, "before").size(), QSize(800, 600));
    }

    void targetPercentScalesThePercentOfTheFile()
    {
        ScriptedCodecs scripted;
        ApplicationViewer viewer;
        QSignalSpy ready(&viewer, &ApplicationViewer::previewReady);
        const qint64 size = QFileInfo(bigJpeg).size();
        viewer.updatePreview(QUrl::fromLocalFile(bigJpeg), 80, QStringLiteral("jpg"), TargetPercent, 0, 10);
        // Ten percent of the file, divided by k = 4 for the preview, is the preview budget; as the
        // scripted encoding of quality q is q * 100 bytes, the fitting quality is budget / 100,
        // clamped to 1..100. A 400000-byte file gives budget 10000, quality 100, and estimate 100
        // * 100 * 4 = 40000, capped at the file size.
        const qint64 budget = size * 10 / 100 / 4;
        const qint64 quality = std::clamp<qint64>(budget / 100, 1, 100);
        QCOMPARE(waitForEstimate(ready), std::min(size, quality * 100 * 4));
    }

    void estimateIsCappedAtTheSourceSize()
    {
        ScriptedCodecs scripted;
        // A 40 x 30 flat JPEG is far smaller than the 10000 bytes the scripted encoder gives at
        // quality 100, so the estimate must stop at the file size.
        const QString tiny = writeImage(files.filePath(QStringLiteral("tiny.jpg")), TestSupport::flatGraphic(40, 30), "JPEG", 50);
        ApplicationViewer viewer;
        QSignalSpy ready(&viewer, &ApplicationViewer::previewReady);
        viewer.updatePreview(QUrl::fromLocalFile(tiny), 100, QStringLiteral("jpg"));
        QCOMPARE(waitForEstimate(ready), QFileInfo(tiny).size());
    }

    void smartLossyPngMeasuresTheWholeImage()
    {
        ScriptedCodecs scripted;
        ApplicationViewer viewer;
        QSignalSpy ready(&viewer, &ApplicationViewer::previewReady);
        // Smart lossy PNG goes through encodePngSmart on the full image, so the scripted 1234
        // bytes are not multiplied by k.
        viewer.updatePreview(QUrl::fromLocalFile(bigJpeg), 80, QStringLiteral("png"), SmartLossy);
        QCOMPARE(waitForEstimate(ready), 1234); // no pixel ratio
    }

    // Small sources are not scaled, so the estimate is the batch's own size.
    void smallSourceEstimateEqualsTheBatchOutput_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<int>("outputFormat");
        QTest::addColumn<bool>("flat");
        QTest::addRow("jpg") << QStringLiteral("jpg") << int(Jpeg) << false;
        QTest::addRow("webp") << QStringLiteral("webp") << int(WebP) << false;
        QTest::addRow("png") << QStringLiteral("png") << int(Png) << true;
        // A photo the palette encoder cannot take at this quality: the batch
        // fails, and so does the preview.
        QTest::addRow("png of a photo") << QStringLiteral("png") << int(Png) << false;
    }

    void smallSourceEstimateEqualsTheBatchOutput()
    {
        QFETCH(QString, format);
        QFETCH(int, outputFormat);
        QFETCH(bool, flat);
        const QString source = flat ? smallFlat : smallPng;
        ApplicationViewer viewer;
        QSignalSpy ready(&viewer, &ApplicationViewer::previewReady);
        QSignalSpy failed(&viewer, &ApplicationViewer::previewFailed);
        viewer.updatePreview(QUrl::fromLocalFile(source), 80, format, Auto);
        // The same file, format and quality through the batch; a negative size means the batch
        // refused it.
        const qint64 batch = batchSize(source, outputFormat, Auto, 80);
        if (batch < 0) {
            QVERIFY2(failed.wait(60000), "the preview fails as the batch does");
            // The preview reports the batch's own failure text, and no estimate.
            QCOMPARE(failed.at(0).at(0).toString(), CompressionEngine::encodeFailedText());
            QCOMPARE(ready.count(), 0);
            return;
        }
        QCOMPARE(waitForEstimate(ready), batch);
        // 640 x 480 is small enough to be left unscaled, so the after image keeps the source size.
        QCOMPARE(providerImage(viewer, "after").size(), QSize(640, 480));
    }

    void sourceTypesTheBatchDoesNotWriteArePreviewedAsItsJpeg_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("writer");
        QTest::addColumn<bool>("hevcEncoder");
        QTest::addRow("bmp") << QStringLiteral("photo.bmp") << QByteArray("BMP") << true;
        QTest::addRow("tif") << QStringLiteral("photo.tif") << QByteArray("TIFF") << true;
        // The HEIC row turns the HEVC encoder off so the batch cannot write the source's own type.
        QTest::addRow("heic without an HEVC encoder") << QStringLiteral("photo.heic") << QByteArray() << false;
    }

    void sourceTypesTheBatchDoesNotWriteArePreviewedAsItsJpeg()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, writer);
        QFETCH(bool, hevcEncoder);
        const QString path = files.filePath(name);
        const QImage image = TestSupport::photoLike(300, 200, 9);
        if (writer.isEmpty()) {
            // Making the HEIC fixture needs a real HEVC encoder and decoder.
            if (!HeifCodec::hasHevcEncoder() || !HeifCodec::hasHevcDecoder())
                QSKIP("no HEVC codec to make the fixture");
            QVERIFY(TestSupport::writeFile(path, HeifCodec::encodeHeic(image, 90)));
        } else {
            QVERIFY2(image.save(path, writer.constData()), writer.constData());
        }
        // The override is installed only after the fixture exists, so the fixture itself is
        // written by the real encoder.
        HeifCodec::AvailabilityOverride answers;
        answers.hevcEncoder = hevcEncoder;
        HeifCodec::ScopedAvailabilityOverride scoped(answers);

        ApplicationViewer viewer;
        QSignalSpy ready(&viewer, &ApplicationViewer::previewReady);
        // "Same as source" arrives as the source's own suffix.
        viewer.updatePreview(QUrl::fromLocalFile(path), 75, QFileInfo(path).suffix(), Auto);
        const qlonglong estimate = waitForEstimate(ready);
        QString written;
        // SameAsSource in the batch writes these sources as jpg, and the preview estimate equals
        // that batch output exactly.
        QCOMPARE(estimate, batchSize(path, SameAsSource, Auto, 75, &written));
        QCOMPARE(written, QStringLiteral("jpg"));
        QCOMPARE(providerImage(viewer, "after").size(), QSize(300, 200));
    }

    // An explicit HEIC or AVIF choice stays that choice where its encoder is
    // missing, also for a source of that very type: the batch fails, and the
    // preview fails with the batch's words instead of showing another format.
    void anUnavailableChosenFormatIsPreviewedAsTheBatchDoesIt_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("choice");
        QTest::addColumn<int>("mode");
        QTest::addRow("heic source, heic, auto") << QStringLiteral("photo.heic") << int(Heic) << int(Auto);
        QTest::addRow("heif source, heic, smart lossy") << QStringLiteral("photo.heif") << int(Heic) << int(SmartLossy);
        QTest::addRow("avif source, avif, auto") << QStringLiteral("photo.avif") << int(Avif) << int(Auto);
        QTest::addRow("avif source, avif, target size") << QStringLiteral("photo.avif") << int(Avif) << int(TargetSize);
        // Lossless into another type encodes; into its own type it copies.
        QTest::addRow("png source, heic, lossless") << QStringLiteral("photo.png") << int(Heic) << int(Lossless);
        QTest::addRow("heic source, heic, lossless") << QStringLiteral("photo.heic") << int(Heic) << int(Lossless);
    }

    void anUnavailableChosenFormatIsPreviewedAsTheBatchDoesIt()
    {
        QFETCH(QString, name);
        QFETCH(int, choice);
        QFETCH(int, mode);
        // A small PNG under the file's name; the scripted loader stands in
        // for a decoder of its type, the availability seam for a system
        // without HEVC and AV1 encoders.
        const QString path = files.filePath(name);
        // The file holds PNG data whatever its suffix; the scripted loader below answers with the
        // same picture for any path.
        QVERIFY(TestSupport::photoLike(300, 200, 7).save(path, "PNG"));
        ScriptedCodecs scripted;
        CompressionEngine::Codecs c = *CompressionEngine::codecs();
        c.loadImage = [](const QString &, QString *) { return TestSupport::photoLike(300, 200, 7); };
        CompressionEngine::setCodecsForTesting(c);
        HeifCodec::AvailabilityOverride answers;
        // Both encoders are reported missing, so the HEIC and AVIF choices cannot be encoded.
        answers.hevcEncoder = false;
        answers.av1Encoder = false;
        HeifCodec::ScopedAvailabilityOverride scoped(answers);

        CompressionEngine::SettingsSnapshot snapshot;
        snapshot.outputFormat = choice;
        snapshot.compressionMode = mode;
        snapshot.quality = 75;
        snapshot.targetFileSize = 20000;
        snapshot.keepMetadata = false;
        std::atomic<bool> cancel{false};
        // The batch outcome decides what the preview must do: report its byte count on success,
        // its error message on failure.
        const CompressionEngine::EncodeResult batch = CompressionEngine::processFile(path, snapshot, cancel);

        ApplicationViewer viewer;
        viewer.settings()->compression()->setOutputFormat(CompressionSettings::OutputFormat(choice));
        // Resets the output format when the function leaves, also when a failed check returns
        // early.
        const auto restore = qScopeGuard(
            [&] { viewer.settings()->compression()->setOutputFormat(CompressionSettings::SameAsSource); });
        QSignalSpy ready(&viewer, &ApplicationViewer::previewReady);
        QSignalSpy failed(&viewer, &ApplicationViewer::previewFailed);
        // The main window names the chosen format, which here is the source's own type.
        viewer.updatePreview(QUrl::fromLocalFile(path), 75, batch.format, mode, 20000, 50);
        if (batch.success) {
            QVERIFY2(ready.wait(60000), "the preview reports the batch's size");
            QCOMPARE(ready.at(0).at(0).toLongLong(), qlonglong(batch.data.size()));
        } else {
            QVERIFY2(failed.wait(60000), "the preview fails as the batch does");
            QCOMPARE(failed.at(0).at(0).toString(), batch.errorMessage);
        }
        viewer.waitForPreviewWorker();
        QCoreApplication::processEvents();
        // After the worker is done and posted events are delivered, exactly one answer has
        // arrived.
        QCOMPARE(ready.count() + failed.count(), 1);

        // The estimate measures the same format and knows no ratio without output.
        if (mode == Auto || mode == SmartLossy) {
            // A pending item gives the estimate a file to measure; without output to measure it
            // answers 1.0.
            viewer.imagesModel()->insertImages(0, {QUrl::fromLocalFile(path)});
            QSignalSpy answers(&viewer, &ApplicationViewer::estimateRatioReady);
            viewer.computeEstimateRatio(batch.format, mode, 75, 0, 50);
            QVERIFY(answers.wait(60000));
            QCOMPARE(answers.takeFirst().at(0).toDouble(), 1.0);
        }
    }

    void heifPreviewLeavesNoTemporaryFile()
    {
        if (!HeifCodec::hasHevcEncoder() || !HeifCodec::hasHevcDecoder())
            QSKIP("no HEVC codec");
        const QString source = writeImage(files.filePath(QStringLiteral("for-heic.png")), TestSupport::photoLike(200, 150, 5));
        ApplicationViewer viewer;
        QSignalSpy ready(&viewer, &ApplicationViewer::previewReady);
        viewer.updatePreview(QUrl::fromLocalFile(source), 60, QStringLiteral("heic"), Auto);
        QVERIFY(waitForEstimate(ready) > 0);
        // Decoded back through its temporary file, which is gone.
        const QImage after = providerImage(viewer, "after");
        QCOMPARE(after.size(), QSize(200, 150));
        // The after image is a lossy HEIC at quality 60 decoded back, so it differs from the
        // before image.
        QVERIFY(TestSupport::maxPixelDifference(after, providerImage(viewer, "before")) > 0);
        // No file matching the preview prefix, hidden ones included, remains in the private
        // temporary folder.
        QCOMPARE(QDir(QDir::tempPath()).entryList({QStringLiteral("zelk_preview_*")}, QDir::Files | QDir::Hidden),
                 QStringList());
    }

    void missingSourceFails()
    {
        ApplicationViewer viewer;
        QSignalSpy ready(&viewer, &ApplicationViewer::previewReady);
        QSignalSpy failed(&viewer, &ApplicationViewer::previewFailed);
        viewer.updatePreview(QUrl::fromLocalFile(files.filePath(QStringLiteral("nothing.jpg"))), 80, QStringLiteral("jpg"));
        QVERIFY(failed.wait(30000));
        QCOMPARE(ready.count(), 0);

        // A web URL starts nothing and leaves the current job alone.
        viewer.updatePreview(QUrl(QStringLiteral("https://example.org/x.jpg")), 80, QStringLiteral("jpg"));
        // The web URLs around this request neither start a job nor cancel it, so this missing file
        // fails again.
        viewer.updatePreview(QUrl::fromLocalFile(files.filePath(QStringLiteral("nothing.jpg"))), 80, QStringLiteral("jpg"));
        viewer.updatePreview(QUrl(QStringLiteral("https://example.org/x.jpg")), 80, QStringLiteral("jpg"));
        QVERIFY(failed.wait(30000));
    }

    // A progressive JPEG that lost a scan is refused as the batch refuses it,
    // also in Lossless mode, which encodes nothing; the whole file previews.
    void damagedProgressiveJpegsAreNotPreviewed_data()
    {
        QTest::addColumn<int>("removedScan"); // -1: none
        QTest::addColumn<int>("mode");
        QTest::addRow("without its DC scan, auto") << 0 << int(Auto);
        QTest::addRow("without its DC scan, lossless") << 0 << int(Lossless);
        QTest::addRow("without a later scan, auto") << 3 << int(Auto);
        QTest::addRow("without a later scan, lossless") << 3 << int(Lossless);
        QTest::addRow("whole, auto") << -1 << int(Auto);
        QTest::addRow("whole, lossless") << -1 << int(Lossless);
    }

    void damagedProgressiveJpegsAreNotPreviewed()
    {
        QFETCH(int, removedScan);
        QFETCH(int, mode);
        // withoutScan removes the scan with the given index; index 0 is the DC scan per the row
        // names.
        const QByteArray whole = TestSupport::progressiveJpeg(TestSupport::photoLike(240, 180, 3), 90);
        const QByteArray bytes = removedScan < 0 ? whole : TestSupport::withoutScan(whole, removedScan);
        QVERIFY(!bytes.isEmpty());
        const QString source = files.filePath(QStringLiteral("progressive-%1-%2.jpg").arg(removedScan).arg(mode));
        QVERIFY(TestSupport::writeFile(source, bytes));

        ApplicationViewer viewer;
        QSignalSpy ready(&viewer, &ApplicationViewer::previewReady);
        QSignalSpy failed(&viewer, &ApplicationViewer::previewFailed);
        viewer.updatePreview(QUrl::fromLocalFile(source), 80, QStringLiteral("jpg"), mode);
        // Polls while running the event loop, accepting either kind of answer.
        QTRY_VERIFY2_WITH_TIMEOUT(ready.count() + failed.count() > 0, "the preview to answer", 60000);
        if (removedScan < 0) {
            QCOMPARE(failed.count(), 0);
            QVERIFY(ready.at(0).at(0).toLongLong() > 0);
            QCOMPARE(providerImage(viewer, "before").size(), QSize(240, 180));
        } else {
            QCOMPARE(ready.count(), 0);
            // The refusal text is the same in Lossless mode, even though that mode encodes
            // nothing.
            QCOMPARE(failed.at(0).at(0).toString(), QStringLiteral("Image data is incomplete or damaged"));
        }
    }

    void aCancelledPreviewNeverArrives()
    {
        ScriptedCodecs scripted;
        // The gate sits in the final decode, after the job's last check.
        Gate gate;
        CompressionEngine::Codecs c = *CompressionEngine::codecs();
        const auto decode = c.decodeData;
        // Wraps the scripted decode so the first decoding call stops at the gate.
        c.decodeData = [&gate, decode](const QByteArray &bytes) {
            gate.pass();
            return decode(bytes);
        };
        CompressionEngine::setCodecsForTesting(c);

        ApplicationViewer viewer;
        QSignalSpy ready(&viewer, &ApplicationViewer::previewReady);
        QSignalSpy failed(&viewer, &ApplicationViewer::previewFailed);
        viewer.updatePreview(QUrl::fromLocalFile(bigJpeg), 70, QStringLiteral("jpg"));
        QVERIFY(gate.arrived.tryAcquire(1, 30000));
        // Cancelled while the worker is held in the decode, after its last check for cancellation.
        viewer.cancelPreview();
        gate.open.release();
        // The job finishes its work (the "after" image is the 3 x 3 decoding) ...
        QTRY_COMPARE_WITH_TIMEOUT(providerImage(viewer, "after").size(), QSize(3, 3), 60000);
        viewer.waitForPreviewWorker();
        // ... and what it posted is dropped on delivery.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QCOMPARE(ready.count(), 0);

        // A failure of a cancelled job is dropped as well.
        viewer.updatePreview(QUrl::fromLocalFile(files.filePath(QStringLiteral("nothing.jpg"))), 80, QStringLiteral("jpg"));
        // Cancelled right after starting, so a failure it may post is dropped too.
        viewer.cancelPreview();
        viewer.waitForPreviewWorker();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QCOMPARE(failed.count(), 0);
        QCOMPARE(ready.count(), 0);
    }

    void aNewerRequestSupersedesTheRunningOne()
    {
        ScriptedCodecs scripted;
        Gate gate; // in the first job's encoder
        CompressionEngine::Codecs c = *CompressionEngine::codecs();
        const auto encode = c.encodeJpeg;
        c.encodeJpeg = [&gate, encode](const QImage &image, int quality) {
            gate.pass();
            return encode(image, quality);
        };
        CompressionEngine::setCodecsForTesting(c);

        ApplicationViewer viewer;
        QSignalSpy ready(&viewer, &ApplicationViewer::previewReady);
        // The first job, at quality 10, is held in its first encode call.
        viewer.updatePreview(QUrl::fromLocalFile(bigJpeg), 10, QStringLiteral("jpg"));
        QVERIFY(gate.arrived.tryAcquire(1, 30000));
        // The newer request at quality 20 starts while the first job is held.
        viewer.updatePreview(QUrl::fromLocalFile(bigJpeg), 20, QStringLiteral("jpg"));
        gate.open.release();
        QVERIFY(ready.wait(30000));
        viewer.waitForPreviewWorker();
        QCoreApplication::processEvents();
        QCOMPARE(ready.count(), 1);
        // Only the newer job answers: quality 20 gives 2000 preview bytes, times k = 4 is 8000.
        QCOMPARE(ready.at(0).at(0).toLongLong(), 20 * 100 * 4);
    }

    // ---- size estimate ----------------------------------------------------

    void estimateAnswersWithoutMeasuring_data()
    {
        QTest::addColumn<QString>("sample"); // file name of the first pending item, or empty for no list
        QTest::addColumn<QString>("format");
        QTest::addColumn<int>("mode");
        QTest::addColumn<double>("expected");
        // Target size answers -2 without measuring; target percent answers the percent as a share,
        // 30 giving 0.3.
        QTest::addRow("target size") << QString() << QStringLiteral("jpeg") << int(TargetSize) << -2.0;
        QTest::addRow("target percent 30") << QString() << QStringLiteral("jpeg") << int(TargetPercent) << 0.3;
        QTest::addRow("lossless jpeg") << QString() << QStringLiteral("jpeg") << int(Lossless) << 0.93;
        QTest::addRow("lossless png") << QString() << QStringLiteral("png") << int(Lossless) << 0.85;
        QTest::addRow("lossless webp") << QString() << QStringLiteral("webp") << int(Lossless) << 1.0;
        // With no format, the sample's suffix decides, case-insensitively for JFIF; a BMP source
        // is written as JPEG, so it gets the JPEG share. The sample files need not exist.
        QTest::addRow("lossless, same as a JFIF source") << QStringLiteral("a.JFIF") << QString() << int(Lossless) << 0.93;
        QTest::addRow("lossless, same as a BMP source: written as JPEG") << QStringLiteral("a.bmp") << QString()
                                                                         << int(Lossless) << 0.93;
        QTest::addRow("auto, empty list") << QString() << QStringLiteral("jpeg") << int(Auto) << 1.0;
        QTest::addRow("same as source, empty list") << QString() << QString() << int(SmartLossy) << 1.0;
    }

    void estimateAnswersWithoutMeasuring()
    {
        QFETCH(QString, sample);
        QFETCH(QString, format);
        QFETCH(int, mode);
        QFETCH(double, expected);
        ApplicationViewer viewer;
        if (!sample.isEmpty())
            viewer.imagesModel()->insertImages(0, {QUrl::fromLocalFile(files.filePath(sample))});
        QSignalSpy answers(&viewer, &ApplicationViewer::estimateRatioReady);
        viewer.computeEstimateRatio(format, mode, 80, 1000, 30);
        // These answers are emitted before computeEstimateRatio returns.
        QCOMPARE(answers.count(), 1); // before the call returned
        QCOMPARE(answers.at(0).at(0).toDouble(), expected);
    }

    void estimateMeasuresTheFirstPendingItem()
    {
        ScriptedCodecs scripted;
        const QString sample = writeImage(files.filePath(QStringLiteral("sample.png")), TestSupport::photoLike(800, 600, 2));
        const qint64 size = QFileInfo(sample).size();
        ApplicationViewer viewer;
        viewer.imagesModel()->insertImages(0, {QUrl::fromLocalFile(sample)});
        QSignalSpy answers(&viewer, &ApplicationViewer::estimateRatioReady);
        // Measured at 400 x 300: k = 4; quality 25 gives 2500 bytes.
        viewer.computeEstimateRatio(QStringLiteral("jpeg"), Auto, 25, 0, 50);
        QVERIFY(answers.wait(30000));
        // 2500 bytes times k = 4 is 10000 bytes for the whole image, divided by the file size.
        QCOMPARE(answers.takeFirst().at(0).toDouble(), 10000.0 / double(size));
        // Never above 1.
        CompressionEngine::Codecs c = *CompressionEngine::codecs();
        // Every encoding is now 10 million bytes, larger than the sample file, so the ratio must
        // be clamped to 1.
        c.encodeJpeg = [](const QImage &, int) { return QByteArray(10'000'000, 'x'); };
        CompressionEngine::setCodecsForTesting(c);
        viewer.computeEstimateRatio(QStringLiteral("jpeg"), Auto, 25, 0, 50);
        QVERIFY(answers.wait(30000));
        QCOMPARE(answers.takeFirst().at(0).toDouble(), 1.0);
    }

    void smallSampleRatioMatchesTheBatchOutput_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<int>("outputFormat");
        QTest::addRow("jpeg") << QStringLiteral("jpeg") << int(Jpeg);
        QTest::addRow("webp") << QStringLiteral("webp") << int(WebP);
        QTest::addRow("png") << QStringLiteral("png") << int(Png);
    }

    void smallSampleRatioMatchesTheBatchOutput()
    {
        QFETCH(QString, format);
        QFETCH(int, outputFormat);
        // A flat graphic for PNG, since the palette encoder may refuse a photo.
        const QImage image = outputFormat == Png ? TestSupport::flatGraphic(320, 240) : TestSupport::photoLike(320, 240, 6);
        const QString sample = writeImage(files.filePath(QStringLiteral("sample-small.png")), image);
        const qint64 size = QFileInfo(sample).size();
        ApplicationViewer viewer;
        viewer.imagesModel()->insertImages(0, {QUrl::fromLocalFile(sample)});
        QSignalSpy answers(&viewer, &ApplicationViewer::estimateRatioReady);
        viewer.computeEstimateRatio(format, Auto, 80, 0, 50);
        QVERIFY(answers.wait(60000));
        const double ratio = answers.takeFirst().at(0).toDouble();
        // A 320 x 240 sample is not scaled, so the ratio times the file size, rounded, must give
        // the batch's byte count.
        QCOMPARE(qint64(ratio * double(size) + 0.5), batchSize(sample, outputFormat, Auto, 80));
    }

    void theLastEstimateRequestWins()
    {
        ScriptedCodecs scripted;
        Gate gate; // holds the first job in its encoder
        CompressionEngine::Codecs c = *CompressionEngine::codecs();
        const auto encode = c.encodeJpeg;
        c.encodeJpeg = [&gate, encode](const QImage &image, int quality) {
            gate.pass();
            return encode(image, quality);
        };
        CompressionEngine::setCodecsForTesting(c);
        const QString sample = writeImage(files.filePath(QStringLiteral("sample.png")), TestSupport::photoLike(800, 600, 2));
        const qint64 size = QFileInfo(sample).size();

        ApplicationViewer viewer;
        viewer.imagesModel()->insertImages(0, {QUrl::fromLocalFile(sample)});
        QSignalSpy answers(&viewer, &ApplicationViewer::estimateRatioReady);
        // The first job, at quality 50, is held in its encoder.
        viewer.computeEstimateRatio(QStringLiteral("jpeg"), Auto, 50, 0, 50);
        QVERIFY(gate.arrived.tryAcquire(1, 30000));
        // The newer job at quality 10 runs past the spent gate and answers first: 1000 bytes at
        // 400 x 300, times 4, is 4000 bytes.
        viewer.computeEstimateRatio(QStringLiteral("jpeg"), Auto, 10, 0, 50);
        QVERIFY(answers.wait(30000));
        gate.open.release();
        // Once released, the first job finishes, but its result is dropped as superseded.
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QCOMPARE(answers.count(), 1);
        QCOMPARE(answers.at(0).at(0).toDouble(), 4000.0 / double(size));

        // A synchronous answer is newer than a running job as well.
        gate.armed = 1;
        viewer.computeEstimateRatio(QStringLiteral("jpeg"), Auto, 50, 0, 50);
        QVERIFY(gate.arrived.tryAcquire(1, 30000));
        // Target percent answers 0.3 at once, which supersedes the held job, so its later result
        // is dropped and exactly two answers exist.
        viewer.computeEstimateRatio(QStringLiteral("jpeg"), TargetPercent, 50, 0, 30);
        gate.open.release();
        QThreadPool::globalInstance()->waitForDone();
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QCOMPARE(answers.count(), 2);
        QCOMPARE(answers.at(1).at(0).toDouble(), 0.3);
    }
};

QTEST_MAIN(TestPreview)
#include "tst_preview.moc"
