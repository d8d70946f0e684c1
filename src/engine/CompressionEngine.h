#pragma once

#include "CompressionCache.h"
#include "FilePermissions.h"

#include <QByteArray>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QImage>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QSemaphore>
#include <QSet>
#include <QString>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>

class CompressionSettings;
class ImageSettings;
class ImagesModel;
class KeepAwake;
class MetadataStore;
class OutputSettings;
class ResizeSettings;

// Runs batches of image compressions in the background: one batch task hashes,
// looks up, encodes files one after another, and up to two write jobs put the
// results on disk. Lives on the GUI thread, where alone items and counters change.
class CompressionEngine : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool running READ isRunning NOTIFY runningChanged)
    Q_PROPERTY(int processedCount READ processedCount NOTIFY progressChanged)
    Q_PROPERTY(qlonglong totalOriginalSize READ totalOriginalSize NOTIFY progressChanged)
    Q_PROPERTY(qlonglong totalCompressedSize READ totalCompressedSize NOTIFY progressChanged)
    Q_PROPERTY(double totalSavingsPercent READ totalSavingsPercent NOTIFY progressChanged)
    Q_PROPERTY(int batchTotal READ batchTotal NOTIFY progressChanged)
    Q_PROPERTY(int succeededCount READ succeededCount NOTIFY progressChanged)
    Q_PROPERTY(int failedCount READ failedCount NOTIFY progressChanged)
    Q_PROPERTY(int etaSeconds READ etaSeconds NOTIFY etaChanged)
    Q_PROPERTY(double bestSavedPercent READ bestSavedPercent NOTIFY progressChanged)
    Q_PROPERTY(qlonglong lifetimeSavedBytes READ lifetimeSavedBytes NOTIFY progressChanged)

public:
    // Every option that affects a batch's results, frozen when the batch
    // starts. Defaults are the values used when a settings object is absent.
    struct SettingsSnapshot
    {
        int compressionMode = 0;     // CompressionSettings::CompressionMode
        int outputFormat = 0;        // CompressionSettings::OutputFormat
        int quality = -1;
        qint64 targetFileSize = 0;   // bytes
        int targetPercent = 50;
        bool keepMetadata = true;
        bool keepDateTime = true;
        bool keepCamera = true;
        bool keepGPS = false;
        bool keepCopyright = true;
        int optimizationLevel = 1;
        bool stripColorProfiles = false;
        bool resizeEnabled = false;
        int resizeMode = 0;          // ResizeSettings::Mode as the property reads it
        int resizeSize = 0;
        QString outputFolder;
        bool saveToSourceFolder = false;
        bool overwriteExisting = false;
        bool keepFolderStructure = false;
        QString rootFolder;
    };

    // One finished file as the GUI thread accounts it.
    struct FileResult
    {
        qint64 jobBytes = 0;
        qint64 originalSize = 0;
        qint64 compressedSize = 0;
        bool success = false;
        bool fromCache = false;
    };

    // Outcome of one write job.
    struct WriteResult
    {
        bool success = false;
        qint64 originalSize = 0;
        qint64 compressedSize = 0; // on disk, after the rename
        QString outputPath;        // only on success
        QString error;             // translated, only on failure
    };

    // One file of a batch.
    struct Job
    {
        int row = -1;
        QString sourcePath;
        qint64 originalSize = 0; // the job size for progress and ETA
        QString rootFolder;
    };

    // The output file of one source, in memory, as the pipeline made it.
    struct EncodeResult
    {
        bool success = false;
        QByteArray data;
        qint64 originalSize = 0;
        QString format; // "jpg", "png", "webp", "heic" or "avif"
        QString sourcePath;
        QString errorMessage;
        bool keepOriginalIfLarger = false;
        bool resetOrientation = false;
        QDateTime sourceModified; // of the source when the pipeline started
        int sourceMode = -1;      // its permission bits then; -1 when unknown
    };

    // Points in a write where a test may step in (to replace a file, or to
    // run a second engine while this one holds its files).
    enum class WriteStage { BeforeReplace, OriginalMovedAside };

    using ItemMap = QHash<int, QPointer<ImageSettings>>;

    // The codec calls the searches and the pipeline make. Tests replace them
    // to script sizes and SSIM answers; by default they are the real codecs.
    struct Codecs
    {
        std::function<QByteArray(const QImage &, int)> encodeJpeg;
        std::function<QByteArray(const QImage &, int)> encodeWebp;
        std::function<QByteArray(const QImage &)> encodeWebpLossless;
        std::function<QByteArray(const QImage &)> encodePng;
        std::function<QByteArray(const QImage &, int)> encodePngLossy;
        std::function<QByteArray(const QImage &)> encodePngSmart;
        // image, quality, Exif block (TIFF structure; empty for none)
        std::function<QByteArray(const QImage &, int, const QByteArray &)> encodeHeic;
        std::function<QByteArray(const QImage &, int, const QByteArray &)> encodeAvif;
        std::function<QImage(const QByteArray &)> decodeWebp;
        std::function<QImage(const QByteArray &)> decodeData; // other formats, by content
        std::function<QImage(const QString &, QString *)> loadImage;
        std::function<double(const QImage &, const QImage &)> computeSsim;
    };
    static Codecs defaultCodecs();
    // Test seam: process-wide until reset; set only while no batch runs.
    static void setCodecsForTesting(const Codecs &codecs);
    static void resetCodecsForTesting();
    // The table in force (the test table while one is set).
    static std::shared_ptr<const Codecs> codecs();

    explicit CompressionEngine(QObject *parent = nullptr);
    ~CompressionEngine() override;

    // Wiring, done once by the creator before the first batch.
    void setImagesModel(ImagesModel *model) { m_model = model; }
    void setCompressionSettings(CompressionSettings *settings) { m_compression = settings; }
    void setResizeSettings(ResizeSettings *settings) { m_resize = settings; }
    void setOutputSettings(OutputSettings *settings) { m_output = settings; }
    void setMetadataStore(MetadataStore *store) { m_metadataStore = store; }
    void setSettings(CompressionSettings *compression, ResizeSettings *resize, OutputSettings *output)
    {
        m_compression = compression;
        m_resize = resize;
        m_output = output;
    }

    bool isRunning() const { return m_running.load(); }
    int processedCount() const { return m_processedCount; }
    qlonglong totalOriginalSize() const { return m_totalOriginalSize; }
    qlonglong totalCompressedSize() const { return m_totalCompressedSize; }
    double totalSavingsPercent() const;
    int batchTotal() const { return m_batchTotal; }
    int succeededCount() const { return m_succeededCount; }
    int failedCount() const { return m_failedCount; }
    int etaSeconds() const;
    double bestSavedPercent() const { return m_bestSavedPercent; }
    qlonglong lifetimeSavedBytes() const { return m_lifetimeSavedBytes; }

    // Starts a batch over the given rows (or every row); nothing while running.
    Q_INVOKABLE void compressAll();
    Q_INVOKABLE void compressIndices(const QList<int> &indices);
    // Asks the running batch to stop at its next check.
    Q_INVOKABLE void cancel();
    // Cancels and waits for both pools; used at application exit.
    void shutdown();

    // Copies the three settings objects (GUI thread only).
    SettingsSnapshot snapshotSettings() const;
    static SettingsSnapshot snapshotOf(const CompressionSettings *compression,
                                       const ResizeSettings *resize, const OutputSettings *output);

    // Lower-case hex SHA-256 of a file's bytes, read in 64 KiB pieces; empty
    // when the file cannot be opened or read, or when `cancel` is raised.
    static QString fileHash(const QString &path, const std::atomic<bool> &cancel);
    // Lower-case hex SHA-256 over every fingerprinted field of a snapshot.
    static QString settingsFingerprint(const SettingsSnapshot &snapshot);
    // The exact bytes that settingsFingerprint digests.
    static QByteArray fingerprintBytes(const SettingsSnapshot &snapshot);
    // First 16 hex characters of SHA-256(source path + "\n" + root folder).
    static QString pathTag(const QString &sourcePath, const QString &rootFolder);

    // Per-file pipeline: the bytes of the output file of `source`, in memory.
    static EncodeResult processFile(const QString &source, const SettingsSnapshot &snapshot,
                                    const std::atomic<bool> &cancel);
    // Output extension for a source under the snapshot's output format.
    static QString outputFormatFor(const QString &source, const SettingsSnapshot &snapshot);
    // The error text of a file whose encoding gave nothing (an encoder that
    // is missing or fails); shared with the preview, which fails the same way.
    static QString encodeFailedText();
    // The error text of a source that cannot be decoded: the loader's own
    // text when it gave one.
    static QString unreadableSourceText(const QString &loaderError);
    // Downscale by the snapshot's resize mode; never enlarges.
    static QImage resizeImage(const SettingsSnapshot &snapshot, const QImage &image);

    // Encoder for `format` at `quality` (100 selects lossless WebP/PNG). The
    // image's ICC profile goes into the file; so does `heifExif` (a TIFF
    // structure) for HEIC and AVIF, which carry their Exif from the encoder.
    static QByteArray encodeImage(const QImage &image, const QString &format, int quality,
                                  const QByteArray &heifExif = {});
    // Highest quality whose file fits `budget` bytes (quality 1 when none does).
    static QByteArray encodeToTargetSize(const QImage &image, const QString &format, qint64 budget,
                                         const std::atomic<bool> &cancel, const QByteArray &heifExif = {});
    // Lowest quality whose decoded result still matches the image by SSIM.
    // For JPEG and WebP the quality-95 encoding is measured first: when it
    // misses the target it is the result without any search.
    static QByteArray encodeSmartLossy(const QImage &image, const QString &format,
                                       const std::atomic<bool> &cancel, const QByteArray &heifExif = {});
    // The lossless re-optimisation every encoded PNG and JPEG output gets:
    // PNG by the optimisation level, JPEG transcoded to progressive when smaller.
    static QByteArray postOptimize(QByteArray data, const QString &format, int optimizationLevel);
    // Encoded bytes back to pixels; HEIF goes through a temporary file.
    static QImage decodeEncoded(const QString &format, bool heif, const QByteArray &bytes);

    // Output naming; both must be called with the output-name lock held.
    QString outputPathFor(const QString &source, const QString &extension,
                          const SettingsSnapshot &snapshot, const QString &itemRootFolder);
    QString uniqueOutputPath(const QString &folder, const QString &base, const QString &extension);
    // Writes one result safely (temporary file, metadata, check, backup,
    // rename). `sourceHash` is the source's content hash when known: an output
    // that replaces its own source does so only while the file there is still
    // the one that was read.
    WriteResult writeOutput(const EncodeResult &result, const SettingsSnapshot &snapshot,
                            const QString &itemRootFolder, const QString &sourceHash = QString());
    // Names of the temporary file and of the backup beside `out`: out +
    // ".qftmp" / ".qforig", or for a name too long to take the suffix a
    // shortened name that still ends in the output's extension and the suffix.
    static QString temporaryPathFor(const QString &out);
    static QString backupPathFor(const QString &out);
    // Mends what a crash between moving a file aside and renaming its
    // replacement into place left: when nothing is at `path` but its backup
    // is, a verified temporary file takes the name, otherwise the backup goes
    // back. Files that a running writer holds are left alone. True when a
    // file was put back under `path`.
    static bool repairInterruptedWrite(const QString &path);
    // The same for every such pair directly inside `folder`; the repaired paths.
    static QStringList repairInterruptedWrites(const QString &folder);

    // Test seam: called at each stage of every write of this engine.
    void setWriteHookForTesting(std::function<void(WriteStage, const QString &out)> hook)
    {
        m_writeHook = std::move(hook);
    }

    // Test seam: reads the rights of the file an output replaces (by default
    // FilePermissions::ofFile), for rights no test can give a file, such as
    // a group the user is not in.
    void setReplacedPermissionsForTesting(std::function<FilePermissions(const QString &out)> lookup)
    {
        m_replacedPermissions = std::move(lookup);
    }

    // Test seam for the ETA: milliseconds elapsed since the batch started.
    void setClockForTesting(std::function<qint64()> elapsedMs) { m_testClock = std::move(elapsedMs); }

signals:
    void runningChanged();
    void progressChanged();
    void fileWritten(const QString &outputPath);
    void etaChanged();
    void finished();

private:
    void recordResult(const FileResult &result);
    void handleStarted(ImageSettings *item);
    void handleCacheHit(ImageSettings *item, const QString &outputPath, qint64 originalSize,
                        qint64 compressedSize, qint64 jobBytes);
    void handleFailure(ImageSettings *item, const QString &error, qint64 jobBytes);
    void handleWriteResult(ImageSettings *item, const WriteResult &result, qint64 jobBytes);
    void handleBatchEnd(const ItemMap &items);

    void runBatch(SettingsSnapshot snapshot, QList<Job> jobs, ItemMap items, QString fingerprint);
    void runWriteJob(QPointer<ImageSettings> item, std::shared_ptr<const EncodeResult> result,
                     SettingsSnapshot snapshot, QString contentHash, QString settingsKey,
                     QString rootFolder, qint64 jobBytes);
    bool acquirePermit(QSemaphore &semaphore);
    void persistLifetime();

    // Posts `fn` to run on the GUI thread while this engine still exists.
    template<typename Fn> void post(Fn &&fn);

    MetadataStore *m_metadataStore = nullptr;
    ImagesModel *m_model = nullptr;
    CompressionSettings *m_compression = nullptr;
    ResizeSettings *m_resize = nullptr;
    OutputSettings *m_output = nullptr;
    CompressionCache m_cache;
    QThreadPool m_batchPool;
    QThreadPool m_writePool;
    QSemaphore m_encodeSemaphore{4};
    QSemaphore m_writeSemaphore{8};
    QMutex m_outputNameLock;
    QSet<QString> m_reservedOutputs;
    QSet<QString> m_batchSources;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_cancelRequested{false};
    int m_processedCount = 0;
    qint64 m_totalOriginalSize = 0;
    qint64 m_totalCompressedSize = 0;
    int m_batchTotal = 0;
    int m_succeededCount = 0;
    int m_failedCount = 0;
    qint64 m_batchBytes = 0;
    qint64 m_doneBytes = 0;
    double m_bestSavedPercent = 0;
    qint64 m_lifetimeSavedBytes = 0;
    qint64 m_persistedLifetime = 0;
    QElapsedTimer m_batchClock;
    QTimer m_etaTimer;
    std::unique_ptr<KeepAwake> m_keepAwake;
    std::function<qint64()> m_testClock;
    std::function<void(WriteStage, const QString &)> m_writeHook;
    std::function<FilePermissions(const QString &)> m_replacedPermissions;
};
