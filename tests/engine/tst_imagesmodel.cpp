/*
 * Tests ImagesModel, the flat list model that owns ImageSettings items. The tests cover
 * duplicate-skipping insertion with per-URL root folders, removal by single rows or by index
 * lists, role lookup, and the background work that insertion starts. That work reads image info in
 * batches of 50, mends a file left behind by an interrupted in-place write, and backs up metadata
 * into a MetadataStore once one is set. Most tests attach QAbstractItemModelTester so that every
 * signal sequence is checked for consistency. cleanup drains the global thread pool after every
 * test so that no job outlives its test. makeImages reuses files that already exist, so tests that
 * share a folder name share its images.
 */
#include "CompressionEngine.h"
#include "EngineFixtures.h"
#include "HeifCodec.h"
#include "ImageEncoders.h"
#include "ImageSettings.h"
#include "ImagesModel.h"
#include "MetadataBlocks.h"
#include "MetadataStore.h"
#include "TestSupport.h"

#include <QAbstractItemModelTester>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <atomic>
#include <memory>

namespace {

// Keeps the input order and does no existence check, so paths that do not exist are allowed too.
QList<QUrl> urlsFor(const QStringList &paths)
{
    QList<QUrl> urls;
    for (const QString &p : paths)
        urls << QUrl::fromLocalFile(p);
    return urls;
}

// Nothing of the model's background work may outlive a test: wait for the
// pool, then deliver whatever it posted.
void drainBackgroundWork()
{
    // Blocks until every runnable in the global pool has finished.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    // A second pass also delivers events that were posted while the first pass was being handled.
    QCoreApplication::processEvents();
}

} // namespace

class TestImagesModel : public QObject
{
    Q_OBJECT

private slots:
    // Runs once before all tests. Every generated file lives in m_dir, so it must be valid.
    void initTestCase();
    void cleanup();

    void insertSkipsListedUrls_data();
    void insertSkipsListedUrls();
    void tenThousandUrlsInBatches();
    void rolesAndGet();
    void removeIndices_data();
    void removeIndices();
    void removeImageAndReinsert();
    void removeAllOnEmptyModelOnlyClears();

    void imageInfoArrivesInBatches();
    void removeAllDropsRunningReader();
    void removedItemDoesNotStopItsBatch();
    void destroyingModelWhileReaderRuns();
    void addedFileLeftByCrashIsMended();

    void backupStoresEachContentOnce();
    void heifBackupHoldsItsExif();
    void clearAndDestroyWhileBackupRuns();

private:
    QStringList makeImages(const QString &dirName, int count, int firstSeed = 0);

    // Lives as long as the test object, so files made by one test remain for later ones.
    QTemporaryDir m_dir;
};

void TestImagesModel::initTestCase()
{
    TestSupport::isolateUserPaths();
    QCoreApplication::setApplicationName(QStringLiteral("tst_imagesmodel"));
    QVERIFY(m_dir.isValid());
}

void TestImagesModel::cleanup()
{
    drainBackgroundWork();
}

// Small JPEGs of distinct sizes (width = 8 + i), so each map can be checked.
QStringList TestImagesModel::makeImages(const QString &dirName, int count, int firstSeed)
{
    QDir().mkpath(m_dir.filePath(dirName));
    QStringList paths;
    for (int i = 0; i < count; ++i) {
        const QString path = m_dir.filePath(QStringLiteral("%1/img%2.jpg").arg(dirName).arg(i, 5, 10, QLatin1Char('0')));
        // An existing file is kept as it is, even if a different firstSeed would now draw it
        // differently.
        if (!QFileInfo::exists(path)) {
            // Widths wrap every 64 images. For example, image 70 is 8 + 6 = 14 pixels wide.
            QImage image(8 + i % 64, 6, QImage::Format_RGB32);
            image.fill(QColor::fromRgb(qRgb((firstSeed + i) * 37 % 256, i % 256, 200)));
            // This pixel encodes the index's low and high byte and the seed, so two files never
            // share content even when their width and fill match. The hash-keyed backup depends on
            // that.
            image.setPixel(0, 0, qRgb(i % 256, (i / 256) % 256, firstSeed % 256)); // distinct content
            // A failed save returns an empty list, and callers reject it with QVERIFY.
            if (!image.save(path, "JPEG", 90))
                return {};
        }
        paths << path;
    }
    return paths;
}

// rootsAfter lists every row, including the earlier rows, which were inserted without roots and so
// keep an empty root.
void TestImagesModel::insertSkipsListedUrls_data()
{
    QTest::addColumn<QStringList>("before");     // already listed
    QTest::addColumn<QStringList>("urls");
    QTest::addColumn<QStringList>("roots");
    QTest::addColumn<int>("added");
    QTest::addColumn<QStringList>("rootsAfter"); // root folder of every row afterwards

    QTest::addRow("empty list adds nothing") << QStringList{"/p/a.jpg"} << QStringList() << QStringList()
                                             << 0 << QStringList{""};
    QTest::addRow("all listed adds nothing") << QStringList{"/p/a.jpg", "/p/b.jpg"}
                                             << QStringList{"/p/b.jpg", "/p/a.jpg"} << QStringList{"/x", "/y"}
                                             << 0 << QStringList{"", ""};
    // Roots pair with URLs by position. The second a.jpg is skipped along with /r2, so b.jpg gets
    // /r3.
    QTest::addRow("same URL twice gives one row with the first root")
        << QStringList() << QStringList{"/p/a.jpg", "/p/a.jpg", "/p/b.jpg"} << QStringList{"/r1", "/r2", "/r3"}
        << 2 << QStringList{"/r1", "/r3"};
    // With only one root given, every URL after the first gets an empty root folder.
    QTest::addRow("short root list leaves the rest empty")
        << QStringList() << QStringList{"/p/a.jpg", "/p/b.jpg", "/p/c.jpg"} << QStringList{"/r1"}
        << 3 << QStringList{"/r1", "", ""};
    // b.jpg is already listed, so a.jpg and c.jpg are appended with /ra and /rc, while b.jpg keeps
    // its earlier empty root.
    QTest::addRow("listed URLs skipped, new ones appended in order")
        << QStringList{"/p/b.jpg"} << QStringList{"/p/a.jpg", "/p/b.jpg", "/p/c.jpg"}
        << QStringList{"/ra", "/rb", "/rc"} << 2 << QStringList{"", "/ra", "/rc"};
}

void TestImagesModel::insertSkipsListedUrls()
{
    QFETCH(QStringList, before);
    QFETCH(QStringList, urls);
    QFETCH(QStringList, roots);
    QFETCH(int, added);
    QFETCH(QStringList, rootsAfter);

    ImagesModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.insertImages(0, urlsFor(before));

    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy count(&model, &ImagesModel::countChanged);
    QSignalSpy total(&model, &ImagesModel::totalSizeChanged);
    // The return value is the number of rows actually added, not the number of URLs passed in.
    QCOMPARE(model.insertImages(model.count(), urlsFor(urls), roots), added);
    // One insertImages call yields at most one rowsInserted, one countChanged and one
    // totalSizeChanged, and none when nothing was added.
    QCOMPARE(inserted.count(), added ? 1 : 0);
    QCOMPARE(count.count(), added ? 1 : 0);
    QCOMPARE(total.count(), added ? 1 : 0);
    QCOMPARE(model.count(), rootsAfter.size());
    for (int row = 0; row < model.count(); ++row)
        QCOMPARE(model.get(row)->rootFolder, rootsAfter.at(row));
}

void TestImagesModel::tenThousandUrlsInBatches()
{
    // Half the paths exist with 3 bytes each, so totalSize is checked too.
    QDir().mkpath(m_dir.filePath(QStringLiteral("many")));
    QStringList paths;
    for (int i = 0; i < 10000; ++i) {
        const QString p = m_dir.filePath(QStringLiteral("many/f%1.png").arg(i));
        if (i % 2 == 0 && !QFileInfo::exists(p))
            QVERIFY(TestSupport::writeFile(p, "abc"));
        paths << p;
    }

    ImagesModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy batches(&model, &ImagesModel::imageInfoBatchLoaded);
    QSignalSpy counts(&model, &ImagesModel::countChanged);

    // Batches of 200 where every batch repeats the last 20 URLs of the one
    // before and 10 URLs of its own.
    int calls = 0;
    // Each call passes up to 230 URLs, of which 200 are new. For start = 200, the call gets paths
    // 180–199, then 200–399, then 200–209 again.
    for (int start = 0; start < paths.size(); start += 200) {
        QStringList batch = paths.mid(start, 200);
        if (start > 0)
            batch = paths.mid(start - 20, 20) + batch;
        batch += paths.mid(start, 10);
        const int before = model.count();
        QCOMPARE(model.insertImages(model.count(), urlsFor(batch)), 200);
        QCOMPARE(model.count(), before + 200);
        ++calls;
    }
    QCOMPARE(model.count(), 10000);
    // One countChanged per call, however many duplicates that call skipped.
    QCOMPARE(counts.count(), calls);
    // Only the 5000 even-indexed files exist, at 3 bytes each. Missing files add nothing, which
    // gives 15000.
    QCOMPARE(model.totalSize(), qint64(5000 * 3));
    for (int row : {0, 199, 200, 9999})
        QCOMPARE(model.get(row)->source(), QUrl::fromLocalFile(paths.at(row)));

    // Every row gets its map, in batches of 50.
    QTRY_COMPARE_WITH_TIMEOUT(batches.count(), 10000 / 50, 60000);
    // The files are not images: their maps are delivered, but empty.
    QVERIFY(model.get(4321)->cachedImageInfo().isEmpty());
}

void TestImagesModel::rolesAndGet()
{
    ImagesModel model;
    model.insertImages(0, urlsFor({"/p/a.jpg", "/p/b.jpg"}));
    const QHash<int, QByteArray> roles = model.roleNames();
    // UserRole + 1 and DisplayRole both return the row's ImageSettings pointer. Other roles and
    // invalid indices return an invalid QVariant.
    QCOMPARE(roles.value(Qt::UserRole + 1), QByteArray("imageData"));
    QCOMPARE(roles.value(Qt::DisplayRole), QByteArray("display"));

    const QModelIndex second = model.index(1, 0);
    QCOMPARE(model.data(second, Qt::UserRole + 1).value<ImageSettings *>(), model.get(1));
    QCOMPARE(model.data(second, Qt::DisplayRole).value<ImageSettings *>(), model.get(1));
    QVERIFY(!model.data(second, Qt::DecorationRole).isValid());
    QVERIFY(!model.data(second, Qt::UserRole + 2).isValid());
    QVERIFY(!model.data(QModelIndex(), Qt::DisplayRole).isValid());
    // Rows outside 0..count-1 return nullptr rather than asserting.
    QCOMPARE(model.get(-1), nullptr);
    QCOMPARE(model.get(2), nullptr);
    QCOMPARE(model.get(0)->parent(), &model); // QML never takes ownership
    // The list is flat, so any valid parent index has no children.
    QCOMPARE(model.rowCount(model.index(0, 0)), 0);
}

void TestImagesModel::removeIndices_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<QList<int>>("remove");
    QTest::addColumn<int>("removedNotifications");
    QTest::addColumn<int>("resets");
    QTest::addColumn<QStringList>("left");
    QTest::addColumn<int>("countSignals");

    // With 6 rows, removing 5, 5 and 3 issues two rowsRemoved, at 5 and then at 3, which leaves
    // rows 0, 1, 2 and 4. One countChanged and one totalSizeChanged follow the whole call.
    QTest::addRow("duplicates removed once, highest first")
        << 6 << QList<int>{5, 5, 3} << 2 << 0 << QStringList{"0", "1", "2", "4"} << 1;
    // Out-of-range entries are ignored, but the change signals still fire once.
    QTest::addRow("out-of-range rows remove nothing but still signal")
        << 3 << QList<int>{-1, 99} << 0 << 0 << QStringList{"0", "1", "2"} << 1;
    QTest::addRow("ten distinct rows are removed one by one")
        << 12 << QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9} << 10 << 0 << QStringList{"10", "11"} << 1;
    // Ten entries are removed row by row, while eleven switch to a single modelReset.
    QTest::addRow("eleven distinct rows under one reset")
        << 12 << QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10} << 0 << 1 << QStringList{"11"} << 1;
    // The threshold counts list entries, not valid rows. Eleven entries with only row 0 valid
    // still reset.
    QTest::addRow("invalid values count towards the reset threshold")
        << 4 << QList<int>{0, -1, -2, -3, -4, -5, -6, -7, -8, -9, -10} << 0 << 1 << QStringList{"1", "2", "3"} << 1;
    // An empty list emits no signals at all, unlike the invalid-only list above.
    QTest::addRow("empty list does nothing") << 3 << QList<int>() << 0 << 0 << QStringList{"0", "1", "2"} << 0;
}

void TestImagesModel::removeIndices()
{
    QFETCH(int, rows);
    QFETCH(QList<int>, remove);
    QFETCH(int, removedNotifications);
    QFETCH(int, resets);
    QFETCH(QStringList, left);
    QFETCH(int, countSignals);

    QDir().mkpath(m_dir.filePath(QStringLiteral("rm")));
    QStringList paths;
    for (int i = 0; i < rows; ++i) {
        paths << m_dir.filePath(QStringLiteral("rm/%1.jpg").arg(i));
        // File i is 10 + i bytes, so the expected total can be rebuilt from the names left.
        QVERIFY(TestSupport::writeFile(paths.last(), QByteArray(10 + i, 'x')));
    }
    ImagesModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.insertImages(0, urlsFor(paths));

    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QSignalSpy count(&model, &ImagesModel::countChanged);
    QSignalSpy total(&model, &ImagesModel::totalSizeChanged);
    model.removeIndices(remove);

    QCOMPARE(removed.count(), removedNotifications);
    QCOMPARE(reset.count(), resets);
    QCOMPARE(count.count(), countSignals);
    QCOMPARE(total.count(), countSignals);
    QStringList names;
    qint64 expectedTotal = 0;
    for (int row = 0; row < model.count(); ++row) {
        names << QFileInfo(model.get(row)->fileName()).completeBaseName();
        // Each file's base name is its original index, which gives back its size.
        expectedTotal += 10 + names.last().toInt();
    }
    QCOMPARE(names, left);
    QCOMPARE(model.totalSize(), expectedTotal);
}

void TestImagesModel::removeImageAndReinsert()
{
    ImagesModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    model.insertImages(0, urlsFor({"/p/a.jpg", "/p/b.jpg"}));
    // The QPointer becomes null once the model deletes the item.
    QPointer<ImageSettings> gone = model.get(0);

    QSignalSpy count(&model, &ImagesModel::countChanged);
    // Both calls are out of range, so nothing is removed and nothing is signalled.
    model.removeImage(2);
    model.removeImage(-1);
    QCOMPARE(count.count(), 0);
    model.removeImage(0);
    QCOMPARE(count.count(), 1);
    QVERIFY(gone.isNull()); // the item is deleted with its row

    // A removed URL no longer counts as listed, so inserting it again appends a new row.
    QCOMPARE(model.insertImages(model.count(), urlsFor({"/p/a.jpg"})), 1);
    QCOMPARE(model.get(1)->source(), QUrl::fromLocalFile("/p/a.jpg"));
}

void TestImagesModel::removeAllOnEmptyModelOnlyClears()
{
    ImagesModel model;
    QSignalSpy cleared(&model, &ImagesModel::cleared);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    QSignalSpy count(&model, &ImagesModel::countChanged);
    QSignalSpy total(&model, &ImagesModel::totalSizeChanged);
    // On an empty model, cleared is still emitted, but there is no reset, count or size signal.
    model.removeAll();
    QCOMPARE(cleared.count(), 1);
    QCOMPARE(reset.count() + count.count() + total.count(), 0);

    model.insertImages(0, urlsFor({"/p/a.jpg"}));
    model.removeAll();
    QCOMPARE(cleared.count(), 2);
    QCOMPARE(reset.count(), 1);
    QCOMPARE(model.count(), 0);
    QCOMPARE(model.totalSize(), qint64(0));
    // The list forgets its URLs.
    QCOMPARE(model.insertImages(0, urlsFor({"/p/a.jpg"})), 1);
}

// 120 images give widths 8 to 71, which lets each row's map be checked below.
void TestImagesModel::imageInfoArrivesInBatches()
{
    const QStringList paths = makeImages(QStringLiteral("info"), 120);
    QVERIFY(!paths.isEmpty());
    ImagesModel model;
    QSignalSpy batches(&model, &ImagesModel::imageInfoBatchLoaded);
    model.insertImages(0, urlsFor(paths.mid(0, 110)));
    // Each insert call is batched on its own. 110 rows split into 50, 50 and 10, and the later 10
    // rows are not merged into the third batch.
    model.insertImages(model.count(), urlsFor(paths.mid(110)));

    // 110 rows give 3 batches, 10 more rows a fourth.
    QTRY_COMPARE_WITH_TIMEOUT(batches.count(), 4, 30000);
    for (int row = 0; row < model.count(); ++row) {
        const QVariantMap info = model.get(row)->cachedImageInfo();
        QCOMPARE(info.value(QStringLiteral("width")).toInt(), 8 + row % 64);
        QCOMPARE(info.value(QStringLiteral("height")).toInt(), 6);
    }
    // After the pool is drained, no further batch may appear beyond the four.
    drainBackgroundWork();
    QCOMPARE(batches.count(), 4);
}

void TestImagesModel::removeAllDropsRunningReader()
{
    // 400 images mean 8 batches of 50. The second folder uses seed 7.
    const QStringList first = makeImages(QStringLiteral("stale"), 400);
    const QStringList second = makeImages(QStringLiteral("fresh"), 60, 7);
    QVERIFY(!first.isEmpty() && !second.isEmpty());

    ImagesModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QSignalSpy batches(&model, &ImagesModel::imageInfoBatchLoaded);

    // Cleared before any batch was delivered: batches already read are dropped too.
    model.insertImages(0, urlsFor(first));
    model.removeAll();
    // Only the fresh rows' single batch may arrive. Everything the first reader read must be
    // discarded.
    model.insertImages(0, urlsFor(second.mid(0, 10)));
    QTRY_COMPARE_WITH_TIMEOUT(batches.count(), 1, 30000);
    drainBackgroundWork();
    QCOMPARE(batches.count(), 1);
    model.removeAll();
    // The spy is cleared so that the counts below start again from zero.
    batches.clear();

    // Let some of the 8 batches arrive, then clear while the reader is mid-way.
    model.insertImages(0, urlsFor(first));
    QTRY_VERIFY_WITH_TIMEOUT(batches.count() >= 1, 30000);
    const int seenBeforeClear = batches.count();
    model.removeAll();

    model.insertImages(0, urlsFor(second));
    // 60 fresh rows give exactly two more batches. Any late batch from the cleared reader would
    // push the count past this.
    QTRY_COMPARE_WITH_TIMEOUT(batches.count(), seenBeforeClear + 2, 30000);
    for (int row = 0; row < model.count(); ++row)
        QVERIFY(!model.get(row)->cachedImageInfo().isEmpty());

    // The cleared reader delivers nothing more, however late it ends.
    drainBackgroundWork();
    QCOMPARE(batches.count(), seenBeforeClear + 2);
}

void TestImagesModel::removedItemDoesNotStopItsBatch()
{
    const QStringList paths = makeImages(QStringLiteral("removed"), 30);
    QVERIFY(!paths.isEmpty());
    ImagesModel model;
    QSignalSpy batches(&model, &ImagesModel::imageInfoBatchLoaded);
    model.insertImages(0, urlsFor(paths));
    // Rows 3, then 0 and 10 of the shifted list, go before the one batch of 30 is delivered. The
    // 27 rows that remain must still receive their maps.
    model.removeImage(3);
    model.removeIndices({0, 10});

    QTRY_COMPARE_WITH_TIMEOUT(batches.count(), 1, 30000);
    QCOMPARE(model.count(), 27);
    for (int row = 0; row < model.count(); ++row)
        QVERIFY2(!model.get(row)->cachedImageInfo().isEmpty(), qPrintable(model.get(row)->fileName()));
}

// The reader is still running when the model is destroyed.
void TestImagesModel::destroyingModelWhileReaderRuns()
{
    const QStringList paths = makeImages(QStringLiteral("destroy"), 200);
    QVERIFY(!paths.isEmpty());
    auto model = std::make_unique<ImagesModel>();
    model->insertImages(0, urlsFor(paths));
    // Destroys the model at once, while its 200 rows are still being read.
    model.reset();
    // Batches posted for the dead model are discarded (ASan would catch a touch).
    drainBackgroundWork();
}

void TestImagesModel::backupStoresEachContentOnce()
{
    // 12 images with seed 3, in a folder of their own.
    const QStringList paths = makeImages(QStringLiteral("backup"), 12, 3);
    QVERIFY(!paths.isEmpty());
    // The same photo under another name, and an unreadable entry.
    const QString copy = m_dir.filePath(QStringLiteral("backup/copy of img00004.jpg"));
    QFile::remove(copy);
    QVERIFY(QFile::copy(paths.at(4), copy));
    const QString missing = m_dir.filePath(QStringLiteral("backup/missing.jpg"));

    MetadataStore store(m_dir.filePath(QStringLiteral("db/first.db")));
    ImagesModel model;
    // With a store set, each insert call also queues a metadata backup job for its rows.
    model.setMetadataStore(&store);
    model.insertImages(0, urlsFor(paths.mid(0, 6)));
    // A second backup job, which holds the copy and the missing file, is queued behind the first.
    model.insertImages(model.count(), urlsFor(paths.mid(6) + QStringList{copy, missing}));
    drainBackgroundWork(); // the chained job is queued before its predecessor ends

    // Both jobs ran to the end, in order.
    const std::atomic<bool> never{false};
    for (const QString &path : paths) {
        // The flag is never set, so the hash always runs to completion.
        const QString hash = CompressionEngine::fileHash(path, never);
        QVERIFY(store.contains(hash));
        const MetadataRecord record = store.findByHash(hash);
        QCOMPARE(record.filePath, path);
        QCOMPARE(record.fileName, QFileInfo(path).fileName());
        QCOMPARE(record.fileSize, QFileInfo(path).size());
        QCOMPARE(record.imageWidth, QImage(path).width());
        QCOMPARE(record.imageHeight, 6);
    }
    // The copy has the same content, so the first file's entry stands.
    QCOMPARE(store.findByHash(CompressionEngine::fileHash(copy, never)).filePath, paths.at(4));
}

// The Exif of a HEIC or AVIF photo is backed up like a JPEG's.
void TestImagesModel::heifBackupHoldsItsExif()
{
    // A JPEG with an Exif block added by the fixture. The assertion below checks for a run of 63
    // 'd' bytes in the Exif read back, and that run is the payload that follows the file into each
    // HEIF file.
    const QByteArray tagged = EngineFixtures::withExif(ImageCodecs::encodeJpeg(TestSupport::photoLike(40, 30), 80), 6, 64);
    const QString jpeg = m_dir.filePath(QStringLiteral("heif-backup/tagged.jpg"));
    QVERIFY(QDir().mkpath(QFileInfo(jpeg).absolutePath()));
    QVERIFY(TestSupport::writeFile(jpeg, tagged));
    const QByteArray exif = ImageCodecs::readMetadataBlobs(jpeg).exif;
    QVERIFY(exif.contains(QByteArray(63, 'd')));

    QStringList paths;
    // Only formats that this libheif can encode are tested, and the test is skipped when neither
    // is available.
    if (HeifCodec::hasHevcEncoder())
        paths << m_dir.filePath(QStringLiteral("heif-backup/photo.heic"));
    if (HeifCodec::hasAv1Encoder())
        paths << m_dir.filePath(QStringLiteral("heif-backup/photo.avif"));
    if (paths.isEmpty())
        QSKIP("no HEIC or AVIF encoder in this libheif");
    for (const QString &path : std::as_const(paths)) {
        // A different seed for each file gives each file distinct content, so each has its own
        // hash.
        const QImage photo = TestSupport::photoLike(40, 30, paths.indexOf(path) + 1);
        const QByteArray bytes = path.endsWith(QLatin1String(".heic")) ? HeifCodec::encodeHeic(photo, 50, exif)
                                                                       : HeifCodec::encodeAvif(photo, 50, exif);
        QVERIFY(TestSupport::writeFile(path, bytes));
    }

    MetadataStore store(m_dir.filePath(QStringLiteral("db/heif.db")));
    ImagesModel model;
    model.setMetadataStore(&store);
    model.insertImages(0, urlsFor(paths));
    drainBackgroundWork();

    const std::atomic<bool> never{false};
    for (const QString &path : std::as_const(paths)) {
        const MetadataRecord record = store.findByHash(CompressionEngine::fileHash(path, never));
        // An empty fileHash means no record was found for that content.
        QVERIFY2(!record.fileHash.isEmpty(), qPrintable(path));
        QVERIFY(record.exif.contains(QByteArray(63, 'd')));
        // The stored Exif must equal what readMetadataBlobs reads from the HEIF file itself.
        QCOMPARE(record.exif, ImageCodecs::readMetadataBlobs(path).exif);
    }
}

void TestImagesModel::clearAndDestroyWhileBackupRuns()
{
    const QStringList paths = makeImages(QStringLiteral("busy"), 300, 11);
    QVERIFY(!paths.isEmpty());
    {
        // Declared before the model, so it goes right after the model, as in
        // the application: no backup job may still use it then.
        MetadataStore store(m_dir.filePath(QStringLiteral("db/busy.db")));
        ImagesModel model;
        QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.setMetadataStore(&store);
        // Two insert calls queue two backup jobs and two readers, all cancelled at once by
        // removeAll.
        model.insertImages(0, urlsFor(paths.mid(0, 150)));
        model.insertImages(model.count(), urlsFor(paths.mid(150)));
        model.removeAll();
        // New rows after the clear start their own reader and backup job.
        QSignalSpy batches(&model, &ImagesModel::imageInfoBatchLoaded);
        model.insertImages(0, urlsFor(paths.mid(0, 5)));
        // Five rows give one batch. Nothing from the cleared 300 rows may be counted.
        QTRY_COMPARE_WITH_TIMEOUT(batches.count(), 1, 30000);
        drainBackgroundWork();
        QCOMPARE(batches.count(), 1);

        // The job started after the clear ran to the end.
        const std::atomic<bool> never{false};
        for (int i = 0; i < 5; ++i)
            QVERIFY(store.contains(CompressionEngine::fileHash(paths.at(i), never)));

        // Rows 200 to 299 start new work that is still pending when the scope ends.
        model.insertImages(model.count(), urlsFor(paths.mid(200)));
    } // destroyed with work pending: waits for the backup job, drops the rest
    // The pool is drained after the model and store are gone, so any leftover job runs against
    // destroyed objects only if the model failed to stop it.
    drainBackgroundWork();
}

void TestImagesModel::addedFileLeftByCrashIsMended()
{
    // A kill between the two renames of an in-place write left no file under
    // the name, only its backup and its finished replacement.
    const QString folder = m_dir.filePath(QStringLiteral("crashed"));
    QVERIFY(QDir().mkpath(folder));
    const QString file = folder + QStringLiteral("/x.jpg");
    const QByteArray original = ImageCodecs::encodeJpeg(TestSupport::photoLike(30, 20, 3), 95);
    const QByteArray replacement = ImageCodecs::encodeJpeg(TestSupport::photoLike(30, 20, 3), 40);
    // The file itself does not exist. Its original sits under backupPathFor and the finished
    // output under temporaryPathFor.
    QVERIFY(TestSupport::writeFile(CompressionEngine::backupPathFor(file), original));
    QVERIFY(TestSupport::writeFile(CompressionEngine::temporaryPathFor(file), replacement));

    ImagesModel model;
    QSignalSpy totalSize(&model, &ImagesModel::totalSizeChanged);
    QCOMPARE(model.insertImages(0, urlsFor({file})), 1);
    // The row is added with size 0 because nothing exists at the path yet.
    QCOMPARE(model.get(0)->originalSize(), qint64(0));
    // The mend happens in the background, so the size becomes the replacement's only later.
    QTRY_COMPARE_WITH_TIMEOUT(model.get(0)->originalSize(), qint64(replacement.size()), 60000);
    QCOMPARE(model.totalSize(), qint64(replacement.size()));
    QCOMPARE(model.get(0)->cachedImageInfo().value(QStringLiteral("width")).toInt(), 30);
    // The replacement is moved into place, and both side files are gone afterwards.
    QCOMPARE(TestSupport::readFile(file), replacement);
    QVERIFY(!QFileInfo::exists(CompressionEngine::backupPathFor(file)));
    QVERIFY(!QFileInfo::exists(CompressionEngine::temporaryPathFor(file)));
    drainBackgroundWork();
}

QTEST_MAIN(TestImagesModel)
#include "tst_imagesmodel.moc"
