// Adding files: the folder scan on a worker thread and the file-open events.
#include "ApplicationViewer.h"

#include "ImageFormats.h"
#include "ImagesModel.h"
#include "Logging.h"

#include <QDir>
#include "CompressionEngine.h"

#include <QDirIterator>
#include <QFileInfo>
#include <QFileOpenEvent>
#include <QStringList>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

namespace {

constexpr int kBatchSize = 200;
constexpr int kOpenEventGatherMs = 100;

} // namespace

void ApplicationViewer::addFiles(const QList<QUrl> &urls)
{
    const int generation = m_addFilesGeneration.fetch_add(1) + 1;
    // The previous scan sees the new generation at its next test and stops.
    m_addFilesFuture.waitForFinished();
    m_addingFiles = true;
    emit addingFilesChanged();
    m_addFilesFuture = QtConcurrent::run(&ApplicationViewer::runAddFilesScan, QPointer<ApplicationViewer>(this),
                                         urls, generation, &m_addFilesGeneration);
}

void ApplicationViewer::runAddFilesScan(QPointer<ApplicationViewer> viewer, QList<QUrl> urls, int generation,
                                        std::atomic<int> *counter)
{
    QList<ScanEntry> batch;
    batch.reserve(kBatchSize);
    const auto stale = [&] { return counter->load() != generation; };
    const auto append = [&](ScanEntry entry) {
        batch.append(std::move(entry));
        if (batch.size() >= kBatchSize)
            flushScanBatch(viewer, batch, generation, counter);
    };

    for (const QUrl &url : std::as_const(urls)) {
        if (stale())
            return;
        if (!url.isLocalFile())
            continue;
        const QString path = url.toLocalFile();
        if (QFileInfo(path).isDir()) {
            const QString root = QDir::cleanPath(path);
            // A crash between the two renames of an in-place write leaves a
            // photo only as its backup and temporary file, which the listing
            // below would not see: put such pairs right first. The walk keeps
            // to the folders the listing visits: linked folders are neither
            // listed nor entered, so nothing outside the dropped tree changes.
            CompressionEngine::repairInterruptedWrites(root);
            QDirIterator folders(path, QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks,
                                 QDirIterator::Subdirectories);
            while (folders.hasNext()) {
                if (stale())
                    return;
                CompressionEngine::repairInterruptedWrites(folders.next());
            }
            QDirIterator it(path, QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                if (stale())
                    return;
                const QString entry = it.next();
                if (ImageCodecs::isSupportedImage(entry))
                    append({QUrl::fromLocalFile(entry), root});
            }
        } else if (ImageCodecs::isSupportedImage(path)) {
            // The same spelling a folder scan gives, so one file is never
            // listed twice under two forms of its URL.
            append({QUrl::fromLocalFile(path), QString()});
        }
    }
    flushScanBatch(viewer, batch, generation, counter);
    QMetaObject::invokeMethod(
        viewer.data(), [viewer, generation] {
            if (viewer)
                viewer->finishScan(generation);
        },
        Qt::QueuedConnection);
}

void ApplicationViewer::flushScanBatch(QPointer<ApplicationViewer> viewer, QList<ScanEntry> &batch, int generation,
                                       std::atomic<int> *counter)
{
    Q_UNUSED(counter);
    if (batch.isEmpty())
        return;
    QList<ScanEntry> entries = std::move(batch);
    batch = QList<ScanEntry>();
    batch.reserve(kBatchSize);
    QMetaObject::invokeMethod(
        viewer.data(), [viewer, generation, entries = std::move(entries)] {
            if (viewer)
                viewer->insertScanBatch(generation, entries);
        },
        Qt::QueuedConnection);
}

void ApplicationViewer::insertScanBatch(int generation, const QList<ScanEntry> &entries)
{
    if (m_addFilesGeneration.load() != generation)
        return;
    QList<QUrl> urls;
    QStringList roots;
    urls.reserve(entries.size());
    roots.reserve(entries.size());
    for (const ScanEntry &entry : entries) {
        urls.append(entry.url);
        roots.append(entry.rootFolder);
    }
    m_imagesModel->insertImages(m_imagesModel->rowCount(), urls, roots);
}

void ApplicationViewer::finishScan(int generation)
{
    if (m_addFilesGeneration.load() != generation)
        return;
    qCDebug(lcModel, "Adding files finished: %d image(s) listed", m_imagesModel->rowCount());
    endAddingFiles();
}

void ApplicationViewer::endAddingFiles()
{
    if (!m_addingFiles)
        return;
    m_addingFiles = false;
    emit addingFilesChanged();
}

bool ApplicationViewer::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::FileOpen)
        return QObject::eventFilter(watched, event);
    const QUrl url = static_cast<QFileOpenEvent *>(event)->url();
    if (!url.isValid() || !url.isLocalFile())
        return true;
    if (m_pendingOpenFiles.isEmpty()) {
        QTimer::singleShot(kOpenEventGatherMs, Qt::PreciseTimer, this, [this] {
            const QList<QUrl> urls = std::exchange(m_pendingOpenFiles, {});
            addFiles(urls);
        });
    }
    m_pendingOpenFiles.append(url);
    return true;
}
