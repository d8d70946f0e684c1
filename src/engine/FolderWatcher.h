#pragma once

#include <QFileSystemWatcher>
#include <QHash>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>

class CompressionEngine;
class ImagesModel;

// Watches one folder (not its subfolders) and hands every new readable image
// that arrives in it, once the file has stopped changing, to the image list and
// the compression engine. Files present when watching starts, files already
// handed over and files the engine wrote itself are never handed over.
// GUI thread only.
class FolderWatcher : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY enabledChanged)
    Q_PROPERTY(QString watchPath READ watchPath WRITE setWatchPath NOTIFY watchPathChanged)
    Q_PROPERTY(int processedCount READ processedCount NOTIFY processedCountChanged)

public:
    // Interval of the settle timer; a file must keep size and time across two
    // looks and be older than settleAgeMs to be handed over.
    static constexpr int timerIntervalMs = 1000;
    static constexpr qint64 settleAgeMs = 1499;

    explicit FolderWatcher(QObject *parent = nullptr);

    bool enabled() const { return m_enabled; }
    QString watchPath() const { return m_watchPath; }
    int processedCount() const { return m_processedCount; }

    // Not owned. The model is set once by the creator.
    void setModel(ImagesModel *model);
    ImagesModel *model() const { return m_model; }
    // Not owned; (re)connects the engine's fileWritten to onFileWritten.
    void setEngine(CompressionEngine *engine);
    CompressionEngine *engine() const { return m_engine; }

    void setEnabled(bool on);
    void setWatchPath(const QString &path);

    // Begin/end watching of the current watchPath.
    void start();
    void stop();
    // Queues the new readable files of a folder.
    void scanDirectory(const QString &path);

    // Restores "watchFolder/path" and "watchFolder/enabled" from the default
    // settings store; a stored true flag with a missing folder leaves watching
    // off without changing the stored flag. Writes nothing back.
    void restoreSettings();
    // Writes "watchFolder/path"/"watchFolder/enabled" on every change from now
    // on; the connections use `context` so that the caller can cut them with
    // disconnect(watcher, nullptr, context, nullptr).
    void saveSettingsOnChange(QObject *context);

    // Number of files waiting to settle (for diagnostics and tests).
    int pendingCount() const { return int(m_pending.size()); }
    bool isTimerActive() const { return m_timer.isActive(); }

public slots:
    void onDirectoryChanged(const QString &path);
    void processQueue();
    // The engine reports an output it has written: never take it as a new input.
    void onFileWritten(const QString &path);

signals:
    void enabledChanged();
    void watchPathChanged();
    void processedCountChanged();
    void fileAutoCompressed(const QString &fileName);

private:
    struct PendingFile
    {
        QString path;      // as the folder listing gives it
        qint64 size = 0;   // at the last look
        qint64 modified = 0; // ms since the epoch, at the last look
        qint64 seenAt = 0;   // when size and time were recorded, ms since the epoch
    };

    // Identity of a file independent of how its folder is spelled: the
    // canonical folder path plus the file name.
    static QString folderIdentity(const QString &dirPath);
    static QString fileIdentity(const QString &filePath);

    QFileSystemWatcher m_dirWatcher;
    QTimer m_timer;
    QString m_watchPath;
    bool m_enabled = false;
    int m_processedCount = 0;
    QSet<QString> m_known;                 // identities
    QHash<QString, PendingFile> m_pending; // identity -> file
    QPointer<CompressionEngine> m_engine;
    QPointer<ImagesModel> m_model;
    QMetaObject::Connection m_engineConnection;
    QMetaObject::Connection m_dirConnection;
};
