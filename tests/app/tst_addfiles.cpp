/*
 * Tests adding files through the application viewer. Each test builds a tree of files in a
 * temporary folder, calls addFiles or sends file-open events, and waits until addingFiles goes
 * false. It then checks the rows of the images model, their root folders, the count of busy-state
 * signals and the files left on disk. The scan runs on the global thread pool and posts its
 * results back to the main thread, so each test ends with drainWork and nothing from one test
 * arrives during the next. ViewerTestEnv::isolate runs once before all of them.
 */
#include "ApplicationViewer.h"
#include "ImageSettings.h"
#include "ImageEncoders.h"
#include "TestSupport.h"
#include "ViewerTestEnv.h"

#include <QFileOpenEvent>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtTest>

namespace {

// Empty files are enough: the scan looks at names only.
void touch(const QString &path)
{
    // The parent folders are made first, so nested paths such as "album/a/b/photo0.jpg" can be
    // created.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    // Inside this void helper, a failed QVERIFY returns only from touch, while the calling test
    // goes on.
    QVERIFY(file.open(QIODevice::WriteOnly));
}

QStringList listedPaths(ImagesModel *model)
{
    QStringList paths;
    // The paths are taken in model row order, so comparisons also check the order of the rows.
    for (int row = 0; row < model->rowCount(); ++row)
        paths.append(model->get(row)->source().toLocalFile());
    return paths;
}

// Waits for the scan and every other job on the global pool, then delivers
// what they posted.
void drainWork()
{
    // waitForDone blocks until every queued and running job on the global pool has ended. The
    // posted events are then delivered, so the model holds the results before the test checks or
    // finishes.
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

} // namespace

class TestAddFiles : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { ViewerTestEnv::isolate(); }

    // Expected batch sizes come from 450 images split into inserts of 200: 200, 200 and then the
    // remaining 50.
    void folderArrivesInBatchesOf200WithTheCleanedRoot()
    {
        QTemporaryDir dir;
        const QString root = dir.filePath(QStringLiteral("album"));
        // i % 3 puts 150 photos each in "a/b", in "c", and in "." (the root itself); i = 2, for
        // example, gives "album/./photo2.jpg".
        for (int i = 0; i < 450; ++i)
            touch(QStringLiteral("%1/%2/photo%3.jpg").arg(root).arg(i % 3 == 0 ? "a/b" : (i % 3 == 1 ? "c" : ".")).arg(i));
        // Twenty text files sit beside the photos in "c"; the total staying at 450 proves the scan
        // skips them.
        for (int i = 0; i < 20; ++i)
            touch(QStringLiteral("%1/c/notes%2.txt").arg(root).arg(i));

        ApplicationViewer viewer;
        QSignalSpy inserted(viewer.imagesModel(), &QAbstractItemModel::rowsInserted);
        QSignalSpy busy(&viewer, &ApplicationViewer::addingFilesChanged);
        // A trailing separator and a dot part name the same root folder.
        viewer.addFiles({QUrl::fromLocalFile(root + QStringLiteral("/./"))});
        // The busy state is already true when addFiles returns, before any scanning has happened.
        QVERIFY(viewer.addingFiles());
        QTRY_VERIFY_WITH_TIMEOUT(!viewer.addingFiles(), 30000);

        QList<int> sizes;
        for (const QList<QVariant> &args : std::as_const(inserted))
            sizes.append(args.at(2).toInt() - args.at(1).toInt() + 1);
        QCOMPARE(sizes, (QList<int>{200, 200, 50}));
        QCOMPARE(viewer.imagesModel()->rowCount(), 450);
        for (int row = 0; row < 450; ++row)
            QCOMPARE(viewer.imagesModel()->get(row)->rootFolder, QDir::cleanPath(root));
        // Two changes: busy at the start, then idle at the end.
        QCOMPARE(busy.count(), 2);
        drainWork();
    }

    void filesAndFoldersFollowTheDroppedOrder()
    {
        QTemporaryDir dir;
        const QString a = dir.filePath(QStringLiteral("a.jpg"));
        const QString b = dir.filePath(QStringLiteral("b.png"));
        const QString folder = dir.filePath(QStringLiteral("folder"));
        touch(a);
        touch(b);
        touch(folder + QStringLiteral("/x.webp"));
        touch(folder + QStringLiteral("/y.heic"));
        const QString later = dir.filePath(QStringLiteral("later.gif"));
        touch(later);

        ApplicationViewer viewer;
        // Two loose files, then a folder, then another loose file; the rows must keep this order.
        viewer.addFiles({QUrl::fromLocalFile(a), QUrl::fromLocalFile(b), QUrl::fromLocalFile(folder),
                         QUrl::fromLocalFile(later)});
        QTRY_VERIFY_WITH_TIMEOUT(!viewer.addingFiles(), 60000);
        const QStringList paths = listedPaths(viewer.imagesModel());
        QCOMPARE(paths.size(), 5);
        QCOMPARE(paths.at(0), a);
        QCOMPARE(paths.at(1), b);
        // Only the folder's two files' positions (rows 2 and 3) are fixed, not their order, so
        // they are compared as a set.
        QCOMPARE(QSet<QString>(paths.begin() + 2, paths.begin() + 4),
                 (QSet<QString>{folder + QStringLiteral("/x.webp"), folder + QStringLiteral("/y.heic")}));
        QCOMPARE(paths.at(4), later);
        // Loose files get an empty root folder, while files found inside a dropped folder get that
        // folder as their root.
        QCOMPARE(viewer.imagesModel()->get(0)->rootFolder, QString());
        QCOMPARE(viewer.imagesModel()->get(2)->rootFolder, folder);
        QCOMPARE(viewer.imagesModel()->get(4)->rootFolder, QString());
        drainWork();
    }

    void aNewerCallDropsTheOlderScan()
    {
        QTemporaryDir dir;
        const QString big = dir.filePath(QStringLiteral("big"));
        const QString small = dir.filePath(QStringLiteral("small"));
        for (int i = 0; i < 1000; ++i)
            touch(QStringLiteral("%1/%2.jpg").arg(big).arg(i));
        for (int i = 0; i < 5; ++i)
            touch(QStringLiteral("%1/%2.png").arg(small).arg(i));

        ApplicationViewer viewer;
        QSignalSpy busy(&viewer, &ApplicationViewer::addingFilesChanged);
        viewer.addFiles({QUrl::fromLocalFile(big)});
        // The second call comes before the first scan can finish, so the first one's results must
        // be discarded.
        viewer.addFiles({QUrl::fromLocalFile(small)});
        QTRY_VERIFY_WITH_TIMEOUT(!viewer.addingFiles(), 60000);
        drainWork();
        // Whatever the first scan had posted was still queued and is dropped.
        const QStringList paths = listedPaths(viewer.imagesModel());
        // Only the small folder's five images may be listed, not any of the big folder's thousand.
        QCOMPARE(paths.size(), 5);
        for (const QString &path : paths)
            QVERIFY2(path.startsWith(small), qPrintable(path));
        QCOMPARE(busy.count(), 3); // one per call, one at the end of the second scan
    }

    void clearingDuringAScanAddsNothingMoreAndEndsTheBusyState()
    {
        QTemporaryDir dir;
        const QString big = dir.filePath(QStringLiteral("big"));
        // 3000 files spread over ten subfolders by i % 10, so each subfolder holds 300.
        for (int i = 0; i < 3000; ++i)
            touch(QStringLiteral("%1/%2/%3.jpg").arg(big).arg(i % 10).arg(i));

        ApplicationViewer viewer;
        viewer.addFiles({QUrl::fromLocalFile(big)});
        // Waiting until rows arrive means the clearing below happens in the middle of the scan.
        QTRY_VERIFY_WITH_TIMEOUT(viewer.imagesModel()->rowCount() > 0, 60000);
        viewer.imagesModel()->removeAll();
        QCOMPARE(viewer.imagesModel()->rowCount(), 0);
        // removeAll ends the busy state at once, without waiting for the scan.
        QVERIFY(!viewer.addingFiles());
        drainWork();
        // Even after the scan's queued results are delivered, the list stays empty.
        QCOMPARE(viewer.imagesModel()->rowCount(), 0);
        QVERIFY(!viewer.addingFiles());

        // Cleared before anything arrived.
        viewer.addFiles({QUrl::fromLocalFile(big)});
        // Cleared straight after the call, before the scan could post anything.
        viewer.imagesModel()->removeAll();
        drainWork();
        QCOMPARE(viewer.imagesModel()->rowCount(), 0);
        QVERIFY(!viewer.addingFiles());

        // The next scan works as usual.
        viewer.addFiles({QUrl::fromLocalFile(big + QStringLiteral("/3"))});
        QTRY_VERIFY_WITH_TIMEOUT(!viewer.addingFiles(), 60000);
        // Subfolder "3" holds the files with i % 10 == 3, which is 300 of them.
        QCOMPARE(viewer.imagesModel()->rowCount(), 300);
        drainWork();
    }

    void skipsWhatIsNotALocalReadableImage()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("folder"));
        touch(folder + QStringLiteral("/shown.jpg"));
        touch(folder + QStringLiteral("/.hidden.jpg"));
        touch(folder + QStringLiteral("/.hiddendir/inside.jpg"));
        touch(folder + QStringLiteral("/readme.txt"));
        const QString elsewhere = dir.filePath(QStringLiteral("elsewhere"));
        touch(elsewhere + QStringLiteral("/linked.jpg"));
        // A link from inside the folder to another folder; the image behind the link must not be
        // listed.
        QVERIFY(QFile::link(elsewhere, folder + QStringLiteral("/link")));
        const QString hiddenAlone = dir.filePath(QStringLiteral(".alone.png"));
        touch(hiddenAlone);
        const QString missing = dir.filePath(QStringLiteral("photo.jpg")); // never created
        const QString text = dir.filePath(QStringLiteral("notes.txt"));
        touch(text);

        ApplicationViewer viewer;
        viewer.addFiles({QUrl(QStringLiteral("http://example.org/remote.jpg")), QUrl::fromLocalFile(folder),
                         QUrl::fromLocalFile(hiddenAlone), QUrl::fromLocalFile(missing), QUrl::fromLocalFile(text)});
        QTRY_VERIFY_WITH_TIMEOUT(!viewer.addingFiles(), 60000);
        // Listed are the visible image in the folder, the hidden file dropped on its own and the
        // missing image name. Skipped are the remote URL, the text files, the hidden file, the
        // hidden folder and the linked folder inside the dropped folder.
        QCOMPARE(listedPaths(viewer.imagesModel()),
                 (QStringList{folder + QStringLiteral("/shown.jpg"), hiddenAlone, missing}));
        drainWork();
    }

    void aPhotoLeftAsBackupByACrashIsMendedAndListed()
    {
        // Killed between moving the original aside and renaming the new file
        // in: only "<name>.qforig" and an unfinished "<name>.qftmp" remain.
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("folder"));
        const QString photo = folder + QStringLiteral("/sub/photo.jpg");
        QDir().mkpath(QFileInfo(photo).absolutePath());
        // A real JPEG lets the byte comparison below prove that the original content is what gets
        // restored.
        const QByteArray original = ImageCodecs::encodeJpeg(TestSupport::photoLike(32, 24, 3), 90);
        QVERIFY(TestSupport::writeFile(photo + QStringLiteral(".qforig"), original));
        // The half-length copy stands for the new file that was cut off before it was complete.
        QVERIFY(TestSupport::writeFile(photo + QStringLiteral(".qftmp"), original.left(original.size() / 2)));

        ApplicationViewer viewer;
        viewer.addFiles({QUrl::fromLocalFile(folder)});
        QTRY_VERIFY_WITH_TIMEOUT(!viewer.addingFiles(), 60000);
        // The mended photo is listed under its own name, without either suffix.
        QCOMPARE(listedPaths(viewer.imagesModel()), QStringList{photo});
        // The original bytes are back under the photo's name, and both leftover files are gone.
        QCOMPARE(TestSupport::readFile(photo), original);
        QVERIFY(!QFile::exists(photo + QStringLiteral(".qforig")));
        QVERIFY(!QFile::exists(photo + QStringLiteral(".qftmp")));
        drainWork();
    }

    void aLinkedFolderOutsideTheDroppedOneIsLeftAlone()
    {
        // A pair left by a crash in a folder that the dropped tree only links
        // to: the listing does not enter the link, and neither may the repair.
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("folder"));
        const QString outside = dir.filePath(QStringLiteral("elsewhere"));
        const QString photo = outside + QStringLiteral("/photo.jpg");
        QDir().mkpath(folder + QStringLiteral("/sub"));
        QDir().mkpath(outside);
        touch(folder + QStringLiteral("/sub/own.jpg"));
        const QByteArray original = ImageCodecs::encodeJpeg(TestSupport::photoLike(32, 24, 3), 90);
        const QByteArray partial = original.left(original.size() / 2);
        QVERIFY(TestSupport::writeFile(photo + QStringLiteral(".qforig"), original));
        QVERIFY(TestSupport::writeFile(photo + QStringLiteral(".qftmp"), partial));
        // The test ends as skipped when a symbolic link cannot be made.
        if (!QFile::link(outside, folder + QStringLiteral("/sub/linked")))
            QSKIP("symbolic links cannot be made here");

        ApplicationViewer viewer;
        viewer.addFiles({QUrl::fromLocalFile(folder)});
        QTRY_VERIFY_WITH_TIMEOUT(!viewer.addingFiles(), 30000);
        QCOMPARE(listedPaths(viewer.imagesModel()), QStringList{folder + QStringLiteral("/sub/own.jpg")});
        // Nothing outside the dropped tree changes: no photo is restored there, and both leftover
        // files keep their bytes.
        QVERIFY(!QFile::exists(photo));
        QCOMPARE(TestSupport::readFile(photo + QStringLiteral(".qforig")), original);
        QCOMPARE(TestSupport::readFile(photo + QStringLiteral(".qftmp")), partial);
        drainWork();
    }

    void aDroppedFileAndTheSameFileFromAFolderAreOneRow()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("folder"));
        // A name with a non-ASCII letter and a space gives URLs that can be spelled in more than
        // one way.
        const QString photo = folder + QStringLiteral("/café 1.jpg");
        touch(photo);

        ApplicationViewer viewer;
        viewer.addFiles({QUrl::fromLocalFile(folder)});
        QTRY_VERIFY_WITH_TIMEOUT(!viewer.addingFiles(), 60000);
        QCOMPARE(viewer.imagesModel()->rowCount(), 1);
        // Other spellings of the same file's URL, as drops may carry them.
        QUrl withFragment = QUrl::fromLocalFile(photo);
        withFragment.setFragment(QStringLiteral("page"));
        QUrl withQuery = QUrl::fromLocalFile(photo);
        withQuery.setQuery(QStringLiteral("v=2"));
        viewer.addFiles({withFragment, withQuery});
        QTRY_VERIFY_WITH_TIMEOUT(!viewer.addingFiles(), 60000);
        // The fragment and query spellings resolve to the file already listed, so no row is added,
        // and the stored source stays the plain file URL.
        QCOMPARE(viewer.imagesModel()->rowCount(), 1);
        QCOMPARE(viewer.imagesModel()->get(0)->source(), QUrl::fromLocalFile(photo));
        drainWork();
    }

    void fileOpenEventsWithin100msBecomeOneCall()
    {
        QTemporaryDir dir;
        QStringList files;
        for (int i = 0; i < 3; ++i) {
            files.append(dir.filePath(QStringLiteral("open%1.jpg").arg(i)));
            touch(files.last());
        }

        ApplicationViewer viewer;
        QSignalSpy busy(&viewer, &ApplicationViewer::addingFilesChanged);
        // The viewer handles file-open events whatever their receiver, so a plain object is enough
        // as a target; sendEvent returns true when the event was consumed.
        QObject anyObject;
        for (const QString &file : std::as_const(files)) {
            QFileOpenEvent event(QUrl::fromLocalFile(file));
            QVERIFY(QCoreApplication::sendEvent(&anyObject, &event)); // consumed
        }
        QFileOpenEvent web(QUrl(QStringLiteral("https://example.org/x.jpg")));
        QVERIFY(QCoreApplication::sendEvent(&anyObject, &web)); // consumed, ignored
        // Right after the events nothing is listed yet, because they are first gathered into one
        // call.
        QCOMPARE(viewer.imagesModel()->rowCount(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(viewer.imagesModel()->rowCount(), 3, 60000);
        QTRY_VERIFY_WITH_TIMEOUT(!viewer.addingFiles(), 60000);
        // The files are listed in the order of the events, and the web URL adds no row.
        QCOMPARE(listedPaths(viewer.imagesModel()), files);
        QCOMPARE(busy.count(), 2); // one addFiles call: busy, then idle

        // Other events pass the filter untouched.
        QEvent other(QEvent::User);
        // The filter returns false for other event types, so they reach their receiver as usual.
        QVERIFY(!viewer.eventFilter(&anyObject, &other));
        drainWork();
    }
};

QTEST_MAIN(TestAddFiles)
#include "tst_addfiles.moc"
