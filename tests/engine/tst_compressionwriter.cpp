/*
 * Tests CompressionEngine's output side: outputPathFor's naming rules, and writeOutput, which
 * stages the encoded bytes in a sidecar file, checks the finished file, carries metadata and
 * permissions over and swaps the file into place. Each slot gets a fresh QTemporaryDir from init.
 * touch creates files with their folders, toFolder builds a settings snapshot, and encoded builds
 * an EncodeResult for a source already on disk. After a write, leftovers must find no .qftmp or
 * .qforig sidecar unless a test expects one. A full disk is simulated with RLIMIT_FSIZE, and races
 * are staged through the engine's write hook, which runs test code at a named stage of the swap.
 */
#include "CompressionEngine.h"
#include "CompressionSettings.h"
#include "EngineFixtures.h"
#include "ImageEncoders.h"
#include "ImageLoader.h"
#include "MetadataBlocks.h"
#include "MetadataStore.h"
#include "TestSupport.h"

#include <QBuffer>
#include <QColorSpace>
#include <QDirIterator>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <csignal>
#include <optional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

using Snapshot = CompressionEngine::SettingsSnapshot;
using EncodeResult = CompressionEngine::EncodeResult;

namespace {

// Runs `fn` with writes beyond `limit` bytes failing as on a full disk.
template<typename Fn>
void withFileSizeLimit(rlim_t limit, Fn &&fn)
{
    // SIGXFSZ is ignored while the limit is lowered, so a write past the limit fails with an error
    // instead of ending the test process; the limit and the previous handler are both restored
    // after fn.
    rlimit saved{};
    QVERIFY(getrlimit(RLIMIT_FSIZE, &saved) == 0);
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit changes, which an unprivileged process may raise again, up to the
    // unchanged hard limit, when it restores it.
    small.rlim_cur = limit;
    QVERIFY(setrlimit(RLIMIT_FSIZE, &small) == 0);
    fn();
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);
}

// Replaces a file the way editors and sync clients do: a new file renamed over it.
void replaceAtomically(const QString &path, const QByteArray &bytes)
{
    // The new content goes to path.saving first, and rename(2) then puts it under the name in one
    // step, so the name points at a new file while anyone holding the old one still sees the old
    // content.
    const QString staging = path + QStringLiteral(".saving");
    QVERIFY(TestSupport::writeFile(staging, bytes));
    QVERIFY(::rename(QFile::encodeName(staging).constData(), QFile::encodeName(path).constData()) == 0);
}

// Collects every .qftmp and .qforig file below root, in all subfolders and hidden ones included;
// an empty list means a write removed all its sidecars.
QStringList leftovers(const QString &root)
{
    QStringList found;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.endsWith(QLatin1String(".qftmp")) || path.endsWith(QLatin1String(".qforig")))
            found << path;
    }
    return found;
}

} // namespace

class TestCompressionWriter : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        TestSupport::isolateUserPaths();
        // The usual mask, set before any write reads it.
        ::umask(022);
    }
    // A new folder for each slot; reset deletes the previous slot's folder with its contents.
    void init() { m_dir.reset(new QTemporaryDir); }

    void naming_data();
    void naming();
    void folderThroughRegularFile();
    void shortWrite();
    void staleTemporaryFileIsNeverFollowed_data();
    void staleTemporaryFileIsNeverFollowed();
    void replacesInPlaceWithoutLeftovers_data();
    void replacesInPlaceWithoutLeftovers();
    void grownResultFallsBackToSource();
    void permissionsCarriedOver_data();
    void permissionsCarriedOver();
    void newOutputNeverWiderThanSource_data();
    void newOutputNeverWiderThanSource();
    void pngMetadataChunks_data();
    void pngMetadataChunks();
    void metadataRestoredFromBackupStore_data();
    void metadataRestoredFromBackupStore();
    void metadataWriteFailureKeepsOriginal_data();
    void metadataWriteFailureKeepsOriginal();
    void incompleteResultNeverReplaces_data();
    void incompleteResultNeverReplaces();
    void rotatedOutputPassesCheck();
    void pngWithCutFinalChunkRecompressedWhole();
    void sourceReplacedDuringWrite_data();
    void sourceReplacedDuringWrite();
    void twoEnginesOnOneFolder_data();
    void twoEnginesOnOneFolder();
    void interruptedSwapRepaired_data();
    void interruptedSwapRepaired();
    void errorNamesWhereOriginalIs();
    void longNames_data();
    void longNames();

private:
    // Absolute path inside this slot's folder.
    QString path(const QString &relative) const { return m_dir->filePath(relative); }
    void touch(const QString &relative, const QByteArray &bytes = "x")
    {
        // Parent folders are created first, so one call can place a file deep in a tree; the
        // default one-byte content makes originalSize 1.
        QDir().mkpath(QFileInfo(path(relative)).absolutePath());
        QVERIFY(TestSupport::writeFile(path(relative), bytes));
    }
    Snapshot toFolder(const QString &relativeFolder) const
    {
        // Metadata is off by default, so an output can be compared with the given bytes; an empty
        // relative folder gives a null outputFolder rather than the slot folder itself.
        Snapshot s;
        s.keepMetadata = false;
        s.outputFolder = relativeFolder.isEmpty() ? QString() : path(relativeFolder);
        return s;
    }
    EncodeResult encoded(const QString &sourceRelative, const QString &format, const QByteArray &data) const
    {
        // originalSize is read from the file on disk, so the source must be touched before this is
        // called.
        EncodeResult r;
        r.success = true;
        r.data = data;
        r.format = format;
        r.sourcePath = path(sourceRelative);
        r.originalSize = QFileInfo(r.sourcePath).size();
        return r;
    }

    // Held by pointer so init can replace the folder for every slot.
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestCompressionWriter::naming_data()
{
    // files are created first; earlier paths go to outputPathFor on the same engine before the
    // checked one, so they count as already handed out in this batch.
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("earlier");   // sources named before, in this batch
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("itemRoot");
    QTest::addColumn<QString>("outFolder");
    QTest::addColumn<QString>("snapshotRoot");
    QTest::addColumn<QString>("flags");         // s: save to source folder, o: overwrite, k: keep structure
    QTest::addColumn<QString>("expected");
    const QStringList none;
    // With keep structure, the source's folders below the root, a/b under p, are rebuilt under the
    // output folder.
    QTest::addRow("structure kept, folders below the root recreated")
        << QStringList{"p/a/b/x.png"} << none << "p/a/b/x.png" << "p" << "out" << "" << "k" << "out/a/b/x.jpg";
    QTest::addRow("source outside the root: no structure")
        << QStringList{"q/x.png"} << none << "q/x.png" << "p" << "out" << "" << "k" << "out/x.jpg";
    // The root must match the source path in case: P is not a prefix of p/a, so no structure is
    // kept.
    QTest::addRow("root spelled in another case: no structure")
        << QStringList{"p/a/x.png"} << none << "p/a/x.png" << "P" << "out" << "" << "k" << "out/x.jpg";
    // A snapshot root of p/a wins over the item root p, leaving only b to rebuild.
    QTest::addRow("output settings' root comes before the item's")
        << QStringList{"p/a/b/x.png"} << none << "p/a/b/x.png" << "p" << "out" << "p/a" << "k" << "out/b/x.jpg";
    QTest::addRow("structure with save to source folder: the source's own folder")
        << QStringList{"p/a/x.png"} << none << "p/a/x.png" << "p" << "out" << "" << "ks" << "p/a/x.jpg";
    QTest::addRow("empty output folder means the source's folder")
        << QStringList{"s/x.png"} << none << "s/x.png" << "" << "" << "" << "" << "s/x.jpg";
    // An output folder equal to the source's own folder, without save-to-source, adds _compressed
    // so the source is not replaced.
    QTest::addRow("output beside its own source: _compressed")
        << QStringList{"d/x.jpg"} << none << "d/x.jpg" << "" << "d" << "" << "" << "d/x_compressed.jpg";
    // Numbering starts from x, not from x_compressed, giving x (1).jpg.
    QTest::addRow("_compressed taken too: numbered from the base name")
        << QStringList{"d/x.jpg", "d/x_compressed.jpg"} << none << "d/x.jpg" << "" << "d" << "" << ""
        << "d/x (1).jpg";
    // Save to source with the same extension returns the source path itself, which writeOutput
    // then replaces.
    QTest::addRow("save to source folder, same format: replaces the source")
        << QStringList{"d/x.jpg"} << none << "d/x.jpg" << "" << "out" << "" << "s" << "d/x.jpg";
    // A path already given to an earlier item counts as taken although nothing was written there,
    // so the second request gets x (1).jpg.
    QTest::addRow("save to source folder, path already handed out: numbered")
        << QStringList{"d/x.jpg"} << QStringList{"d/x.jpg"} << "d/x.jpg" << "" << "out" << "" << "s"
        << "d/x (1).jpg";
    // out/x.jpg does not exist yet, but it was handed to a/x.jpg, so b/x.jpg gets x (1).
    QTest::addRow("two same-named sources into one folder, nothing there yet")
        << QStringList{"a/x.jpg", "b/x.jpg"} << QStringList{"a/x.jpg"} << "b/x.jpg" << "" << "out" << "" << ""
        << "out/x (1).jpg";
    // Overwrite applies to files already on disk, not to a path given to another source in the
    // same batch.
    QTest::addRow("same-named sources with overwrite on still get their own files")
        << QStringList{"a/x.jpg", "b/x.jpg"} << QStringList{"a/x.jpg"} << "b/x.jpg" << "" << "out" << "" << "o"
        << "out/x (1).jpg";
    QTest::addRow("existing output, overwrite off: numbered")
        << QStringList{"s/x.png", "out/x.jpg"} << none << "s/x.png" << "" << "out" << "" << "" << "out/x (1).jpg";
    QTest::addRow("existing output, overwrite on: replaced")
        << QStringList{"s/x.png", "out/x.jpg"} << none << "s/x.png" << "" << "out" << "" << "o" << "out/x.jpg";
    // x.jpg and x (1).jpg both exist, so the first free number is 2.
    QTest::addRow("numbering skips names on disk")
        << QStringList{"s/x.png", "out/x.jpg", "out/x (1).jpg"} << none << "s/x.png" << "" << "out" << "" << ""
        << "out/x (2).jpg";
    // Only the last suffix is replaced: my.photo.png becomes my.photo.jpg.
    QTest::addRow("base name keeps inner dots")
        << QStringList{"s/my.photo.png"} << none << "s/my.photo.png" << "" << "out" << "" << "" << "out/my.photo.jpg";
}

void TestCompressionWriter::naming()
{
    QFETCH(QStringList, files);
    QFETCH(QStringList, earlier);
    QFETCH(QString, source);
    QFETCH(QString, itemRoot);
    QFETCH(QString, outFolder);
    QFETCH(QString, snapshotRoot);
    QFETCH(QString, flags);
    QFETCH(QString, expected);
    for (const QString &file : std::as_const(files))
        touch(file);
    Snapshot s = toFolder(outFolder);
    s.rootFolder = snapshotRoot.isEmpty() ? QString() : path(snapshotRoot);
    s.saveToSourceFolder = flags.contains(QLatin1Char('s'));
    s.overwriteExisting = flags.contains(QLatin1Char('o'));
    s.keepFolderStructure = flags.contains(QLatin1Char('k'));
    const QString root = itemRoot.isEmpty() ? QString() : path(itemRoot);
    const QString ext = QStringLiteral("jpg");

    // A fresh engine, so only this row's earlier calls count as handed out.
    CompressionEngine engine;
    // The returned paths are ignored; the calls only register the names with this engine.
    for (const QString &e : std::as_const(earlier))
        engine.outputPathFor(path(e), ext, s, root);
    QCOMPARE(engine.outputPathFor(path(source), ext, s, root), path(expected));
}

void TestCompressionWriter::folderThroughRegularFile()
{
    // A regular file where a folder should be: no permission trick, so this
    // fails the same way for root.
    touch(QStringLiteral("s/x.png"));
    touch(QStringLiteral("blocker"));
    CompressionEngine engine;
    const Snapshot s = toFolder(QStringLiteral("blocker/sub"));
    const auto result = engine.writeOutput(encoded(QStringLiteral("s/x.png"), QStringLiteral("jpg"), "data"), s, {});
    QVERIFY(!result.success);
    // The error names the intended output path, and the result reports nothing written: size 0 and
    // no output path, while originalSize still reflects the one-byte source.
    QCOMPARE(result.error, QStringLiteral("Cannot write to %1").arg(path(QStringLiteral("blocker/sub/x.jpg"))));
    QCOMPARE(result.compressedSize, 0);
    QVERIFY(result.outputPath.isEmpty());
    QCOMPARE(result.originalSize, qint64(1));
    QCOMPARE(leftovers(m_dir->path()), QStringList());
}

void TestCompressionWriter::shortWrite()
{
    // A file-size limit makes the disk "full" after 1000 bytes, for root too.
    touch(QStringLiteral("s/x.png"));
    touch(QStringLiteral("out/x.jpg"), "old output");
    Snapshot s = toFolder(QStringLiteral("out"));
    s.overwriteExisting = true;
    rlimit saved{};
    QVERIFY(getrlimit(RLIMIT_FSIZE, &saved) == 0);
    // Same set-up as withFileSizeLimit, written out: SIGXFSZ ignored and a soft limit of 1000
    // bytes for a 5000-byte result.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 1000;
    QVERIFY(setrlimit(RLIMIT_FSIZE, &small) == 0);
    CompressionEngine engine;
    const auto result =
        engine.writeOutput(encoded(QStringLiteral("s/x.png"), QStringLiteral("jpg"), QByteArray(5000, 'j')), s, {});
    // Restored before any assertion below can return from the slot.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);
    QVERIFY(!result.success);
    QCOMPARE(result.error, QStringLiteral("Failed to write complete file to %1").arg(path(QStringLiteral("out/x.jpg"))));
    // The old output must keep its bytes and no sidecar may remain: the failed write never reaches
    // the final name.
    QCOMPARE(TestSupport::readFile(path(QStringLiteral("out/x.jpg"))), QByteArray("old output"));
    QCOMPARE(leftovers(m_dir->path()), QStringList());
}

void TestCompressionWriter::staleTemporaryFileIsNeverFollowed_data()
{
    QTest::addColumn<bool>("symlink");
    QTest::addRow("symbolic link to another file") << true;
    QTest::addRow("stale file from an interrupted run") << false;
}

void TestCompressionWriter::staleTemporaryFileIsNeverFollowed()
{
    QFETCH(bool, symlink);
    touch(QStringLiteral("s/x.png"));
    touch(QStringLiteral("victim.txt"), "precious");
    QDir().mkpath(path(QStringLiteral("out")));
    // The sidecar name that writeOutput uses for out/x.jpg is taken in advance, either by a link
    // to victim.txt or by 5000 bytes left over from an interrupted run.
    const QString temp = path(QStringLiteral("out/x.jpg.qftmp"));
    if (symlink)
        QVERIFY(QFile::link(path(QStringLiteral("victim.txt")), temp));
    else
        QVERIFY(TestSupport::writeFile(temp, QByteArray(5000, 'z')));

    CompressionEngine engine;
    const QByteArray data = ImageCodecs::encodeJpeg(TestSupport::photoLike(16, 16), 80);
    const auto result =
        engine.writeOutput(encoded(QStringLiteral("s/x.png"), QStringLiteral("jpg"), data), toFolder("out"), {});
    QVERIFY2(result.success, qPrintable(result.error));
    // Writing through the link would have changed victim.txt; its content must be intact and the
    // output must hold exactly the new bytes.
    QCOMPARE(TestSupport::readFile(path(QStringLiteral("victim.txt"))), QByteArray("precious"));
    QCOMPARE(TestSupport::readFile(result.outputPath), data);
    QCOMPARE(result.compressedSize, qint64(data.size()));
    QCOMPARE(leftovers(m_dir->path()), QStringList());
}

void TestCompressionWriter::replacesInPlaceWithoutLeftovers_data()
{
    QTest::addColumn<bool>("saveToSource");
    QTest::addRow("the source itself, saving to its folder") << true;
    QTest::addRow("an existing output, overwrite on") << false;
}

void TestCompressionWriter::replacesInPlaceWithoutLeftovers()
{
    QFETCH(bool, saveToSource);
    touch(QStringLiteral("d/x.jpg"), ImageCodecs::encodeJpeg(TestSupport::photoLike(32, 32), 95));
    touch(QStringLiteral("out/x.jpg"), "old output");
    // In both rows overwrite is on and out/x.jpg exists; only saveToSource decides whether the
    // source or the earlier output is replaced.
    Snapshot s = toFolder(QStringLiteral("out"));
    s.saveToSourceFolder = saveToSource;
    s.overwriteExisting = true;
    const QByteArray data = ImageCodecs::encodeJpeg(TestSupport::photoLike(32, 32), 50);
    CompressionEngine engine;
    const auto result = engine.writeOutput(encoded(QStringLiteral("d/x.jpg"), QStringLiteral("jpg"), data), s, {});
    QVERIFY2(result.success, qPrintable(result.error));
    const QString target = path(saveToSource ? QStringLiteral("d/x.jpg") : QStringLiteral("out/x.jpg"));
    QCOMPARE(result.outputPath, target);
    QCOMPARE(TestSupport::readFile(target), data);
    // compressedSize must be the size of the file as it ended up on disk.
    QCOMPARE(result.compressedSize, QFileInfo(target).size());
    QCOMPARE(leftovers(m_dir->path()), QStringList());
}

void TestCompressionWriter::grownResultFallsBackToSource()
{
    const QByteArray sourceBytes = ImageCodecs::encodeJpeg(TestSupport::photoLike(48, 48, 4), 30);
    touch(QStringLiteral("s/x.jpg"), sourceBytes);
    EncodeResult r = encoded(QStringLiteral("s/x.jpg"), QStringLiteral("jpg"),
                             ImageCodecs::encodeJpeg(TestSupport::photoLike(48, 48, 4), 100));
    // The quality-100 result is asserted larger than the quality-30 source, so
    // keepOriginalIfLarger has to take the source's bytes instead.
    QVERIFY(r.data.size() > sourceBytes.size());
    r.keepOriginalIfLarger = true;
    Snapshot s = toFolder(QStringLiteral("out"));
    s.keepMetadata = true;
    CompressionEngine engine;
    const auto result = engine.writeOutput(r, s, {});
    QVERIFY2(result.success, qPrintable(result.error));
    QCOMPARE(result.compressedSize, QFileInfo(result.outputPath).size());
    QVERIFY(result.compressedSize <= sourceBytes.size() + 64); // the source's bytes, metadata filtered again
    const QImage written = QImage::fromData(TestSupport::readFile(result.outputPath));
    // Pixel identity with the source shows that the source's image data was written, not the
    // larger re-encoding.
    QCOMPARE(TestSupport::maxPixelDifference(written, QImage::fromData(sourceBytes)), 0);
}

namespace {

// Permission bits including setuid, setgid and sticky, or -1 when stat fails, as after the file
// moved away.
int modeOf(const QString &path)
{
    struct stat st{};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}

// Owning group, or gid_t(-1) when stat fails.
gid_t groupOf(const QString &path)
{
    struct stat st{};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_gid : gid_t(-1);
}

// A group other than the one new files get, that this process may give a
// file; none when it has no such group.
std::optional<gid_t> otherGroup()
{
    // Root may give a file any group id, so any id other than its own works: 4242, or 4343 when
    // 4242 is its own.
    if (::geteuid() == 0)
        return ::getegid() == 4242 ? gid_t(4343) : gid_t(4242);
    // Otherwise the first supplementary group other than the effective one; getgroups returns -1
    // when the process has more than 64 groups, and then the loop does not run and nullopt comes
    // back.
    gid_t groups[64];
    const int count = ::getgroups(64, groups);
    for (int i = 0; i < count; ++i) {
        if (groups[i] != ::getegid())
            return groups[i];
    }
    return std::nullopt;
}

} // namespace

// A private file stays private: a replacement keeps the rights (and group)
// of the file it replaces, a new output gets its source's under the umask.
// Read-only files are written as well: the owner writes the temporary file
// privately and it gets its final bits only just before it takes the name.
void TestCompressionWriter::permissionsCarriedOver_data()
{
    QTest::addColumn<int>("sourceMode");
    QTest::addColumn<int>("existingMode"); // -1: no output there yet
    QTest::addColumn<bool>("saveToSource");
    QTest::addColumn<bool>("keepMetadata");
    QTest::addColumn<bool>("fallBack");    // the source's own bytes are written
    QTest::addColumn<bool>("foreign");     // the replaced file's group is one the user is not in
    QTest::addColumn<int>("expected");     // for root, a foreign group is kept with its bits
    // In-place rows have no separate output, so the source's own bits are what the replacement
    // keeps, with metadata copied or with the source's bytes written back.
    QTest::addRow("0600 compressed in place") << 0600 << -1 << true << false << false << false << 0600;
    QTest::addRow("0600 in place, metadata copied") << 0600 << -1 << true << true << false << false << 0600;
    QTest::addRow("0600 in place, source bytes written back") << 0600 << -1 << true << true << true << false << 0600;
    // An existing output keeps its own bits, not the source's: 0640 over a 0644 source.
    QTest::addRow("0640 output overwritten") << 0644 << 0640 << false << false << false << false << 0640;
    // The replaced file's 0604 is kept although the source is 0600.
    QTest::addRow("0604 output overwritten by a 0600 source")
        << 0600 << 0604 << false << true << false << false << 0604;
    QTest::addRow("new output from a 0600 source") << 0600 << -1 << false << false << false << false << 0600;
    QTest::addRow("new output from a 0644 source") << 0644 << -1 << false << true << false << false << 0644;
    // A new output takes the source's bits under the umask set in initTestCase: 0666 & ~022 gives
    // 0644.
    QTest::addRow("new output from a 0666 source, umask 022")
        << 0666 << -1 << false << false << false << false << 0644;
    QTest::addRow("new output from a 0640 source, metadata copied")
        << 0640 << -1 << false << true << false << false << 0640;
    // Read-only bits are kept on new outputs and on in-place replacements alike, 0400 included.
    QTest::addRow("new output from a 0444 source") << 0444 << -1 << false << false << false << false << 0444;
    QTest::addRow("new output from a 0444 source, metadata copied")
        << 0444 << -1 << false << true << false << false << 0444;
    QTest::addRow("new output from a 0400 source") << 0400 << -1 << false << false << false << false << 0400;
    QTest::addRow("0444 compressed in place") << 0444 << -1 << true << false << false << false << 0444;
    QTest::addRow("0444 in place, metadata copied") << 0444 << -1 << true << true << false << false << 0444;
    QTest::addRow("0444 in place, source bytes written back") << 0444 << -1 << true << true << true << false << 0444;
    QTest::addRow("0444 output overwritten") << 0644 << 0444 << false << false << false << false << 0444;
    // For an ordinary user the foreign group falls back to the user's own and the group read bit
    // is dropped, leaving 0600; for root the slot expects 0640 and the foreign group.
    QTest::addRow("0640 output of a group the user is not in overwritten")
        << 0644 << 0640 << false << true << false << true << 0600;
}

void TestCompressionWriter::permissionsCarriedOver()
{
    QFETCH(int, sourceMode);
    QFETCH(int, existingMode);
    QFETCH(bool, saveToSource);
    QFETCH(bool, keepMetadata);
    QFETCH(bool, fallBack);
    QFETCH(bool, foreign);
    QFETCH(int, expected);
    const QImage photo = TestSupport::photoLike(48, 40, 7);
    const QByteArray sourceBytes = EngineFixtures::withExif(ImageCodecs::encodeJpeg(photo, 40), 3, 40);
    touch(QStringLiteral("s/x.jpg"), sourceBytes);
    QVERIFY(::chmod(QFile::encodeName(path(QStringLiteral("s/x.jpg"))).constData(), mode_t(sourceMode)) == 0);
    const QString target = path(saveToSource ? QStringLiteral("s/x.jpg") : QStringLiteral("out/x.jpg"));
    std::optional<gid_t> keptGroup;
    const gid_t ownGroup = ::getegid();
    CompressionEngine engine;
    // Only rows that do not save to the source have an existing output, so target is then
    // out/x.jpg.
    if (existingMode >= 0) {
        touch(QStringLiteral("out/x.jpg"), "old output");
        QVERIFY(::chmod(QFile::encodeName(target).constData(), mode_t(existingMode)) == 0);
        if (foreign) {
            // No test can give a file such a group; the writer is told the
            // file has it, and the kernel refuses it to an ordinary user.
            const gid_t group = TestSupport::foreignGroup();
            // The hook answers for the target alone and reads the real permissions of any other
            // path.
            engine.setReplacedPermissionsForTesting([=](const QString &out) {
                return out == target ? FilePermissions(existingMode, group) : FilePermissions::ofFile(out);
            });
            if (::geteuid() == 0) {
                expected = existingMode;
                keptGroup = group;
            } else {
                keptGroup = ownGroup;
            }
        } else {
            // When the process has another group, the existing output is moved to it so the test
            // can check that the group survives the replacement.
            keptGroup = otherGroup();
            if (keptGroup)
                QVERIFY(::chown(QFile::encodeName(target).constData(), uid_t(-1), *keptGroup) == 0);
        }
    }

    Snapshot s = toFolder(QStringLiteral("out"));
    s.saveToSourceFolder = saveToSource;
    s.overwriteExisting = true;
    s.keepMetadata = keepMetadata;
    EncodeResult r = encoded(QStringLiteral("s/x.jpg"), QStringLiteral("jpg"),
                             ImageCodecs::encodeJpeg(photo, fallBack ? 100 : 30));
    // The quality-100 result is larger than the source exactly on fall-back rows, which makes
    // keepOriginalIfLarger choose the source's bytes there.
    QCOMPARE(r.data.size() > sourceBytes.size(), fallBack);
    r.keepOriginalIfLarger = fallBack;
    r.sourceMode = sourceMode; // as the pipeline saw it
    int temporaryMode = -1;
    // The sidecar's bits are read at BeforeReplace, while it still has its temporary name.
    engine.setWriteHookForTesting([&](CompressionEngine::WriteStage stage, const QString &out) {
        if (stage == CompressionEngine::WriteStage::BeforeReplace)
            temporaryMode = modeOf(CompressionEngine::temporaryPathFor(out));
    });
    const auto result = engine.writeOutput(r, s, {});
    QVERIFY2(result.success, qPrintable(result.error));
    QCOMPARE(result.outputPath, target);
    // The output equals the source bytes exactly on fall-back rows, even when metadata is kept.
    QCOMPARE(TestSupport::readFile(target) == sourceBytes, fallBack);
    // Compared as octal strings so a failure prints readable modes.
    QCOMPARE(QString::number(modeOf(target), 8), QString::number(expected, 8));
    // Already so before the file took the name.
    QCOMPARE(QString::number(temporaryMode, 8), QString::number(expected, 8));
    if (keptGroup)
        QCOMPARE(groupOf(target), *keptGroup);
    QCOMPARE(leftovers(m_dir->path()), QStringList());
}

// The source may have moved away, or had its bits changed, by the time its
// output is written: the output gets no bit the source did not show when it
// was read or when it is written, and only its owner's when nothing is known.
void TestCompressionWriter::newOutputNeverWiderThanSource_data()
{
    QTest::addColumn<int>("readMode");  // the source's bits when the pipeline reads it
    QTest::addColumn<bool>("seen");     // whether the pipeline's result carries them
    QTest::addColumn<int>("laterMode"); // the source's bits at the write; -1: moved away
    QTest::addColumn<int>("expected");
    QTest::addRow("0640 source moved away") << 0640 << true << -1 << 0640;
    QTest::addRow("0400 source moved away") << 0400 << true << -1 << 0400;
    // With nothing known about the source, only the owner's read and write bits are given: 0600.
    QTest::addRow("source moved away, its bits never seen") << 0644 << false << -1 << 0600;
    // Opened up after reading: the 0600 seen at read time still holds.
    QTest::addRow("0600 source opened up before the write") << 0600 << true << 0644 << 0600;
    // Narrowed before the write: the current 0600 wins over the 0644 seen earlier.
    QTest::addRow("0644 source narrowed before the write") << 0644 << true << 0600 << 0600;
}

void TestCompressionWriter::newOutputNeverWiderThanSource()
{
    QFETCH(int, readMode);
    QFETCH(bool, seen);
    QFETCH(int, laterMode);
    QFETCH(int, expected);
    touch(QStringLiteral("s/x.jpg"), ImageCodecs::encodeJpeg(TestSupport::photoLike(48, 40, 3), 60));
    const QString source = path(QStringLiteral("s/x.jpg"));
    QVERIFY(::chmod(QFile::encodeName(source).constData(), mode_t(readMode)) == 0);
    Snapshot s = toFolder(QStringLiteral("out"));
    // The real pipeline in lossless mode produces the result, so sourceMode is what it saw when it
    // read the file.
    s.compressionMode = CompressionSettings::Lossless;
    const std::atomic<bool> noCancel{false};
    EncodeResult r = CompressionEngine::processFile(source, s, noCancel);
    QVERIFY2(r.success, qPrintable(r.errorMessage));
    // -1 marks bits the pipeline never saw.
    if (!seen)
        r.sourceMode = -1;
    // Once the source has moved away the writer cannot stat it, so only the remembered bits can
    // count.
    if (laterMode < 0)
        QVERIFY(QFile::rename(source, path(QStringLiteral("s/elsewhere.jpg"))));
    else
        QVERIFY(::chmod(QFile::encodeName(source).constData(), mode_t(laterMode)) == 0);

    CompressionEngine engine;
    const auto result = engine.writeOutput(r, s, {});
    QVERIFY2(result.success, qPrintable(result.error));
    QCOMPARE(result.outputPath, path(QStringLiteral("out/x.jpg")));
    QCOMPARE(QString::number(modeOf(result.outputPath), 8), QString::number(expected, 8));
    QCOMPARE(leftovers(m_dir->path()), QStringList());
}

void TestCompressionWriter::pngMetadataChunks_data()
{
    QTest::addColumn<bool>("keepMetadata");
    QTest::addColumn<bool>("keepGps");
    QTest::addColumn<bool>("text");
    QTest::addColumn<bool>("exif");
    QTest::addColumn<bool>("xmp");
    // Every text, Exif and XMP chunk goes whenever metadata is off, even with keepGPS on.
    QTest::addRow("metadata not kept: text, Exif and XMP chunks go") << false << true << false << false << false;
    QTest::addRow("kept with a group off: unfilterable Exif and XMP go, other text stays")
        << true << false << true << false << false;
    QTest::addRow("kept whole: all stay") << true << true << true << true << true;
}

void TestCompressionWriter::pngMetadataChunks()
{
    QFETCH(bool, keepMetadata);
    QFETCH(bool, keepGps);
    QFETCH(bool, text);
    QFETCH(bool, exif);
    QFETCH(bool, xmp);
    QByteArray png = ImageCodecs::encodePng(TestSupport::photoLike(16, 16));
    // A 13-byte tEXt payload: the keyword Comment, a null separator, then the text.
    png = EngineFixtures::withPngChunk(png, "tEXt", QByteArray("Comment\0hello", 13));
    // An XMP packet with a GPS position, as photo tools write it into PNG.
    png = EngineFixtures::withPngChunk(png, "iTXt",
                                       QByteArray("XML:com.adobe.xmp\0\0\0\0\0", 22)
                                           + "<x:xmpmeta><exif:GPSLatitude>48,51.4N</exif:GPSLatitude></x:xmpmeta>");
    png = EngineFixtures::withPngChunk(png, "eXIf", QByteArray("II\x2a\0\x08\0\0\0\0\0\0\0\0\0", 14));
    touch(QStringLiteral("s/x.png"), png);
    Snapshot s = toFolder(QStringLiteral("out"));
    s.keepMetadata = keepMetadata;
    s.keepGPS = keepGps;
    CompressionEngine engine;
    // The result's data is the source PNG itself, so any chunk missing afterwards was removed by
    // writeOutput's metadata filtering.
    const auto result = engine.writeOutput(encoded(QStringLiteral("s/x.png"), QStringLiteral("png"), png), s, {});
    QVERIFY2(result.success, qPrintable(result.error));
    const QByteArray chunks = EngineFixtures::pngChunkTypes(TestSupport::readFile(result.outputPath));
    QCOMPARE(chunks.contains("tEXt"), text);
    QCOMPARE(chunks.contains("eXIf"), exif);
    QCOMPARE(chunks.contains("iTXt"), xmp);
    // The image data must survive and the file must still decode.
    QVERIFY(chunks.contains("IDAT"));
    QVERIFY(!QImage::fromData(TestSupport::readFile(result.outputPath)).isNull());
}

void TestCompressionWriter::metadataRestoredFromBackupStore_data()
{
    QTest::addColumn<bool>("keepMetadata");
    QTest::addColumn<bool>("sourceHasExif");
    QTest::addColumn<int>("orientation");
    // The store's Exif is used only when the source has none of its own.
    QTest::addRow("source lost its Exif: restored from the store") << true << false << 6;
    QTest::addRow("source still has Exif: copied, store not needed") << true << true << 3;
    // With metadata off no orientation tag is written, which reads back as 0.
    QTest::addRow("metadata not kept: nothing restored") << false << false << 0;
}

void TestCompressionWriter::metadataRestoredFromBackupStore()
{
    QFETCH(bool, keepMetadata);
    QFETCH(bool, sourceHasExif);
    QFETCH(int, orientation);
    // The store remembers orientation 6 for this content; a source that still
    // carries its own Exif says 3.
    const QByteArray plain = ImageCodecs::encodeJpeg(TestSupport::photoLike(24, 24, 2), 90);
    touch(QStringLiteral("s/x.jpg"), sourceHasExif ? EngineFixtures::withExif(plain, 3) : plain);
    // tagged.jpg only supplies an Exif blob with orientation 6, which is read back and put in the
    // store.
    touch(QStringLiteral("tagged.jpg"), EngineFixtures::withExif(plain, 6, 40));
    const QByteArray exif = ImageCodecs::readMetadataBlobs(path(QStringLiteral("tagged.jpg"))).exif;
    QVERIFY(!exif.isEmpty());

    MetadataStore store(path(QStringLiteral("db/metadata.db")));
    MetadataRecord record;
    record.filePath = path(QStringLiteral("s/x.jpg"));
    record.fileName = QStringLiteral("x.jpg");
    const std::atomic<bool> noCancel{false};
    // The record is keyed by the hash of the source as it is now on disk, so the engine can find
    // it by content; the checksum covers the Exif alone, with the other blobs empty.
    record.fileHash = CompressionEngine::fileHash(record.filePath, noCancel);
    record.exif = exif;
    record.checksum = MetadataStore::computeChecksum(exif, {}, {}, {});
    store.store(record);

    Snapshot s = toFolder(QStringLiteral("out"));
    s.keepMetadata = keepMetadata;
    CompressionEngine engine;
    // The store is the engine's fallback when the source lacks metadata.
    engine.setMetadataStore(&store);
    const auto result = engine.writeOutput(
        encoded(QStringLiteral("s/x.jpg"), QStringLiteral("jpg"), ImageCodecs::encodeJpeg(TestSupport::photoLike(24, 24, 2), 50)),
        s, {});
    QVERIFY2(result.success, qPrintable(result.error));
    // 6 when restored from the store, 3 when the source's own Exif is copied, 0 when nothing is
    // kept.
    QCOMPARE(ImageCodecs::readExifOrientation(result.outputPath), orientation);
    QCOMPARE(result.compressedSize, QFileInfo(result.outputPath).size());
}

void TestCompressionWriter::metadataWriteFailureKeepsOriginal_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<bool>("inPlace");
    QTest::addRow("JPEG replacing its source in place") << "jpg" << true;
    QTest::addRow("JPEG over an existing output") << "jpg" << false;
    QTest::addRow("WebP over an existing output") << "webp" << false;
}

void TestCompressionWriter::metadataWriteFailureKeepsOriginal()
{
    QFETCH(QString, format);
    QFETCH(bool, inPlace);
    // The bare output fits on the "disk"; with the source's 15 KB of Exif and
    // its ICC profile it does not, so the metadata library's rewrite fails
    // half-way.
    QImage photo = TestSupport::photoLike(64, 64, 7);
    const QByteArray bare = ImageCodecs::encodeJpeg(photo, 60);
    photo.setColorSpace(QColorSpace(QColorSpace::AdobeRgb));
    QByteArray withProfile; // Qt's writer embeds the colour space's profile
    {
        QBuffer buffer(&withProfile);
        QVERIFY(buffer.open(QIODevice::WriteOnly) && photo.save(&buffer, "JPEG", 95));
    }
    const QByteArray sourceBytes = EngineFixtures::withExif(withProfile, 1, 15000);
    touch(QStringLiteral("d/x.jpg"), sourceBytes);
    // Confirms the fixture really carries an ICC profile, without which the later icc check would
    // prove nothing.
    QVERIFY(!ImageCodecs::readMetadataBlobs(path(QStringLiteral("d/x.jpg"))).icc.isEmpty());
    const QString existing = QStringLiteral("out/x.") + format;
    touch(existing, "old output");
    const QImage plain = TestSupport::photoLike(64, 64, 7);
    const QByteArray data =
        format == QLatin1String("jpg") ? bare : ImageCodecs::encodeWebp(plain, 60);
    Snapshot s = toFolder(QStringLiteral("out"));
    s.keepMetadata = true;
    s.saveToSourceFolder = inPlace;
    s.overwriteExisting = true;
    CompressionEngine engine;
    CompressionEngine::WriteResult result;
    // The limit leaves 4000 bytes beyond the bare result: room for the encoded data, too little
    // for the source's Exif and profile.
    withFileSizeLimit(rlim_t(data.size() + 4000), [&] {
        result = engine.writeOutput(encoded(QStringLiteral("d/x.jpg"), format, data), s, {});
    });
    const QString target = path(inPlace ? QStringLiteral("d/x.jpg") : existing);
    QVERIFY(!result.success);
    // The message names the final target; the source, and an existing output when not in place,
    // must keep their old bytes.
    QCOMPARE(result.error, QStringLiteral("Failed to write metadata to %1").arg(target));
    QCOMPARE(TestSupport::readFile(path(QStringLiteral("d/x.jpg"))), sourceBytes);
    if (!inPlace)
        QCOMPARE(TestSupport::readFile(target), QByteArray("old output"));
    QCOMPARE(leftovers(m_dir->path()), QStringList());

    // With room for the metadata the same write succeeds and keeps the Exif.
    const auto written = engine.writeOutput(encoded(QStringLiteral("d/x.jpg"), format, data), s, {});
    QVERIFY2(written.success, qPrintable(written.error));
    const MetadataBlobs kept = ImageCodecs::readMetadataBlobs(written.outputPath);
    // More than 15000 bytes of Exif and a non-empty ICC profile show both blobs were copied, into
    // WebP as well as JPEG.
    QVERIFY(kept.exif.size() > 15000);
    QVERIFY(!kept.icc.isEmpty());
}

void TestCompressionWriter::incompleteResultNeverReplaces_data()
{
    QTest::addColumn<QString>("format");
    QTest::addColumn<QByteArray>("data");
    const QImage photo = TestSupport::photoLike(32, 24, 9);
    const QByteArray jpeg = ImageCodecs::encodeJpeg(photo, 70);
    const QByteArray png = ImageCodecs::encodePng(photo);
    const QByteArray webp = ImageCodecs::encodeWebp(photo, 70);
    // Two bytes cut off remove the JPEG end-of-image marker.
    QTest::addRow("JPEG without its end marker") << "jpg" << jpeg.chopped(2);
    // 12 bytes is the whole IEND chunk: length, type and CRC with no data.
    QTest::addRow("PNG without IEND") << "png" << png.chopped(12);
    // Three bytes short of the size the RIFF header declares.
    QTest::addRow("WebP shorter than its RIFF size") << "webp" << webp.chopped(3);
    // Bytes no decoder accepts as an image.
    QTest::addRow("not an image at all") << "jpg" << QByteArray(3000, 'j');
}

void TestCompressionWriter::incompleteResultNeverReplaces()
{
    QFETCH(QString, format);
    QFETCH(QByteArray, data);
    touch(QStringLiteral("s/x.bmp"));
    const QString existing = QStringLiteral("out/x.") + format;
    touch(existing, "old output");
    Snapshot s = toFolder(QStringLiteral("out"));
    s.overwriteExisting = true;
    CompressionEngine engine;
    const auto result = engine.writeOutput(encoded(QStringLiteral("s/x.bmp"), format, data), s, {});
    QVERIFY(!result.success);
    // The check fails before the swap, so the existing output keeps its bytes and no sidecar
    // remains.
    QCOMPARE(result.error, QStringLiteral("Finished file for %1 is incomplete or unreadable").arg(path(existing)));
    QCOMPARE(TestSupport::readFile(path(existing)), QByteArray("old output"));
    QCOMPARE(leftovers(m_dir->path()), QStringList());
}

void TestCompressionWriter::rotatedOutputPassesCheck()
{
    // The read-back compares stored pixel sizes: an EXIF rotation that some
    // readers apply must not make a sound file fail.
    const QByteArray plain = ImageCodecs::encodeJpeg(TestSupport::photoLike(40, 20, 2), 90);
    // 40 × 20 stored pixels tagged with orientation 6, which a rotating reader shows as 20 × 40.
    touch(QStringLiteral("s/x.jpg"), EngineFixtures::withExif(plain, 6));
    Snapshot s = toFolder(QStringLiteral("out"));
    s.keepMetadata = true;
    CompressionEngine engine;
    const QByteArray data = ImageCodecs::encodeJpeg(TestSupport::photoLike(40, 20, 2), 50);
    const auto result = engine.writeOutput(encoded(QStringLiteral("s/x.jpg"), QStringLiteral("jpg"), data), s, {});
    QVERIFY2(result.success, qPrintable(result.error));
    // With metadata kept, the orientation tag is carried over from the source.
    QCOMPARE(ImageCodecs::readExifOrientation(result.outputPath), 6);
}

void TestCompressionWriter::pngWithCutFinalChunkRecompressedWhole()
{
    // Lossless, same format, optimisation level 0: the source itself is
    // re-compressed, and its cut IEND must not make the result lose its end.
    const QImage photo = TestSupport::photoLike(48, 40, 11);
    QByteArray whole; // stored without compression, so re-compression wins
    {
        QBuffer buffer(&whole);
        QImageWriter writer(&buffer, "png");
        writer.setQuality(100);
        QVERIFY(writer.write(photo));
    }
    // Cutting one byte removes the last byte of the IEND chunk's CRC.
    touch(QStringLiteral("d/x.png"), whole.chopped(1));
    Snapshot s = toFolder({});
    s.compressionMode = CompressionSettings::Lossless;
    s.optimizationLevel = 0;
    s.saveToSourceFolder = true;
    const std::atomic<bool> noCancel{false};
    const EncodeResult encodedResult = CompressionEngine::processFile(path(QStringLiteral("d/x.png")), s, noCancel);
    QVERIFY2(encodedResult.success, qPrintable(encodedResult.errorMessage));
    CompressionEngine engine;
    const auto result = engine.writeOutput(encodedResult, s, {});
    QVERIFY2(result.success, qPrintable(result.error));
    QCOMPARE(result.outputPath, path(QStringLiteral("d/x.png")));
    const QByteArray written = TestSupport::readFile(result.outputPath);
    // The rewritten PNG must end with a complete IEND chunk again.
    QVERIFY(EngineFixtures::pngChunkTypes(written).endsWith("IEND "));
    // Pixels must match the original image exactly.
    QCOMPARE(TestSupport::maxPixelDifference(ImageCodecs::loadImage(result.outputPath), photo), 0);
}

void TestCompressionWriter::sourceReplacedDuringWrite_data()
{
    QTest::addColumn<bool>("sameSizeAndTime");
    QTest::addRow("newer version of another size") << false;
    QTest::addRow("same size and time, other content: caught by the hash") << true;
}

void TestCompressionWriter::sourceReplacedDuringWrite()
{
    QFETCH(bool, sameSizeAndTime);
    const QByteArray original = ImageCodecs::encodeJpeg(TestSupport::photoLike(40, 40, 1), 95);
    touch(QStringLiteral("d/x.jpg"), original);
    const QString source = path(QStringLiteral("d/x.jpg"));
    EncodeResult r = encoded(QStringLiteral("d/x.jpg"), QStringLiteral("jpg"),
                             ImageCodecs::encodeJpeg(TestSupport::photoLike(40, 40, 1), 40));
    // The source's modification time and content hash are taken before the write, as they would be
    // when the source is read.
    r.sourceModified = QFileInfo(source).lastModified();
    const std::atomic<bool> noCancel{false};
    const QString hash = CompressionEngine::fileHash(source, noCancel);

    QByteArray newer = ImageCodecs::encodeJpeg(TestSupport::photoLike(40, 40, 2), 90);
    if (sameSizeAndTime) {
        newer = original;
        // Flips one bit in the middle and keeps the size.
        newer[newer.size() / 2] = char(newer.at(newer.size() / 2) ^ 0x01);
    }
    Snapshot s = toFolder({});
    s.saveToSourceFolder = true;
    CompressionEngine engine;
    // At BeforeReplace the source is renamed over with the newer version; in the same-size row its
    // time is set back to the recorded one, so neither size nor time shows the change.
    engine.setWriteHookForTesting([&](CompressionEngine::WriteStage stage, const QString &) {
        if (stage != CompressionEngine::WriteStage::BeforeReplace)
            return;
        replaceAtomically(source, newer);
        if (sameSizeAndTime) {
            QFile file(source);
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(r.sourceModified, QFileDevice::FileModificationTime));
        }
    });
    // The hash taken before the write is passed in for comparison with the source as it is now.
    const auto result = engine.writeOutput(r, s, {}, hash);
    QVERIFY(!result.success);
    QCOMPARE(result.error,
             QStringLiteral("%1 was changed while it was being compressed; the new version was left untouched")
                 .arg(source));
    // The newer version stays as it is and no sidecar remains.
    QCOMPARE(TestSupport::readFile(source), newer);
    QCOMPARE(leftovers(m_dir->path()), QStringList());
}

void TestCompressionWriter::twoEnginesOnOneFolder_data()
{
    QTest::addColumn<int>("stage");
    QTest::addRow("second engine comes while the first one's file is finished")
        << int(CompressionEngine::WriteStage::BeforeReplace);
    QTest::addRow("second engine comes while the first one's original is aside")
        << int(CompressionEngine::WriteStage::OriginalMovedAside);
}

void TestCompressionWriter::twoEnginesOnOneFolder()
{
    QFETCH(int, stage);
    const QByteArray original = ImageCodecs::encodeJpeg(TestSupport::photoLike(40, 40, 3), 95);
    touch(QStringLiteral("d/x.jpg"), original);
    touch(QStringLiteral("d/y.jpg"), original);
    const QByteArray first = ImageCodecs::encodeJpeg(TestSupport::photoLike(40, 40, 3), 50);
    const QByteArray second = ImageCodecs::encodeJpeg(TestSupport::photoLike(40, 40, 3), 30);
    Snapshot s = toFolder({});
    s.saveToSourceFolder = true;

    CompressionEngine one;
    CompressionEngine other;
    CompressionEngine::WriteResult otherSame;
    CompressionEngine::WriteResult otherNeighbour;
    // Starts non-empty, so an empty list below proves that the repair ran and found nothing to
    // mend.
    QStringList repaired{QStringLiteral("not run")};
    const EncodeResult forOther = encoded(QStringLiteral("d/x.jpg"), QStringLiteral("jpg"), second);
    one.setWriteHookForTesting([&](CompressionEngine::WriteStage at, const QString &) {
        if (int(at) != stage)
            return;
        // The other engine's clean-up, repair and writes meet this one's live files.
        repaired = CompressionEngine::repairInterruptedWrites(path(QStringLiteral("d")));
        // otherSame targets the same d/x.jpg and must be refused; otherNeighbour writes d/y.jpg in
        // the same folder and must succeed.
        otherSame = other.writeOutput(forOther, s, {});
        otherNeighbour = other.writeOutput(encoded(QStringLiteral("d/y.jpg"), QStringLiteral("jpg"), second), s, {});
    });
    const auto result = one.writeOutput(encoded(QStringLiteral("d/x.jpg"), QStringLiteral("jpg"), first), s, {});
    QVERIFY2(result.success, qPrintable(result.error));
    // Engine one's own write still completes with its bytes.
    QCOMPARE(TestSupport::readFile(path(QStringLiteral("d/x.jpg"))), first);
    QCOMPARE(repaired, QStringList());
    QVERIFY(!otherSame.success);
    QCOMPARE(otherSame.error,
             QStringLiteral("Cannot write to %1: another program is writing it").arg(path(QStringLiteral("d/x.jpg"))));
    QVERIFY2(otherNeighbour.success, qPrintable(otherNeighbour.error));
    QCOMPARE(TestSupport::readFile(path(QStringLiteral("d/y.jpg"))), second);
    QCOMPARE(leftovers(m_dir->path()), QStringList());
}

void TestCompressionWriter::interruptedSwapRepaired_data()
{
    QTest::addColumn<QString>("temporary"); // "whole", "cut" or "none"
    QTest::addColumn<bool>("longName");
    QTest::addColumn<bool>("newVersionWins");
    QTest::addRow("finished temporary file takes the name") << "whole" << false << true;
    QTest::addRow("incomplete temporary file: the original goes back") << "cut" << false << false;
    QTest::addRow("no temporary file: the original goes back") << "none" << false << false;
    // 248 characters plus .jpg make 252 bytes, too long for .qftmp to be appended within a
    // 255-byte name.
    QTest::addRow("252-byte name, finished temporary file") << "whole" << true << true;
    QTest::addRow("252-byte name, no temporary file") << "none" << true << false;
}

void TestCompressionWriter::interruptedSwapRepaired()
{
    QFETCH(QString, temporary);
    QFETCH(bool, longName);
    QFETCH(bool, newVersionWins);
    const QString name = longName ? QString(248, QLatin1Char('n')) + QStringLiteral(".jpg") : QStringLiteral("x.jpg");
    const QString file = path(QStringLiteral("d/") + name);
    const QByteArray original = ImageCodecs::encodeJpeg(TestSupport::photoLike(30, 20, 5), 95);
    const QByteArray replacement = ImageCodecs::encodeJpeg(TestSupport::photoLike(30, 20, 5), 40);
    // What a kill between the two renames leaves behind.
    touch(QStringLiteral("d/keep.jpg"), original);
    // The original sits only at its backup path and the name itself is never created, as when the
    // original was moved aside but nothing took its name.
    QVERIFY(TestSupport::writeFile(CompressionEngine::backupPathFor(file), original));
    // whole writes the full replacement; cut drops its last two bytes, the JPEG end marker, so
    // that file fails as incomplete.
    if (temporary != QLatin1String("none"))
        QVERIFY(TestSupport::writeFile(CompressionEngine::temporaryPathFor(file),
                                       temporary == QLatin1String("whole") ? replacement : replacement.chopped(2)));

    // A folder pass finds a pair whose name it can read back; a long name is
    // mended when its file is met by name.
    const QStringList repaired = CompressionEngine::repairInterruptedWrites(path(QStringLiteral("d")));
    if (longName) {
        QCOMPARE(repaired, QStringList());
        // Repair by name mends the long name and reports true.
        QVERIFY(CompressionEngine::repairInterruptedWrite(file));
    } else {
        QCOMPARE(repaired, QStringList{file});
    }
    // A complete sidecar takes the name; otherwise the backup goes back under it.
    QCOMPARE(TestSupport::readFile(file), newVersionWins ? replacement : original);
    QCOMPARE(TestSupport::readFile(path(QStringLiteral("d/keep.jpg"))), original);
    QCOMPARE(leftovers(m_dir->path()), QStringList());
    QVERIFY(!CompressionEngine::repairInterruptedWrite(file)); // nothing left to mend
}

void TestCompressionWriter::errorNamesWhereOriginalIs()
{
    const QByteArray original = ImageCodecs::encodeJpeg(TestSupport::photoLike(30, 30, 6), 95);
    touch(QStringLiteral("d/x.jpg"), original);
    const QString target = path(QStringLiteral("d/x.jpg"));
    Snapshot s = toFolder({});
    s.saveToSourceFolder = true;
    CompressionEngine engine;
    // Something takes the name while the original is aside, so neither the
    // new file nor the original can go there.
    engine.setWriteHookForTesting([&](CompressionEngine::WriteStage stage, const QString &) {
        if (stage == CompressionEngine::WriteStage::OriginalMovedAside)
            QVERIFY(TestSupport::writeFile(target, "intruder"));
    });
    const auto result = engine.writeOutput(
        encoded(QStringLiteral("d/x.jpg"), QStringLiteral("jpg"),
                ImageCodecs::encodeJpeg(TestSupport::photoLike(30, 30, 6), 40)),
        s, {});
    QVERIFY(!result.success);
    const QString backup = CompressionEngine::backupPathFor(target);
    // The message says where the original now lives, since the intruder holds its name.
    QCOMPARE(result.error, QStringLiteral("Cannot move temp file to %1; the original is now %2").arg(target, backup));
    QCOMPARE(TestSupport::readFile(backup), original);
    QCOMPARE(TestSupport::readFile(target), QByteArray("intruder"));
    // The backup is the one sidecar left, so the original still exists on disk.
    QCOMPARE(leftovers(m_dir->path()), QStringList{backup});
}

void TestCompressionWriter::longNames_data()
{
    QTest::addColumn<bool>("saveToSource");
    QTest::addRow("into an output folder, over an existing output") << false;
    QTest::addRow("replacing the source in its own folder") << true;
}

void TestCompressionWriter::longNames()
{
    QFETCH(bool, saveToSource);
    const QString name = QString(248, QLatin1Char('L')) + QStringLiteral(".jpg"); // 252 bytes
    QCOMPARE(QFile::encodeName(name).size(), 252);
    touch(QStringLiteral("d/") + name, ImageCodecs::encodeJpeg(TestSupport::photoLike(32, 32, 8), 95));
    touch(QStringLiteral("out/") + name, "old output");
    Snapshot s = toFolder(QStringLiteral("out"));
    s.saveToSourceFolder = saveToSource;
    s.overwriteExisting = true;
    s.keepMetadata = true;
    const QByteArray data = ImageCodecs::encodeJpeg(TestSupport::photoLike(32, 32, 8), 50);
    const QString target = path((saveToSource ? QStringLiteral("d/") : QStringLiteral("out/")) + name);
    // Each sidecar name for the target must fit the 255-byte limit on a file name and still
    // contain .jpg.qf, although 252 bytes plus .qftmp would be 258.
    const QStringList sides{CompressionEngine::temporaryPathFor(target), CompressionEngine::backupPathFor(target)};
    for (const QString &side : sides) {
        QVERIFY(QFile::encodeName(QFileInfo(side).fileName()).size() <= 255);
        QVERIFY(side.contains(QLatin1String(".jpg.qf")));
    }
    CompressionEngine engine;
    // With metadata kept and overwrite on, the write runs its usual replacement steps under the
    // long name.
    const auto result = engine.writeOutput(encoded(QStringLiteral("d/") + name, QStringLiteral("jpg"), data), s, {});
    QVERIFY2(result.success, qPrintable(result.error));
    QCOMPARE(result.outputPath, target);
    QCOMPARE(TestSupport::readFile(target), data);
    QCOMPARE(leftovers(m_dir->path()), QStringList());
}

QTEST_GUILESS_MAIN(TestCompressionWriter)
#include "tst_compressionwriter.moc"
