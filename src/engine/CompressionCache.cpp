/*
 * Maps a key, built from a content hash and a settings key, to the output it produced. The map is
 * read from a JSON array at construction and written back at destruction or when save is called.
 * lookup copies an entry under the mutex, checks the output file with the lock released, then
 * relocks only to drop a stale entry. store inserts and prunes under the lock. Each saved element
 * holds the key, the output path, both sizes and an ISO timestamp. The timestamps decide which
 * entries pruning removes.
 */
#include "CompressionCache.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QStandardPaths>

#include <algorithm>
#include <vector>

CompressionCache::CompressionCache()
{
    load();
}

CompressionCache::~CompressionCache()
{
    save();
}

QString CompressionCache::makeKey(const QString &contentHash, const QString &settingsKey)
{
    return contentHash + QLatin1Char(':') + settingsKey;
}

QString CompressionCache::filePath()
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
    // The folder is made on every call, so a save after it was deleted still has a place to write.
    QDir().mkpath(dir);
    return dir + QStringLiteral("/compression_cache.json");
}

bool CompressionCache::lookup(const QString &contentHash, const QString &settingsKey, Entry &entry)
{
    const QString key = makeKey(contentHash, settingsKey);
    Entry found;
    {
        QMutexLocker lock(&m_mutex);
        const auto it = m_entries.constFind(key);
        if (it == m_entries.constEnd())
            return false;
        // The entry is copied out so the file check below runs without the lock.
        found = *it;
    }

    const QFileInfo output(found.outputPath);
    // An empty path, a missing file, or a size different from the record counts as stale. A
    // different file of the same size passes.
    if (!found.outputPath.isEmpty() && output.exists() && output.size() == found.compressedSize) {
        entry = found;
        return true;
    }

    QMutexLocker lock(&m_mutex);
    m_entries.remove(key);
    return false;
}

void CompressionCache::store(const QString &contentHash, const QString &settingsKey, const Entry &entry)
{
    QMutexLocker lock(&m_mutex);
    m_entries.insert(makeKey(contentHash, settingsKey), entry);
    // Pruning after each insert keeps the map at most maxEntries once store returns.
    pruneLocked();
}

void CompressionCache::clear()
{
    QMutexLocker lock(&m_mutex);
    m_entries.clear();
}

qsizetype CompressionCache::size() const
{
    QMutexLocker lock(&m_mutex);
    return m_entries.size();
}

void CompressionCache::pruneLocked()
{
    // Example: at 10001 entries, the 1001 oldest are removed and 9000 remain. At exactly 10000
    // nothing happens.
    if (m_entries.size() <= maxEntries)
        return;

    struct Aged
    {
        QDateTime timestamp;
        QString key;
    };
    std::vector<Aged> aged;
    aged.reserve(size_t(m_entries.size()));
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it)
        aged.push_back({it->timestamp, it.key()});

    // Oldest first; an unreadable timestamp is older than any real one; ties by key.
    std::sort(aged.begin(), aged.end(), [](const Aged &a, const Aged &b) {
        const bool aValid = a.timestamp.isValid();
        const bool bValid = b.timestamp.isValid();
        if (aValid != bValid)
            return !aValid;
        if (aValid && a.timestamp != b.timestamp)
            return a.timestamp < b.timestamp;
        // Equal timestamps, or two invalid ones, fall back to key order. That keeps the comparison
        // a strict ordering with a repeatable result.
        return a.key < b.key;
    });

    const size_t excess = size_t(m_entries.size() - pruneTarget);
    for (size_t i = 0; i < excess; ++i)
        m_entries.remove(aged[i].key);
}

void CompressionCache::load()
{
    QFile file(filePath());
    if (!file.open(QIODevice::ReadOnly))
        return;
    // Malformed JSON gives a document that is not an array, so the map is left untouched.
    const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
    if (!doc.isArray())
        return;

    const QJsonArray array = doc.array();
    QMutexLocker lock(&m_mutex);
    m_entries.clear();
    for (const QJsonValue &value : array) {
        // A non-object element reads as an empty object. Missing fields read as empty or 0, so
        // such an entry has an empty path and is dropped by its first lookup. Duplicate keys keep
        // the last element. An unparsable timestamp is invalid and is pruned first.
        const QJsonObject object = value.toObject();
        Entry entry;
        entry.outputPath = object.value(QStringLiteral("outputPath")).toString();
        entry.compressedSize = object.value(QStringLiteral("compressedSize")).toInteger();
        entry.originalSize = object.value(QStringLiteral("originalSize")).toInteger();
        entry.timestamp = QDateTime::fromString(object.value(QStringLiteral("timestamp")).toString(), Qt::ISODate);
        m_entries.insert(object.value(QStringLiteral("key")).toString(), entry);
    }
}

void CompressionCache::save()
{
    QJsonArray array;
    {
        // Only the conversion to JSON holds the lock; the file write happens after it is released.
        QMutexLocker lock(&m_mutex);
        for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it) {
            QJsonObject object;
            object.insert(QStringLiteral("key"), it.key());
            object.insert(QStringLiteral("outputPath"), it->outputPath);
            object.insert(QStringLiteral("compressedSize"), it->compressedSize);
            object.insert(QStringLiteral("originalSize"), it->originalSize);
            // Stored as local time in ISO form, which load parses back.
            object.insert(QStringLiteral("timestamp"), it->timestamp.toLocalTime().toString(Qt::ISODate));
            array.append(object);
        }
    }

    QSaveFile file(filePath());
    if (!file.open(QIODevice::WriteOnly))
        return;
    file.write(QJsonDocument(array).toJson(QJsonDocument::Compact));
    // commit renames the temporary file into place. Its failure is ignored, like an open failure.
    file.commit();
}
