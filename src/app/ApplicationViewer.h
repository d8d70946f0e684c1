#pragma once

#include "CompressionEngine.h"
#include "ImagesModel.h"
#include "MetadataStore.h"
#include "Settings.h"

#include <QFuture>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QUrl>
#include <QVariant>

#include <atomic>
#include <functional>
#include <memory>

class AppTracker;
class FolderWatcher;
class ImagesSortFilterModel;
class PreviewProvider;
class QQmlEngine;
class QTranslator;
class QuickDirImageProvider;
class ThumbImageProvider;
class Updater;

// The translations folder: "qm" beside the executable.
QString translationsDirectory();

// The QML interface's backend and the root object of the running program: it
// creates, wires and owns the settings, the image list, the engine, the folder
// watcher, the updater and the usage tracker, publishes them to QML, adds files,
// runs the preview and the size estimate, switches languages and quits.
// GUI thread only; its background jobs see copies and post results back.
class ApplicationViewer : public QObject
{
    Q_OBJECT
    Q_PROPERTY(ImagesModel *imagesModel READ imagesModel CONSTANT)
    Q_PROPERTY(Settings *settings READ settings CONSTANT)
    Q_PROPERTY(CompressionEngine *engine READ engine CONSTANT)
    Q_PROPERTY(QString applicationName READ applicationName CONSTANT)
    Q_PROPERTY(QString applicationVersion READ applicationVersion CONSTANT)
    Q_PROPERTY(QString aboutYears READ aboutYears CONSTANT)
    Q_PROPERTY(QString organizationName READ organizationName CONSTANT)
    Q_PROPERTY(QString organizationDomain READ organizationDomain CONSTANT)
    Q_PROPERTY(QString imageNameFilter READ imageNameFilter CONSTANT)
    Q_PROPERTY(int primaryScreenWidth READ primaryScreenWidth CONSTANT)
    Q_PROPERTY(int primaryScreenHeight READ primaryScreenHeight CONSTANT)
    Q_PROPERTY(QString homeUrl READ homeUrl CONSTANT)
    Q_PROPERTY(QString redditUrl READ redditUrl CONSTANT)
    Q_PROPERTY(QString facebookUrl READ facebookUrl CONSTANT)
    Q_PROPERTY(QString twitterUrl READ twitterUrl CONSTANT)
    Q_PROPERTY(QStringList languageList READ languageList CONSTANT)
    Q_PROPERTY(QString language READ language WRITE setLanguage NOTIFY languageChanged)
    Q_PROPERTY(bool addingFiles READ addingFiles NOTIFY addingFilesChanged)

public:
    // One image found by an add-files scan, with the folder the user added
    // that holds it (empty for a file added by itself).
    struct ScanEntry
    {
        QUrl url;
        QString rootFolder;
    };

    // The maker's web host of the links and the organisation domain.
    static const char *const webHost;
    static const char *const domain;
    // Texts of the fixed properties.
    static const char *const years;

    explicit ApplicationViewer(QObject *parent = nullptr);
    // Stops the watcher and waits for every worker before anything they use goes.
    ~ApplicationViewer() override;

    // The QML module, the context properties and the three image providers.
    void registerQml(QQmlEngine *engine);
    // The launch usage events; once, after the QML is loaded.
    void trackLaunch();
    // Shows and raises the main window (the engine's first root object).
    void raiseWindow();
    // Lists the translations, reads the stored choice and applies it.
    void initLanguages();
    // Makes every preview job stale and waits until the preview pool is idle.
    void waitForPreviewWorker();

    ImagesModel *imagesModel() const { return m_imagesModel; }
    Settings *settings() const { return m_settings; }
    CompressionEngine *engine() const { return m_engine; }
    ImagesSortFilterModel *sortModel() const { return m_sortModel; }
    FolderWatcher *folderWatcher() const { return m_folderWatcher; }
    Updater *updater() const { return m_updater; }
    AppTracker *tracker() const { return m_tracker; }
    PreviewProvider *previewProvider() const { return m_previewProvider; }
    MetadataStore *metadataStore() { return &m_metadataStore; }

    QString applicationName() const;
    QString applicationVersion() const;
    QString aboutYears() const { return QString::fromLatin1(years); }
    QString organizationName() const;
    QString organizationDomain() const { return QString::fromLatin1(domain); }
    QString imageNameFilter() const;
    int primaryScreenWidth() const { return m_primaryScreenSize.width(); }
    int primaryScreenHeight() const { return m_primaryScreenSize.height(); }
    QString homeUrl() const;
    QString redditUrl() const;
    QString facebookUrl() const;
    QString twitterUrl() const;
    QStringList languageList() const { return m_languageList; }
    QString language() const { return m_language; }
    void setLanguage(const QString &code);
    bool addingFiles() const { return m_addingFiles; }

    // The screen size to use for an available screen area: 1280 x 800 when
    // there is none or a side is below 1.
    static QSize usableScreenSize(const QSize &available);

    // Applies `m_language` (or the detected language): false, with nothing
    // changed, when the program's translation cannot be loaded.
    bool applyLanguage();
    // The first of the system's preferred languages that has a translation
    // ("en" needs none), or empty.
    QString detectSystemLanguage() const;

    Q_INVOKABLE void addFiles(const QList<QUrl> &urls);
    Q_INVOKABLE QString selectFolder(const QString &start);
    Q_INVOKABLE void locateFile(const QString &filePath);
    Q_INVOKABLE QVariantMap imageInfo(const QUrl &url);
    Q_INVOKABLE void updatePreview(const QUrl &source, int quality, const QString &format,
                                   int compressionMode = 0, qlonglong targetFileSize = 0,
                                   int targetPercent = 50);
    Q_INVOKABLE void cancelPreview();
    Q_INVOKABLE QString thumbUrl(const QVariant &src, const QString &bust = QString()) const;
    // The "image://thumb/" URL of a local file (URL or path), for callers without a viewer.
    static QString thumbUrlFor(const QVariant &src, const QString &bust);
    Q_INVOKABLE QVariantList loadPresets() const;
    Q_INVOKABLE void openUrl(const QString &url);
    Q_INVOKABLE QString formatDataSize(qlonglong bytes) const;
    Q_INVOKABLE QString languageDisplayName(const QString &code) const;
    Q_INVOKABLE void computeEstimateRatio(const QString &format, int compressionMode, int quality,
                                          qlonglong targetFileSize, int targetPercent);
    Q_INVOKABLE bool isFormatWriteSupported(const QString &format) const;
    Q_INVOKABLE void checkForUpdates();
    Q_INVOKABLE void quitApp();

    // Test seam: receives the usage events instead of the tracker.
    void setTrackEventHookForTesting(std::function<void(int, const QString &)> hook)
    {
        m_trackHook = std::move(hook);
    }

    bool eventFilter(QObject *watched, QEvent *event) override;

signals:
    void previewReady(qlonglong estimatedSize);
    void previewFailed(const QString &message);
    void estimateRatioReady(double ratio);
    void languageChanged();
    void addingFilesChanged();

private:
    // What a preview job works from, copied on the GUI thread.
    struct PreviewRequest
    {
        QString sourcePath;
        QString format;        // the output extension the batch would write
        int quality = 0;
        int compressionMode = 0;
        qint64 targetFileSize = 0;
        int targetPercent = 50;
        int optimizationLevel = 1;
        int generation = 0;
    };
    // What an estimate job works from.
    struct EstimateRequest
    {
        QString samplePath;
        qint64 originalSize = 0;
        QString format;        // the output extension the batch would write
        int compressionMode = 0;
        int quality = 0;
        int optimizationLevel = 1;
        int generation = 0;
    };
    using CancelFlag = std::shared_ptr<std::atomic<bool>>;

    static void runAddFilesScan(QPointer<ApplicationViewer> viewer, QList<QUrl> urls, int generation,
                                std::atomic<int> *counter);
    static void flushScanBatch(QPointer<ApplicationViewer> viewer, QList<ScanEntry> &batch, int generation,
                               std::atomic<int> *counter);
    void insertScanBatch(int generation, const QList<ScanEntry> &entries);
    void finishScan(int generation);
    void endAddingFiles();

    static void runPreviewJob(QPointer<ApplicationViewer> viewer, PreviewRequest request,
                              PreviewProvider *provider, std::atomic<int> *counter, CancelFlag cancel);
    static void runEstimateJob(QPointer<ApplicationViewer> viewer, EstimateRequest request,
                               std::atomic<int> *counter, CancelFlag cancel);
    void deliverPreviewReady(int generation, qlonglong estimate);
    void deliverPreviewFailed(int generation, const QString &message);
    void deliverEstimate(int generation, double ratio);
    // Makes every queued and running preview job stale.
    void stalePreviews();

    void trackEvent(int code, const QString &label = QString());
    void doQuit();

    QSize m_primaryScreenSize{-1, -1};
    std::atomic<int> m_previewGeneration{0};
    std::atomic<int> m_addFilesGeneration{0};
    QFuture<void> m_addFilesFuture;
    QList<QUrl> m_pendingOpenFiles;
    bool m_addingFiles = false;
    Settings *m_settings = nullptr;
    ImagesModel *m_imagesModel = nullptr;
    CompressionEngine *m_engine = nullptr;
    QuickDirImageProvider *m_fileIconProvider = nullptr;
    ThumbImageProvider *m_thumbProvider = nullptr;
    PreviewProvider *m_previewProvider = nullptr;
    ImagesSortFilterModel *m_sortModel = nullptr;
    FolderWatcher *m_folderWatcher = nullptr;
    QThreadPool m_previewPool;
    QTranslator *m_appTranslator = nullptr;
    QTranslator *m_qtTranslator = nullptr;
    QPointer<QQmlEngine> m_qmlEngine;
    MetadataStore m_metadataStore;
    Updater *m_updater = nullptr;
    AppTracker *m_tracker = nullptr;
    bool m_firstRun = false;
    bool m_quitRequested = false;
    bool m_quitDone = false;
    QStringList m_languageList;
    QString m_language;

    // A newer estimate request makes older answers stale; the destructor
    // waits for the jobs still running.
    std::atomic<int> m_estimateGeneration{0};
    QList<QFuture<void>> m_estimateJobs;
    CancelFlag m_estimateCancel = std::make_shared<std::atomic<bool>>(false);
    // Raised to stop a stale preview job inside an encoder search.
    CancelFlag m_previewCancel = std::make_shared<std::atomic<bool>>(false);
    // Whether the providers were handed to a QML engine, which then owns them.
    bool m_providersRegistered = false;
    std::function<void(int, const QString &)> m_trackHook;
};
