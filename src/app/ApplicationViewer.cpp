/*
 * Builds the program's long-lived objects and wires them together. The constructor restores the
 * settings first, then links the model, engine, folder watcher and metadata store, schedules a
 * delayed update check and gives the tracker its identity. registerQml then publishes these
 * objects and the image providers to one QML engine. The invokables serve the interface: links,
 * thumbnail URLs, presets, size formatting and quitting. The destructor tears everything down in a
 * fixed order: stop the inputs, make pending results stale, wait for every worker, then stop the
 * engine and drop posted events.
 */
#include "ApplicationViewer.h"

#include "AppTracker.h"
#include "CompressionEngine.h"
#include "DownloadDialog.h"
#include "FileManager.h"
#include "FolderWatcher.h"
#include "HeifCodec.h"
#include "ImageFormats.h"
#include "ImageInfo.h"
#include "ImageSettings.h"
#include "ImagesModel.h"
#include "ImagesSortFilterModel.h"
#include "Logging.h"
#include "PreviewProvider.h"
#include "QuickDirImageProvider.h"
#include "Settings.h"
#include "ThumbImageProvider.h"
#include "UpdateDialog.h"
#include "UpdateInfoDialog.h"
#include "Updater.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocale>
#include <QPixmap>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQmlEngine>
#include <QScreen>
#include <QSettings>
#include <QTimer>
#include <QTranslator>
#include <QWindow>

#include <algorithm>

const char *const ApplicationViewer::webHost = "https://www.norvale.com";
const char *const ApplicationViewer::domain = "norvale.com";
const char *const ApplicationViewer::years = "2026";

namespace {

// ImageSettings is registered under this URI at version 1.0.
const char *const kQmlUri = "com.norvale.shrinkwell";

// Settings keys outside the settings classes are written one at a time.
void writeSetting(const QString &key, const QVariant &value)
{
    // A default QSettings uses the organisation and application names set on QCoreApplication. So
    // these keys share one store with the constructor's reads.
    QSettings().setValue(key, value);
}

QString link(const char *pathAndQuery)
{
    // Callers pass a path that begins with "/", which joins straight onto the host.
    return QString::fromLatin1(ApplicationViewer::webHost) + QLatin1String(pathAndQuery);
}

} // namespace

ApplicationViewer::ApplicationViewer(QObject *parent)
    : QObject(parent)
{
    // Leaves the future with no work attached, so the destructor's waitForFinished returns at once
    // if no scan ever ran.
    m_addFilesFuture = QFuture<void>();
    m_addFilesFuture.cancel();

    m_settings = new Settings(this);
    m_imagesModel = new ImagesModel(this);
    m_engine = new CompressionEngine(this);
    // The providers get no parent, because a QML engine takes ownership when they are added. The
    // destructor deletes them only if that never happened.
    m_fileIconProvider = new QuickDirImageProvider;
    m_thumbProvider = new ThumbImageProvider;
    m_previewProvider = new PreviewProvider;
    m_sortModel = new ImagesSortFilterModel(this);

    m_settings->restore();

    const QScreen *screen = QGuiApplication::primaryScreen();
    // With no primary screen, QSize() is -1 × -1, which usableScreenSize turns into 1280 × 800.
    m_primaryScreenSize = usableScreenSize(screen ? screen->availableGeometry().size() : QSize());

    m_folderWatcher = new FolderWatcher(this);
    // Preview jobs run one at a time on their own pool.
    m_previewPool.setMaxThreadCount(1);

    m_sortModel->setSourceModel(m_imagesModel);
    m_engine->setImagesModel(m_imagesModel);
    m_folderWatcher->setModel(m_imagesModel);
    m_folderWatcher->setEngine(m_engine);
    m_engine->setSettings(m_settings->compression(), m_settings->resize(), m_settings->output());
    m_imagesModel->setMetadataStore(&m_metadataStore);
    m_engine->setMetadataStore(&m_metadataStore);

    // A cleared list drops the rest of a running scan and ends the busy state:
    // no end notice will come for the stale scan.
    connect(m_imagesModel, &ImagesModel::cleared, this, [this] {
        // A scan batch posted with an older generation no longer matches the counter after this
        // bump.
        m_addFilesGeneration.fetch_add(1);
        endAddingFiles();
    });

    // The batch totals behind the status bar's "saved" figure, for the log.
    connect(m_engine, &CompressionEngine::finished, this, [this] {
        // The max with 0 keeps a batch whose output grew (original 1000, compressed 1200) from
        // being logged as saving -200 bytes.
        qCDebug(lcCompression).nospace()
            << "Batch finished: succeeded " << m_engine->succeededCount() << ", failed "
            << m_engine->failedCount() << ", original " << m_engine->totalOriginalSize()
            << " bytes, compressed " << m_engine->totalCompressedSize() << " bytes, saved "
            << std::max<qint64>(0, m_engine->totalOriginalSize() - m_engine->totalCompressedSize())
            << " bytes";
    });

    m_metadataStore.prune(180, 500);

    // Restoring writes nothing back; only later changes are saved.
    m_folderWatcher->restoreSettings();
    m_folderWatcher->saveSettingsOnChange(this);

    // The first check waits 2000 ms so it does not compete with startup. The string-based SLOT
    // form needs check to be a declared slot.
    m_updater = new Updater(Updater::defaultFeedUrl(), QPixmap(QStringLiteral(":/icons/about_logo.png")), this);
    m_updater->setSilent(true);
    m_updater->setLastCheck(QSettings().value(QStringLiteral("lastCheckUpdate")).toDateTime());
    m_updater->setIgnoreNetworkErrors(true);
    QTimer::singleShot(2000, Qt::CoarseTimer, m_updater, SLOT(check()));
    connect(m_updater, &Updater::checked, this, [this] {
        writeSetting(QStringLiteral("lastCheckUpdate"), m_updater->lastCheckUpdate());
    });

    m_tracker = new AppTracker(this);
    bool created = false;
    // created reports whether a new client id had to be made. That marks the first run, which
    // trackLaunch reads later.
    const QString clientId = AppTracker::storedClientId(&created);
    m_firstRun = created;
    m_tracker->setClientId(clientId);
    m_tracker->setAppName(applicationName());
    m_tracker->setAppVersion(applicationVersion());
    m_tracker->setMeasurementId(AppTracker::configuredMeasurementId());
    m_tracker->setApiSecret(AppTracker::configuredApiSecret());

    // The filter is removed first in the destructor, so no application event reaches an object
    // part-way through teardown.
    if (QCoreApplication *app = QCoreApplication::instance())
        app->installEventFilter(this);
}

ApplicationViewer::~ApplicationViewer()
{
    if (QCoreApplication *app = QCoreApplication::instance())
        app->removeEventFilter(this);

    if (m_folderWatcher) {
        // The stored flag keeps its value, so watching resumes at the next start.
        disconnect(m_folderWatcher, nullptr, this, nullptr);
        m_folderWatcher->setEnabled(false);
    }

    // Bumping the generations and raising the cancel flag before the waits lets running jobs stop
    // early and discard what they produce.
    stalePreviews();
    m_addFilesGeneration.fetch_add(1);
    m_estimateGeneration.fetch_add(1);
    m_estimateCancel->store(true);
    m_previewPool.waitForDone();
    m_addFilesFuture.waitForFinished();
    for (QFuture<void> &job : m_estimateJobs)
        job.waitForFinished();
    m_estimateJobs.clear();

    // The engine stops only after the jobs that feed it or read shared state have finished.
    m_engine->shutdown();
    m_imagesModel->cancelPendingWork();
    // Results the stopped jobs already posted must not reach this object while
    // its children are deleted (the engine's destructor runs the event loop).
    QCoreApplication::removePostedEvents(this);

    // Deletes the providers only if no engine took them.
    if (!m_providersRegistered) {
        delete m_fileIconProvider;
        delete m_thumbProvider;
        delete m_previewProvider;
    }
}

QSize ApplicationViewer::usableScreenSize(const QSize &available)
{
    // A 0 × 500 area also falls back to 1280 × 800, because either side below 1 counts.
    if (available.width() < 1 || available.height() < 1)
        return QSize(1280, 800);
    return available;
}

void ApplicationViewer::registerQml(QQmlEngine *engine)
{
    if (!engine)
        return;
    qmlRegisterUncreatableType<ImageSettings>(kQmlUri, 1, 0, "ImageSettings",
                                              QStringLiteral("Cannot create ImageSettings from QML"));
    QQmlContext *context = engine->rootContext();
    context->setContextProperty(QStringLiteral("backend"), this);
    context->setContextProperty(QStringLiteral("settings"), m_settings);
    context->setContextProperty(QStringLiteral("imagesModel"), m_imagesModel);
    context->setContextProperty(QStringLiteral("sortModel"), m_sortModel);
    context->setContextProperty(QStringLiteral("compressionEngine"), m_engine);
    // addImageProvider takes ownership, so the providers go to the first engine only. A later
    // engine gets the context properties but no providers, and no provider ends up with two
    // owners.
    if (!m_providersRegistered) {
        engine->addImageProvider(QStringLiteral("fileIcons"), m_fileIconProvider);
        engine->addImageProvider(QStringLiteral("thumb"), m_thumbProvider);
        engine->addImageProvider(QStringLiteral("preview"), m_previewProvider);
        m_providersRegistered = true;
    }
    context->setContextProperty(QStringLiteral("folderWatcher"), m_folderWatcher);
    // The QPointer clears itself if that engine is destroyed, which raiseWindow relies on.
    m_qmlEngine = engine;
}

void ApplicationViewer::trackLaunch()
{
    trackEvent(AppTracker::AppStart);
    // A first run sends AppFirstRun and never AppUpdated. Otherwise a stored "1.2" with a running
    // "1.3" sends AppUpdated labelled "1.2", while an empty stored value sends nothing.
    if (m_firstRun) {
        trackEvent(AppTracker::AppFirstRun);
    } else {
        const QString previous = QSettings().value(QStringLiteral("trackedVersion")).toString();
        if (!previous.isEmpty() && previous != applicationVersion())
            trackEvent(AppTracker::AppUpdated, previous);
    }
    // Written every launch, so each version change is reported once.
    writeSetting(QStringLiteral("trackedVersion"), applicationVersion());
}

void ApplicationViewer::raiseWindow()
{
    if (!m_qmlEngine)
        return;
    auto *appEngine = qobject_cast<QQmlApplicationEngine *>(m_qmlEngine.data());
    if (!appEngine || appEngine->rootObjects().isEmpty())
        return;
    auto *window = qobject_cast<QWindow *>(appEngine->rootObjects().constFirst());
    if (!window)
        return;
    if (window->visibility() == QWindow::Hidden || window->visibility() == QWindow::Minimized)
        window->show();
    window->raise();
    window->requestActivate();
}

QString ApplicationViewer::applicationName() const
{
    return QCoreApplication::applicationName();
}

QString ApplicationViewer::applicationVersion() const
{
    return QCoreApplication::applicationVersion();
}

QString ApplicationViewer::organizationName() const
{
    return QCoreApplication::organizationName();
}

// Suffixes "png" and "jpg" give "*.png *.jpg", the space-separated form file dialogs accept.
QString ApplicationViewer::imageNameFilter() const
{
    QStringList patterns;
    const QStringList suffixes = ImageCodecs::supportedReadFormats();
    for (const QString &suffix : suffixes)
        patterns.append(QStringLiteral("*.") + suffix);
    return patterns.join(QLatin1Char(' '));
}

QString ApplicationViewer::homeUrl() const
{
    return link("/?qf_product=quillfen&qf_version=1.0&qf_source=app-statusbar");
}

QString ApplicationViewer::redditUrl() const
{
    return link("/reddit/?qf_product=quillfen&qf_version=1.0&qf_source=app");
}

QString ApplicationViewer::facebookUrl() const
{
    return link("/facebook/?qf_product=quillfen&qf_version=1.0&qf_source=app");
}

QString ApplicationViewer::twitterUrl() const
{
    return link("/twitter/?qf_product=quillfen&qf_version=1.0&qf_source=app");
}

QString ApplicationViewer::selectFolder(const QString &start)
{
    return QFileDialog::getExistingDirectory(nullptr, QString(), start, QFileDialog::ShowDirsOnly);
}

void ApplicationViewer::locateFile(const QString &filePath)
{
    FileManager::system()->showFile(filePath);
}

QVariantMap ApplicationViewer::imageInfo(const QUrl &url)
{
    return ImageCodecs::readImageInfo(url.toLocalFile());
}

QString ApplicationViewer::thumbUrl(const QVariant &src, const QString &bust) const
{
    return thumbUrlFor(src, bust);
}

QString ApplicationViewer::thumbUrlFor(const QVariant &src, const QString &bust)
{
    QString text;
    if (src.metaType().id() == QMetaType::QUrl) {
        const QUrl url = src.toUrl();
        text = url.isLocalFile() ? url.toLocalFile() : url.toString();
    } else {
        text = src.toString();
    }
    // An empty source gives an empty URL, so no provider request is made.
    if (text.isEmpty())
        return {};
    QString result = QStringLiteral("image://thumb/")
        + QString::fromLatin1(QUrl::toPercentEncoding(text, QByteArrayLiteral("/")));
    if (!bust.isEmpty())
        result += QStringLiteral("?v=") + bust;
    return result;
}

QVariantList ApplicationViewer::loadPresets() const
{
    QFile file(QStringLiteral(":/presets.json"));
    // A missing resource or a JSON document that is not an array both give an empty list.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (!document.isArray())
        return {};
    return document.array().toVariantList();
}

void ApplicationViewer::openUrl(const QString &url)
{
    const QUrl parsed(url, QUrl::TolerantMode);
    // Only web links leave the program; anything else could start a local
    // program or open a local file through the desktop's handlers.
    const QString scheme = parsed.scheme().toLower();
    if (!parsed.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return;
    // The event is chosen by a substring of the whole URL, tested in this order. A URL containing
    // both "reddit" and "facebook" counts as reddit.
    if (url.contains(QLatin1String("reddit")))
        trackEvent(AppTracker::AppReddit);
    else if (url.contains(QLatin1String("facebook")))
        trackEvent(AppTracker::AppFacebook);
    else if (url.contains(QLatin1String("twitter")))
        trackEvent(AppTracker::AppTwitter);
    QDesktopServices::openUrl(parsed);
}

QString ApplicationViewer::formatDataSize(qlonglong bytes) const
{
    // Uses one decimal and the traditional 1024-based units: 1536 bytes shows as "1.5 KB" in an
    // English locale.
    return QLocale().formattedDataSize(bytes, 1, QLocale::DataSizeTraditionalFormat);
}

bool ApplicationViewer::isFormatWriteSupported(const QString &format) const
{
    // HEIC and AVIF need an encoder that may be missing at run time. Every other name, compared
    // without case, counts as writable.
    if (format.compare(QLatin1String("heic"), Qt::CaseInsensitive) == 0)
        return HeifCodec::hasHevcEncoder();
    if (format.compare(QLatin1String("avif"), Qt::CaseInsensitive) == 0)
        return HeifCodec::hasAv1Encoder();
    return true;
}

void ApplicationViewer::checkForUpdates()
{
    // Silent is lifted only around this manual call, and the automatic checks keep it set.
    m_updater->setSilent(false);
    m_updater->check();
    m_updater->setSilent(true);
}

void ApplicationViewer::trackEvent(int code, const QString &label)
{
    // A set hook takes the events in place of the tracker.
    if (m_trackHook)
        m_trackHook(code, label);
    else
        m_tracker->trackEvent(code, label);
}

void ApplicationViewer::quitApp()
{
    // Repeated quit requests, for example from several close attempts, start only one quit
    // sequence.
    if (m_quitRequested)
        return;
    m_quitRequested = true;
    // Connected before the event is sent, so a quitTracked emitted at once is not missed.
    // Whichever comes first, this confirmation or the 1000 ms timer, ends the program, and
    // m_quitDone turns the second into a no-op.
    connect(m_tracker, &AppTracker::quitTracked, this, &ApplicationViewer::doQuit);
    trackEvent(AppTracker::AppQuit);
    QTimer::singleShot(1000, Qt::PreciseTimer, this, &ApplicationViewer::doQuit);
}

void ApplicationViewer::doQuit()
{
    if (m_quitDone)
        return;
    m_quitDone = true;
    // quit() would first ask the windows to close, and the main window refuses
    // its close (it calls quitApp instead), so the loop is ended directly.
    QCoreApplication::exit(0);
}
