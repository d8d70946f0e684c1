/*
 * MetadataStore keeps one metadata record per file hash in an SQLite file. Every public call takes
 * `mutex`, gets the calling thread's named connection from openConnection, runs ensureSchema, then
 * queries. On the store's first connection, openConnection checks the file and moves a damaged one
 * aside, which resets schemaReady. Paths, names and XMP text are scrambled with blobKey and
 * Base64-encoded; the binary blocks are compressed, then scrambled. The checksum over the plain
 * blocks is checked again when a record is read back.
 */
#include "MetadataStore.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>
#include <QSet>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStandardPaths>
#include <QThread>

namespace {

// Owner read, write and search for folders; owner read and write for files.
constexpr auto ownerOnlyFolder = QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner;
constexpr auto ownerOnlyFile = QFile::ReadOwner | QFile::WriteOwner;

// added_at defaults to SQLite's UTC datetime('now'), which readRecord reads back as UTC; checksum
// is the only text column that may hold NULL.
const char *const createTableSql =
    "CREATE TABLE IF NOT EXISTS file_metadata (  id INTEGER PRIMARY KEY AUTOINCREMENT,  "
    "file_path TEXT NOT NULL,  file_name TEXT NOT NULL,  file_hash TEXT NOT NULL,  "
    "file_size INTEGER NOT NULL,  image_width INTEGER,  image_height INTEGER,  "
    "file_created_at TEXT,  file_modified_at TEXT,  "
    "added_at TEXT NOT NULL DEFAULT (datetime('now')),  exif_blob BLOB,  iptc_blob BLOB,  "
    "xmp_text TEXT,  icc_blob BLOB,  checksum TEXT)";

// id and added_at are left to SQLite; the 13 placeholders follow the order of store()'s
// addBindValue calls.
const char *const insertSql =
    "INSERT INTO file_metadata (file_path, file_name, file_hash, file_size, image_width, "
    "image_height,  file_created_at, file_modified_at, exif_blob, iptc_blob, xmp_text, icc_blob, "
    "checksum) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)";

constexpr int schemaVersion = 2;

// Connections this thread made. A name that exists but is not listed here was
// made by an ended thread whose id the OS has handed on (Linux reuses them);
// such a connection belongs to that thread and must not be used.
thread_local QSet<QString> connectionsOfThisThread;

// Creates `dir` readable by the user only; an existing folder is tightened
// only when `tightenExisting` (our own application data folder).
void prepareFolder(const QString &dir, bool tightenExisting)
{
    // A missing folder gets its parents with default permissions, then itself owner-only; an
    // existing one is changed only when asked.
    QDir folder(dir);
    if (!folder.exists()) {
        QDir().mkpath(QFileInfo(folder.absolutePath()).path());
        QDir().mkdir(folder.absolutePath(), ownerOnlyFolder);
    } else if (tightenExisting) {
        QFile::setPermissions(folder.absolutePath(), ownerOnlyFolder);
    }
}

// The database file is created readable by the user only; SQLite gives its
// -wal and -shm files the same mode.
void prepareDatabaseFile(const QString &path)
{
    const QFileInfo info(path);
    // An existing regular file is tightened; a missing one is created empty with NewOnly, so an
    // existing file is never truncated. Any other kind of path is left alone.
    if (info.isFile())
        QFile::setPermissions(path, ownerOnlyFile);
    else if (!info.exists())
        QFile(path).open(QIODevice::WriteOnly | QIODevice::NewOnly, ownerOnlyFile);
}

// XORs byte i with key byte i mod key length. With a three-byte key, bytes 0, 3 and 6 use key[0].
// Applying it twice with the same key gives the input back, so it both packs and unpacks.
QByteArray scramble(QByteArray data, const QByteArray &key)
{
    if (key.isEmpty())
        return data;
    char *p = data.data();
    for (qsizetype i = 0; i < data.size(); ++i)
        p[i] = char(p[i] ^ key.at(i % key.size()));
    return data;
}

// NOT NULL text columns take an empty text, never NULL.
QVariant textValue(const QString &text)
{
    // A null QString would be bound as SQL NULL and break NOT NULL; an empty one passes as it is.
    return text.isNull() ? QVariant(QString::fromLatin1("")) : QVariant(text);
}

QDateTime readIsoTime(const QVariant &value)
{
    const QString text = value.toString();
    // An empty text, which store() writes for an invalid time, comes back as an invalid QDateTime.
    return text.isEmpty() ? QDateTime() : QDateTime::fromString(text, Qt::ISODate);
}

// The columns every operation of the store reads or writes.
const char *const expectedColumns[] = {
    "id", "file_path", "file_name", "file_hash", "file_size", "image_width", "image_height",
    "file_created_at", "file_modified_at", "added_at", "exif_blob", "iptc_blob", "xmp_text",
    "icc_blob", "checksum"};

// SQLITE_BUSY or SQLITE_LOCKED (also as extended codes): another connection
// is at work on the file, which says nothing about the file itself.
bool isBusy(const QSqlError &error)
{
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok);
    // The low byte of an extended code is its primary code: for example, 261 & 0xff is 5.
    return ok && ((code & 0xff) == 5 || (code & 0xff) == 6);
}

// Why the database file cannot serve as the store, or an empty text when it
// can (also when it does not exist yet or is empty: that is a fresh store).
QString databaseProblem(const QString &file)
{
    const QFileInfo info(file);
    // A dangling symlink does not "exist" but still counts, and fails the regular-file test below.
    if (!info.exists() && !info.isSymLink())
        return QString();
    if (!info.isFile())
        return QStringLiteral("not a regular file");
    if (info.size() == 0)
        return QString();

    // The connection name is made from the thread id, so checks from different threads use
    // separate connections; it is removed before returning.
    const QString name = QStringLiteral("metadataBackupCheck_%1")
                             .arg(quint64(quintptr(QThread::currentThreadId())));
    QString problem;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        if (!db.open()) {
            problem = db.lastError().text();
        } else {
            QSqlQuery query(db);
            // Waits up to 5000 ms for another writer; a busy result below counts as no damage, so
            // a sound file is never moved because it was locked.
            query.exec(QStringLiteral("PRAGMA busy_timeout=5000"));
            if (!query.exec(QStringLiteral("PRAGMA quick_check")) || !query.next()) {
                if (!isBusy(query.lastError()))
                    problem = query.lastError().text();
            } else if (query.value(0).toString() != QLatin1String("ok")) {
                problem = query.value(0).toString();
            } else if (!query.exec(QStringLiteral("PRAGMA table_info(file_metadata)"))) {
                if (!isBusy(query.lastError()))
                    problem = query.lastError().text();
            } else {
                QSet<QString> columns;
                while (query.next())
                    columns.insert(query.value(1).toString());
                // No columns means no table. A version of 0 or 1, or one that cannot be read,
                // counts as a fresh or old file that ensureSchema will fill; above 1, the missing
                // table is damage.
                if (columns.isEmpty()) {
                    // Without the table, only an old version's file gets it made.
                    if (query.exec(QStringLiteral("PRAGMA user_version")) && query.next()
                        && query.value(0).toInt() > 1)
                        problem = QStringLiteral("no file_metadata table");
                } else {
                    // Names the first expected column that is missing.
                    for (const char *column : expectedColumns) {
                        if (!columns.contains(QLatin1String(column))) {
                            problem = QStringLiteral("file_metadata has no column %1")
                                          .arg(QLatin1String(column));
                            break;
                        }
                    }
                }
            }
            // The query is finished and the database closed inside this scope so that no handle is
            // left when removeDatabase runs.
            query.finish();
        }
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return problem;
}

// "<name>-damaged-<date>-<time>.<suffix>" beside `file`, not yet taken.
QString asideName(const QString &file)
{
    const QFileInfo info(file);
    // For example, "metadata_backup.db" becomes "metadata_backup-damaged-<stamp>.db", then "-2",
    // "-3" and so on before the suffix while that name is taken. A dangling symlink counts as
    // taken.
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QString base = info.absolutePath() + QLatin1Char('/') + info.completeBaseName()
                         + QLatin1String("-damaged-") + stamp;
    const QString suffix = info.suffix().isEmpty() ? QString() : QLatin1Char('.') + info.suffix();
    QString candidate = base + suffix;
    for (int n = 2; QFileInfo::exists(candidate) || QFileInfo(candidate).isSymLink(); ++n)
        candidate = base + QLatin1Char('-') + QString::number(n) + suffix;
    return candidate;
}

} // namespace

bool MetadataRecord::isChecksumValid() const
{
    // Recomputes the hash over the four unpacked blocks and compares it with the stored text.
    return MetadataStore::computeChecksum(exif, iptc, xmp, icc) == checksum;
}

QByteArray MetadataStore::defaultBlobKey()
{
    return QByteArrayLiteral("Qf-MetaBackup#7");
}

static QByteArray configuredBlobKey()
{
    // An unset or empty setting falls back to defaultBlobKey().
    const QByteArray key = QSettings().value(MetadataStore::blobKeySetting).toByteArray();
    return key.isEmpty() ? MetadataStore::defaultBlobKey() : key;
}

// databaseFile stays empty, so each new connection resolves databasePath() afresh.
MetadataStore::MetadataStore()
    : blobKey(configuredBlobKey())
{
}

MetadataStore::MetadataStore(const QString &file)
    : databaseFile(file)
    , blobKey(configuredBlobKey())
{
    // The folder the caller chose is created when missing but, when it exists, keeps its
    // permissions.
    prepareFolder(QFileInfo(file).absolutePath(), /*tightenExisting=*/false);
}

MetadataStore::~MetadataStore()
{
    // Removes every connection whose name carries the store's prefix, whichever thread opened it.
    const QStringList names = QSqlDatabase::connectionNames();
    for (const QString &name : names) {
        if (name.startsWith(connectionPrefix, Qt::CaseSensitive))
            QSqlDatabase::removeDatabase(name);
    }
}

QString MetadataStore::databasePath()
{
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    // The application data folder is tightened to owner-only on every call.
    prepareFolder(dir, /*tightenExisting=*/true);
    return dir + QLatin1String("/metadata_backup.db");
}

QString MetadataStore::computeChecksum(const QByteArray &exif, const QByteArray &iptc,
                                       const QByteArray &xmp, const QByteArray &icc)
{
    // The four blocks are hashed in this order as one stream; the hex digest of the SHA-256 result
    // is 64 characters.
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(exif);
    hash.addData(iptc);
    hash.addData(xmp);
    hash.addData(icc);
    return QString::fromLatin1(hash.result().toHex());
}

QByteArray MetadataStore::packBlob(const QByteArray &data, const QByteArray &key)
{
    if (data.isEmpty())
        return QByteArray();
    // Compression comes first and scrambling second; unpackBlob undoes them in the reverse order.
    // Empty data stays empty and is stored as such.
    return scramble(qCompress(data, -1), key);
}

QByteArray MetadataStore::unpackBlob(const QByteArray &data, const QByteArray &key)
{
    if (data.isEmpty())
        return QByteArray();
    return qUncompress(scramble(data, key));
}

QString MetadataStore::packText(const QString &text, const QByteArray &key)
{
    if (text.isEmpty())
        return QString();
    // UTF-8, scrambled, then Base64, so the stored value is plain Latin-1 text fit for a TEXT
    // column.
    return QString::fromLatin1(scramble(text.toUtf8(), key).toBase64());
}

QString MetadataStore::unpackText(const QString &text, const QByteArray &key)
{
    if (text.isEmpty())
        return QString();
    return QString::fromUtf8(scramble(QByteArray::fromBase64(text.toLatin1()), key));
}

QSqlDatabase MetadataStore::openConnection()
{
    // One connection name per thread id; Qt connections may be used only from the thread that made
    // them.
    const QString name =
        connectionPrefix + QString::number(quint64(quintptr(QThread::currentThreadId())));

    if (QSqlDatabase::contains(name)) {
        if (connectionsOfThisThread.contains(name)) {
            QSqlDatabase db = QSqlDatabase::database(name, /*open=*/false);
            if (db.isValid()) {
                // A closed connection of this thread is reopened. If that fails it is dropped, and
                // the call returns an invalid database, which every caller checks.
                if (db.isOpen() || db.open())
                    return db;
                qWarning() << "MetadataStore: failed to open database:" << db.lastError().text();
                // The handle is released before removeDatabase so that no copy of the connection
                // is still alive.
                db = QSqlDatabase();
                QSqlDatabase::removeDatabase(name);
                connectionsOfThisThread.remove(name);
                return QSqlDatabase();
            }
        }
        // Left behind by an ended thread with the same id: replace it.
        QSqlDatabase::removeDatabase(name);
        connectionsOfThisThread.remove(name);
    }

    // The default location is worked out (and its folder made) afresh for
    // every new connection, so a folder removed meanwhile comes back.
    const QString file = databaseFile.isEmpty() ? databasePath() : databaseFile;
    // The flag is set before the check, so only the store's first connection checks the file, even
    // when moving it aside fails.
    if (!fileChecked) {
        fileChecked = true;
        setAsideIfDamaged(file);
    }
    prepareDatabaseFile(file);
    bool opened = false;
    {
        // This scope ends the local handle before removeDatabase on the failure path.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        opened = db.open();
        if (opened) {
            // Write-ahead logging lets readers work while another connection writes; the busy
            // timeout makes a locked file wait up to 5000 ms instead of failing at once.
            QSqlQuery(QStringLiteral("PRAGMA journal_mode=WAL"), db);
            QSqlQuery(QStringLiteral("PRAGMA busy_timeout=5000"), db);
        } else {
            qWarning() << "MetadataStore: failed to open database:" << db.lastError().text();
        }
    }
    if (!opened) {
        QSqlDatabase::removeDatabase(name);
        return QSqlDatabase();
    }
    connectionsOfThisThread.insert(name);
    // Registered only after a successful open, so a later call from this thread reuses it.
    return QSqlDatabase::database(name, /*open=*/false);
}

void MetadataStore::setAsideIfDamaged(const QString &file)
{
    const QString problem = databaseProblem(file);
    if (problem.isEmpty())
        return;
    // Kept, not deleted: the backups in it may still be recovered by hand.
    const QString aside = asideName(file);
    // When the rename fails, the damaged file stays in use and calls may fail on it.
    if (!QDir().rename(file, aside)) {
        qWarning() << "MetadataStore: damaged database cannot be moved aside:" << problem;
        return;
    }
    // Its journal files belong to it; left behind they would be applied to the new one.
    for (const char *journal : {"-wal", "-shm", "-journal"}) {
        const QString companion = file + QLatin1String(journal);
        if (QFileInfo::exists(companion))
            QDir().rename(companion, aside + QLatin1String(journal));
    }
    // The file that replaces it has no table yet, so ensureSchema must run its creation again.
    schemaReady = false;
    qWarning() << "MetadataStore: damaged database moved aside, starting a new one:" << problem
               << aside;
}

void MetadataStore::ensureSchema(QSqlDatabase &db)
{
    // Once ready, the schema check costs no query; an invalid connection is skipped and left to
    // the caller's check.
    if (schemaReady || !db.isValid())
        return;
    {
        QSqlQuery version(db);
        // A version above 1 means the table and indexes were already made.
        if (version.exec(QStringLiteral("PRAGMA user_version")) && version.next()
            && version.value(0).toInt() > 1) {
            schemaReady = true;
            return;
        }
    }
    QSqlQuery query(db);
    // A file at version 0 or 1 loses any metadata_backup table before file_metadata is created.
    query.exec(QStringLiteral("DROP TABLE IF EXISTS metadata_backup"));
    if (!query.exec(QString::fromLatin1(createTableSql))) {
        qWarning() << "MetadataStore: schema creation failed:" << query.lastError().text();
        // schemaReady stays false, so the next call tries again.
        return;
    }
    query.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_file_hash ON file_metadata(file_hash)"));
    query.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS idx_file_path ON file_metadata(file_path)"));
    query.exec(QStringLiteral("PRAGMA user_version = %1").arg(schemaVersion));
    schemaReady = true;
}

void MetadataStore::store(const MetadataRecord &record)
{
    // The mutex serialises calls on this store, and each thread still works on its own connection.
    QMutexLocker locker(&mutex);
    QSqlDatabase db = openConnection();
    ensureSchema(db);
    if (!db.isValid())
        return;

    if (!db.transaction()) {
        qWarning() << "MetadataStore: cannot begin transaction:" << db.lastError().text();
        return;
    }
    QSqlQuery query(db);
    // Deleting the hash's rows and inserting inside one transaction replaces the record, so each
    // hash keeps at most one row. On any failure the whole change is rolled back.
    query.prepare(QStringLiteral("DELETE FROM file_metadata WHERE file_hash = ?"));
    query.addBindValue(textValue(record.fileHash));
    bool ok = query.exec();
    if (ok) {
        query.prepare(QString::fromLatin1(insertSql));
        query.addBindValue(textValue(packText(record.filePath, blobKey)));
        query.addBindValue(textValue(packText(record.fileName, blobKey)));
        query.addBindValue(textValue(record.fileHash));
        query.addBindValue(record.fileSize);
        query.addBindValue(record.imageWidth);
        query.addBindValue(record.imageHeight);
        // An invalid time is stored as "", which readIsoTime turns back into an invalid QDateTime.
        query.addBindValue(record.fileCreatedAt.isValid() ? record.fileCreatedAt.toString(Qt::ISODate) : QString::fromLatin1(""));
        query.addBindValue(record.fileModifiedAt.isValid() ? record.fileModifiedAt.toString(Qt::ISODate) : QString::fromLatin1(""));
        query.addBindValue(packBlob(record.exif, blobKey));
        query.addBindValue(packBlob(record.iptc, blobKey));
        query.addBindValue(packText(QString::fromUtf8(record.xmp), blobKey));
        query.addBindValue(packBlob(record.icc, blobKey));
        // Stored as the caller gave it, not recomputed; findByHash checks it against the unpacked
        // blocks.
        query.addBindValue(record.checksum);
        ok = query.exec();
    }
    if (ok && db.commit())
        return;
    // The query's error is preferred; a failed commit shows up only in the database's error.
    qWarning() << "MetadataStore: store failed, rolling back:"
               << (query.lastError().isValid() ? query.lastError() : db.lastError()).text();
    db.rollback();
}

MetadataRecord MetadataStore::readRecord(const QSqlQuery &query) const
{
    MetadataRecord record;
    record.filePath = unpackText(query.value(QStringLiteral("file_path")).toString(), blobKey);
    record.fileName = unpackText(query.value(QStringLiteral("file_name")).toString(), blobKey);
    record.fileHash = query.value(QStringLiteral("file_hash")).toString();
    record.fileSize = query.value(QStringLiteral("file_size")).toLongLong();
    record.imageWidth = query.value(QStringLiteral("image_width")).toInt();
    record.imageHeight = query.value(QStringLiteral("image_height")).toInt();
    record.fileCreatedAt = readIsoTime(query.value(QStringLiteral("file_created_at")));
    record.fileModifiedAt = readIsoTime(query.value(QStringLiteral("file_modified_at")));
    // SQLite's datetime('now') is UTC without a zone suffix: read it as UTC.
    record.addedAt = readIsoTime(query.value(QStringLiteral("added_at")));
    // A text with no zone suffix parses as local time, so here it is relabelled as UTC without
    // shifting the clock value.
    if (record.addedAt.isValid() && record.addedAt.timeSpec() == Qt::LocalTime)
        record.addedAt.setTimeSpec(Qt::UTC);
    record.exif = unpackBlob(query.value(QStringLiteral("exif_blob")).toByteArray(), blobKey);
    record.iptc = unpackBlob(query.value(QStringLiteral("iptc_blob")).toByteArray(), blobKey);
    record.xmp = unpackText(query.value(QStringLiteral("xmp_text")).toString(), blobKey).toUtf8();
    record.icc = unpackBlob(query.value(QStringLiteral("icc_blob")).toByteArray(), blobKey);
    record.checksum = query.value(QStringLiteral("checksum")).toString();
    return record;
}

MetadataRecord MetadataStore::findByHash(const QString &fileHash)
{
    QMutexLocker locker(&mutex);
    QSqlDatabase db = openConnection();
    ensureSchema(db);
    if (!db.isValid())
        return MetadataRecord();

    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT * FROM file_metadata WHERE file_hash = ?"));
    query.addBindValue(textValue(fileHash));
    // A hash with no row gives the same empty record as a failure.
    if (!query.exec() || !query.next())
        return MetadataRecord();
    MetadataRecord record = readRecord(query);
    // A record with an empty checksum, or one that does not match, is withheld as if it were
    // absent.
    if (!record.checksum.isEmpty() && record.isChecksumValid())
        return record;
    qWarning() << "MetadataStore: checksum mismatch for hash" << fileHash;
    return MetadataRecord();
}

bool MetadataStore::contains(const QString &fileHash)
{
    QMutexLocker locker(&mutex);
    QSqlDatabase db = openConnection();
    ensureSchema(db);
    if (!db.isValid())
        return false;

    QSqlQuery query(db);
    query.prepare(QStringLiteral("SELECT 1 FROM file_metadata WHERE file_hash = ?"));
    query.addBindValue(textValue(fileHash));
    // Only checks presence: unlike findByHash, it does not verify the checksum.
    return query.exec() && query.next();
}

void MetadataStore::prune(int maxAgeDays, int maxSizeMiB)
{
    QMutexLocker locker(&mutex);
    QSqlDatabase db = openConnection();
    ensureSchema(db);
    if (!db.isValid())
        return;

    QSqlQuery query(db);
    query.prepare(QStringLiteral("DELETE FROM file_metadata WHERE added_at < datetime('now', ?)"));
    // For example, maxAgeDays 30 binds "-30 days", so rows added more than 30 days before now are
    // removed.
    query.addBindValue(QStringLiteral("-%1 days").arg(maxAgeDays));
    query.exec();

    // Live size: pages in use. Pages freed by the age prune above stay in the
    // file until VACUUM and must not count, or the data would be cut twice.
    if (!query.exec(QStringLiteral(
            "SELECT (page_count - freelist_count) * page_size AS size "
            "FROM pragma_page_count(), pragma_freelist_count(), pragma_page_size()"))
        || !query.next())
        return;
    const qint64 liveSize = query.value(0).toLongLong();
    // For example, maxSizeMiB 50 allows 50 << 20 = 52,428,800 bytes of used pages.
    if (liveSize <= (qint64(maxSizeMiB) << 20))
        return;

    if (query.exec(QStringLiteral("SELECT COUNT(*) FROM file_metadata")) && query.next()) {
        const qint64 count = query.value(0).toLongLong();
        // With more than four rows, the oldest fifth by added_at goes, rounded down: 12 rows lose
        // 2. This runs once per call, so the size may still be over the limit afterwards.
        if (count > 4) {
            QSqlQuery remove(db);
            remove.prepare(QStringLiteral(
                "DELETE FROM file_metadata WHERE id IN "
                "(SELECT id FROM file_metadata ORDER BY added_at ASC LIMIT ?)"));
            remove.addBindValue(count / 5);
            remove.exec();
        }
    }
    // The query is finished before VACUUM, which gives the freed pages back and shrinks the file.
    query.finish();
    query.exec(QStringLiteral("VACUUM"));
}
