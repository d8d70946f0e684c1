#include "FilePermissions.h"
#include "TestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int modeOf(const QString &path)
{
    struct stat st{};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

} // namespace

class TestFilePermissions : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        TestSupport::isolateUserPaths();
        // An unusual mask, set before anything reads it, shows it is read.
        ::umask(027);
    }
    void umaskReadWithoutChangingIt();
    void copiesAndReplacements();
    void groupThatCannotBeGiven_data();
    void groupThatCannotBeGiven();
};

void TestFilePermissions::umaskReadWithoutChangingIt()
{
    QCOMPARE(FilePermissions::processUmask(), 027u);
    QCOMPARE(FilePermissions::processUmask(), 027u);
    const mode_t current = ::umask(027);
    QCOMPARE(unsigned(current), 027u);
}

void TestFilePermissions::copiesAndReplacements()
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("source"));
    QVERIFY(TestSupport::writeFile(source, "x"));

    // A new file from a source: its bits under the mask, as cp gives them.
    for (const int sourceMode : {0600, 0644, 0666, 0755}) {
        QVERIFY(::chmod(QFile::encodeName(source).constData(), mode_t(sourceMode)) == 0);
        QCOMPARE(FilePermissions::forCopyOf(source).mode(), sourceMode & ~027);
    }
    // A replacement: exactly the bits of the file it replaces, mask or not.
    QVERIFY(::chmod(QFile::encodeName(source).constData(), 0664) == 0);
    const FilePermissions replaced = FilePermissions::ofFile(source);
    QCOMPARE(replaced.mode(), 0664);

    const QString written = dir.filePath(QStringLiteral("written"));
    const int fd = ::open(QFile::encodeName(written).constData(), O_RDWR | O_CREAT | O_EXCL, 0600);
    QVERIFY(fd >= 0);
    QVERIFY(replaced.applyTo(fd));
    ::close(fd);
    QCOMPARE(modeOf(written), 0664);

    // The source's bits as read earlier narrow those it shows now, and stand
    // in for them when it has gone; with neither, only its owner's.
    const QString missing = dir.filePath(QStringLiteral("missing"));
    QVERIFY(::chmod(QFile::encodeName(source).constData(), 0644) == 0);
    QCOMPARE(FilePermissions::forCopyOf(source, 0600).mode(), 0600);
    QCOMPARE(FilePermissions::forCopyOf(source, 0666).mode(), 0640);
    QCOMPARE(FilePermissions::forCopyOf(missing, 0644).mode(), 0640);
    QCOMPARE(FilePermissions::forCopyOf(missing, 0400).mode(), 0400);
    QCOMPARE(FilePermissions::forCopyOf(missing).mode(), 0600);
    QCOMPARE(FilePermissions::forCopyOf(QString()).mode(), 0600);

    // Nothing to read, nothing to apply.
    QVERIFY(!FilePermissions::ofFile(missing).isValid());
    QVERIFY(FilePermissions().applyTo(-1));
}

namespace {

gid_t groupOf(const QString &path)
{
    struct stat st{};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_gid : gid_t(-1);
}

} // namespace

// The rights of a group the file cannot be given never pass to the group it
// keeps: as an ordinary user, it gets no group bits at all.
void TestFilePermissions::groupThatCannotBeGiven_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("expected"); // as an ordinary user; root keeps group and bits
    QTest::addRow("0640") << 0640 << 0600;
    QTest::addRow("0664") << 0664 << 0604;
    QTest::addRow("0444") << 0444 << 0404;
    QTest::addRow("0600, no group bits to lose") << 0600 << 0600;
}

void TestFilePermissions::groupThatCannotBeGiven()
{
    QFETCH(int, mode);
    QFETCH(int, expected);
    QTemporaryDir dir;
    const QString written = dir.filePath(QStringLiteral("written"));
    const int fd = ::open(QFile::encodeName(written).constData(), O_RDWR | O_CREAT | O_EXCL, 0600);
    QVERIFY(fd >= 0);
    const gid_t ownGroup = groupOf(written);
    const gid_t foreign = TestSupport::foreignGroup();
    const bool root = ::geteuid() == 0;
    QVERIFY(FilePermissions(mode, foreign).applyTo(fd));
    ::close(fd);
    QCOMPARE(QString::number(modeOf(written), 8), QString::number(root ? mode : expected, 8));
    QCOMPARE(groupOf(written), root ? foreign : ownGroup);

    // A group the process has is given, with its bits.
    const QString own = dir.filePath(QStringLiteral("own"));
    const int ownFd = ::open(QFile::encodeName(own).constData(), O_RDWR | O_CREAT | O_EXCL, 0600);
    QVERIFY(ownFd >= 0);
    QVERIFY(FilePermissions(mode, ownGroup).applyTo(ownFd));
    ::close(ownFd);
    QCOMPARE(QString::number(modeOf(own), 8), QString::number(mode, 8));
    QCOMPARE(groupOf(own), ownGroup);
}

QTEST_GUILESS_MAIN(TestFilePermissions)
#include "tst_filepermissions.moc"
