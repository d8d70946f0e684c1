/*
 * Exercises FileLock on real files in temporary folders: exclusive creation, the outcomes of
 * tryLock, the static isHeld probe, release, and a lock that stays with the file when its name
 * moves. The last test follows a created file from owner-only rights to its final ones, then syncs
 * through the held file.
 */
#include "FileLock.h"
#include "TestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

namespace {

// Gives the permission bits, including setuid, setgid and sticky, or -1 when stat fails, which no
// expected mode equals.
int modeOf(const QString &path)
{
    struct stat st{};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

} // namespace

class TestFileLock : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { TestSupport::isolateUserPaths(); }
    void heldUntilReleased();
    void followsTheFileNotTheName();
    void refusesWhatItCannotHold();
    void privateAndWritableUntilFinalRights();
};

void TestFileLock::heldUntilReleased()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.qftmp"));
    FileLock first;
    QVERIFY(first.create(path));
    // A temporary FileLock, gone at the end of the statement, cannot create a file that already
    // exists.
    QVERIFY(!FileLock().create(path)); // exclusive creation
    FileLock second;
    QCOMPARE(second.tryLock(path), FileLock::HeldElsewhere);
    QVERIFY(FileLock::isHeld(path));
    // Once the lock is released, isHeld reports the file as free and the second lock can take it.
    first.release();
    QVERIFY(!FileLock::isHeld(path));
    QCOMPARE(second.tryLock(path), FileLock::Locked);
    QVERIFY(FileLock::isHeld(path));
}

void TestFileLock::followsTheFileNotTheName()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.jpg"));
    const QString aside = dir.filePath(QStringLiteral("a.jpg.qforig"));
    QVERIFY(TestSupport::writeFile(path, "original"));
    FileLock lock;
    QCOMPARE(lock.tryLock(path), FileLock::Locked);
    QVERIFY(lock.isAt(path));
    // The lock holds the file it opened, so after the rename it is found at the new name only, and
    // a fresh file at the old name is not held.
    QVERIFY(QFile::rename(path, aside));
    QVERIFY(!lock.isAt(path));
    QVERIFY(lock.isAt(aside));
    QVERIFY(FileLock::isHeld(aside));
    QVERIFY(TestSupport::writeFile(path, "newcomer"));
    QVERIFY(!lock.isAt(path));
    QVERIFY(!FileLock::isHeld(path));
}

void TestFileLock::refusesWhatItCannotHold()
{
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("target"));
    const QString link = dir.filePath(QStringLiteral("link"));
    QVERIFY(TestSupport::writeFile(target, "x"));
    QVERIFY(QFile::link(target, link));
    FileLock lock;
    // A symlink, a missing path and a folder are each refused, and a refused attempt leaves the
    // lock unlocked.
    QCOMPARE(lock.tryLock(link), FileLock::Unavailable);
    QVERIFY(!lock.create(link));
    QCOMPARE(lock.tryLock(dir.filePath(QStringLiteral("missing"))), FileLock::Unavailable);
    QCOMPARE(lock.tryLock(dir.path()), FileLock::Unavailable);
    QVERIFY(!lock.isLocked());
}

// A new file is its owner's alone, and can be opened again by name and
// written, whatever rights it is to end with; those come last.
void TestFileLock::privateAndWritableUntilFinalRights()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.qftmp"));
    FileLock lock;
    QVERIFY(lock.create(path));
    QCOMPARE(modeOf(path), 0600);
    QVERIFY(TestSupport::writeFile(path, "written by name"));
    QVERIFY(lock.applyPermissions(FilePermissions(0444, -1)));
    QCOMPARE(modeOf(path), 0444);
    QVERIFY(lock.sync()); // through the held file, which may no longer be opened for writing
    QCOMPARE(TestSupport::readFile(path), QByteArray("written by name"));
}

QTEST_GUILESS_MAIN(TestFileLock)
#include "tst_filelock.moc"
