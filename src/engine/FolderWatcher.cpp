#include "FolderWatcher.h"

#include "CompressionEngine.h"
#include "ImageSettings.h"
#include "ImagesModel.h"
#include "ImageFormats.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QUrl>

#include <algorithm>
#include <utility>

namespace {

const QString kPathKey = QStringLiteral("watchFolder/path");
const QString kEnabledKey = QStringLiteral("watchFolder/enabled");

// Keys outside the settings classes are written one at a time through a fresh store.
void storeSetting(const QString &key, const QVariant &value)
{
    QSettings settings;
    settings.setValue(key, value);
}

// Plain files of the folder itself: no hidden files, no subfolders, unsorted.
QFileInfoList listFiles(const QString &dirPath)
{
    return QDir(dirPath).entryInfoList(QDir::Files | QDir::NoDotAndDotDot, QDir::Unsorted);
}

} // namespace

FolderWatcher::FolderWatcher(QObject *parent)
    : QObject(parent)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(timerIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &FolderWatcher::processQueue);
}

void FolderWatcher::setModel(ImagesModel *model)
{
    m_model = model;
}

void FolderWatcher::setEngine(CompressionEngine *engine)
{
    if (m_engine == engine)
        return;
    if (m_engineConnection)
        disconnect(m_engineConnection);
    m_engineConnection = {};
    m_engine = engine;
    if (engine)
        m_engineConnection = connect(engine, &CompressionEngine::fileWritten, this, &FolderWatcher::onFileWritten);
}

void FolderWatcher::setEnabled(bool on)
{
    if (m_enabled == on)
        return;
    m_enabled = on;
    if (on)
        start();
    else
        stop();
    emit enabledChanged();
}

void FolderWatcher::setWatchPath(const QString &path)
{
    if (path == m_watchPath)
        return;
    if (m_enabled) {
        stop();
        m_watchPath = path;
        start();
    } else {
        m_watchPath = path;
    }
    emit watchPathChanged();
}

QString FolderWatcher::folderIdentity(const QString &dirPath)
{
    const QString canonical = QFileInfo(dirPath).canonicalFilePath();
    if (!canonical.isEmpty())
        return canonical;
    // A folder that is gone cannot be resolved; its cleaned absolute spelling
    // is the best identity left.
    return QDir::cleanPath(QDir(dirPath).absolutePath());
}

QString FolderWatcher::fileIdentity(const QString &filePath)
{
    const QFileInfo info(filePath);
    return folderIdentity(info.absolutePath()) + QLatin1Char('/') + info.fileName();
}

void FolderWatcher::start()
{
    if (m_watchPath.isEmpty())
        return;

    m_known.clear();
    const QString dirId = folderIdentity(m_watchPath);
    for (const QFileInfo &entry : listFiles(m_watchPath)) {
        if (ImageCodecs::isSupportedImage(entry.filePath()))
            m_known.insert(dirId + QLatin1Char('/') + entry.fileName());
    }

    // A missing folder is refused here; nothing is reported until watching starts again.
    if (QFileInfo(m_watchPath).isDir())
        m_dirWatcher.addPath(m_watchPath);
    if (m_dirConnection)
        disconnect(m_dirConnection);
    m_dirConnection = connect(&m_dirWatcher, &QFileSystemWatcher::directoryChanged, this,
                              &FolderWatcher::onDirectoryChanged);
}

void FolderWatcher::stop()
{
    disconnect(&m_dirWatcher, nullptr, this, nullptr);
    m_dirConnection = {};
    if (!m_watchPath.isEmpty() && m_dirWatcher.directories().contains(m_watchPath))
        m_dirWatcher.removePath(m_watchPath);
    m_known.clear();
    m_pending.clear();
    m_timer.stop();
}

void FolderWatcher::onDirectoryChanged(const QString &path)
{
    // The directory watcher drops a folder that was removed or moved away;
    // take it up again once it is back.
    if (!m_watchPath.isEmpty() && !m_dirWatcher.directories().contains(m_watchPath)
        && QFileInfo(m_watchPath).isDir()) {
        m_dirWatcher.addPath(m_watchPath);
    }

    scanDirectory(path);

    if (!m_pending.isEmpty())
        m_timer.start();
}

void FolderWatcher::scanDirectory(const QString &path)
{
    const QString dirId = folderIdentity(path);
    for (const QFileInfo &entry : listFiles(path)) {
        const QString id = dirId + QLatin1Char('/') + entry.fileName();
        if (m_known.contains(id) || m_pending.contains(id))
            continue;
        if (!ImageCodecs::isSupportedImage(entry.filePath()))
            continue;
        m_pending.insert(id, PendingFile{entry.filePath(), entry.size(),
                                         entry.lastModified().toMSecsSinceEpoch(),
                                         QDateTime::currentMSecsSinceEpoch()});
    }
}

void FolderWatcher::processQueue()
{
    if (m_pending.isEmpty() || !m_model || !m_engine)
        return;

    if (m_engine->isRunning()) {
        m_timer.start();
        return;
    }

    // Linux reports no writes to a file that already exists in a watched folder,
    // so a file is re-examined on every timeout until two looks agree and its
    // last change is old enough: a slow copy is never taken half-written.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    QList<std::pair<QString, QString>> stable; // path, identity
    bool anyNotReady = false;
    for (auto it = m_pending.begin(); it != m_pending.end(); ++it) {
        const QFileInfo info(it->path);
        const bool exists = info.exists();
        const qint64 size = exists ? info.size() : 0;
        const qint64 modified = exists ? info.lastModified().toMSecsSinceEpoch() : 0;
        const bool unchanged = size >= 1 && size == it->size && modified == it->modified;
        // A time in the future (a copy that kept a skewed camera or FAT time)
        // says nothing about age; then the file must stay unchanged as long.
        const qint64 age = modified > now ? now - it->seenAt : now - modified;
        if (unchanged && age > settleAgeMs) {
            stable.append({it->path, it.key()});
        } else {
            anyNotReady = true;
            if (!unchanged)
                it->seenAt = now;
            it->size = size;
            it->modified = modified;
        }
    }

    if (anyNotReady)
        m_timer.start();
    if (stable.isEmpty())
        return;

    // Hand the files over in name order so the list reads naturally.
    std::sort(stable.begin(), stable.end());

    const QString root = QDir::cleanPath(m_watchPath);
    QList<QUrl> urls;
    QStringList roots;
    urls.reserve(stable.size());
    roots.reserve(stable.size());
    for (const auto &[path, id] : std::as_const(stable)) {
        urls.append(QUrl::fromLocalFile(path));
        roots.append(root);
        m_known.insert(id);
        m_pending.remove(id);
    }

    const int first = m_model->rowCount();
    const int inserted = m_model->insertImages(first, urls, roots);
    if (inserted > 0) {
        QList<int> rows;
        QStringList names;
        rows.reserve(inserted);
        for (int row = first; row < first + inserted; ++row) {
            rows.append(row);
            // Taken now: a receiver of the signals below may already change the list.
            if (ImageSettings *item = m_model->get(row))
                names.append(item->fileName());
        }
        m_engine->compressIndices(rows);
        m_processedCount += inserted;
        emit processedCountChanged();
        for (const QString &name : std::as_const(names))
            emit fileAutoCompressed(name);
    }
}

void FolderWatcher::onFileWritten(const QString &path)
{
    if (path.isEmpty())
        return;
    // By identity, not text: the output folder may name the watched folder
    // differently (trailing slash, symbolic link, "..").
    const QString id = fileIdentity(path);
    m_known.insert(id);
    m_pending.remove(id);
}

void FolderWatcher::restoreSettings()
{
    const QSettings settings;
    const QString path = settings.value(kPathKey).toString();
    const bool on = settings.value(kEnabledKey, false).toBool();
    if (path.isEmpty())
        return;
    setWatchPath(path);
    if (on && QDir(path).exists())
        setEnabled(true);
}

void FolderWatcher::saveSettingsOnChange(QObject *context)
{
    connect(this, &FolderWatcher::watchPathChanged, context, [this] { storeSetting(kPathKey, m_watchPath); });
    connect(this, &FolderWatcher::enabledChanged, context, [this] { storeSetting(kEnabledKey, m_enabled); });
}
