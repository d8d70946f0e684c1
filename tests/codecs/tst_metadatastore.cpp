// The metadata backup store on temporary databases.

#include "MetadataStore.h"
#include "TestSupport.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QRandomGenerator>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <ctime>
#include <set>
#include <thread>
#include <vector>

namespace {

// Shared by every thread that logs, including the worker threads of the threading tests, so all
// access goes through messagesMutex.
QMutex messagesMutex;
QStringList warnings;

// Installed as the message handler in initTestCase. Debug and info messages are ignored, so the
// qInfo in threadIdReusedByTheSystem never counts as a warning; everything above them is
// collected.
void collectMessages(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtDebugMsg || type == QtInfoMsg)
        return;
    QMutexLocker locker(&messagesMutex);
    warnings << message;
}

// Returns the collected messages and empties the list in one locked step, so no message from
// another thread can slip in between reading and clearing.
QStringList takeWarnings()
{
    QMutexLocker locker(&messagesMutex);
    return std::exchange(warnings, {});
}

// Gives a 64-character hex string that differs for each n. The decimal digits are padded to eight
// characters with '-', hex-encoded to sixteen, then padded with '0'. For example, hashOf(7) is
// "372d2d2d2d2d2d2d" followed by 48 zeros. Distinct n up to eight digits give distinct strings.
QString hashOf(int n)
{
    return QString::fromLatin1(QByteArray::number(n).leftJustified(8, '-').toHex().leftJustified(64, '0'));
}

// The same seed always gives the same bytes. Random bytes barely compress, so the size of a stored
// record follows `size`, which the size pruning rows depend on.
QByteArray randomBytes(int size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator rng(seed);
    for (char &c : bytes)
        c = char(rng.bounded(256));
    return bytes;
}

// A complete record. The non-ASCII path exercises packText, a size above the 32-bit range checks
// 64-bit storage, and the milliseconds in the times show the precision that comes back. The
// checksum covers the blocks set here, so a caller that changes a block must recompute it.
MetadataRecord makeRecord(int n, const QByteArray &exif = QByteArray("II*\0exif", 8))
{
    MetadataRecord r;
    r.filePath = QStringLiteral("/photos/Ünïcode folder/IMG_%1.jpg").arg(n);
    r.fileName = QStringLiteral("IMG_%1.jpg").arg(n);
    r.fileHash = hashOf(n);
    r.fileSize = 5'000'000'000LL + n;
    r.imageWidth = 6000;
    r.imageHeight = 4000;
    r.fileCreatedAt = QDateTime(QDate(2023, 1, 2), QTime(3, 4, 5, 678));
    r.fileModifiedAt = QDateTime(QDate(2023, 6, 7), QTime(8, 9, 10, 111));
    r.exif = exif;
    r.iptc = QByteArray("\x1c\x02\x50\x00\x04Jane", 9);
    r.icc = QByteArray(600, 'c');
    r.checksum = MetadataStore::computeChecksum(r.exif, r.iptc, r.xmp, r.icc);
    return r;
}

// The store's own table, as another copy of the program would have made it.
const char *const ownTableSql =
    "CREATE TABLE file_metadata (id INTEGER PRIMARY KEY AUTOINCREMENT, file_path TEXT NOT NULL, "
    "file_name TEXT NOT NULL, file_hash TEXT NOT NULL, file_size INTEGER NOT NULL, "
    "image_width INTEGER, image_height INTEGER, file_created_at TEXT, file_modified_at TEXT, "
    "added_at TEXT NOT NULL DEFAULT (datetime('now')), exif_blob BLOB, iptc_blob BLOB, "
    "xmp_text TEXT, icc_blob BLOB, checksum TEXT)";

// A second, independent connection for looking at and tampering with the file.
class Inspector
{
public:
    // Opens its own QSQLITE connection under a fixed name. Two Inspectors must therefore never be
    // alive at once, and every use is scoped so the destructor removes the connection before
    // another opens.
    explicit Inspector(const QString &file)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        db.open();
    }
    ~Inspector() { QSqlDatabase::removeDatabase(name); }
    QVariant value(const QString &sql)
    {
        QSqlQuery q(QSqlDatabase::database(name));
        // Returns the first column of the first row, or an invalid QVariant when the query fails
        // or returns no row. An invalid value turns into 0 or an empty string in the callers.
        return q.exec(sql) && q.next() ? q.value(0) : QVariant();
    }
    // Values are bound positionally, in list order, to the '?' placeholders.
    bool exec(const QString &sql, const QVariantList &binds = {})
    {
        QSqlQuery q(QSqlDatabase::database(name));
        q.prepare(sql);
        for (const QVariant &v : binds)
            q.addBindValue(v);
        return q.exec();
    }

private:
    const QString name = QStringLiteral("inspector");
};

} // namespace

class TestMetadataStore : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;
    int counter = 0;
    // Each call gives a new subfolder db1, db2, and so on, so every test starts without a
    // database. The folder itself is not created here; tests that write before the store opens
    // create it with mkpath.
    QString freshDatabase() { return dir.filePath(QStringLiteral("db%1/metadata_backup.db").arg(++counter)); }

private slots:
    void initTestCase()
    {
        TestSupport::isolateUserPaths();
        QVERIFY(dir.isValid());
        // Far from UTC, so a time read back in the wrong zone shows.
        qputenv("TZ", "QFT-05:45");
        // tzset makes the C runtime read the new TZ right away, before any local time conversion
        // takes place.
        tzset();
        qInstallMessageHandler(collectMessages);
    }

    // Runs before every test function and discards leftover warnings, so each test checks only its
    // own.
    void init() { takeWarnings(); }

    void storeAndReadBack()
    {
        const QString file = freshDatabase();
        MetadataStore store(file);
        MetadataRecord record = makeRecord(1);
        // Non-ASCII XMP checks that text survives storage. The checksum is recomputed because
        // makeRecord computed it without XMP.
        record.xmp = QByteArray("<x:xmpmeta>ünï</x:xmpmeta>");
        record.checksum = MetadataStore::computeChecksum(record.exif, record.iptc, record.xmp, record.icc);

        QVERIFY(!store.contains(record.fileHash));
        // A lookup that finds nothing returns a record with an empty fileHash. The tests treat
        // that as "not found" throughout.
        QVERIFY(store.findByHash(record.fileHash).fileHash.isEmpty());
        store.store(record);
        QVERIFY(store.contains(record.fileHash));
        QVERIFY(!store.contains(hashOf(2)));

        const MetadataRecord back = store.findByHash(record.fileHash);
        QCOMPARE(back.filePath, record.filePath);
        QCOMPARE(back.fileName, record.fileName);
        QCOMPARE(back.fileHash, record.fileHash);
        QCOMPARE(back.fileSize, record.fileSize);
        QCOMPARE(back.imageWidth, 6000);
        QCOMPARE(back.imageHeight, 4000);
        // Times come back to the whole second: 3:04:05.678 returns as 3:04:05.
        QCOMPARE(back.fileCreatedAt, record.fileCreatedAt.addMSecs(-678));
        QCOMPARE(back.fileModifiedAt, record.fileModifiedAt.addMSecs(-111));
        QCOMPARE(back.exif, record.exif);
        QCOMPARE(back.iptc, record.iptc);
        QCOMPARE(back.xmp, record.xmp);
        QCOMPARE(back.icc, record.icc);
        QCOMPARE(back.checksum, record.checksum);
        QVERIFY(back.isChecksumValid());
        // added_at is UTC in the database and must come back as that instant.
        QVERIFY(back.addedAt.isValid());
        // added_at must lie within two minutes of now. Reading the stored UTC text as local time
        // in the TZ set above would shift it by hours and fail this check.
        QVERIFY2(qAbs(back.addedAt.secsTo(QDateTime::currentDateTimeUtc())) < 120,
                 qPrintable(back.addedAt.toString(Qt::ISODate)));

        // Paths are scrambled under the configured key; hash and checksum are plain.
        Inspector db(file);
        const QString storedPath = db.value(QStringLiteral("SELECT file_path FROM file_metadata")).toString();
        QVERIFY(!storedPath.contains(QLatin1String("photos")));
        // packText is deterministic, so the stored column equals the same path packed again under
        // the default key.
        QCOMPARE(storedPath, MetadataStore::packText(record.filePath, MetadataStore::defaultBlobKey()));
        QCOMPARE(db.value(QStringLiteral("SELECT checksum FROM file_metadata")).toString(), record.checksum);
        QCOMPARE(db.value(QStringLiteral("PRAGMA user_version")).toInt(), 2);
        QVERIFY(takeWarnings().isEmpty());
    }

    // A second store under the same hash replaces the first row: one row remains, carrying the
    // later path and Exif.
    void sameHashKeepsOnlyTheLaterRecord()
    {
        const QString file = freshDatabase();
        MetadataStore store(file);
        store.store(makeRecord(7));
        MetadataRecord later = makeRecord(7, QByteArray("II*\0newer", 9));
        later.filePath = QStringLiteral("/elsewhere/copy.jpg");
        store.store(later);
        Inspector db(file);
        QCOMPARE(db.value(QStringLiteral("SELECT COUNT(*) FROM file_metadata")).toInt(), 1);
        QCOMPARE(store.findByHash(later.fileHash).filePath, later.filePath);
        QCOMPARE(store.findByHash(later.fileHash).exif, later.exif);
    }

    void recordWithoutBlocks()
    {
        const QString file = freshDatabase();
        MetadataStore store(file);
        MetadataRecord record = makeRecord(3, QByteArray());
        record.iptc.clear();
        record.icc.clear();
        // Even with no blocks at all the checksum is non-empty, so a missing checksum can still be
        // told apart from an empty record.
        record.checksum = MetadataStore::computeChecksum({}, {}, {}, {});
        QVERIFY(!record.checksum.isEmpty());
        store.store(record);
        Inspector db(file);
        QCOMPARE(db.value(QStringLiteral("SELECT length(exif_blob) + length(iptc_blob) + length(icc_blob) FROM file_metadata")).toInt(), 0);
        const MetadataRecord back = store.findByHash(record.fileHash);
        QCOMPARE(back.fileHash, record.fileHash);
        QVERIFY(back.exif.isEmpty() && back.iptc.isEmpty() && back.xmp.isEmpty() && back.icc.isEmpty());
        QCOMPARE(back.checksum, record.checksum);
    }

    // Three ways a stored entry can stop matching its checksum. In each, findByHash must refuse
    // it, contains must still find the row, and a mismatch warning must be logged.
    void damagedEntryIsRefused_data()
    {
        QTest::addColumn<QString>("damage"); // SQL run on the stored row
        QTest::addColumn<QByteArray>("xmp");
        // The SQL keeps bytes 1 to 10, puts one fixed byte at position 11 and keeps the rest from
        // 12 on, changing exactly one byte of the packed Exif.
        QTest::addRow("a byte of the compressed Exif changed")
            << "UPDATE file_metadata SET exif_blob = substr(exif_blob, 1, 10) || x'5A' || substr(exif_blob, 12)" << QByteArray();
        QTest::addRow("stored checksum empty") << "UPDATE file_metadata SET checksum = ''" << QByteArray();
        // No SQL is run here. Only the non-UTF-8 XMP in the record makes the stored entry fail its
        // check.
        QTest::addRow("XMP that is not UTF-8 does not survive") << QString() << QByteArray("\xff\xfe<x/>", 6);
    }

    void damagedEntryIsRefused()
    {
        QFETCH(QString, damage);
        QFETCH(QByteArray, xmp);
        const QString file = freshDatabase();
        MetadataStore store(file);
        // 64 random bytes followed by 2000 identical ones make the packed blob comfortably longer
        // than the 11 bytes the edit needs.
        MetadataRecord record = makeRecord(4, randomBytes(64, 4) + QByteArray(2000, 'e'));
        record.xmp = xmp;
        record.checksum = MetadataStore::computeChecksum(record.exif, record.iptc, record.xmp, record.icc);
        store.store(record);
        if (!damage.isEmpty()) {
            Inspector db(file);
            QVERIFY(db.exec(damage));
        }
        // Discards what store() and the tampering logged, so only findByHash's warning is
        // examined.
        takeWarnings();
        QVERIFY(store.findByHash(record.fileHash).fileHash.isEmpty());
        QVERIFY(store.contains(record.fileHash)); // the row stays
        const QStringList logged = takeWarnings();
        const QString expected = QStringLiteral("MetadataStore: checksum mismatch for hash \"%1\"").arg(record.fileHash);
        QVERIFY2(logged.contains(expected), qPrintable(logged.join(QLatin1Char('\n'))));
    }

    // Databases with user_version 0 or 1 get the old metadata_backup table replaced by
    // file_metadata and the version set to 2. Versions 2 and 3 keep both their tables and their
    // version.
    void schemaStep_data()
    {
        QTest::addColumn<int>("version");
        QTest::addColumn<bool>("created");
        QTest::addRow("version 0 with the old table: replaced") << 0 << true;
        QTest::addRow("version 1: replaced") << 1 << true;
        QTest::addRow("version 2 with its table: left alone") << 2 << false;
        QTest::addRow("version 3 from a newer program: left alone") << 3 << false;
    }

    void schemaStep()
    {
        QFETCH(int, version);
        QFETCH(bool, created);
        const QString file = freshDatabase();
        QVERIFY(QDir().mkpath(QFileInfo(file).path()));
        {
            Inspector db(file);
            QVERIFY(db.exec(QStringLiteral("CREATE TABLE metadata_backup (x INTEGER)")));
            if (!created)
                QVERIFY(db.exec(QString::fromLatin1(ownTableSql)));
            QVERIFY(db.exec(QStringLiteral("PRAGMA user_version = %1").arg(version)));
        }
        {
            MetadataStore store(file);
            // A query is made so the store has used the database before the Inspector examines it.
            store.contains(hashOf(1));
        }
        QCOMPARE(takeWarnings(), QStringList());
        Inspector db(file);
        const auto tableExists = [&](const char *table) {
            return db.value(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE type='table' AND name='%1'")
                                .arg(QLatin1String(table))).toInt() == 1;
        };
        QVERIFY(tableExists("file_metadata"));
        QCOMPARE(tableExists("metadata_backup"), !created);
        QCOMPARE(db.value(QStringLiteral("PRAGMA user_version")).toInt(), created ? 2 : version);
    }

    // A failing insert is rolled back: the old entry for the hash stays.
    void failedStoreKeepsTheOldEntry()
    {
        const QString file = freshDatabase();
        QVERIFY(QDir().mkpath(QFileInfo(file).path()));
        {
            Inspector db(file);
            QVERIFY(db.exec(QString::fromLatin1(ownTableSql)));
            // An existing row for hashOf(1), and a trigger that aborts every insert that follows.
            QVERIFY(db.exec(QStringLiteral("INSERT INTO file_metadata (file_path, file_name, file_hash, file_size) "
                                           "VALUES ('', '', ?, 0)"), {hashOf(1)}));
            QVERIFY(db.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON file_metadata "
                                           "BEGIN SELECT RAISE(ABORT, 'refused'); END")));
            QVERIFY(db.exec(QStringLiteral("PRAGMA user_version = 2")));
        }
        {
            MetadataStore store(file);
            store.store(makeRecord(1));
            QVERIFY(store.contains(hashOf(1)));
        }
        const QStringList logged = takeWarnings();
        // Exactly one warning, the rollback. The old row still answers contains for the same hash.
        QCOMPARE(logged.size(), 1);
        QVERIFY2(logged.first().startsWith(QLatin1String("MetadataStore: store failed, rolling back: ")), qPrintable(logged.first()));
    }

    void pruneByAge()
    {
        const QString file = freshDatabase();
        MetadataStore store(file);
        for (int n = 0; n < 6; ++n)
            store.store(makeRecord(n));
        {
            Inspector db(file);
            // Rows 1 and 4 are 181 days old and row 2 is 179. With an age limit of 180, only rows
            // 1 and 4 may go.
            QVERIFY(db.exec(QStringLiteral("UPDATE file_metadata SET added_at = datetime('now', '-181 days') WHERE file_hash IN (?, ?)"),
                            {hashOf(1), hashOf(4)}));
            QVERIFY(db.exec(QStringLiteral("UPDATE file_metadata SET added_at = datetime('now', '-179 days') WHERE file_hash = ?"),
                            {hashOf(2)}));
        }
        store.prune(180, 500);
        for (int n = 0; n < 6; ++n)
            QCOMPARE(store.contains(hashOf(n)), n != 1 && n != 4);
    }

    // Records of about 150 KiB each (random bytes do not compress).
    void pruneBySize_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("aged");      // rows older than the age limit
        QTest::addColumn<int>("survivors"); // rows left afterwards
        // With a size limit of 1 every non-empty store is over it. Twelve rows keep ten, so the
        // two oldest go, the integer fifth of 12.
        QTest::addRow("12 rows above the limit lose the oldest fifth") << 12 << 0 << 10;
        // A fifth of 4 rounds down to 0, so nothing is cut. VACUUM still runs, as checked below.
        QTest::addRow("4 rows above the limit: too few to cut") << 4 << 0 << 4;
        // The age prune removes the seven aged rows, and the remaining five are not cut a second
        // time.
        QTest::addRow("already under the limit after the age prune: not cut again") << 12 << 7 << 5;
        QTest::addRow("under the limit: nothing") << 5 << 0 << 5;
    }

    void pruneBySize()
    {
        QFETCH(int, rows);
        QFETCH(int, aged);
        QFETCH(int, survivors);
        const QString file = freshDatabase();
        MetadataStore store(file);
        // Only the five-row case uses 100 KiB records, keeping that store under the limit.
        const int blob = rows == 5 ? 100 * 1024 : 150 * 1024;
        for (int n = 0; n < rows; ++n)
            store.store(makeRecord(n, randomBytes(blob, quint32(n + 1))));
        {
            Inspector db(file);
            // Distinct insertion times, record 0 the oldest.
            for (int n = 0; n < rows; ++n) {
                // Both bands count down with n, so lower n is always older, and every aged row is
                // older than every other. For 12 rows with 7 aged, rows 0 to 6 sit at 400 to 394
                // days and rows 7 to 11 at 93 to 89.
                const int daysAgo = n < aged ? 400 - n : 100 - n;
                QVERIFY(db.exec(QStringLiteral("UPDATE file_metadata SET added_at = datetime('now', ?) WHERE file_hash = ?"),
                                {QStringLiteral("-%1 days").arg(daysAgo), hashOf(n)}));
            }
        }
        store.prune(180, 1);
        int left = 0;
        for (int n = 0; n < rows; ++n) {
            // The survivors are always the newest rows: for 12 rows and 10 survivors, rows 2 to
            // 11.
            const bool expected = n >= rows - survivors;
            QCOMPARE(store.contains(hashOf(n)), expected);
            left += expected;
        }
        QCOMPARE(left, survivors);
        if (rows == 4) {
            // VACUUM ran even though nothing was cut: no free pages remain.
            Inspector db(file);
            QCOMPARE(db.value(QStringLiteral("PRAGMA freelist_count")).toInt(), 0);
        }
    }

    // Sixteen threads share one store, each checking, storing and reading back its own fifteen
    // records. Every read must succeed, and there must be at least one prefixed connection per
    // thread.
    void manyThreadsAtOnce()
    {
        const QString file = freshDatabase();
        MetadataStore store(file);
        constexpr int threads = 16;
        constexpr int perThread = 15;
        std::atomic<int> found{0};
        std::vector<std::thread> pool;
        for (int t = 0; t < threads; ++t) {
            pool.emplace_back([&, t] {
                for (int i = 0; i < perThread; ++i) {
                    // i stays below 100, so t * 100 + i never collides between threads.
                    const MetadataRecord record = makeRecord(t * 100 + i);
                    if (!store.contains(record.fileHash))
                        store.store(record);
                    if (store.findByHash(record.fileHash).fileHash == record.fileHash)
                        ++found;
                }
            });
        }
        for (std::thread &t : pool)
            t.join();
        QCOMPARE(found.load(), threads * perThread);
        for (int t = 0; t < threads; ++t)
            for (int i = 0; i < perThread; ++i)
                QVERIFY(store.contains(hashOf(t * 100 + i)));
        int connections = 0;
        for (const QString &name : QSqlDatabase::connectionNames())
            connections += name.startsWith(MetadataStore::connectionPrefix);
        // Connections are counted by name prefix. Fewer than one per thread would mean threads
        // shared a connection.
        QVERIFY(connections >= threads);
        QVERIFY2(takeWarnings().isEmpty(), "no trouble expected");
    }

    // Linux hands the id of an ended thread to the next one; the name built
    // from it then leads to a connection the new thread may not use.
    void threadIdReusedByTheSystem()
    {
        const QString file = freshDatabase();
        MetadataStore store(file);
        std::set<quint64> ids;
        int runs = 0;
        int ok = 0;
        for (; runs < 12; ++runs) {
            // Each worker is joined before the next starts, so the shared ids set and ok counter
            // are never touched by two threads at once, and the system is free to reuse an id.
            std::thread worker([&, runs] {
                ids.insert(quint64(quintptr(QThread::currentThreadId())));
                const MetadataRecord record = makeRecord(500 + runs);
                store.store(record);
                ok += store.findByHash(record.fileHash).fileHash == record.fileHash;
            });
            worker.join();
        }
        QCOMPARE(ok, runs);
        QVERIFY2(takeWarnings().isEmpty(), "a reused id must not reach a foreign connection");
        // Informational only: the test passes whether or not ids were reused.
        if (ids.size() == std::size_t(runs))
            qInfo("thread ids were not reused in this run");
    }

    // Five calls give five warnings, so each call tries again to open the database instead of
    // remembering the earlier failure. The file standing where the folder should be is left as it
    // was.
    void unopenableDatabase()
    {
        // The database's folder is a file, so there is nothing to open or set aside.
        const QString file = freshDatabase();
        QVERIFY(TestSupport::writeFile(QFileInfo(file).path(), "not a folder"));
        MetadataStore store(file);
        QVERIFY(!store.contains(hashOf(1)));
        QVERIFY(!store.contains(hashOf(1)));
        store.store(makeRecord(1));
        store.prune(180, 500);
        QVERIFY(store.findByHash(hashOf(1)).fileHash.isEmpty());
        QCOMPARE(TestSupport::readFile(QFileInfo(file).path()), QByteArray("not a folder"));
        const QStringList logged = takeWarnings();
        QCOMPARE(logged.size(), 5);
        for (const QString &w : logged)
            QVERIFY2(w.startsWith(QLatin1String("MetadataStore: failed to open database: ")), qPrintable(w));
    }

    void damagedStoreIsSetAside_data()
    {
        QTest::addColumn<QString>("damage");
        for (const char *damage : {"truncated", "garbage", "garbage after the header", "a folder",
                                   "version 2 without the table", "a table of another layout"})
            QTest::addRow("%s", damage) << QString::fromLatin1(damage);
    }

    // A store that cannot work is kept under a dated name beside a fresh one,
    // with one warning, instead of failing every backup from then on.
    void damagedStoreIsSetAside()
    {
        QFETCH(QString, damage);
        const QString file = freshDatabase();
        QVERIFY(QDir().mkpath(QFileInfo(file).path()));
        QByteArray filled;
        {
            MetadataStore store(file);
            // 60 records of 3000 random bytes make the file larger than 100000 bytes, so
            // truncating it and overwriting its body both hit real data.
            for (int n = 0; n < 60; ++n)
                store.store(makeRecord(n, randomBytes(3000, quint32(n))));
        }
        // After the store is destroyed no -wal file remains, so everything written is in the main
        // file that the damage cases change.
        QVERIFY(!QFileInfo::exists(file + QLatin1String("-wal")));
        filled = TestSupport::readFile(file);
        QVERIFY(filled.size() > 100000);

        QByteArray damaged;
        if (damage == QLatin1String("truncated")) {
            damaged = filled.left(filled.size() / 2);
        } else if (damage == QLatin1String("garbage")) {
            damaged = randomBytes(8192, 7);
        } else if (damage == QLatin1String("garbage after the header")) {
            // Keeps the first 100 bytes, the database header, and replaces everything after them
            // with random bytes of the same length.
            damaged = filled.left(100) + randomBytes(int(filled.size()) - 100, 8);
        } else if (damage == QLatin1String("a folder")) {
            QVERIFY(QFile::remove(file));
            QVERIFY(QDir().mkpath(file));
            QVERIFY(TestSupport::writeFile(file + QLatin1String("/inside"), "kept"));
        } else {
            QVERIFY(QFile::remove(file));
            Inspector db(file);
            if (damage == QLatin1String("version 2 without the table"))
                QVERIFY(db.exec(QStringLiteral("CREATE TABLE photos (name TEXT)")));
            else
                QVERIFY(db.exec(QStringLiteral("CREATE TABLE file_metadata (id INTEGER PRIMARY KEY, file_hash TEXT)")));
            QVERIFY(db.exec(QStringLiteral("PRAGMA user_version = 2")));
        }
        if (!damaged.isEmpty())
            QVERIFY(TestSupport::writeFile(file, damaged));
        // The exact bytes to find again in the set-aside copy. A folder has none and is checked by
        // its content instead.
        const QByteArray before = QFileInfo(file).isFile() ? TestSupport::readFile(file) : QByteArray();
        takeWarnings();

        {
            MetadataStore store(file);
            QVERIFY(!store.contains(hashOf(1)));
            store.store(makeRecord(1));
            QVERIFY(store.contains(hashOf(1)));
            QCOMPARE(store.findByHash(hashOf(1)).fileHash, hashOf(1));
        }
        const QStringList logged = takeWarnings();
        // Setting the store aside gives exactly one warning, and the new store works at once.
        QCOMPARE(logged.size(), 1);
        QVERIFY2(logged.first().startsWith(QLatin1String("MetadataStore: ")), qPrintable(logged.first()));

        // The damaged store is kept beside the fresh one under a dated name.
        const QDir folder(QFileInfo(file).path());
        const QStringList aside = folder.entryList({QStringLiteral("metadata_backup-damaged-*.db")},
                                                   QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
        QCOMPARE(aside.size(), 1);
        // The 15 characters after the prefix must parse as yyyyMMdd-HHmmss (8 + 1 + 6).
        const QString stamp = aside.first().mid(int(qstrlen("metadata_backup-damaged-")), 15);
        QVERIFY2(QDateTime::fromString(stamp, QStringLiteral("yyyyMMdd-HHmmss")).isValid(), qPrintable(stamp));
        const QString kept = folder.filePath(aside.first());
        if (damage == QLatin1String("a folder"))
            QCOMPARE(TestSupport::readFile(kept + QLatin1String("/inside")), QByteArray("kept"));
        else
            QCOMPARE(TestSupport::readFile(kept), before);
        // A fresh database file now stands at the original path.
        QVERIFY(QFileInfo(file).isFile());

        // The fresh store passes its checks at the next start.
        {
            MetadataStore store(file);
            QVERIFY(store.contains(hashOf(1)));
        }
        // At the second start the fresh store opens without any warning and still holds the
        // record.
        QCOMPARE(takeWarnings(), QStringList());
    }

    // The database folder, the file and its -wal file must have no group or other permission bits.
    // The -wal file exists while the store is open.
    void filesReadableByTheUserOnly()
    {
        const QString file = freshDatabase();
        {
            MetadataStore store(file);
            store.store(makeRecord(1));
            const auto others = QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup
                                | QFile::ReadOther | QFile::WriteOther | QFile::ExeOther;
            QCOMPARE(QFileInfo(QFileInfo(file).path()).permissions() & others, QFile::Permissions());
            QCOMPARE(QFileInfo(file).permissions() & others, QFile::Permissions());
            QVERIFY(QFileInfo::exists(file + QLatin1String("-wal")));
            QCOMPARE(QFileInfo(file + QLatin1String("-wal")).permissions() & others, QFile::Permissions());
        }
        // Destruction removes the store's connections of every thread.
        for (const QString &name : QSqlDatabase::connectionNames())
            QVERIFY2(!name.startsWith(MetadataStore::connectionPrefix), qPrintable(name));
    }

    // In test mode the default path lies under .qttest. Any leftover file is removed first, and
    // the store's files are removed afterwards so later runs start empty.
    void defaultLocation()
    {
        const QString path = MetadataStore::databasePath();
        QVERIFY(path.endsWith(QLatin1String("/metadata_backup.db")));
        QVERIFY(QFileInfo(QFileInfo(path).path()).isDir());
        QVERIFY(path.contains(QLatin1String(".qttest"))); // test mode, never the user's data
        QFile::remove(path);
        {
            MetadataStore store;
            store.store(makeRecord(9));
            QVERIFY(store.contains(hashOf(9)));
        }
        QVERIFY(QFileInfo::exists(path));
        QCOMPARE(QFileInfo(QFileInfo(path).path()).permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());
        QFile::remove(path);
        QFile::remove(path + QLatin1String("-wal"));
        QFile::remove(path + QLatin1String("-shm"));
    }

    void scramblingKeyComesFromTheSettings()
    {
        const QString file = freshDatabase();
        {
            MetadataStore store(file);
            store.store(makeRecord(1));
        }
        // A key in the settings replaces the default key for stores opened after it is set.
        QSettings().setValue(MetadataStore::blobKeySetting, QByteArray("another-key-123"));
        {
            // Under another key the old entries no longer read back.
            MetadataStore store(file);
            QVERIFY(store.findByHash(hashOf(1)).fileHash.isEmpty());
            store.store(makeRecord(2));
            QCOMPARE(store.findByHash(hashOf(2)).filePath, makeRecord(2).filePath);
            Inspector db(file);
            QCOMPARE(db.value(QStringLiteral("SELECT file_path FROM file_metadata WHERE file_hash = '%1'").arg(hashOf(2))).toString(),
                     MetadataStore::packText(makeRecord(2).filePath, "another-key-123"));
        }
        QSettings().remove(MetadataStore::blobKeySetting);
        MetadataStore store(file);
        QCOMPARE(store.findByHash(hashOf(1)).filePath, makeRecord(1).filePath);
        // Discards the checksum-mismatch warning from reading record 1 under the other key.
        takeWarnings();
    }

    void packing()
    {
        const QByteArray key = MetadataStore::defaultBlobKey();
        // Under the default key, packBlob gives exactly as many bytes as qCompress but not the
        // same bytes. Empty input stays empty, and packText gives base64.
        QCOMPARE(key.size(), 15);
        const QByteArray data = QByteArray("metadata block ").repeated(40);
        const QByteArray packed = MetadataStore::packBlob(data, key);
        QCOMPARE(packed.size(), qCompress(data, -1).size());
        QVERIFY(packed != qCompress(data, -1));
        QCOMPARE(MetadataStore::unpackBlob(packed, key), data);
        QVERIFY(MetadataStore::packBlob(QByteArray(), key).isEmpty());
        QVERIFY(MetadataStore::packText(QString(), key).isEmpty());
        const QString text = QStringLiteral("/home/ünï/photo.jpg");
        const QString packedText = MetadataStore::packText(text, key);
        QVERIFY(!QByteArray::fromBase64(packedText.toLatin1()).isEmpty());
        QCOMPARE(MetadataStore::packText(text, key), packedText); // deterministic: the path index works
        QCOMPARE(MetadataStore::unpackText(packedText, key), text);
    }

    void checksumOfEmptyInput()
    {
        // A fixed value for empty input, so any change in how checksums are computed fails here.
        QCOMPARE(MetadataStore::computeChecksum({}, {}, {}, {}),
                 QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
        // Nothing separates the blocks: only their concatenation counts.
        QCOMPARE(MetadataStore::computeChecksum("ab", "c", {}, {}), MetadataStore::computeChecksum("a", "bc", {}, {}));
    }
};

QTEST_GUILESS_MAIN(TestMetadataStore)
#include "tst_metadatastore.moc"
