/*
 * Qt Test cases for ImagesSortFilterModel, the proxy that filters and sorts an ImagesModel of
 * image files. Each case builds a Fixture, which writes real files of given sizes into a temporary
 * folder and connects the proxy to the model. The Fixture attaches a QAbstractItemModelTester
 * before inserting the files, so each row change the proxy reports is checked. Cases drive the
 * filter text and sort column and compare the visible rows, as relative paths, with expected
 * lists. Others check row mapping, byte totals, range selections, and that a source other than
 * ImagesModel passes through unfiltered and unsorted.
 */
#include <algorithm>
#include "ImageSettings.h"
#include "ImagesModel.h"
#include "ImagesSortFilterModel.h"
#include "TestSupport.h"

#include <QAbstractItemModelTester>
#include <QSignalSpy>
#include <QStringListModel>
#include <QTemporaryDir>
#include <QTest>
#include <QThreadPool>

#include <memory>

// A list of files (relative path, size in bytes) behind the proxy.
struct Fixture
{
    // Declared first so it is destroyed last, after the tester, proxy and model.
    QTemporaryDir dir;
    ImagesModel model;
    ImagesSortFilterModel proxy;
    // Created after setSourceModel and before the insertion, so it watches the proxy from the
    // first inserted row.
    std::unique_ptr<QAbstractItemModelTester> tester;

    explicit Fixture(const QList<QPair<QString, int>> &files)
    {
        QList<QUrl> urls;
        for (const auto &[name, size] : files) {
            const QString path = dir.filePath(name);
            // Creates the folders for nested names such as 2023/beach.jpg.
            QDir().mkpath(QFileInfo(path).path());
            TestSupport::writeFile(path, QByteArray(size, 'x'));
            urls << QUrl::fromLocalFile(path);
        }
        proxy.setSourceModel(&model);
        tester = std::make_unique<QAbstractItemModelTester>(&proxy, QAbstractItemModelTester::FailureReportingMode::QtTest);
        model.insertImages(0, urls);
    }
    ~Fixture()
    {
        // Waits for all work on the global thread pool before the members are torn down.
        QThreadPool::globalInstance()->waitForDone();
    }

    // Relative paths of the rows the proxy shows, in its order.
    QStringList shown() const
    {
        QStringList names;
        for (int row = 0; row < proxy.count(); ++row)
            names << QDir(dir.path()).relativeFilePath(proxy.get(row)->source().toLocalFile());
        return names;
    }
};

class TestSortFilterModel : public QObject
{
    Q_OBJECT

private slots:
    void filter_data();
    void filter();
    void sortOrders_data();
    void sortOrders();
    void sortColumnSignalsAndRestore();
    void insertedRowsTakeTheirPlace();
    void rowMapping();
    void foreignSourceModel();
};

// Each file has a distinct size, so the size order is unambiguous. The names mix case, sit in
// folders, and one file name contains a folder name.
static const QList<QPair<QString, int>> kFiles{
    {"2023/beach.jpg", 300}, {"b.png", 100}, {"A.png", 200}, {"other/photo.JPG", 50}, {"2024/2023-notes.webp", 400},
};

void TestSortFilterModel::filter_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("visible");
    QTest::addRow("empty filter shows everything")
        << "" << QStringList{"2023/beach.jpg", "b.png", "A.png", "other/photo.JPG", "2024/2023-notes.webp"};
    // The filter looks beyond the file name: the folder 2023 matches as well as 2023-notes.
    QTest::addRow("folder names take part") << "2023" << QStringList{"2023/beach.jpg", "2024/2023-notes.webp"};
    QTest::addRow("case does not matter") << "jpg" << QStringList{"2023/beach.jpg", "other/photo.JPG"};
    QTest::addRow("upper case finds lower case") << "PNG" << QStringList{"b.png", "A.png"};
    QTest::addRow("no match hides everything") << "zzz" << QStringList();
}

void TestSortFilterModel::filter()
{
    QFETCH(QString, text);
    QFETCH(QStringList, visible);
    Fixture f(kFiles);
    QSignalSpy count(&f.proxy, &ImagesSortFilterModel::countChanged);
    QSignalSpy changed(&f.proxy, &ImagesSortFilterModel::filterTextChanged);

    f.proxy.setFilterText(text);
    QCOMPARE(f.shown(), visible);
    // An empty filter is already the default, so setting it emits nothing; each non-empty text
    // emits once, and the repeat below is silent.
    QCOMPARE(changed.count(), text.isEmpty() ? 0 : 1);
    if (visible.size() < kFiles.size())
        QVERIFY(count.count() >= 1); // rows leaving the view re-signal count
    f.proxy.setFilterText(text);
    QCOMPARE(changed.count(), text.isEmpty() ? 0 : 1);

    // Clearing the filter brings every row back.
    f.proxy.setFilterText(QString());
    // kFiles holds 5 files, and all of them must be shown again.
    QCOMPARE(f.proxy.count(), kFiles.size());
}

void TestSortFilterModel::sortOrders_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QStringList>("order");
    QTest::addRow("no sort keeps the list order")
        << int(ImagesSortFilterModel::NoSort)
        << QStringList{"2023/beach.jpg", "b.png", "A.png", "other/photo.JPG", "2024/2023-notes.webp"};
    // Sorted on the file name alone: 2023-notes, A, b, beach, photo.
    QTest::addRow("by name, case-insensitive")
        << int(ImagesSortFilterModel::ByName)
        << QStringList{"2024/2023-notes.webp", "A.png", "b.png", "2023/beach.jpg", "other/photo.JPG"};
    QTest::addRow("by size, smallest first")
        << int(ImagesSortFilterModel::BySize)
        << QStringList{"other/photo.JPG", "b.png", "A.png", "2023/beach.jpg", "2024/2023-notes.webp"};
    // Statuses set below: beach Error, b Done, A Ready, photo Pending, notes Compressing.
    QTest::addRow("by status in Ready..Error order")
        << int(ImagesSortFilterModel::ByStatus)
        << QStringList{"A.png", "other/photo.JPG", "2024/2023-notes.webp", "b.png", "2023/beach.jpg"};
    // Column 7 matches no sort, so the rows stay in list order.
    QTest::addRow("unknown column keeps the list order")
        << 7 << QStringList{"2023/beach.jpg", "b.png", "A.png", "other/photo.JPG", "2024/2023-notes.webp"};
}

void TestSortFilterModel::sortOrders()
{
    QFETCH(int, column);
    QFETCH(QStringList, order);
    Fixture f(kFiles);
    const ImageSettings::Status statuses[] = {ImageSettings::Error, ImageSettings::Done, ImageSettings::Ready,
                                              ImageSettings::Pending, ImageSettings::Compressing};
    // Statuses are assigned by source row, which is the order of kFiles.
    for (int row = 0; row < f.model.count(); ++row)
        f.model.get(row)->setStatus(statuses[row]);

    f.proxy.setSortColumn(column);
    // The column is stored as given, even when it is unknown.
    QCOMPARE(f.proxy.sortColumn(), column);
    QCOMPARE(f.shown(), order);
}

void TestSortFilterModel::sortColumnSignalsAndRestore()
{
    // Same names in different folders keep the list order when sorted by name.
    Fixture f({{"x/same.jpg", 3}, {"b.jpg", 2}, {"y/same.jpg", 1}, {"a.jpg", 4}});
    QSignalSpy spy(&f.proxy, &ImagesSortFilterModel::sortColumnChanged);
    QSignalSpy layout(&f.proxy, &QAbstractItemModel::layoutChanged);

    f.proxy.setSortColumn(ImagesSortFilterModel::ByName);
    // The two same.jpg rows tie and keep their list order, x before y.
    QCOMPARE(f.shown(), (QStringList{"a.jpg", "b.jpg", "x/same.jpg", "y/same.jpg"}));
    f.proxy.setSortColumn(ImagesSortFilterModel::ByStatus);
    // Layout count taken after the first switch to ByStatus, to show the repeat adds none.
    const int layoutsAfterFirst = layout.count();
    f.proxy.setSortColumn(ImagesSortFilterModel::ByStatus);
    QCOMPARE(spy.count(), 2);
    QCOMPARE(layout.count(), layoutsAfterFirst); // the second call does not sort again

    f.proxy.setSortColumn(ImagesSortFilterModel::NoSort);
    QCOMPARE(f.shown(), (QStringList{"x/same.jpg", "b.jpg", "y/same.jpg", "a.jpg"}));
    QCOMPARE(spy.count(), 3);

    // Equal keys and unknown columns fall back to the list order, not to the
    // order of the column sorted before.
    f.proxy.setSortColumn(ImagesSortFilterModel::BySize);
    // Sizes 1, 2, 3 and 4 give y, b, x, a.
    QCOMPARE(f.shown(), (QStringList{"y/same.jpg", "b.jpg", "x/same.jpg", "a.jpg"}));
    f.proxy.setSortColumn(ImagesSortFilterModel::ByStatus);
    // All statuses are equal, so the list order returns, not the size order just shown.
    QCOMPARE(f.shown(), (QStringList{"x/same.jpg", "b.jpg", "y/same.jpg", "a.jpg"}));
    f.proxy.setSortColumn(ImagesSortFilterModel::BySize);
    f.proxy.setSortColumn(42);
    // 42 after BySize also gives the list order.
    QCOMPARE(f.shown(), (QStringList{"x/same.jpg", "b.jpg", "y/same.jpg", "a.jpg"}));
}

void TestSortFilterModel::insertedRowsTakeTheirPlace()
{
    Fixture f({{"c.jpg", 30}, {"a.jpg", 10}});
    f.proxy.setSortColumn(ImagesSortFilterModel::BySize);
    f.proxy.setFilterText(QStringLiteral(".jpg"));
    QSignalSpy count(&f.proxy, &ImagesSortFilterModel::countChanged);

    const QString b = f.dir.filePath(QStringLiteral("b.jpg"));
    const QString hidden = f.dir.filePath(QStringLiteral("d.png"));
    QVERIFY(TestSupport::writeFile(b, QByteArray(20, 'x')));
    f.model.insertImages(f.model.count(), {QUrl::fromLocalFile(b), QUrl::fromLocalFile(hidden)});
    // d.png is in the model but fails the .jpg filter; b.jpg (20 bytes) falls between a (10) and c
    // (30).
    QCOMPARE(f.shown(), (QStringList{"a.jpg", "b.jpg", "c.jpg"}));
    // Two rows arrived in one insertion, with one hidden, and count is signalled once.
    QCOMPARE(count.count(), 1);

    // A status change is not a data change of the list: the order stays as it is.
    f.proxy.setSortColumn(ImagesSortFilterModel::ByStatus);
    f.model.get(0)->setStatus(ImageSettings::Error);
    // After sorting by status all statuses tie, giving list order c, a, b; c's later change to
    // Error does not move it.
    QCOMPARE(f.shown(), (QStringList{"c.jpg", "a.jpg", "b.jpg"}));

    // Removes source rows 0 and 1 (c and a), leaving b shown and d.png hidden.
    f.model.removeIndices({0, 1});
    QCOMPARE(f.shown(), QStringList{"b.jpg"});
    f.model.removeAll();
    QCOMPARE(f.proxy.count(), 0);
}

void TestSortFilterModel::rowMapping()
{
    Fixture f(kFiles);
    f.proxy.setSortColumn(ImagesSortFilterModel::BySize);
    // Sizes by proxy row: 50, 100, 200, 300, 400 = source rows 3, 1, 2, 0, 4.
    QCOMPARE(f.proxy.sourceRow(0), 3);
    QCOMPARE(f.proxy.sourceRow(4), 4);
    QCOMPARE(f.proxy.get(0), f.model.get(3));
    // -1 and count() are the first rows outside the valid range.
    for (int bad : {-1, f.proxy.count()}) {
        QCOMPARE(f.proxy.sourceRow(bad), -1);
        QCOMPARE(f.proxy.get(bad), nullptr);
    }
    QCOMPARE(f.proxy.bytesForRows({}), qint64(0));
    // Each entry is counted, so the duplicate 0 adds 50 twice, while -1 and 99 add nothing.
    QCOMPARE(f.proxy.bytesForRows({0, 0, 4, -1, 99}), qint64(50 + 50 + 400));

    f.proxy.setFilterText(QStringLiteral(".png"));
    QCOMPARE(f.proxy.count(), 2);
    QCOMPARE(f.proxy.sourceRow(1), 2); // A.png (200) after b.png (100)
    // Only two rows remain, so the missing row 2 adds nothing: 100 + 200.
    QCOMPARE(f.proxy.bytesForRows({0, 1, 2}), qint64(300));

    // A row range for one-step selection, clamped to the shown rows.
    const auto rows = [&](int first, int last) {
        QList<int> out;
        for (const QModelIndex &index : f.proxy.rowSelection(first, last).indexes())
            out.append(index.row());
        std::sort(out.begin(), out.end());
        return out;
    };
    QCOMPARE(rows(0, 1), QList<int>({0, 1}));
    // Out-of-range ends are clamped to the shown rows 0..1.
    QCOMPARE(rows(-5, 99), QList<int>({0, 1}));
    // A first row after the last row gives an empty selection.
    QCOMPARE(rows(1, 0), QList<int>());
    QCOMPARE(rows(5, 9), QList<int>());
}

void TestSortFilterModel::foreignSourceModel()
{
    // A QStringListModel source has no image items: the proxy accepts every row, keeps the source
    // order, and get returns null.
    QStringListModel strings({QStringLiteral("b"), QStringLiteral("a")});
    ImagesSortFilterModel proxy;
    proxy.setSourceModel(&strings);
    proxy.setFilterText(QStringLiteral("zzz"));
    proxy.setSortColumn(ImagesSortFilterModel::ByName);
    QCOMPARE(proxy.count(), 2); // accepted and left in order
    QCOMPARE(proxy.sourceRow(0), 0);
    QCOMPARE(proxy.get(0), nullptr);
}

QTEST_MAIN(TestSortFilterModel)
#include "tst_sortfiltermodel.moc"
