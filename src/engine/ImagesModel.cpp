/*
 * Keeps the image list as a flat list model whose rows are ImageSettings objects owned by the
 * model. A set of known URLs refuses duplicates, and a running total holds the original sizes.
 * Inserting rows starts two kinds of background work on the global thread pool: a chained metadata
 * backup into the store when one is set, and batched image-info reads whose results are posted
 * back to the GUI thread. Both kinds capture a generation counter when they start. removeAll and
 * cancelPendingWork increase the counters, so stale work stops before its next file or batch and
 * stale results are dropped.
 */
#include "ImagesModel.h"

#include "CompressionEngine.h"
#include "ImageInfo.h"
#include "ImageSettings.h"
#include "MetadataBlocks.h"
#include "MetadataStore.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QThreadPool>
#include <QtConcurrent>

#include <algorithm>

namespace {

// Hashes every path and backs up the metadata of content not stored yet.
// Ends before the next file once the generation has moved on.
void backupMetadata(MetadataStore *store, const QStringList &paths,
                    const std::shared_ptr<std::atomic<int>> &generation, int captured)
{
    // fileHash needs a cancel flag; this one stays false because cancellation here goes through
    // the generation check instead.
    const std::atomic<bool> neverCancel{false};
    for (const QString &path : paths) {
        // The check runs before each file, so a file already begun is finished before the job
        // stops.
        if (generation->load() != captured)
            return;
        try {
            const QString hash = CompressionEngine::fileHash(path, neverCancel);
            // An empty hash skips the file. Content that is already stored is skipped too, so the
            // same content under two names is backed up once.
            if (hash.isEmpty() || store->contains(hash))
                continue;

            const MetadataBlobs blobs = ImageCodecs::readMetadataBlobs(path);
            const QVariantMap info = ImageCodecs::readImageInfo(path);
            const QFileInfo file(path);

            MetadataRecord record;
            record.filePath = path;
            record.fileName = file.fileName();
            record.fileHash = hash;
            record.fileSize = file.size();
            record.imageWidth = info.value(QStringLiteral("width")).toInt();
            record.imageHeight = info.value(QStringLiteral("height")).toInt();
            record.fileCreatedAt = file.birthTime();
            record.fileModifiedAt = file.lastModified();
            record.exif = blobs.exif;
            record.iptc = blobs.iptc;
            record.xmp = blobs.xmp;
            record.icc = blobs.icc;
            // The checksum covers all four metadata blobs of the record.
            record.checksum = MetadataStore::computeChecksum(blobs.exif, blobs.iptc, blobs.xmp, blobs.icc);
            store->store(record);
        } catch (...) {
            // One bad file must not end the chain: the next job waits for this one.
        }
    }
}

} // namespace

ImagesModel::ImagesModel(QObject *parent)
    : QAbstractListModel(parent)
{
    // The display role holds the item itself; views and tools that read it as
    // text get the file name.
    static const bool converterRegistered = QMetaType::registerConverter<ImageSettings *, QString>(
        [](ImageSettings *item) { return item ? item->fileName() : QString(); });
    // The static local makes the registration run once per process, on the first model built;
    // Q_UNUSED only silences the unused-variable warning.
    Q_UNUSED(converterRegistered);
}

ImagesModel::~ImagesModel()
{
    // On destruction, the model cancels outstanding work and waits for the backup chain before its
    // members are torn down.
    cancelPendingWork();
}

int ImagesModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat, so any valid parent has no children.
    return parent.isValid() ? 0 : int(m_items.size());
}

QVariant ImagesModel::data(const QModelIndex &index, int role) const
{
    // Both accepted roles return the same item pointer.
    if (!index.isValid() || index.row() >= m_items.size() || (role != ImageDataRole && role != Qt::DisplayRole))
        return {};
    return QVariant::fromValue(m_items.at(index.row()));
}

QHash<int, QByteArray> ImagesModel::roleNames() const
{
    return {{ImageDataRole, QByteArrayLiteral("imageData")}, {Qt::DisplayRole, QByteArrayLiteral("display")}};
}

ImageSettings *ImagesModel::get(int row) const
{
    // An out-of-range row gives nullptr, so callers must check the result.
    return row >= 0 && row < m_items.size() ? m_items.at(row) : nullptr;
}

int ImagesModel::insertImages(int row, const QList<QUrl> &urls, const QStringList &rootFolders)
{
    if (urls.isEmpty())
        return 0;

    QList<QUrl> newUrls;
    QStringList newRoots;
    QSet<QUrl> seen;
    for (qsizetype i = 0; i < urls.size(); ++i) {
        const QUrl &url = urls.at(i);
        // URLs are filtered against the rows already listed and against earlier entries of this
        // call, so [a, b, a] with a already listed keeps only b.
        if (m_knownUrls.contains(url) || seen.contains(url))
            continue;
        seen.insert(url);
        newUrls << url;
        // value(i) gives an empty root when rootFolders is shorter than urls; the roots stay
        // aligned by index with the URLs that are kept.
        newRoots << rootFolders.value(i);
    }
    if (newUrls.isEmpty())
        return 0;

    // The insertion row is clamped, so -5 inserts at the front and a row past the end appends.
    const int first = std::clamp(row, 0, count());
    const int n = int(newUrls.size());
    // n new rows occupy first through first + n - 1, so inserting 3 rows at row 4 announces rows 4
    // to 6.
    beginInsertRows(QModelIndex(), first, first + n - 1);
    for (int k = 0; k < n; ++k) {
        auto *item = new ImageSettings(newUrls.at(k), this);
        item->rootFolder = newRoots.at(k);
        m_items.insert(first + k, item);
        m_knownUrls.insert(newUrls.at(k));
        // The total grows by the sizes that each constructor has just read.
        m_totalSize += item->originalSize();
    }
    endInsertRows();
    emit countChanged();
    emit totalSizeChanged();

    if (m_metadataStore) {
        QStringList paths;
        paths.reserve(n);
        for (const QUrl &url : std::as_const(newUrls))
            paths << url.toLocalFile();
        startBackupJob(paths);
    }
    // Only the rows just inserted are read; their results arrive later, through applyInfoBatch.
    loadImageInfoAsync(first, n);
    return n;
}

void ImagesModel::startBackupJob(const QStringList &paths)
{
    MetadataStore *store = m_metadataStore;
    // The job keeps its own handle on the counter and the value it had at start, so a later
    // increase tells the job to stop.
    Generation generation = m_backupGeneration;
    const int captured = generation->load();
    auto job = [store, paths, generation, captured] { backupMetadata(store, paths, generation, captured); };

    // Chained as a continuation rather than a blocking wait, so queued backups
    // never hold pool threads that the image-info readers need. The first job
    // (or one after an idle chain) starts directly.
    if (m_lastBackupJob.isFinished())
        m_lastBackupJob = QtConcurrent::run(QThreadPool::globalInstance(), std::move(job));
    else
        m_lastBackupJob = m_lastBackupJob.then(QThreadPool::globalInstance(), std::move(job));
}

void ImagesModel::loadImageInfoAsync(int firstRow, int rowCount)
{
    QList<InfoRequest> requests;
    // The range is clipped to the list, so an oversized count reads only the rows that exist.
    for (int row = std::max(firstRow, 0); row < firstRow + rowCount && row < m_items.size(); ++row) {
        ImageSettings *item = m_items.at(row);
        // The QPointer lets the worker notice an item that was deleted after the request was
        // queued.
        requests.append({QPointer<ImageSettings>(item), item->source().toLocalFile()});
    }
    if (requests.isEmpty())
        return;

    QPointer<ImagesModel> model(this);
    Generation generation = m_infoGeneration;
    const int captured = generation->load();

    (void)QtConcurrent::run(QThreadPool::globalInstance(), [requests, model, generation, captured] {
        // Results are posted once per batch, so the list fills in step by step. With a batch size
        // of 10, 25 requests are sent as three posts.
        for (qsizetype start = 0; start < requests.size(); start += infoBatchSize) {
            // A removeAll or cancel between batches stops the reads that are left.
            if (generation->load() != captured)
                return;
            QList<InfoResult> results;
            const qsizetype end = std::min(start + infoBatchSize, requests.size());
            for (qsizetype i = start; i < end; ++i) {
                const InfoRequest &request = requests.at(i);
                if (request.item.isNull())
                    continue;
                // A file added by a name that a crash left empty, with its
                // backup and replacement beside it, is mended first.
                const bool repaired = CompressionEngine::repairInterruptedWrite(request.path);
                // A repairedSize of -1 means no repair was made; otherwise it is the mended file's
                // new size.
                results.append({request.item, ImageCodecs::readImageInfo(request.path),
                                repaired ? QFileInfo(request.path).size() : -1});
            }
            // Posted through the application object, which outlives every
            // model, so a model destroyed meanwhile is never posted to; the
            // functor checks it on the GUI thread.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [model, captured, results] {
                    // The model pointer is checked on the GUI thread, where a deletion can no
                    // longer race with the call.
                    if (model)
                        model->applyInfoBatch(captured, results);
                },
                Qt::QueuedConnection);
        }
    });
}

void ImagesModel::applyInfoBatch(int generation, const QList<InfoResult> &results)
{
    // Results captured before a removeAll or cancel carry an old generation and are dropped whole.
    if (m_infoGeneration->load() != generation)
        return;
    bool sizeChanged = false;
    for (const InfoResult &result : results) {
        if (!result.item)
            continue;
        if (result.repairedSize >= 0) {
            // The total moves by the difference from the old size, so a source listed at 0 and
            // mended to 5000 bytes adds 5000. This must come before setOriginalSize, which
            // overwrites the old value.
            m_totalSize += result.repairedSize - result.item->originalSize();
            result.item->setOriginalSize(result.repairedSize);
            sizeChanged = true;
        }
        result.item->setCachedImageInfo(result.info);
    }
    if (sizeChanged)
        emit totalSizeChanged();
    // This is emitted once per applied batch, even when every item in the batch has gone.
    emit imageInfoBatchLoaded();
}

void ImagesModel::takeRow(int row)
{
    // The row is not checked here, so callers must pass a valid row.
    ImageSettings *item = m_items.takeAt(row);
    m_knownUrls.remove(item->source());
    m_totalSize -= item->originalSize();
    // The item leaves the URL set and the total before it is deleted, because both steps read from
    // it.
    delete item;
}

void ImagesModel::removeImage(int index)
{
    if (index < 0 || index >= m_items.size())
        return;
    beginRemoveRows(QModelIndex(), index, index);
    takeRow(index);
    endRemoveRows();
    emit countChanged();
    emit totalSizeChanged();
}

void ImagesModel::removeIndices(const QList<int> &indices)
{
    if (indices.isEmpty())
        return;
    // The list is copied so it can be sorted without touching the caller's list.
    QList<int> rows(indices);
    // Descending, so removing one row never shifts a row still to be removed.
    std::sort(rows.begin(), rows.end(), std::greater<int>());
    // unique works on the sorted list, so [3, 7, 3] becomes [7, 3].
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());

    // Up to 10 rows are removed one at a time with row signals; more rows are removed under a
    // single model reset.
    if (rows.size() <= 10) {
        for (int row : std::as_const(rows)) {
            // Rows out of range are skipped without any signal.
            if (row < 0 || row >= m_items.size())
                continue;
            beginRemoveRows(QModelIndex(), row, row);
            takeRow(row);
            endRemoveRows();
        }
    } else {
        beginResetModel();
        for (int row : std::as_const(rows)) {
            if (row >= 0 && row < m_items.size())
                takeRow(row);
        }
        // After the reset, views rebuild from the shortened list.
        endResetModel();
    }
    emit countChanged();
    emit totalSizeChanged();
}

void ImagesModel::removeAll()
{
    // cleared is emitted even when the list is already empty, and before anything changes.
    emit cleared();
    if (m_items.isEmpty())
        return;
    // The generations are increased before the items are deleted, so pending info results and
    // backups are dropped; an empty list returns above without increasing them.
    ++*m_infoGeneration;
    ++*m_backupGeneration;
    beginResetModel();
    qDeleteAll(m_items);
    m_items.clear();
    m_knownUrls.clear();
    m_totalSize = 0;
    endResetModel();
    emit countChanged();
    emit totalSizeChanged();
}

void ImagesModel::cancelPendingWork()
{
    ++*m_backupGeneration;
    ++*m_infoGeneration;
    // This blocks only on the backup chain, which stops before its next file. Info reads are not
    // waited for; their posts check that the model still exists and that the generation still
    // matches.
    m_lastBackupJob.waitForFinished();
}
