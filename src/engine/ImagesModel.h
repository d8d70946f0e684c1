#pragma once

#include <QAbstractListModel>
#include <QFuture>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <atomic>
#include <memory>

class ImageSettings;
class MetadataStore;

// The list of added images, one ImageSettings per row. Each insertion starts a
// background image-info reader (maps delivered in batches of 50) and a metadata
// backup job (chained after the previous one). Only the GUI thread touches the
// rows and items; workers see paths and post results back.
class ImagesModel : public QAbstractListModel
{
    Q_OBJECT
    Q_PROPERTY(int count READ count NOTIFY countChanged)
    Q_PROPERTY(qint64 totalSize READ totalSize NOTIFY totalSizeChanged)

public:
    enum Roles { ImageDataRole = Qt::UserRole + 1 };

    // Rows per delivered image-info batch.
    static constexpr int infoBatchSize = 50;

    struct InfoRequest
    {
        QPointer<ImageSettings> item;
        QString path;
    };
    struct InfoResult
    {
        QPointer<ImageSettings> item;
        QVariantMap info;
        qint64 repairedSize = -1; // the file's size when the reader put it back under its name
    };

    explicit ImagesModel(QObject *parent = nullptr);
    // Stops the readers and the backup chain, waiting for the running backup job.
    ~ImagesModel() override;

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

    int count() const { return int(m_items.size()); }
    qint64 totalSize() const { return m_totalSize; }

    // Not owned; while null no metadata backup job is started.
    void setMetadataStore(MetadataStore *store) { m_metadataStore = store; }
    MetadataStore *metadataStore() const { return m_metadataStore; }

    // Null for a row outside 0..count-1. The item stays owned by the model.
    Q_INVOKABLE ImageSettings *get(int row) const;

    // Adds the URLs not yet listed (nor repeated within the call) as one block
    // at `row`, each with the root folder at its position (empty when the list
    // is shorter). Returns the number of rows added.
    int insertImages(int row, const QList<QUrl> &urls, const QStringList &rootFolders = {});

    Q_INVOKABLE void removeImage(int index);
    // Removes the valid rows among `indices`; more than ten distinct values are
    // removed under one model reset.
    Q_INVOKABLE void removeIndices(const QList<int> &indices);
    // Emits cleared() first, even when empty; drops the results of running readers.
    Q_INVOKABLE void removeAll();

    // Ends pending readers and the backup chain and waits for the backup job.
    void cancelPendingWork();

signals:
    void countChanged();
    void totalSizeChanged();
    void imageInfoBatchLoaded();
    void cleared();

private:
    using Generation = std::shared_ptr<std::atomic<int>>;

    void loadImageInfoAsync(int firstRow, int rowCount);
    void startBackupJob(const QStringList &paths);
    void applyInfoBatch(int generation, const QList<InfoResult> &results);
    // Takes one row out without model notifications.
    void takeRow(int row);

    QList<ImageSettings *> m_items;
    QSet<QUrl> m_knownUrls;
    qint64 m_totalSize = 0;
    MetadataStore *m_metadataStore = nullptr;
    Generation m_infoGeneration = std::make_shared<std::atomic<int>>(0);
    Generation m_backupGeneration = std::make_shared<std::atomic<int>>(0);
    QFuture<void> m_lastBackupJob;
};
