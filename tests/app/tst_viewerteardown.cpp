// Destroying the viewer while its background work runs: every job is stopped
// or waited for before what it uses goes away, and what it posts afterwards
// finds no receiver. Meant to run under AddressSanitizer as well.
#include "ApplicationViewer.h"
#include "CompressionEngine.h"
#include "ViewerTestEnv.h"

#include <QQmlEngine>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtTest>

#include <memory>

namespace {

// Creates the parent directories first, because QFile does not create missing directories. Opening
// write-only then leaves an empty file at the path.
void touch(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
}

// The pool is waited on first, so every job that finishes late has already posted its result. The
// posted events are then delivered at once. Anything a job posted for a viewer that is gone is
// dispatched here, within the test, where AddressSanitizer can see it.
void drainPostedWork()
{
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

} // namespace

class TestViewerTeardown : public QObject
{
    Q_OBJECT

    QTemporaryDir files;
    // Absolute path of the JPEG written once in initTestCase and shared by every test function.
    QString photo;

private slots:
    void initTestCase()
    {
        ViewerTestEnv::isolate();
        photo = files.filePath(QStringLiteral("photo.jpg"));
        QVERIFY(TestSupport::photoLike(1600, 1200, 7).save(photo, "JPEG", 95));
    }

    // Runs after every test function. It undoes the wrapped encoders that destroyDuringAPreview
    // installs, so later tests see the default codecs.
    void cleanup() { CompressionEngine::resetCodecsForTesting(); }

    void destroyDuringAScan()
    {
        const QString big = files.filePath(QStringLiteral("big"));
        // Makes 2000 empty files spread over 20 subdirectories. For example, i = 45 gives
        // big/5/45.jpg. This gives the scan enough work to still be running when the viewer goes.
        for (int i = 0; i < 2000; ++i)
            touch(QStringLiteral("%1/%2/%3.jpg").arg(big).arg(i % 20).arg(i));
        // Three rounds hit the scan at different points. Rounds 0 and 2 destroy the viewer right
        // after addFiles. Round 1 first waits, up to 60 s, until the model holds rows, so results
        // have started arriving.
        for (int round = 0; round < 3; ++round) {
            auto viewer = std::make_unique<ApplicationViewer>();
            viewer->addFiles({QUrl::fromLocalFile(big)});
            if (round == 1)
                QTRY_VERIFY_WITH_TIMEOUT(viewer->imagesModel()->rowCount() > 0, 60000);
            viewer.reset();
            drainPostedWork();
        }
    }

    // The mode numbers are passed through to updatePreview unchanged.
    void destroyDuringAPreview_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("format");
        QTest::addRow("auto jpg") << 0 << QStringLiteral("jpg");
        QTest::addRow("smart lossy webp") << 4 << QStringLiteral("webp");
        QTest::addRow("target size jpg") << 2 << QStringLiteral("jpg");
    }

    void destroyDuringAPreview()
    {
        QFETCH(int, mode);
        QFETCH(QString, format);
        // The encoder reports that the job is under way; the viewer is then
        // destroyed while the job encodes.
        QSemaphore entered;
        // Each encoder is wrapped so that any call first releases the semaphore, then runs the
        // default encoder. The test can thus tell when an encode has begun. The lambdas capture
        // the semaphore by reference.
        CompressionEngine::Codecs c = CompressionEngine::defaultCodecs();
        const auto jpeg = c.encodeJpeg;
        const auto webp = c.encodeWebp;
        c.encodeJpeg = [&entered, jpeg](const QImage &image, int quality) {
            entered.release();
            return jpeg(image, quality);
        };
        c.encodeWebp = [&entered, webp](const QImage &image, int quality) {
            entered.release();
            return webp(image, quality);
        };
        CompressionEngine::setCodecsForTesting(c);

        auto viewer = std::make_unique<ApplicationViewer>();
        QSignalSpy ready(viewer.get(), &ApplicationViewer::previewReady);
        viewer->updatePreview(QUrl::fromLocalFile(photo), 80, format, mode, 100000, 50);
        // Fails if no encode starts within 30 s. Passing means the job is inside the encoder when
        // the viewer is destroyed on the next line.
        QVERIFY(entered.tryAcquire(1, 30000));
        viewer.reset();
        drainPostedWork();
        // The spy was connected before the request. A count of 0 means previewReady was emitted
        // neither before the destruction nor afterwards, when the posted work was drained.
        QCOMPARE(ready.count(), 0);
    }

    void destroyAfterTheQmlEngineLikeTheProgram()
    {
        auto viewer = std::make_unique<ApplicationViewer>();
        auto engine = std::make_unique<QQmlEngine>();
        viewer->registerQml(engine.get());
        viewer->updatePreview(QUrl::fromLocalFile(photo), 80, QStringLiteral("webp"), 4);
        viewer->computeEstimateRatio(QStringLiteral("jpeg"), 0, 80, 0, 50);
        // Start-up's order: drain the preview pool, then the engine with the
        // providers, then the viewer.
        viewer->waitForPreviewWorker();
        engine.reset();
        viewer.reset();
        drainPostedWork();
    }

    void destroyDuringAnEstimate()
    {
        // Round 1 passes 4 as the second argument, the other rounds pass 0. Two estimates are
        // requested back to back, so one may be queued while the other runs.
        for (int round = 0; round < 3; ++round) {
            auto viewer = std::make_unique<ApplicationViewer>();
            viewer->imagesModel()->insertImages(0, {QUrl::fromLocalFile(photo)});
            QSignalSpy answers(viewer.get(), &ApplicationViewer::estimateRatioReady);
            viewer->computeEstimateRatio(QStringLiteral("webp"), round == 1 ? 4 : 0, 80, 0, 50);
            viewer->computeEstimateRatio(QStringLiteral("jpeg"), 0, 70, 0, 50);
            viewer.reset();
            drainPostedWork();
        }
    }

    void destroyWithEverythingRunning()
    {
        const QString big = files.filePath(QStringLiteral("big"));
        // Reuses the "big" tree that destroyDuringAScan created. QtTest runs the slots in
        // declaration order, so that directory exists by now.
        auto viewer = std::make_unique<ApplicationViewer>();
        viewer->addFiles({QUrl::fromLocalFile(big)});
        viewer->updatePreview(QUrl::fromLocalFile(photo), 60, QStringLiteral("jpg"), 4);
        viewer->imagesModel()->insertImages(0, {QUrl::fromLocalFile(photo)});
        viewer->computeEstimateRatio(QStringLiteral("jpeg"), 4, 80, 0, 50);
        viewer.reset();
        drainPostedWork();
    }
};

QTEST_MAIN(TestViewerTeardown)
#include "tst_viewerteardown.moc"
