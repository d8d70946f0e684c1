/*
 * Checks the hashing helpers of CompressionEngine against reference values computed here with
 * QCryptographicHash. fileHash must give the lowercase hex SHA-256 of a file's bytes, or an empty
 * string when the file cannot be read or the cancel flag is set. fingerprintBytes and
 * settingsFingerprint are pinned to a fixed byte layout and digest for one golden
 * SettingsSnapshot, and every snapshot field must move the fingerprint. pathTag is checked against
 * a truncated SHA-256 of the path, and against the length of a key built from a hash, the
 * fingerprint and the tag.
 */
#include "CompressionEngine.h"
#include "TestSupport.h"

#include <QCryptographicHash>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

using Snapshot = CompressionEngine::SettingsSnapshot;

// Test functions run in declaration order and all share one temporary directory.
class TestCompressionHash : public QObject
{
    Q_OBJECT

private slots:
    void fileHash_data();
    void fileHash();
    void fileHashEndsOnReadError();
    void fileHashStopsOnCancel();
    void fingerprintGoldenVector();
    void fingerprintCoversEveryField_data();
    void fingerprintCoversEveryField();
    void pathTag();

private:
    // Created when the test object is built and removed with it, so each file written here lives
    // only for the run.
    QTemporaryDir m_dir;
};

// Rows cover an empty file, a 3-byte file, exactly 65536 bytes, and 3 * 65536 + 17 = 196625 bytes,
// so both whole and partial 64 KiB blocks are hashed.
void TestCompressionHash::fileHash_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addRow("empty file hashes like empty input") << QByteArray();
    QTest::addRow("short file") << QByteArray("abc");
    QTest::addRow("exactly one read") << QByteArray(65536, 'x');
    QTest::addRow("several reads with a partial last one")
        << QByteArray(65536 * 3 + 17, 'q');
}

void TestCompressionHash::fileHash()
{
    QFETCH(QByteArray, content);
    // The content size goes into the name, so each row writes its own file (f_0.bin, f_3.bin,
    // f_65536.bin, f_196625.bin).
    const QString path = m_dir.filePath(QStringLiteral("f_%1.bin").arg(content.size()));
    QVERIFY(TestSupport::writeFile(path, content));
    const std::atomic<bool> noCancel{false};
    const QString expected =
        QString::fromLatin1(QCryptographicHash::hash(content, QCryptographicHash::Sha256).toHex());
    // The reference is Qt's one-shot SHA-256 of the same bytes, hex-encoded, so the engine must
    // match it byte for byte, including for the empty file.
    QCOMPARE(CompressionEngine::fileHash(path, noCancel), expected);
    // 32 digest bytes give 64 hex characters, which guards against a truncated or raw digest.
    QCOMPARE(expected.size(), 64);
}

void TestCompressionHash::fileHashEndsOnReadError()
{
    const std::atomic<bool> noCancel{false};
    // A path that does not exist and a directory both yield an empty string rather than a digest.
    QCOMPARE(CompressionEngine::fileHash(m_dir.filePath(QStringLiteral("missing")), noCancel), QString());
    QCOMPARE(CompressionEngine::fileHash(m_dir.path(), noCancel), QString());
    // Opens fine, but reading offset 0 of a process's memory fails with EIO.
    if (QFileInfo::exists(QStringLiteral("/proc/self/mem")))
        QCOMPARE(CompressionEngine::fileHash(QStringLiteral("/proc/self/mem"), noCancel), QString());
}

void TestCompressionHash::fileHashStopsOnCancel()
{
    const QString path = m_dir.filePath(QStringLiteral("cancel.bin"));
    QVERIFY(TestSupport::writeFile(path, QByteArray(200000, 'c')));
    // The flag is already set before the call, so a 200000-byte file must give an empty result
    // instead of a finished hash.
    const std::atomic<bool> cancelled{true};
    QCOMPARE(CompressionEngine::fileHash(path, cancelled), QString());
}

// Every field is set explicitly so the golden vector below depends only on these values and not on
// the snapshot's defaults.
static Snapshot goldenSnapshot()
{
    Snapshot s;
    s.compressionMode = 4;
    s.outputFormat = 0;
    s.quality = 80;
    s.targetFileSize = 204800;
    s.targetPercent = 50;
    s.keepMetadata = true;
    s.keepDateTime = true;
    s.keepCamera = true;
    s.keepGPS = false;
    s.keepCopyright = true;
    s.resizeEnabled = false;
    s.resizeMode = 0;
    s.resizeSize = -1;
    s.overwriteExisting = false;
    s.optimizationLevel = 1;
    s.stripColorProfiles = false;
    s.outputFolder = QStringLiteral("/out");
    s.saveToSourceFolder = false;
    s.keepFolderStructure = false;
    s.rootFolder = QString();
    return s;
}

void TestCompressionHash::fingerprintGoldenVector()
{
    const Snapshot s = goldenSnapshot();
    // Fields are written as decimal text, each followed by a 0x1f separator, and runs of flags are
    // packed as 0/1 digits: keepMetadata, keepDateTime, keepCamera, keepGPS, keepCopyright and
    // resizeEnabled give "111010".
    QCOMPARE(CompressionEngine::fingerprintBytes(s),
             QByteArray("4\x1f" "0\x1f" "80\x1f" "204800\x1f" "50\x1f" "111010\x1f" "0\x1f" "-1\x1f"
                        "01\x1f" "0\x1f" "/out\x1f" "00\x1f"));
    // The digest is pinned as well, so any change to field order, number formatting or separators
    // fails here.
    QCOMPARE(CompressionEngine::settingsFingerprint(s),
             QStringLiteral("9266c1a7f9aaeafe26f54e79407c61595e638761390bb3c552a5c4a6aa73a4f5"));
}

void TestCompressionHash::fingerprintCoversEveryField_data()
{
    QTest::addColumn<std::function<void(Snapshot &)>>("change");
    using F = std::function<void(Snapshot &)>;
    QTest::addRow("mode") << F([](Snapshot &s) { s.compressionMode = 2; });
    QTest::addRow("format") << F([](Snapshot &s) { s.outputFormat = 1; });
    QTest::addRow("quality") << F([](Snapshot &s) { s.quality = 81; });
    // 5000000000 exceeds 2^32 = 4294967296; kept as 32 bits it would wrap to 705032704, so this
    // row shows the full 64-bit value is hashed.
    QTest::addRow("target size beyond 32 bits") << F([](Snapshot &s) { s.targetFileSize = 5000000000LL; });
    QTest::addRow("percent") << F([](Snapshot &s) { s.targetPercent = 51; });
    QTest::addRow("keep metadata") << F([](Snapshot &s) { s.keepMetadata = false; });
    QTest::addRow("keep date") << F([](Snapshot &s) { s.keepDateTime = false; });
    QTest::addRow("keep camera") << F([](Snapshot &s) { s.keepCamera = false; });
    QTest::addRow("keep gps") << F([](Snapshot &s) { s.keepGPS = true; });
    QTest::addRow("keep copyright") << F([](Snapshot &s) { s.keepCopyright = false; });
    QTest::addRow("resize enabled") << F([](Snapshot &s) { s.resizeEnabled = true; });
    QTest::addRow("resize mode") << F([](Snapshot &s) { s.resizeMode = 1; });
    QTest::addRow("resize size") << F([](Snapshot &s) { s.resizeSize = 600; });
    QTest::addRow("overwrite") << F([](Snapshot &s) { s.overwriteExisting = true; });
    QTest::addRow("level") << F([](Snapshot &s) { s.optimizationLevel = 3; });
    QTest::addRow("strip profiles") << F([](Snapshot &s) { s.stripColorProfiles = true; });
    QTest::addRow("output folder") << F([](Snapshot &s) { s.outputFolder = QStringLiteral("/out2"); });
    QTest::addRow("source folder") << F([](Snapshot &s) { s.saveToSourceFolder = true; });
    QTest::addRow("structure") << F([](Snapshot &s) { s.keepFolderStructure = true; });
    QTest::addRow("root folder") << F([](Snapshot &s) { s.rootFolder = QStringLiteral("/r"); });
}

// Each row starts from the golden snapshot and changes one field, so a field left out of the
// fingerprint shows up as an unchanged digest.
void TestCompressionHash::fingerprintCoversEveryField()
{
    QFETCH(std::function<void(Snapshot &)>, change);
    Snapshot s = goldenSnapshot();
    const QString before = CompressionEngine::settingsFingerprint(s);
    change(s);
    const QString after = CompressionEngine::settingsFingerprint(s);
    QVERIFY(after != before);
    QCOMPARE(after.size(), 64);
}

void TestCompressionHash::pathTag()
{
    // With an empty root folder, the tag is the first 16 hex characters of SHA-256 over the path
    // followed by a newline.
    const QString tag = CompressionEngine::pathTag(QStringLiteral("/p/x.jpg"), QString());
    const QString expected = QString::fromLatin1(
        QCryptographicHash::hash("/p/x.jpg\n", QCryptographicHash::Sha256).toHex().left(16));
    QCOMPARE(tag, expected);
    // A non-empty root folder must change the tag for the same path, and a different directory
    // must change it too.
    QVERIFY(tag != CompressionEngine::pathTag(QStringLiteral("/p/x.jpg"), QStringLiteral("/p")));
    QVERIFY(tag != CompressionEngine::pathTag(QStringLiteral("/q/x.jpg"), QString()));
    // fingerprint ":" ... "#" tag: 64 + 1 + 64 + 1 + 16
    const QString key = QString(64, 'a') + ':' + CompressionEngine::settingsFingerprint(goldenSnapshot())
        + '#' + tag;
    // 64 characters of content hash, ':' , the 64-character fingerprint, '#' and the 16-character
    // tag give 146.
    QCOMPARE(key.size(), 146);
}

QTEST_GUILESS_MAIN(TestCompressionHash)
#include "tst_compressionhash.moc"
