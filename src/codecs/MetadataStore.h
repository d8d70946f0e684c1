#pragma once
// SQLite backup of the metadata every added image carried, keyed by the
// SHA-256 of the file's content. Paths, names and blocks are compressed and
// scrambled; the hash and the checksum are stored plain.

#include <QByteArray>
#include <QDateTime>
#include <QMutex>
#include <QString>
#include <QtGlobal>

class QSqlDatabase;
class QSqlQuery;

// One entry of the store. An empty `fileHash` means "no entry found".
struct MetadataRecord
{
    QString filePath;
    QString fileName;
    QString fileHash;
    qint64 fileSize = 0;
    int imageWidth = 0;
    int imageHeight = 0;
    QDateTime fileCreatedAt;
    QDateTime fileModifiedAt;
    QDateTime addedAt; // filled only when read back (UTC)
    QByteArray exif;
    QByteArray iptc;
    QByteArray xmp;
    QByteArray icc;
    QString checksum;

    // computeChecksum() of the four blocks equals `checksum` exactly.
    bool isChecksumValid() const;
};

// Every operation is serialised on one mutex; each calling thread gets its own
// database connection. Trouble is logged as warnings starting "MetadataStore: "
// and otherwise swallowed.
class MetadataStore
{
public:
    // Uses databasePath().
    MetadataStore();
    // Uses the given database file (its folder is created owner-only).
    explicit MetadataStore(const QString &databaseFile);
    ~MetadataStore();

    MetadataStore(const MetadataStore &) = delete;
    MetadataStore &operator=(const MetadataStore &) = delete;

    // Replaces any entry with the same fileHash. The caller supplies the checksum.
    void store(const MetadataRecord &record);
    // The entry for `fileHash`, or an empty record when there is none or it
    // fails its checksum.
    MetadataRecord findByHash(const QString &fileHash);
    bool contains(const QString &fileHash);
    // Removes entries older than maxAgeDays; when the live data is still above
    // maxSizeMiB, also the oldest fifth of the entries.
    void prune(int maxAgeDays, int maxSizeMiB);

    // Lower-case hex SHA-256 over exif, iptc, xmp and icc, concatenated.
    static QString computeChecksum(const QByteArray &exif, const QByteArray &iptc,
                                   const QByteArray &xmp, const QByteArray &icc);

    // <AppDataLocation>/metadata_backup.db; creates the folder (owner-only).
    static QString databasePath();

    // Start of every connection name of the store.
    static inline const QString connectionPrefix = QStringLiteral("metadataBackup_");
    // Settings key that holds the scrambling key, and its default (the key
    // every existing database was written with).
    static inline const QString blobKeySetting = QStringLiteral("metadataBackup/blobKey");
    static QByteArray defaultBlobKey();

    // Packing of stored values under `key` (byte i is XORed with key[i % size]).
    static QByteArray packBlob(const QByteArray &data, const QByteArray &key);
    static QByteArray unpackBlob(const QByteArray &data, const QByteArray &key);
    static QString packText(const QString &text, const QByteArray &key);
    static QString unpackText(const QString &text, const QByteArray &key);

private:
    QSqlDatabase openConnection();
    // Moves a database file that fails its checks (not a file, not SQLite,
    // damaged, a table layout of some other program) aside under a dated name,
    // so a fresh one is made in its place; one warning says so.
    void setAsideIfDamaged(const QString &file);
    void ensureSchema(QSqlDatabase &db);
    MetadataRecord readRecord(const QSqlQuery &query) const;

    QMutex mutex;
    bool schemaReady = false;
    bool fileChecked = false; // the database file was checked at the first connection
    const QString databaseFile; // empty: databasePath()
    const QByteArray blobKey;
};
