/*
 * Drives a FolderWatcher that watches one folder, queues files that appear there after watching
 * starts, and hands each one to the compression engine once it has settled. The tests cover when a
 * file counts as settled, which entries are never taken (including the engine's own outputs), and
 * how the watch settings are stored and restored. Most tests build a Rig that wires settings,
 * model, engine and watcher together. Some call onDirectoryChanged and processQueue directly, so a
 * scan and a look run without timers; others wait for the watcher's own timer through signal
 * spies. Files present when watching starts or when the path changes count as already there and
 * are never handed over. makeOld backdates a file so that age alone cannot hold it back.
 */
#include "CompressionEngine.h"
#include "CompressionSettings.h"
#include "FolderWatcher.h"
#include "ImageSettings.h"
#include "ImagesModel.h"
#include "OutputSettings.h"
#include "ResizeSettings.h"
#include "Settings.h"
#include "TestSupport.h"

#include <QBuffer>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

// Encodes a photo-like picture of the given size at JPEG quality 95; the seed selects the picture.
QByteArray jpegBytes(int seed, int width = 64, int height = 48)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    TestSupport::photoLike(width, height, quint32(seed)).save(&buffer, "JPEG", 95);
    return bytes;
}

// Returns false when writing fails, for use inside QVERIFY.
bool writeImage(const QString &path, int seed)
{
    return TestSupport::writeFile(path, jpegBytes(seed));
}

// Gives a file a modification time well in the past, as a copy that keeps its
// source's time would have.
bool makeOld(const QString &path)
{
    // setFileTime needs an open file; ReadWrite opens without truncating, so the content stays.
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    // Sixty seconds back is far beyond the 1.5 s a fresh file must wait, so the next look treats
    // the file as old.
    return file.setFileTime(QDateTime::currentDateTime().addSecs(-60), QFileDevice::FileModificationTime);
}

// The objects a running application wires together, torn down in the viewer's order.
struct Rig
{
    Settings settings;
    ImagesModel model;
    CompressionEngine engine;
    // Declared last, so it is destroyed first among the members; by then the destructor body has
    // already switched it off and shut the engine down.
    FolderWatcher watcher;

    explicit Rig(const QString &outputDir)
    {
        settings.output()->setDirPath(outputDir);
        settings.compression()->setCompressionMode(CompressionSettings::Auto);
        // Outputs keep the source's format, so a JPEG source gives a .jpg output such as
        // x_compressed.jpg.
        settings.compression()->setOutputFormat(CompressionSettings::SameAsSource);
        settings.compression()->setQuality(70);
        engine.setImagesModel(&model);
        engine.setSettings(settings.compression(), settings.resize(), settings.output());
        watcher.setModel(&model);
        // The watcher is given the model it adds rows to and the engine whose batches and
        // written-file reports it follows.
        watcher.setEngine(&engine);
    }
    ~Rig()
    {
        // The watcher is switched off before the engine shuts down, and both happen before any
        // member is destroyed.
        watcher.setEnabled(false);
        engine.shutdown();
    }
};

} // namespace

class TestFolderWatcher : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void handsOverNewFileOnceAfterItSettles();
    void settleRules_data();
    void settleRules();
    void slowChunkedCopyIsTakenOnlyWhenComplete();
    void futureTimeSettlesWhenUnchanged();
    void ownOutputsAreNeverTakenBack_data();
    void ownOutputsAreNeverTakenBack();
    void ignoresUnreadableHiddenAndSubfolderEntries();
    void waitsWhileTheEngineRuns();
    void disablingStopsWatching();
    void burstOfFilesIsProcessedCompletely();
    void folderRecreatedIsWatchedAgain();
    void propertySignals();
    void setEngineRewiresFileWritten();
    void restoresStoredSettings_data();
    void restoresStoredSettings();
    void savesSettingsOnChange();
};

void TestFolderWatcher::initTestCase()
{
    TestSupport::isolateUserPaths();
    // A store of its own, so test programs running side by side do not share it.
    QCoreApplication::setApplicationName(QStringLiteral("QuillfenTest-folderwatcher"));
    // Emptied so each run starts with no watch settings stored.
    QSettings().clear();
}

void TestFolderWatcher::handsOverNewFileOnceAfterItSettles()
{
    QTemporaryDir watched;
    QTemporaryDir output;
    QVERIFY(watched.isValid() && output.isValid());
    // These three exist before watching starts, so they count as already present; the counts of
    // one below show they are never handed over.
    for (int i = 0; i < 3; ++i)
        QVERIFY(writeImage(watched.filePath(QStringLiteral("old%1.jpg").arg(i)), i));

    Rig rig(output.path());
    QSignalSpy handed(&rig.watcher, &FolderWatcher::fileAutoCompressed);
    QSignalSpy counted(&rig.watcher, &FolderWatcher::processedCountChanged);
    QSignalSpy finished(&rig.engine, &CompressionEngine::finished);
    rig.watcher.setWatchPath(watched.path());
    rig.watcher.setEnabled(true);

    const QString fresh = watched.filePath(QStringLiteral("new.jpg"));
    QVERIFY(writeImage(fresh, 7));
    const qint64 writtenAt = QDateTime::currentMSecsSinceEpoch();

    // Relies on the watcher's own notification and timer, for up to a minute.
    QVERIFY(handed.wait(60000));
    // A fresh file is too young at the first look: at least 1.5 s must pass.
    QVERIFY(QDateTime::currentMSecsSinceEpoch() - writtenAt >= 1500);
    QCOMPARE(handed.count(), 1);
    QCOMPARE(handed.at(0).at(0).toString(), QStringLiteral("new.jpg"));
    // processedCountChanged fires once for the one file handed over.
    QCOMPARE(counted.count(), 1);
    QCOMPARE(rig.watcher.processedCount(), 1);
    QCOMPARE(rig.model.rowCount(), 1);
    ImageSettings *item = rig.model.get(0);
    QVERIFY(item);
    // The row records the watched folder, cleaned, as the folder it came from.
    QCOMPARE(item->rootFolder, QDir::cleanPath(watched.path()));

    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 30000);
    QCOMPARE(item->status(), ImageSettings::Done);
    QVERIFY(QFileInfo::exists(item->outputPath()));
    // The output lands in the Rig's output folder, not beside the source.
    QVERIFY(item->outputPath().startsWith(output.path()));

    // Removed and copied in again under the same name: not handed over twice.
    QVERIFY(QFile::remove(fresh));
    QVERIFY(writeImage(fresh, 8));
    // Backdated, so that only its name could keep it out.
    QVERIFY(makeOld(fresh));
    // Called directly instead of waiting for a notification, so the checks right after are
    // deterministic.
    rig.watcher.onDirectoryChanged(watched.path());
    // This name was already handed over in this session, so it is not queued again.
    QCOMPARE(rig.watcher.pendingCount(), 0);
    QCOMPARE(rig.watcher.processedCount(), 1);
    QCOMPARE(rig.model.rowCount(), 1);
}

// Each row: what happens to a new file between the directory scan and the
// first look, and whether the first and second look hand it over.
void TestFolderWatcher::settleRules_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("handedAtFirstLook");
    QTest::addColumn<bool>("handedAtSecondLook");

    QTest::addRow("old time kept by the copy: ready at the first look") << "old" << true << true;
    QTest::addRow("fresh file: too young at the first look") << "fresh" << false << false;
    QTest::addRow("size grows between looks: waits for two agreeing looks") << "grow" << false << true;
    QTest::addRow("time changes between looks: waits for two agreeing looks") << "touch" << false << true;
    QTest::addRow("empty file: never handed over") << "empty" << false << false;
    QTest::addRow("deleted before it settles: never handed over") << "delete" << false << false;
}

void TestFolderWatcher::settleRules()
{
    QFETCH(QString, change);
    QFETCH(bool, handedAtFirstLook);
    QFETCH(bool, handedAtSecondLook);

    QTemporaryDir watched;
    QTemporaryDir output;
    Rig rig(output.path());
    rig.watcher.setWatchPath(watched.path());
    rig.watcher.setEnabled(true);

    const QString path = watched.filePath(QStringLiteral("a.jpg"));
    const QByteArray bytes = jpegBytes(3);
    // "empty" writes no bytes and "grow" only the first 100 bytes of the JPEG; every other case
    // writes the whole file.
    QVERIFY(TestSupport::writeFile(path, change == "empty" ? QByteArray() : (change == "grow" ? bytes.left(100) : bytes)));
    // Only "fresh" keeps its new time; the rest are backdated so that age alone cannot hold them
    // back.
    if (change != "fresh")
        QVERIFY(makeOld(path));
    rig.watcher.onDirectoryChanged(watched.path());
    // Every case is queued at the scan, the empty file included; the rules act only at the looks.
    QCOMPARE(rig.watcher.pendingCount(), 1);

    // The whole file replaces its 100-byte start and is backdated again. The first look sees a
    // size other than the scan's and waits; the second finds size and time unchanged and hands the
    // file over.
    if (change == "grow") {
        QVERIFY(TestSupport::writeFile(path, bytes));
        QVERIFY(makeOld(path));
    } else if (change == "touch") {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        // The time moves from 60 s to 30 s in the past, a change with the same effect as growth.
        QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(-30), QFileDevice::FileModificationTime));
    } else if (change == "delete") {
        QVERIFY(QFile::remove(path));
    }

    // The first look runs now rather than on the timer.
    rig.watcher.processQueue();
    QCOMPARE(rig.model.rowCount(), handedAtFirstLook ? 1 : 0);
    QCOMPARE(rig.watcher.pendingCount(), handedAtFirstLook ? 0 : 1);

    // A file handed over at the first look starts a batch. The second look waits for that batch to
    // end, since a look while the engine runs hands nothing over.
    QTRY_VERIFY_WITH_TIMEOUT(!rig.engine.isRunning(), 30000);
    rig.watcher.processQueue();
    // "fresh" is still under 1.5 s old at this immediate second look; "empty" and "delete" are
    // never taken.
    QCOMPARE(rig.model.rowCount(), handedAtSecondLook ? 1 : 0);
    QCOMPARE(rig.watcher.processedCount(), handedAtSecondLook ? 1 : 0);
}

// Linux reports no writes to a file that already exists in the folder: a copy
// that arrives in pieces must still be taken, complete, once it has settled.
void TestFolderWatcher::slowChunkedCopyIsTakenOnlyWhenComplete()
{
    QTemporaryDir watched;
    QTemporaryDir output;
    Rig rig(output.path());
    rig.watcher.setWatchPath(watched.path());
    rig.watcher.setEnabled(true);

    const QByteArray bytes = jpegBytes(11, 320, 240);
    const QString path = watched.filePath(QStringLiteral("slow.jpg"));
    QFile target(path);
    QVERIFY(target.open(QIODevice::WriteOnly));

    // Ten pieces, 400 ms apart: the copy takes longer than two looks of the watcher.
    constexpr int pieces = 10;
    // Rounded up: a 23 457-byte JPEG gives 2346-byte pieces, so ten pieces cover it and the last
    // is shorter (2343).
    const qsizetype pieceSize = (bytes.size() + pieces - 1) / pieces;
    qsizetype written = 0;
    bool copyDone = false;
    QTimer writer;
    writer.setInterval(400);
    // Runs on the event loop that the QTRY wait keeps spinning. Each tick appends the next piece
    // and flushes it, so the growing size shows on disk.
    connect(&writer, &QTimer::timeout, this, [&] {
        const QByteArray piece = bytes.mid(written, pieceSize);
        target.write(piece);
        target.flush();
        written += piece.size();
        // Closing after the last piece sets copyDone, which the handover is checked against.
        if (written >= bytes.size()) {
            target.close();
            writer.stop();
            copyDone = true;
        }
    });
    writer.start();

    bool completeWhenHanded = false;
    qint64 sizeWhenHanded = -1;
    // Records, at the moment of handover, whether the copy had finished and the size on disk.
    connect(&rig.watcher, &FolderWatcher::fileAutoCompressed, this, [&] {
        completeWhenHanded = copyDone;
        sizeWhenHanded = QFileInfo(path).size();
    });
    QSignalSpy handed(&rig.watcher, &FolderWatcher::fileAutoCompressed);
    QSignalSpy finished(&rig.engine, &CompressionEngine::finished);

    QTRY_COMPARE_WITH_TIMEOUT(handed.count(), 1, 60000);
    QVERIFY(completeWhenHanded);
    QCOMPARE(sizeWhenHanded, qint64(bytes.size()));
    // The row's original size is that of the complete file.
    QCOMPARE(rig.model.get(0)->originalSize(), qint64(bytes.size()));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 30000);
    QCOMPARE(rig.model.get(0)->status(), ImageSettings::Done);
    QCOMPARE(rig.watcher.processedCount(), 1);
}

// A copy that kept a time ahead of this clock (camera clock, FAT local time)
// must not wait forever: it settles once it stays unchanged for as long.
void TestFolderWatcher::futureTimeSettlesWhenUnchanged()
{
    QTemporaryDir watched;
    QTemporaryDir output;
    Rig rig(output.path());
    rig.watcher.setWatchPath(watched.path());
    rig.watcher.setEnabled(true);

    const QString path = watched.filePath(QStringLiteral("ahead.jpg"));
    QVERIFY(writeImage(path, 6));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        // Three hours ahead of the clock, so an age taken from the clock would be negative.
        QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(3 * 3600), QFileDevice::FileModificationTime));
    }
    const qint64 queuedAt = QDateTime::currentMSecsSinceEpoch();
    rig.watcher.onDirectoryChanged(watched.path());
    // Looked at straight after the scan; a time in the future never counts as old.
    rig.watcher.processQueue();
    QCOMPARE(rig.model.rowCount(), 0);

    QSignalSpy handed(&rig.watcher, &FolderWatcher::fileAutoCompressed);
    QVERIFY(handed.wait(60000));
    // The file is taken only after staying unchanged for at least 1.5 s from queueing.
    QVERIFY(QDateTime::currentMSecsSinceEpoch() - queuedAt >= 1500);
    QCOMPARE(rig.model.rowCount(), 1);
}

// The output folder is the watched folder under another spelling: the
// engine's outputs land in the folder and must never come back as inputs.
void TestFolderWatcher::ownOutputsAreNeverTakenBack_data()
{
    // Each spelling is a template: REAL and LINK are replaced by the real folder and by a symbolic
    // link to it.
    QTest::addColumn<QString>("outputSpelling");
    QTest::addColumn<QString>("watchSpelling");

    QTest::addRow("same text") << "REAL" << "REAL";
    QTest::addRow("output with a trailing slash") << "REAL/" << "REAL";
    QTest::addRow("output through a symbolic link") << "LINK" << "REAL";
    // Goes up one level and back into the same folder.
    QTest::addRow("output through ..") << "REAL/../real" << "REAL";
    QTest::addRow("watched through a symbolic link") << "REAL" << "LINK";
    QTest::addRow("watched with a trailing slash") << "REAL" << "REAL/";
}

void TestFolderWatcher::ownOutputsAreNeverTakenBack()
{
    QFETCH(QString, outputSpelling);
    QFETCH(QString, watchSpelling);

    QTemporaryDir base;
    const QString real = base.filePath(QStringLiteral("real"));
    const QString link = base.filePath(QStringLiteral("link"));
    QVERIFY(QDir().mkpath(real));
    // The link points at real, so both spellings name one folder.
    QVERIFY(QFile::link(real, link));

    const auto spell = [&](QString text) {
        return text.replace(QStringLiteral("REAL"), real).replace(QStringLiteral("LINK"), link);
    };
    // Outputs go into the watched folder, spelled in each row differently from the watch path.
    Rig rig(spell(outputSpelling));
    QSignalSpy handed(&rig.watcher, &FolderWatcher::fileAutoCompressed);
    QSignalSpy finished(&rig.engine, &CompressionEngine::finished);
    rig.watcher.setWatchPath(spell(watchSpelling));
    rig.watcher.setEnabled(true);

    QVERIFY(writeImage(real + QStringLiteral("/x.jpg"), 5));
    QTRY_COMPARE_WITH_TIMEOUT(handed.count(), 1, 60000);
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 30000);
    ImageSettings *item = rig.model.get(0);
    QCOMPARE(item->status(), ImageSettings::Done);
    // With the output in the source's folder, the engine adds _compressed to the name.
    QVERIFY(QFileInfo(item->outputPath()).fileName() == QStringLiteral("x_compressed.jpg"));
    QVERIFY(QFileInfo::exists(real + QStringLiteral("/x_compressed.jpg")));

    // The output sits in the folder; a look at the folder must not queue it,
    // however old it gets.
    QVERIFY(makeOld(real + QStringLiteral("/x_compressed.jpg")));
    // Scans through the watch path exactly as the watcher has it spelled.
    rig.watcher.onDirectoryChanged(rig.watcher.watchPath());
    // Not queued at all, rather than merely held back by age.
    QCOMPARE(rig.watcher.pendingCount(), 0);
    rig.watcher.processQueue();
    QCOMPARE(rig.model.rowCount(), 1);
    QCOMPARE(rig.watcher.processedCount(), 1);
    QCOMPARE(handed.count(), 1);
}

void TestFolderWatcher::ignoresUnreadableHiddenAndSubfolderEntries()
{
    QTemporaryDir watched;
    QTemporaryDir output;
    Rig rig(output.path());
    rig.watcher.setWatchPath(watched.path());
    rig.watcher.setEnabled(true);

    const QByteArray bytes = jpegBytes(2);
    // Each entry up to the last must be skipped: a non-image extension, names ending in .qftmp or
    // .qforig, no extension, a leading dot, a folder named like an image, and a file inside a
    // subfolder. All share the same JPEG bytes, so only the name or kind of entry decides.
    QVERIFY(TestSupport::writeFile(watched.filePath(QStringLiteral("notes.txt")), bytes));
    QVERIFY(TestSupport::writeFile(watched.filePath(QStringLiteral("photo.jpg.qftmp")), bytes));
    QVERIFY(TestSupport::writeFile(watched.filePath(QStringLiteral("photo.jpg.qforig")), bytes));
    QVERIFY(TestSupport::writeFile(watched.filePath(QStringLiteral("noextension")), bytes));
    QVERIFY(TestSupport::writeFile(watched.filePath(QStringLiteral(".hidden.jpg")), bytes));
    QVERIFY(QDir(watched.path()).mkpath(QStringLiteral("sub")));
    QVERIFY(QDir(watched.path()).mkpath(QStringLiteral("folder.jpg")));
    QVERIFY(TestSupport::writeFile(watched.filePath(QStringLiteral("sub/inner.jpg")), bytes));
    // One readable file shows that the scan itself works.
    QVERIFY(TestSupport::writeFile(watched.filePath(QStringLiteral("Upper.JPG")), bytes));

    rig.watcher.onDirectoryChanged(watched.path());
    QCOMPARE(rig.watcher.pendingCount(), 1);

    QSignalSpy handed(&rig.watcher, &FolderWatcher::fileAutoCompressed);
    QTRY_COMPARE_WITH_TIMEOUT(handed.count(), 1, 60000);
    // An upper-case extension is accepted.
    QCOMPARE(handed.at(0).at(0).toString(), QStringLiteral("Upper.JPG"));
    QCOMPARE(rig.model.rowCount(), 1);
}

void TestFolderWatcher::waitsWhileTheEngineRuns()
{
    QTemporaryDir watched;
    QTemporaryDir output;
    QTemporaryDir elsewhere;
    Rig rig(output.path());
    rig.watcher.setWatchPath(watched.path());
    rig.watcher.setEnabled(true);

    // A batch the user started.
    const QString manual = elsewhere.filePath(QStringLiteral("manual.jpg"));
    QVERIFY(writeImage(manual, 1));
    // Inserted with an empty root folder; exactly one row is added.
    QCOMPARE(rig.model.insertImages(0, {QUrl::fromLocalFile(manual)}, {QString()}), 1);
    QSignalSpy finished(&rig.engine, &CompressionEngine::finished);
    rig.engine.compressIndices({0});
    // compressIndices returns while the batch is still running.
    QVERIFY(rig.engine.isRunning());

    const QString path = watched.filePath(QStringLiteral("arrived.jpg"));
    QVERIFY(writeImage(path, 2));
    QVERIFY(makeOld(path));
    rig.watcher.onDirectoryChanged(watched.path());
    rig.watcher.processQueue();
    // Still only the manual row: the ready file is held back while the engine runs.
    QCOMPARE(rig.model.rowCount(), 1);
    QCOMPARE(rig.watcher.pendingCount(), 1);
    // The timer stays active, so the held file is tried again later.
    QVERIFY(rig.watcher.isTimerActive());

    // After the batch the file becomes a batch of its own.
    QSignalSpy handed(&rig.watcher, &FolderWatcher::fileAutoCompressed);
    QTRY_COMPARE_WITH_TIMEOUT(handed.count(), 1, 30000);
    QCOMPARE(rig.model.rowCount(), 2);
    // Two batches finish: the manual one and the file's own.
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 2, 30000);
    QCOMPARE(rig.model.get(1)->status(), ImageSettings::Done);
}

void TestFolderWatcher::disablingStopsWatching()
{
    QTemporaryDir watched;
    QTemporaryDir output;
    Rig rig(output.path());
    QSignalSpy handed(&rig.watcher, &FolderWatcher::fileAutoCompressed);
    rig.watcher.setWatchPath(watched.path());
    rig.watcher.setEnabled(true);

    const QString first = watched.filePath(QStringLiteral("first.jpg"));
    QVERIFY(writeImage(first, 1));
    // Waits for the watcher's own scan to queue first.jpg.
    QTRY_COMPARE_WITH_TIMEOUT(rig.watcher.pendingCount(), 1, 60000);

    rig.watcher.setEnabled(false);
    // Turning off drops the queue and stops the timer.
    QCOMPARE(rig.watcher.pendingCount(), 0);
    QVERIFY(!rig.watcher.isTimerActive());

    // Whatever arrives now is not queued, and on the next start it counts as
    // a file that was already there.
    const QString second = watched.filePath(QStringLiteral("second.jpg"));
    QVERIFY(writeImage(second, 2));
    // Both are backdated, so age cannot be what keeps them out below.
    QVERIFY(makeOld(first));
    QVERIFY(makeOld(second));
    // A look while off queues and hands over nothing.
    rig.watcher.processQueue();
    QCOMPARE(rig.watcher.pendingCount(), 0);

    rig.watcher.setEnabled(true);
    // Re-enabling records both files as present, so this scan queues neither.
    rig.watcher.onDirectoryChanged(watched.path());
    QCOMPARE(rig.watcher.pendingCount(), 0);
    rig.watcher.processQueue();
    QCOMPARE(handed.count(), 0);
    QCOMPARE(rig.model.rowCount(), 0);
    QCOMPARE(rig.watcher.processedCount(), 0);
}

void TestFolderWatcher::burstOfFilesIsProcessedCompletely()
{
    QTemporaryDir watched;
    // Outputs land in the watched folder, so 200 outputs appear next to the sources while the
    // burst is being taken.
    Rig rig(watched.path()); // outputs land in the watched folder too
    QSignalSpy handed(&rig.watcher, &FolderWatcher::fileAutoCompressed);
    rig.watcher.setWatchPath(watched.path());
    rig.watcher.setEnabled(true);

    constexpr int count = 200;
    const QByteArray bytes = jpegBytes(9, 32, 24);
    for (int i = 0; i < count; ++i)
        QVERIFY(TestSupport::writeFile(watched.filePath(QStringLiteral("burst%1.jpg").arg(i, 3, 10, QLatin1Char('0'))), bytes));

    // Up to two minutes for every file to be handed over, then up to two more for the last batch
    // to end.
    QTRY_COMPARE_WITH_TIMEOUT(rig.watcher.processedCount(), count, 120000);
    QTRY_VERIFY_WITH_TIMEOUT(!rig.engine.isRunning(), 120000);
    // Outputs of the batch are in the folder; a last look must not take any of them.
    rig.watcher.onDirectoryChanged(watched.path());
    QCOMPARE(rig.watcher.pendingCount(), 0);

    QCOMPARE(handed.count(), count);
    QSet<QString> names;
    for (const QList<QVariant> &args : std::as_const(handed))
        names.insert(args.at(0).toString());
    // 200 distinct names across 200 handovers: no file was handed over twice and none was missed.
    QCOMPARE(names.size(), count);
    QCOMPARE(rig.model.rowCount(), count);
    for (int row = 0; row < count; ++row) {
        QCOMPARE(rig.model.get(row)->status(), ImageSettings::Done);
        // No row comes from one of the outputs.
        QVERIFY(!rig.model.get(row)->fileName().contains(QStringLiteral("_compressed")));
    }
}

void TestFolderWatcher::folderRecreatedIsWatchedAgain()
{
    QTemporaryDir base;
    const QString folder = base.filePath(QStringLiteral("inbox"));
    QVERIFY(QDir().mkpath(folder));
    // A bare watcher with no model or engine, so pendingCount shows the queue alone.
    FolderWatcher watcher;
    watcher.setWatchPath(folder);
    watcher.setEnabled(true);

    QVERIFY(QDir(folder).removeRecursively());
    QVERIFY(QDir().mkpath(folder));
    // The directory watcher may or may not have dropped the folder yet; a
    // change notification takes it up again either way.
    watcher.onDirectoryChanged(folder);
    QVERIFY(writeImage(folder + QStringLiteral("/late.jpg"), 4));
    // Queuing the file written after re-creation shows the folder is watched again.
    QTRY_COMPARE_WITH_TIMEOUT(watcher.pendingCount(), 1, 60000);
}

void TestFolderWatcher::propertySignals()
{
    QTemporaryDir a;
    QTemporaryDir b;
    QVERIFY(writeImage(a.filePath(QStringLiteral("in-a.jpg")), 1));
    QVERIFY(writeImage(b.filePath(QStringLiteral("in-b.jpg")), 2));
    FolderWatcher watcher;
    QSignalSpy pathSpy(&watcher, &FolderWatcher::watchPathChanged);
    QSignalSpy enabledSpy(&watcher, &FolderWatcher::enabledChanged);

    watcher.setWatchPath(a.path());
    // Setting the same value again emits nothing.
    watcher.setWatchPath(a.path());
    QCOMPARE(pathSpy.count(), 1);
    // The watcher starts disabled, so this is no change and emits nothing.
    watcher.setEnabled(false);
    QCOMPARE(enabledSpy.count(), 0);
    watcher.setEnabled(true);
    watcher.setEnabled(true);
    QCOMPARE(enabledSpy.count(), 1);

    // The path is kept exactly as set.
    watcher.setWatchPath(a.path() + QLatin1Char('/'));
    QCOMPARE(watcher.watchPath(), a.path() + QLatin1Char('/'));
    // The trailing slash counts as a change and emits again.
    QCOMPARE(pathSpy.count(), 2);

    // A file queued in the old folder is dropped when the folder changes.
    QVERIFY(writeImage(a.filePath(QStringLiteral("queued.jpg")), 3));
    // in-a.jpg was present when watching began and queued.jpg was not, so exactly one file is
    // queued.
    watcher.onDirectoryChanged(watcher.watchPath());
    QCOMPARE(watcher.pendingCount(), 1);
    watcher.setWatchPath(b.path());
    // A path change clears the queue and stops the timer.
    QCOMPARE(watcher.pendingCount(), 0);
    QVERIFY(!watcher.isTimerActive());
    watcher.onDirectoryChanged(b.path());
    QCOMPARE(watcher.pendingCount(), 0); // in-b.jpg was there before

    // Enabled with an empty path: idle.
    watcher.setWatchPath(QString());
    // An empty path leaves the enabled flag as it was.
    QVERIFY(watcher.enabled());
    QCOMPARE(watcher.pendingCount(), 0);
}

void TestFolderWatcher::setEngineRewiresFileWritten()
{
    QTemporaryDir watched;
    QVERIFY(writeImage(watched.filePath(QStringLiteral("p.jpg")), 1));
    QVERIFY(writeImage(watched.filePath(QStringLiteral("q.jpg")), 2));
    QTemporaryDir empty;
    FolderWatcher watcher;
    watcher.setWatchPath(empty.path());
    watcher.setEnabled(true);
    // Switching paths records p.jpg and q.jpg as already present.
    watcher.setWatchPath(watched.path()); // both files now count as present at start

    CompressionEngine first;
    CompressionEngine second;
    watcher.setEngine(&first);
    // The same engine is set twice before being replaced; only the last one set may stay
    // connected.
    watcher.setEngine(&first);
    watcher.setEngine(&second);

    // Only the current engine's reports count: a report from the former one is
    // no longer heard.
    watcher.setEnabled(false);
    watcher.setEnabled(true);
    // The renames leave two names the watcher has not seen.
    QVERIFY(QFile::rename(watched.filePath(QStringLiteral("p.jpg")), watched.filePath(QStringLiteral("p2.jpg"))));
    QVERIFY(QFile::rename(watched.filePath(QStringLiteral("q.jpg")), watched.filePath(QStringLiteral("q2.jpg"))));
    // The report from the replaced engine is ignored, so p2.jpg stays a new file; the report from
    // the current engine marks q2.jpg as an output.
    emit first.fileWritten(watched.filePath(QStringLiteral("p2.jpg")));
    emit second.fileWritten(watched.filePath(QStringLiteral("q2.jpg")));
    watcher.onDirectoryChanged(watched.path());
    QCOMPARE(watcher.pendingCount(), 1); // p2.jpg only

    // With no engine, reports from second are no longer heard, so r.jpg joins p2.jpg in the queue.
    watcher.setEngine(nullptr);
    QVERIFY(writeImage(watched.filePath(QStringLiteral("r.jpg")), 3));
    emit second.fileWritten(watched.filePath(QStringLiteral("r.jpg")));
    watcher.onDirectoryChanged(watched.path());
    QCOMPARE(watcher.pendingCount(), 2);
}

void TestFolderWatcher::restoresStoredSettings_data()
{
    // Each row gives what is stored, whether the folder exists, and what restoreSettings must
    // yield.
    QTest::addColumn<bool>("storePath");
    QTest::addColumn<bool>("storedFlag");
    QTest::addColumn<bool>("folderExists");
    QTest::addColumn<bool>("expectPath");
    QTest::addColumn<bool>("expectEnabled");

    QTest::addRow("nothing stored") << false << false << true << false << false;
    QTest::addRow("path stored, switch off") << true << false << true << true << false;
    QTest::addRow("path stored, switch on") << true << true << true << true << true;
    QTest::addRow("switch on but folder gone: off for this run") << true << true << false << true << false;
}

void TestFolderWatcher::restoresStoredSettings()
{
    QFETCH(bool, storePath);
    QFETCH(bool, storedFlag);
    QFETCH(bool, folderExists);
    QFETCH(bool, expectPath);
    QFETCH(bool, expectEnabled);

    QTemporaryDir base;
    const QString folder = base.filePath(QStringLiteral("watched"));
    if (folderExists)
        QVERIFY(QDir().mkpath(folder));
    {
        // This QSettings goes out of scope before restoring, so the values reach the store first.
        QSettings settings;
        settings.clear();
        if (storePath)
            settings.setValue(QStringLiteral("watchFolder/path"), folder);
        settings.setValue(QStringLiteral("watchFolder/enabled"), storedFlag);
    }

    FolderWatcher watcher;
    watcher.restoreSettings();
    QCOMPARE(watcher.watchPath(), expectPath ? folder : QString());
    QCOMPARE(watcher.enabled(), expectEnabled);

    // Restoring writes nothing back: the stored flag survives a missing folder.
    QSettings settings;
    QCOMPARE(settings.value(QStringLiteral("watchFolder/enabled")).toBool(), storedFlag);
    QCOMPARE(settings.contains(QStringLiteral("watchFolder/path")), storePath);
}

void TestFolderWatcher::savesSettingsOnChange()
{
    QTemporaryDir folder;
    QSettings().clear();
    // Owns the saving connections; once it lets go, nothing is saved.
    auto context = std::make_unique<QObject>();
    FolderWatcher watcher;
    // From here on, each property change is written to the store.
    watcher.saveSettingsOnChange(context.get());

    watcher.setWatchPath(folder.path());
    watcher.setEnabled(true);
    // Read through a new QSettings, so these are the stored values.
    QCOMPARE(QSettings().value(QStringLiteral("watchFolder/path")).toString(), folder.path());
    QCOMPARE(QSettings().value(QStringLiteral("watchFolder/enabled")).toBool(), true);

    // Once the context lets go (as the viewer does at shutdown), nothing is written.
    QObject::disconnect(&watcher, nullptr, context.get(), nullptr);
    watcher.setEnabled(false);
    QCOMPARE(QSettings().value(QStringLiteral("watchFolder/enabled")).toBool(), true);
    watcher.setEnabled(true);
    // Destroying the context also drops its connections, so the empty path is not stored.
    context.reset();
    watcher.setWatchPath(QString());
    QCOMPARE(QSettings().value(QStringLiteral("watchFolder/path")).toString(), folder.path());
}

QTEST_MAIN(TestFolderWatcher)
#include "tst_folderwatcher.moc"
