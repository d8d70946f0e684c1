#include "FileLock.h"
#include "TestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestFileLock : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase() { TestSupport::isolateUserPaths(); }
    void heldUntilReleased();
    void followsTheFileNotTheName();
    void refusesWhatItCannotHold();
};

void TestFileLock::heldUntilReleased()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.qftmp"));
    FileLock first;
    QVERIFY(first.create(path));
    QVERIFY(!FileLock().create(path)); // exclusive creation
    FileLock second;
    QCOMPARE(second.tryLock(path), FileLock::HeldElsewhere);
    QVERIFY(FileLock::isHeld(path));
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
    QCOMPARE(lock.tryLock(link), FileLock::Unavailable);
    QVERIFY(!lock.create(link));
    QCOMPARE(lock.tryLock(dir.filePath(QStringLiteral("missing"))), FileLock::Unavailable);
    QCOMPARE(lock.tryLock(dir.path()), FileLock::Unavailable);
    QVERIFY(!lock.isLocked());
}

QTEST_GUILESS_MAIN(TestFileLock)
#include "tst_filelock.moc"
