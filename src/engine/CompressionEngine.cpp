/*
 * Runs compression batches off the GUI thread. compressIndices snapshots the settings, builds jobs
 * ordered by size and starts runBatch on the batch pool. runBatch hashes each source, answers from
 * CompressionCache when it can, encodes under m_encodeSemaphore, and hands successes to
 * runWriteJob on the two-thread write pool, gated by m_writeSemaphore. Item and counter updates
 * travel through post to the engine's thread, where the handlers set item state and recordResult
 * updates the totals. All stages poll m_cancelRequested, and handleBatchEnd clears m_running and
 * resets unfinished items.
 */
#include "CompressionEngine.h"

#include "CompressionSettings.h"
#include "ImageSettings.h"
#include "ImagesModel.h"
#include "KeepAwake.h"
#include "OutputSettings.h"
#include "ResizeSettings.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileInfo>
#include <QSettings>

#include <algorithm>

namespace {
const QString kLifetimeKey = QStringLiteral("stats/totalSaved");
}

template<typename Fn>
void CompressionEngine::post(Fn &&fn)
{
    // The QPointer guard drops posted work once the engine is gone. The queued invokeMethod on
    // this runs the lambda on the engine's thread.
    QPointer<CompressionEngine> self(this);
    QMetaObject::invokeMethod(
        this,
        [self, fn = std::forward<Fn>(fn)]() mutable {
            if (self)
                fn(self.data());
        },
        Qt::QueuedConnection);
}

CompressionEngine::CompressionEngine(QObject *parent)
    : QObject(parent)
    , m_keepAwake(std::make_unique<KeepAwake>())
{
    // m_writeSemaphore is taken before each write job is queued, and the job releases it itself.
    m_writePool.setMaxThreadCount(2);
    m_etaTimer.setInterval(1000);
    // While a batch runs, etaChanged fires each second, so the estimate moves even when no file
    // finishes.
    connect(&m_etaTimer, &QTimer::timeout, this, &CompressionEngine::etaChanged);
    m_lifetimeSavedBytes = QSettings().value(kLifetimeKey, 0).toLongLong();
    // Remembering the stored total lets persistLifetime skip writes when nothing changed.
    m_persistedLifetime = m_lifetimeSavedBytes;
}

CompressionEngine::~CompressionEngine()
{
    // Cancel first, so the batch loop and any acquirePermit wait stop. The batch pool is waited on
    // first because runBatch itself waits on the write pool.
    m_cancelRequested = true;
    m_batchPool.waitForDone();
    m_writePool.waitForDone();
    // The results and the end of batch that the finished tasks posted run now,
    // while the engine still exists.
    QCoreApplication::processEvents();
    persistLifetime();
    m_keepAwake->release();
}

void CompressionEngine::shutdown()
{
    // The same stop and wait as the destructor, but posted handlers stay in the queue.
    m_cancelRequested = true;
    m_batchPool.waitForDone();
    m_writePool.waitForDone();
}

void CompressionEngine::cancel()
{
    m_cancelRequested = true;
}

double CompressionEngine::totalSavingsPercent() const
{
    // Example: 1000 original and 250 compressed bytes give 75. A larger compressed total would
    // give a negative value, which is reported as 0.
    if (m_totalOriginalSize <= 0 || m_totalCompressedSize <= 0)
        return 0;
    const double p = (1.0 - double(m_totalCompressedSize) / double(m_totalOriginalSize)) * 100.0;
    return p > 0 ? p : 0;
}

int CompressionEngine::etaSeconds() const
{
    // -1 means no estimate: not running, nothing done yet, or the clock not started.
    if (!m_running || m_doneBytes <= 0 || !m_batchClock.isValid())
        return -1;
    // m_testClock, when set, replaces the batch clock.
    const qint64 elapsed = m_testClock ? m_testClock() : m_batchClock.elapsed();
    const qint64 remaining = m_batchBytes - m_doneBytes;
    if (elapsed < 500 || remaining <= 0)
        return -1;
    // Linear extrapolation. Example: 2000 ms after 1 MB of 4 MB gives 2000*3/1/1000 = 6 s. The
    // result is capped at 360000 s, and less than 500 ms of measurement gives -1.
    const double seconds = double(elapsed) * double(remaining) / double(m_doneBytes) / 1000.0;
    return seconds < 360000.0 ? int(seconds) : 360000;
}

CompressionEngine::SettingsSnapshot CompressionEngine::snapshotSettings() const
{
    return snapshotOf(m_compression, m_resize, m_output);
}

CompressionEngine::SettingsSnapshot CompressionEngine::snapshotOf(const CompressionSettings *compression,
                                                                  const ResizeSettings *resize,
                                                                  const OutputSettings *output)
{
    // Each null settings object leaves its fields at the snapshot's defaults. The copied values
    // let worker threads run without touching the settings objects.
    SettingsSnapshot s;
    if (compression) {
        s.compressionMode = compression->compressionMode();
        s.outputFormat = compression->outputFormat();
        s.quality = compression->quality();
        s.targetFileSize = compression->targetFileSize();
        s.targetPercent = compression->targetPercent();
        s.keepMetadata = compression->keepMetadata();
        s.keepDateTime = compression->keepDateTime();
        s.keepCamera = compression->keepCamera();
        s.keepGPS = compression->keepGPS();
        s.keepCopyright = compression->keepCopyright();
        s.optimizationLevel = compression->optimizationLevel();
        s.stripColorProfiles = compression->stripColorProfiles();
    }
    if (resize) {
        s.resizeEnabled = resize->enabled();
        s.resizeMode = resize->mode();
        // Only the size for the current resize mode is captured.
        s.resizeSize = resize->sizeForMode(resize->mode());
    }
    if (output) {
        s.outputFolder = output->dirPath();
        s.saveToSourceFolder = output->convertToSourceFolder();
        s.overwriteExisting = output->overwriteExisting();
        s.keepFolderStructure = output->keepFolderStructure();
        s.rootFolder = output->rootFolder();
    }
    return s;
}

void CompressionEngine::compressAll()
{
    if (m_running || !m_model || !m_compression)
        return;
    QList<int> rows;
    const int count = m_model->rowCount();
    rows.reserve(count);
    for (int row = 0; row < count; ++row)
        rows.append(row);
    compressIndices(rows);
}

void CompressionEngine::compressIndices(const QList<int> &indices)
{
    if (m_running || !m_model || !m_compression || indices.isEmpty())
        return;

    // Counters are reset before the first emit, so listeners read fresh values. The keep-awake
    // taken here is released in handleBatchEnd.
    m_running = true;
    m_cancelRequested = false;
    m_processedCount = 0;
    m_totalOriginalSize = 0;
    m_totalCompressedSize = 0;
    m_batchTotal = 0;
    m_succeededCount = 0;
    m_failedCount = 0;
    m_batchBytes = 0;
    m_doneBytes = 0;
    m_bestSavedPercent = 0;
    m_batchClock.start();
    m_reservedOutputs.clear();
    m_batchSources.clear();
    m_keepAwake->acquire();
    emit runningChanged();
    emit progressChanged();

    const SettingsSnapshot snapshot = snapshotSettings();
    QList<Job> jobs;
    ItemMap items;
    for (int row : indices) {
        ImageSettings *item = m_model->get(row);
        // Rows without an item are skipped. The row map also makes a row listed twice count once.
        if (!item || items.contains(row)) // a row listed twice is compressed once
            continue;
        Job job;
        job.row = row;
        job.sourcePath = item->source().toLocalFile();
        job.originalSize = item->originalSize();
        job.rootFolder = item->rootFolder;
        jobs.append(job);
        items.insert(row, item);
        item->setStatus(ImageSettings::Pending);
        // Canonical paths are empty for missing files, so only existing sources join
        // m_batchSources.
        const QString canonical = QFileInfo(job.sourcePath).canonicalFilePath();
        if (!canonical.isEmpty())
            m_batchSources.insert(canonical);
    }
    // Smallest files run first. std::sort is not stable, so files of equal size may run in any
    // order.
    std::sort(jobs.begin(), jobs.end(), [](const Job &a, const Job &b) { return a.originalSize < b.originalSize; });

    m_batchTotal = int(jobs.size());
    // The byte total drives the ETA. Cache hits later subtract their share.
    for (const Job &job : std::as_const(jobs))
        m_batchBytes += job.originalSize;
    m_etaTimer.start();
    emit progressChanged();
    emit etaChanged();

    const QString fingerprint = settingsFingerprint(snapshot);
    // The lambda captures everything by value, so the batch thread works on its own copies. The
    // QPointers in items read as null once an item is deleted.
    m_batchPool.start([this, snapshot, jobs, items, fingerprint] { runBatch(snapshot, jobs, items, fingerprint); });
}

bool CompressionEngine::acquirePermit(QSemaphore &semaphore)
{
    // Waiting in 100 ms slices means a cancel is noticed within about that long, even when all
    // permits are held. A false return holds no permit, so the caller must not release one.
    while (!semaphore.tryAcquire(1, 100)) {
        if (m_cancelRequested)
            return false;
    }
    return true;
}

void CompressionEngine::runBatch(SettingsSnapshot snapshot, QList<Job> jobs, ItemMap items, QString fingerprint)
{
    try {
        // A crash between moving a file aside and renaming its replacement in
        // leaves a pair and no file under the name: mend those first, in every
        // folder this batch reads from or writes to.
        QSet<QString> folders;
        for (const Job &job : std::as_const(jobs))
            folders.insert(QFileInfo(job.sourcePath).absolutePath());
        // The output folder is added only when results go somewhere other than the source folder.
        if (!snapshot.saveToSourceFolder && !snapshot.outputFolder.isEmpty())
            folders.insert(snapshot.outputFolder);
        for (const QString &folder : std::as_const(folders))
            repairInterruptedWrites(folder);

        for (const Job &job : std::as_const(jobs)) {
            if (m_cancelRequested)
                break;
            repairInterruptedWrite(job.sourcePath); // also for names too long for the folder pass
            // Posted handlers receive null if the item was deleted meanwhile.
            const QPointer<ImageSettings> item = items.value(job.row);
            post([item](CompressionEngine *engine) { engine->handleStarted(item.data()); });

            const QString hash = fileHash(job.sourcePath, m_cancelRequested);
            const QString settingsKey = fingerprint + QLatin1Char('#') + pathTag(job.sourcePath, job.rootFolder);
            CompressionCache::Entry entry;
            // An empty hash skips both this lookup and the cache store in runWriteJob, so the file
            // is encoded every time.
            if (!hash.isEmpty() && m_cache.lookup(hash, settingsKey, entry)) {
                // The cached output belongs to this batch now: no later file may take its name.
                {
                    QMutexLocker lock(&m_outputNameLock);
                    m_reservedOutputs.insert(entry.outputPath);
                }
                // A hit still passes its job size, which recordResult takes off the batch total.
                const qint64 jobBytes = job.originalSize;
                post([item, entry, jobBytes](CompressionEngine *engine) {
                    engine->handleCacheHit(item.data(), entry.outputPath, entry.originalSize, entry.compressedSize,
                                           jobBytes);
                });
                continue;
            }

            // The encode permit covers only processFile. It is released before writing, so the
            // next encode can overlap the write.
            if (m_cancelRequested || !acquirePermit(m_encodeSemaphore))
                break;
            EncodeResult result;
            try {
                result = processFile(job.sourcePath, snapshot, m_cancelRequested);
            } catch (...) {
                // An exception becomes a failed result that carries only the source path. The
                // empty message is then filled in below.
                result = EncodeResult();
                result.sourcePath = job.sourcePath;
            }
            if (!result.success && result.errorMessage.isEmpty())
                result.errorMessage = tr("Encoding failed");
            // When the encoder reported no size, the size is read from disk so the failure still
            // shows one.
            if (!result.success && result.originalSize == 0)
                result.originalSize = QFileInfo(job.sourcePath).size();
            m_encodeSemaphore.release();

            // A search stopped by the cancel returns whatever it had found so
            // far: that is not this file's result, so it is neither written
            // nor cached, and the file goes back to Ready. A failure after a
            // cancel is not reported either. A finished single encoding is
            // complete and is still written.
            const bool searchMode = snapshot.compressionMode == CompressionSettings::TargetSize
                || snapshot.compressionMode == CompressionSettings::TargetPercent
                || snapshot.compressionMode == CompressionSettings::SmartLossy;
            if (m_cancelRequested && (searchMode || !result.success))
                break;

            if (result.success) {
                // On cancel, the encoded result is dropped and the loop ends. Otherwise the permit
                // is released by runWriteJob after the write.
                if (!acquirePermit(m_writeSemaphore))
                    break;
                // The result is moved once into a const shared_ptr, so the write lambda copies
                // only a pointer.
                auto shared = std::make_shared<const EncodeResult>(std::move(result));
                m_writePool.start([this, item, shared, snapshot, hash, settingsKey, job] {
                    runWriteJob(item, shared, snapshot, hash, settingsKey, job.rootFolder, job.originalSize);
                });
            } else {
                const QString error = result.errorMessage;
                const qint64 jobBytes = job.originalSize;
                post([item, error, jobBytes](CompressionEngine *engine) {
                    engine->handleFailure(item.data(), error, jobBytes);
                });
            }
        }
    } catch (...) {
        // Whatever went wrong, the batch must still end.
    }

    // All writes finish and post their results before the cache is saved and the batch end is
    // posted, so handleBatchEnd is queued after every write result. This runs after a break or a
    // caught exception as well.
    m_writePool.waitForDone();
    m_cache.save();
    post([items](CompressionEngine *engine) { engine->handleBatchEnd(items); });
}

void CompressionEngine::runWriteJob(QPointer<ImageSettings> item, std::shared_ptr<const EncodeResult> encoded,
                                    SettingsSnapshot snapshot, QString contentHash, QString settingsKey,
                                    QString rootFolder, qint64 jobBytes)
{
    WriteResult result;
    try {
        // Any exception becomes a failure with a generic message and the encoder's original size.
        result = writeOutput(*encoded, snapshot, rootFolder, contentHash);
    } catch (...) {
        result = WriteResult();
        result.error = tr("Failed to write file");
        result.originalSize = encoded->originalSize;
    }

    // Only successful writes of hashed sources are cached, stamped with the current local time. A
    // failure to store is swallowed so the write result is still reported.
    if (result.success && !contentHash.isEmpty()) {
        try {
            CompressionCache::Entry entry;
            entry.outputPath = result.outputPath;
            entry.compressedSize = result.compressedSize;
            entry.originalSize = result.originalSize;
            entry.timestamp = QDateTime::currentDateTime();
            m_cache.store(contentHash, settingsKey, entry);
        } catch (...) {
        }
    }
    // The permit is released before posting, so the batch thread can queue the next write at once.
    m_writeSemaphore.release();
    post([item, result, jobBytes](CompressionEngine *engine) {
        engine->handleWriteResult(item.data(), result, jobBytes);
    });
}

void CompressionEngine::recordResult(const FileResult &r)
{
    // Cache hits shrink the batch total instead of adding done bytes, so the ETA rate counts only
    // encoded work. Example: a 10 MB batch with a 2 MB hit becomes 8 MB.
    if (r.fromCache)
        m_batchBytes -= r.jobBytes;
    else
        m_doneBytes += r.jobBytes;

    if (r.success) {
        m_totalOriginalSize += r.originalSize;
        m_totalCompressedSize += r.compressedSize;
        ++m_succeededCount;
        // The per-file saving is clamped at 0 and only raises the best so far.
        double percent = 0;
        if (r.originalSize > 0 && r.compressedSize > 0)
            percent = (1.0 - double(r.compressedSize) / double(r.originalSize)) * 100.0;
        if (percent < 0)
            percent = 0;
        if (percent > m_bestSavedPercent)
            m_bestSavedPercent = percent;
        // Only fresh results that shrank the file add to the lifetime total, so a cached output
        // served again is not counted twice.
        if (!r.fromCache && r.compressedSize < r.originalSize)
            m_lifetimeSavedBytes += r.originalSize - r.compressedSize;
    } else {
        ++m_failedCount;
    }
    ++m_processedCount;
    emit progressChanged();
    emit etaChanged();
}

void CompressionEngine::handleStarted(ImageSettings *item)
{
    if (item)
        item->setStatus(ImageSettings::Compressing);
}

void CompressionEngine::handleCacheHit(ImageSettings *item, const QString &outputPath, qint64 originalSize,
                                       qint64 compressedSize, qint64 jobBytes)
{
    if (item) {
        item->setCompressedSize(compressedSize);
        item->setOutputPath(outputPath);
        item->setStatus(ImageSettings::Done);
    }
    if (!outputPath.isEmpty())
        emit fileWritten(outputPath);
    recordResult({jobBytes, originalSize, compressedSize, /*success=*/true, /*fromCache=*/true});
}

void CompressionEngine::handleFailure(ImageSettings *item, const QString &error, qint64 jobBytes)
{
    if (item) {
        item->setErrorMessage(error);
        item->setStatus(ImageSettings::Error);
    }
    // Failures add zero sizes, so the totals and percentages cover successful files only.
    recordResult({jobBytes, 0, 0, /*success=*/false, /*fromCache=*/false});
}

void CompressionEngine::handleWriteResult(ImageSettings *item, const WriteResult &result, qint64 jobBytes)
{
    if (item) {
        if (result.success) {
            item->setCompressedSize(result.compressedSize);
            item->setOutputPath(result.outputPath);
            item->setStatus(ImageSettings::Done);
        } else {
            item->setErrorMessage(result.error);
            item->setStatus(ImageSettings::Error);
        }
    }
    if (result.success && !result.outputPath.isEmpty())
        emit fileWritten(result.outputPath);
    recordResult({jobBytes, result.originalSize, result.compressedSize, result.success, /*fromCache=*/false});
}

void CompressionEngine::handleBatchEnd(const ItemMap &items)
{
    m_running = false;
    m_etaTimer.stop();
    m_keepAwake->release();
    // Items still Pending or Compressing were never finished, because of a cancel or a break, and
    // go back to Ready. Done and Error items keep their state.
    for (const QPointer<ImageSettings> &item : items) {
        if (item && (item->status() == ImageSettings::Pending || item->status() == ImageSettings::Compressing))
            item->setStatus(ImageSettings::Ready);
    }
    persistLifetime();
    emit runningChanged();
    emit finished();
}

void CompressionEngine::persistLifetime()
{
    // Settings are written only when the total changed since the last write.
    if (m_lifetimeSavedBytes == m_persistedLifetime)
        return;
    QSettings settings;
    settings.setValue(kLifetimeKey, m_lifetimeSavedBytes);
    m_persistedLifetime = m_lifetimeSavedBytes;
}
