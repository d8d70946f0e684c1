/*
 * Exercises CompressionCache, which maps a content hash plus a settings key to a recorded output
 * file, through its public calls only. Before each test, init deletes the cache file. Each test
 * then builds a CompressionCache, which loads that file on construction, and checks store, lookup,
 * size, save and the saving destructor against files placed in a private temporary folder. The
 * checks cover these rules: a lookup hits only while the recorded output still exists with its
 * recorded size; the cache prunes to 9000 entries once a store would exceed 10000; a corrupt file
 * is tolerated; the saved JSON is compact; and the cache survives concurrent use from eight
 * threads.
 */
#include "CompressionCache.h"
#include "TestSupport.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QtConcurrent>

#include <atomic>

namespace {

// Renders n in lowercase hex, left-padded with '0' to the 64 characters of a content hash;
// hex64(255) is 62 zeros then "ff". All results have the same length, and ASCII puts 0-9 before
// a-f, so the string order of these values follows n.
QString hex64(int n)
{
    return QString::number(n, 16).rightJustified(64, QLatin1Char('0'));
}

// A settings key of 64 characters, '#', and 16 characters, 81 in all; keyLayout adds a
// 64-character hash and one separator to reach 146.
const QString kSettingsKey = QString(64, QLatin1Char('f')) + QLatin1Char('#') + QString(16, QLatin1Char('0'));

// Builds an entry dated when whose original size is twice the compressed one, so a round trip can
// check both fields. The defaults give an empty path and size 0.
CompressionCache::Entry entryAt(const QDateTime &when, const QString &outputPath = QString(), qint64 size = 0)
{
    CompressionCache::Entry e;
    e.outputPath = outputPath;
    e.compressedSize = size;
    e.originalSize = size * 2;
    e.timestamp = when;
    return e;
}

} // namespace

class TestCompressionCache : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    void keyLayout();
    void lookup_data();
    void lookup();
    void distinctKeysDoNotHit();
    void pruneKeepsNewest_data();
    void pruneKeepsNewest();
    void loadKeepsEverythingUntilStore();
    void malformedFile_data();
    void malformedFile();
    void saveFormatAndRoundTrip();
    void concurrentStoreAndLookup();

private:
    // Holds the output files that entries point at. It is created once for the whole run, so each
    // data row uses its own file name or removes the file first.
    QTemporaryDir m_outputs;
};

void TestCompressionCache::initTestCase()
{
    // Runs before anything resolves CompressionCache::filePath(). keyLayout shows that the path
    // ends in a folder named after the application name set below.
    TestSupport::isolateUserPaths();
    // A cache folder of our own, apart from other test programs run in parallel.
    QCoreApplication::setApplicationName(QStringLiteral("tst_compressioncache"));
    QVERIFY(m_outputs.isValid());
}

void TestCompressionCache::init()
{
    // With the file gone, every CompressionCache built afterwards loads nothing, so sizes start at
    // 0 unless a test writes the file itself.
    QFile::remove(CompressionCache::filePath());
}

void TestCompressionCache::keyLayout()
{
    const QString hash(64, QLatin1Char('1'));
    // 64 hash characters + ':' + 81 settings characters = 146.
    const QString key = CompressionCache::makeKey(hash, kSettingsKey);
    QCOMPARE(key.size(), 146);
    QCOMPARE(key, hash + ':' + kSettingsKey);
    QVERIFY(CompressionCache::filePath().endsWith(QStringLiteral("/tst_compressioncache/compression_cache.json")));
    // The folder must already exist even though init removed the file and nothing has been saved
    // yet in this test.
    QVERIFY(QFileInfo(CompressionCache::filePath()).dir().exists());
}

void TestCompressionCache::lookup_data()
{
    QTest::addColumn<QString>("output");     // file to create ("" = none)
    QTest::addColumn<int>("bytesOnDisk");
    QTest::addColumn<qint64>("recordedSize");
    QTest::addColumn<bool>("hit");

    // A hit needs the file present with exactly the recorded byte count: 0 against 0 hits, while
    // 101 against 100 misses.
    QTest::addRow("output present with recorded size hits") << "a.jpg" << 100 << qint64(100) << true;
    QTest::addRow("empty output file recorded as 0 hits") << "zero.jpg" << 0 << qint64(0) << true;
    QTest::addRow("output replaced by another size misses") << "b.jpg" << 101 << qint64(100) << false;
    QTest::addRow("output deleted misses") << "" << 0 << qint64(100) << false;
}

void TestCompressionCache::lookup()
{
    QFETCH(QString, output);
    QFETCH(int, bytesOnDisk);
    QFETCH(qint64, recordedSize);
    QFETCH(bool, hit);

    // A row with no output uses a name that is deleted and never written, so the recorded path
    // points at nothing.
    const QString path = m_outputs.filePath(output.isEmpty() ? QStringLiteral("gone.jpg") : output);
    QFile::remove(path);
    if (!output.isEmpty())
        QVERIFY(TestSupport::writeFile(path, QByteArray(bytesOnDisk, 'x')));

    CompressionCache cache;
    const QString hash = hex64(1);
    const CompressionCache::Entry stored = entryAt(QDateTime::currentDateTime(), path, recordedSize);
    cache.store(hash, kSettingsKey, stored);

    CompressionCache::Entry found;
    // Marks found so a miss can be shown to leave it unchanged.
    found.outputPath = QStringLiteral("untouched");
    QCOMPARE(cache.lookup(hash, kSettingsKey, found), hit);
    if (hit) {
        QCOMPARE(found.outputPath, path);
        QCOMPARE(found.compressedSize, recordedSize);
        QCOMPARE(found.originalSize, recordedSize * 2);
        QCOMPARE(cache.size(), 1);
    } else {
        QCOMPARE(found.outputPath, QStringLiteral("untouched"));
        // A stale entry is dropped on the lookup that finds it stale.
        QCOMPARE(cache.size(), 0);
        if (!output.isEmpty()) {
            // Restoring the file to the recorded size still misses, which proves the stale entry
            // was removed rather than skipped.
            QVERIFY(TestSupport::writeFile(path, QByteArray(int(recordedSize), 'x')));
            QVERIFY(!cache.lookup(hash, kSettingsKey, found));
        }
    }
}

void TestCompressionCache::distinctKeysDoNotHit()
{
    const QString path = m_outputs.filePath(QStringLiteral("shared.jpg"));
    QVERIFY(TestSupport::writeFile(path, QByteArray(10, 'x')));
    CompressionCache cache;
    cache.store(hex64(7), kSettingsKey, entryAt(QDateTime::currentDateTime(), path, 10));

    CompressionCache::Entry found;
    QVERIFY(!cache.lookup(hex64(8), kSettingsKey, found));             // other content
    QVERIFY(!cache.lookup(hex64(7), kSettingsKey + 'x', found));       // other settings / path tag
    QVERIFY(cache.lookup(hex64(7), kSettingsKey, found));
    // Storing under the same key replaces the entry.
    cache.store(hex64(7), kSettingsKey, entryAt(QDateTime::currentDateTime(), path, 11));
    QCOMPARE(cache.size(), 1);
    // The replacement records 11 bytes but the file holds 10, so this lookup misses and drops the
    // entry.
    QVERIFY(!cache.lookup(hex64(7), kSettingsKey, found));
}

void TestCompressionCache::pruneKeepsNewest_data()
{
    QTest::addColumn<bool>("sharedTimestamp");
    QTest::addRow("distinct timestamps: the oldest go") << false;
    QTest::addRow("one timestamp: the smaller keys go") << true;
}

void TestCompressionCache::pruneKeepsNewest()
{
    QFETCH(bool, sharedTimestamp);
    const QDateTime base(QDate(2024, 5, 1), QTime(12, 0));
    CompressionCache cache;

    // Insert in a shuffled order so the map's own order cannot decide.
    QList<int> order;
    // 7919 and 10000 share no factor, so i*7919 mod 10000 visits each of 0..9999 exactly once in a
    // scrambled order; for example, i=1 gives 7919 and i=2 gives 5838.
    for (int i = 0; i < 10000; ++i)
        order << (i * 7919) % 10000;
    for (int i : std::as_const(order))
        cache.store(hex64(i), kSettingsKey, entryAt(sharedTimestamp ? base : base.addSecs(i)));
    QCOMPARE(cache.size(), 10000); // exactly the maximum is kept

    // Entries without a timestamp count as older than any dated one.
    cache.store(hex64(20000), kSettingsKey, entryAt(QDateTime()));
    // The 10001st entry triggers the prune. The undated entry and the 1000 oldest (0..999) go,
    // 1001 in all, which leaves 9000.
    QCOMPARE(cache.size(), 9000);

    // The survivors are entries 1000..9999: by time, or by key on equal time
    // (keys are zero-padded, so key order follows the number).
    // Read the survivors back through save(): lookup() would drop entries
    // whose output does not exist.
    cache.save();
    const QJsonArray saved = QJsonDocument::fromJson(TestSupport::readFile(CompressionCache::filePath())).array();
    QCOMPARE(saved.size(), 9000);
    QSet<QString> keys;
    int present = 0;
    for (const QJsonValue &v : saved)
        keys.insert(v.toObject().value(QStringLiteral("key")).toString());
    for (int i = 0; i < 10000; ++i)
        present += keys.contains(CompressionCache::makeKey(hex64(i), kSettingsKey)) == (i >= 1000);
    QCOMPARE(present, 10000);
    QVERIFY(!keys.contains(CompressionCache::makeKey(hex64(20000), kSettingsKey)));
}

void TestCompressionCache::loadKeepsEverythingUntilStore()
{
    QJsonArray array;
    const QDateTime base(QDate(2023, 1, 1), QTime(0, 0));
    // 12000 dated entries, more than the 10000 limit, whose outputs do not exist.
    for (int i = 0; i < 12000; ++i) {
        QJsonObject o;
        o.insert(QStringLiteral("key"), CompressionCache::makeKey(hex64(i), kSettingsKey));
        o.insert(QStringLiteral("outputPath"), QStringLiteral("/nowhere/%1.jpg").arg(i));
        o.insert(QStringLiteral("compressedSize"), 10);
        o.insert(QStringLiteral("originalSize"), 20);
        o.insert(QStringLiteral("timestamp"), base.addSecs(i).toString(Qt::ISODate));
        array.append(o);
    }
    QVERIFY(TestSupport::writeFile(CompressionCache::filePath(), QJsonDocument(array).toJson()));

    CompressionCache cache;
    // Loading neither prunes nor checks outputs, so all 12000 stay until the next store, which
    // prunes straight to 9000.
    QCOMPARE(cache.size(), 12000);
    cache.store(hex64(99999), kSettingsKey, entryAt(QDateTime::currentDateTime()));
    QCOMPARE(cache.size(), 9000);
}

void TestCompressionCache::malformedFile_data()
{
    QTest::addColumn<QByteArray>("content");
    // Three contents that are not a readable array of entries; each must load as an empty cache
    // rather than fail.
    QTest::addRow("not JSON") << QByteArray("this is { not json");
    QTest::addRow("object at top level") << QByteArray(R"({"key":"x","outputPath":"/a"})");
    QTest::addRow("truncated array") << QByteArray(R"([{"key":"x","outputPath":"/a","compres)");
}

void TestCompressionCache::malformedFile()
{
    QFETCH(QByteArray, content);
    QVERIFY(TestSupport::writeFile(CompressionCache::filePath(), content));
    {
        CompressionCache cache;
        QCOMPARE(cache.size(), 0);
        cache.store(hex64(1), kSettingsKey, entryAt(QDateTime::currentDateTime(), QStringLiteral("/x.jpg"), 5));
    } // the destructor saves, replacing the bad file
    const QJsonDocument doc = QJsonDocument::fromJson(TestSupport::readFile(CompressionCache::filePath()));
    QVERIFY(doc.isArray());
    // Only the new entry was saved; nothing from the bad file survived.
    QCOMPARE(doc.array().size(), 1);
}

void TestCompressionCache::saveFormatAndRoundTrip()
{
    const QString output = m_outputs.filePath(QStringLiteral("round.webp"));
    QVERIFY(TestSupport::writeFile(output, QByteArray(321, 'w')));
    const QDateTime when(QDate(2025, 3, 9), QTime(14, 5, 6, 789));
    {
        CompressionCache cache;
        cache.store(hex64(3), kSettingsKey, entryAt(when, output, 321));
        // An undated entry whose output does not exist. It is still saved, as the reload count of
        // 2 shows.
        cache.store(hex64(4), kSettingsKey, entryAt(QDateTime(), QStringLiteral("/gone.png"), 1));
    }

    const QByteArray text = TestSupport::readFile(CompressionCache::filePath());
    QVERIFY(!text.contains(' ')); // compact: no blanks between tokens
    QVERIFY(!text.contains('\n'));
    const QJsonArray array = QJsonDocument::fromJson(text).array();
    QCOMPARE(array.size(), 2);
    for (const QJsonValue &v : array) {
        const QJsonObject o = v.toObject();
        const QStringList members = o.keys();
        QCOMPARE(QSet<QString>(members.begin(), members.end()),
                 (QSet<QString>{"key", "outputPath", "compressedSize", "originalSize", "timestamp"}));
        if (o.value("outputPath").toString() == output) {
            QCOMPARE(o.value("key").toString(), CompressionCache::makeKey(hex64(3), kSettingsKey));
            QCOMPARE(o.value("compressedSize").toInteger(), 321);
            QCOMPARE(o.value("originalSize").toInteger(), 642);
            // The timestamp is written in ISO form to whole seconds, so the 789 ms are lost.
            QCOMPARE(o.value("timestamp").toString(), QStringLiteral("2025-03-09T14:05:06"));
        }
    }
    // Written through a temporary file that is renamed: nothing else is left behind.
    const QStringList files = QFileInfo(CompressionCache::filePath()).dir().entryList(QDir::Files);
    QCOMPARE(files, QStringList{QStringLiteral("compression_cache.json")});

    CompressionCache reloaded;
    QCOMPARE(reloaded.size(), 2);
    CompressionCache::Entry found;
    QVERIFY(reloaded.lookup(hex64(3), kSettingsKey, found));
    // So the reloaded timestamp equals the stored one minus its 789 ms.
    QCOMPARE(found.timestamp, when.addMSecs(-789));
    QCOMPARE(found.originalSize, qint64(642));
    // The second entry's output never existed, so this lookup misses and drops it, leaving 1
    // entry.
    QVERIFY(!reloaded.lookup(hex64(4), kSettingsKey, found));
    QCOMPARE(reloaded.size(), 1);
}

void TestCompressionCache::concurrentStoreAndLookup()
{
    const QString output = m_outputs.filePath(QStringLiteral("concurrent.jpg"));
    QVERIFY(TestSupport::writeFile(output, QByteArray(64, 'c')));
    CompressionCache cache;
    // Atomic because every worker thread increments it.
    std::atomic<int> hits{0};
    constexpr int threads = 8;
    constexpr int perThread = 500;

    QThreadPool pool;
    pool.setMaxThreadCount(threads);
    QList<QFuture<void>> futures;
    for (int t = 0; t < threads; ++t) {
        // Thread t stores keys t*500 to t*500+499, which no other thread stores, so all of them
        // must survive and each thread's own lookup must hit.
        futures << QtConcurrent::run(&pool, [&cache, &hits, output, t] {
            for (int i = 0; i < perThread; ++i) {
                const QString hash = hex64(t * perThread + i);
                cache.store(hash, kSettingsKey, entryAt(QDateTime::currentDateTime(), output, 64));
                CompressionCache::Entry found;
                if (cache.lookup(hash, kSettingsKey, found) && found.outputPath == output)
                    ++hits;
                // Others' keys, possibly not stored yet: must never crash or corrupt.
                cache.lookup(hex64(((t + 1) % threads) * perThread + i), kSettingsKey, found);
            }
        });
    }
    for (QFuture<void> &f : futures)
        f.waitForFinished();
    // 8 × 500 = 4000 hits and 4000 entries, well under the 10000 prune limit.
    QCOMPARE(hits.load(), threads * perThread);
    QCOMPARE(cache.size(), qsizetype(threads * perThread));
}

QTEST_GUILESS_MAIN(TestCompressionCache)
#include "tst_compressioncache.moc"
