#pragma once

#include <QDateTime>
#include <QHash>
#include <QMutex>
#include <QString>

// Remembers which output each source content produced under which settings,
// so a batch can skip files whose result is still on disk. Thread-safe: one
// lock guards the map and is never held during file access. Persisted as
// "compression_cache.json" in the per-user cache folder.
class CompressionCache
{
public:
    struct Entry
    {
        QString outputPath;
        qint64 compressedSize = 0;
        qint64 originalSize = 0;
        QDateTime timestamp; // local time the entry was stored
    };

    // Most entries kept; a store beyond it cuts back to pruneTarget, newest kept.
    static constexpr qsizetype maxEntries = 10000;
    static constexpr qsizetype pruneTarget = 9000;

    // Loads the file.
    CompressionCache();
    // Saves the file.
    ~CompressionCache();

    CompressionCache(const CompressionCache &) = delete;
    CompressionCache &operator=(const CompressionCache &) = delete;

    // True when an entry exists and its output is on disk with the recorded
    // size; a stale entry is removed.
    bool lookup(const QString &contentHash, const QString &settingsKey, Entry &entry);
    // Inserts or replaces the entry, then prunes.
    void store(const QString &contentHash, const QString &settingsKey, const Entry &entry);
    void clear();
    qsizetype size() const;

    // Reads the file, replacing the map; a missing, unreadable or non-array
    // file leaves the map as it is.
    void load();
    // Writes the whole map through a temporary file renamed into place, so an
    // interrupted save never leaves a damaged cache. Failures are silent.
    void save();

    // contentHash + ":" + settingsKey.
    static QString makeKey(const QString &contentHash, const QString &settingsKey);
    // <cache location>/compression_cache.json; creates the folder.
    static QString filePath();

private:
    // Caller holds the lock.
    void pruneLocked();

    mutable QMutex m_mutex;
    QHash<QString, Entry> m_entries;
};
