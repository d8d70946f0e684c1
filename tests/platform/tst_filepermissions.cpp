#include "FilePermissions.h"
#include "TestSupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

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

    // Nothing to read, nothing to apply.
    QVERIFY(!FilePermissions::ofFile(dir.filePath(QStringLiteral("missing"))).isValid());
    QVERIFY(!FilePermissions::forCopyOf(dir.filePath(QStringLiteral("missing"))).isValid());
    QVERIFY(FilePermissions().applyTo(-1));
}

QTEST_GUILESS_MAIN(TestFilePermissions)
#include "tst_filepermissions.moc"
