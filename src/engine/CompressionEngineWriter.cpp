#include "CompressionEngine.h"

#include "FileLock.h"
#include "FilePermissions.h"
#include "MetadataBlocks.h"
#include "MetadataFilter.h"
#include "MetadataStore.h"
#include "OutputVerifier.h"
#include "PngChunkReader.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtEndian>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#endif

namespace {

const QLatin1String kTempSuffix(".qftmp");
const QLatin1String kBackupSuffix(".qforig");

// Opens `path` for writing without ever following a symbolic link there.
// `create` makes a new file and fails when anything exists at the path;
// otherwise an existing regular file is truncated.
bool openForWriting(QFile &file, const QString &path, bool create)
{
#ifdef Q_OS_UNIX
    int flags = O_WRONLY | O_NOFOLLOW | O_CLOEXEC;
    flags |= create ? (O_CREAT | O_EXCL) : O_TRUNC;
    const int fd = ::open(QFile::encodeName(path).constData(), flags, 0666);
    if (fd < 0)
        return false;
    if (!file.open(fd, QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return false;
    }
    return true;
#else
    file.setFileName(path);
    return file.open(create ? QIODevice::WriteOnly | QIODevice::NewOnly
                            : QIODevice::WriteOnly | QIODevice::Truncate);
#endif
}

// Writes all bytes, flushes and closes; false on a short write or any error.
bool writeAndClose(QFile &file, const QByteArray &data)
{
    bool ok = file.write(data) == data.size();
    ok = file.flush() && ok;
    file.close();
    return ok && file.error() == QFileDevice::NoError;
}

// Drops a PNG's XMP packet (the iTXt chunk keyed "XML:com.adobe.xmp"). XMP is
// never parsed, so with a keep group off it cannot be filtered and goes whole,
// as it does for JPEG and WebP. A malformed PNG is left as it is; false only
// when the rewrite failed and the file can no longer be trusted.
bool stripPngXmpChunk(const QString &path)
{
    static const QByteArray keyword("XML:com.adobe.xmp", 18); // with its terminating NUL
    QByteArray png;
    {
        QFile in(path);
        if (!in.open(QIODevice::ReadOnly))
            return true;
        png = in.readAll();
    }
    if (!ImageCodecs::PngChunkReader::hasSignature(png))
        return true;
    QByteArray kept = ImageCodecs::PngChunkReader::signature().toByteArray();
    bool dropped = false;
    ImageCodecs::PngChunkReader reader(png);
    while (reader.next()) {
        if (reader.type() == QByteArrayView("iTXt") && reader.data().startsWith(keyword))
            dropped = true;
        else
            kept.append(reader.chunk());
    }
    if (reader.end() != ImageCodecs::PngChunkReader::End::Iend)
        return true;
    kept.append(QByteArrayView(png).sliced(qsizetype(reader.offset())));
    if (!dropped)
        return true;
    QFile out;
    if (!openForWriting(out, path, /*create=*/false))
        return true; // not truncated: the file is still whole
    return writeAndClose(out, kept);
}

// Longest file name, in bytes, that the file systems we write to accept.
constexpr qsizetype kNameMax = 255;

// `out` with `suffix` appended, or, when that name would be too long, the
// name cut short (on a character boundary) plus a hash of the whole name, the
// output's extension and the suffix, so it stays unique and recognisable.
QString sideFilePath(const QString &out, QLatin1String suffix)
{
    const QFileInfo info(out);
    const QString name = info.fileName();
    if (QFile::encodeName(name).size() + suffix.size() <= kNameMax)
        return out + suffix;
    const QString hash = QString::fromLatin1(
        QCryptographicHash::hash(name.toUtf8(), QCryptographicHash::Sha256).toHex().left(8));
    QString tail = QLatin1Char('~') + hash;
    if (!info.suffix().isEmpty() && QFile::encodeName(info.suffix()).size() <= 16)
        tail += QLatin1Char('.') + info.suffix();
    tail += suffix;
    const qsizetype budget = kNameMax - QFile::encodeName(tail).size();
    QString prefix;
    qsizetype used = 0;
    for (qsizetype i = 0; i < name.size();) {
        const qsizetype step = name.at(i).isHighSurrogate() && i + 1 < name.size() ? 2 : 1;
        const qsizetype bytes = QFile::encodeName(name.mid(i, step)).size();
        if (used + bytes > budget)
            break;
        prefix += name.mid(i, step);
        used += bytes;
        i += step;
    }
    return info.path() + QLatin1Char('/') + prefix + tail;
}

// True for a name that sideFilePath shortened: it fills the name limit and
// ends in the hash mark, the extension and the suffix.
bool isShortenedSideName(const QString &name, QLatin1String suffix)
{
    static const QRegularExpression pattern(QStringLiteral("~[0-9a-f]{8}(\\.[^.~/]{1,16})?$"));
    return QFile::encodeName(name).size() > kNameMax - 4 && name.endsWith(suffix)
        && pattern.match(name.chopped(suffix.size())).hasMatch();
}

// Moves `from` to `to` only while nothing is at `to`.
bool renameNoReplace(const QString &from, const QString &to)
{
#ifdef Q_OS_LINUX
    if (::renameat2(AT_FDCWD, QFile::encodeName(from).constData(), AT_FDCWD, QFile::encodeName(to).constData(),
                    RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
#endif
    return QFile::rename(from, to);
}

// Removes a leftover at `path` unless a running writer holds it; true when
// nothing is there afterwards.
bool removeUnlessHeld(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists() && !info.isSymLink())
        return true;
    if (info.isSymLink() || !info.isFile())
        return QFile::remove(path); // never ours: we only write regular files
    FileLock lock;
    if (lock.tryLock(path) == FileLock::HeldElsewhere)
        return false;
    return QFile::remove(path);
}

// True when the file at `path` is structurally complete at `expected` size.
bool isWholeImageFile(const QString &path, QSize expected)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return ImageCodecs::completeImageSize(file.readAll()) == expected && file.error() == QFileDevice::NoError;
}

// True when the file at `path` is still the source the pipeline read: same
// size, same modification time when known, and the same content when its
// hash is known. `held`, when given, must still be the file at `path`.
bool isStillSource(const QString &path, const CompressionEngine::EncodeResult &encoded, const QString &sourceHash,
                   const FileLock *held)
{
    const QFileInfo info(path);
    if (!info.isFile() || info.size() != encoded.originalSize)
        return false;
    if (encoded.sourceModified.isValid() && info.lastModified() != encoded.sourceModified)
        return false;
    if (held && !held->isAt(path))
        return false;
    if (!sourceHash.isEmpty()) {
        const std::atomic<bool> noCancel{false};
        if (CompressionEngine::fileHash(path, noCancel) != sourceHash)
            return false;
    }
    return true;
}

// Removes the temporary file on every way out unless the rename took it.
class TempFileGuard
{
public:
    explicit TempFileGuard(QString path) : m_path(std::move(path)) {}
    ~TempFileGuard()
    {
        if (m_armed)
            QFile::remove(m_path);
    }
    void arm() { m_armed = true; }
    void dismiss() { m_armed = false; }

private:
    QString m_path;
    bool m_armed = false;
};

} // namespace

QString CompressionEngine::temporaryPathFor(const QString &out)
{
    return sideFilePath(out, kTempSuffix);
}

QString CompressionEngine::backupPathFor(const QString &out)
{
    return sideFilePath(out, kBackupSuffix);
}

bool CompressionEngine::repairInterruptedWrite(const QString &path)
{
    const QFileInfo info(path);
    if (info.exists() || info.isSymLink())
        return false;
    const QString backup = backupPathFor(path);
    const QString temp = temporaryPathFor(path);
    FileLock backupLock;
    if (backupLock.tryLock(backup) != FileLock::Locked)
        return false; // none there, or a running writer has it aside
    FileLock tempLock;
    const FileLock::Result temporary = tempLock.tryLock(temp);
    if (temporary == FileLock::HeldElsewhere)
        return false;
    // The replacement was checked before the original went aside; it is
    // checked again, since the crash may have come at any time.
    if (temporary == FileLock::Locked && ImageCodecs::verifyImageFile(temp) && renameNoReplace(temp, path)) {
        QFile::remove(backup);
        return true;
    }
    if (!renameNoReplace(backup, path))
        return false;
    if (temporary == FileLock::Locked)
        QFile::remove(temp);
    return true;
}

QStringList CompressionEngine::repairInterruptedWrites(const QString &folder)
{
    QStringList repaired;
    if (folder.isEmpty())
        return repaired;
    const QDir dir(folder);
    const QStringList backups =
        dir.entryList({QLatin1String("*") + kBackupSuffix}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : backups) {
        // Only full names can be read back from a backup's name; a shortened
        // one is repaired when its file is met by name.
        if (isShortenedSideName(name, kBackupSuffix))
            continue;
        const QString path = dir.filePath(name.chopped(kBackupSuffix.size()));
        if (repairInterruptedWrite(path))
            repaired << path;
    }
    return repaired;
}

QString CompressionEngine::uniqueOutputPath(const QString &folder, const QString &base, const QString &extension)
{
    for (int n = 1;; ++n) {
        const QString candidate = folder + QLatin1Char('/') + base + QStringLiteral(" (%1).").arg(n) + extension;
        if (!m_reservedOutputs.contains(candidate) && !QFileInfo::exists(candidate))
            return candidate;
    }
}

QString CompressionEngine::outputPathFor(const QString &source, const QString &extension,
                                         const SettingsSnapshot &snapshot, const QString &itemRootFolder)
{
    const QFileInfo sourceInfo(source);
    const QString sourceFolder = sourceInfo.absolutePath();
    const bool toSourceFolder = snapshot.saveToSourceFolder || snapshot.outputFolder.isEmpty();
    QString folder = toSourceFolder ? sourceFolder : snapshot.outputFolder;

    if (snapshot.keepFolderStructure && !snapshot.saveToSourceFolder && !snapshot.outputFolder.isEmpty()) {
        const QString root = !snapshot.rootFolder.isEmpty() ? snapshot.rootFolder : itemRootFolder;
        if (!root.isEmpty()) {
            QString relative;
            bool inside = false;
            if (sourceFolder == root) {
                inside = true;
            } else if (sourceFolder.startsWith(root + QLatin1Char('/'))) {
                inside = true;
                relative = sourceFolder.mid(root.size());
                if (relative.startsWith(QLatin1Char('/')))
                    relative.remove(0, 1);
            }
            if (inside && !relative.isEmpty())
                folder += QLatin1Char('/') + relative;
        }
    }

    const QString base = sourceInfo.completeBaseName();
    const QString sourceCanonical = sourceInfo.canonicalFilePath();
    QString out = folder + QLatin1Char('/') + base + QLatin1Char('.') + extension;
    if (!snapshot.saveToSourceFolder && QFileInfo::exists(out)
        && QFileInfo(out).canonicalFilePath() == sourceCanonical)
        out = folder + QLatin1Char('/') + base + QStringLiteral("_compressed.") + extension;

    const QString outCanonical = QFileInfo(out).canonicalFilePath();
    bool numbered = false;
    if (!outCanonical.isEmpty() && outCanonical == sourceCanonical)
        numbered = m_reservedOutputs.contains(out);
    else if (snapshot.overwriteExisting)
        numbered = (!outCanonical.isEmpty() && m_batchSources.contains(outCanonical))
            || m_reservedOutputs.contains(out);
    else
        numbered = QFileInfo::exists(out) || m_reservedOutputs.contains(out);
    if (numbered)
        out = uniqueOutputPath(folder, base, extension);

    m_reservedOutputs.insert(out);
    return out;
}

CompressionEngine::WriteResult CompressionEngine::writeOutput(const EncodeResult &encoded,
                                                              const SettingsSnapshot &snapshot,
                                                              const QString &itemRootFolder,
                                                              const QString &sourceHash)
{
    WriteResult result;
    result.originalSize = encoded.originalSize;

    QString out;
    {
        QMutexLocker lock(&m_outputNameLock);
        out = outputPathFor(encoded.sourcePath, encoded.format, snapshot, itemRootFolder);
    }

    QDir().mkpath(QFileInfo(out).absolutePath());
    // Decided by name as well: the source may be aside for a moment while
    // another program replaces it.
    const QFileInfo sourceInfo(encoded.sourcePath);
    const QString sourceCanonical = sourceInfo.canonicalFilePath();
    const bool replacesSource = QFileInfo(out).absoluteFilePath() == sourceInfo.absoluteFilePath()
        || (!sourceCanonical.isEmpty() && QFileInfo(out).canonicalFilePath() == sourceCanonical);

    const QString temp = temporaryPathFor(out);
    TempFileGuard guard(temp);
    // A temporary file left by an interrupted run goes first, but never one
    // that another running writer still holds. The new one is then created
    // exclusively and locked for as long as it lives. It stays private to
    // its owner, who must be able to open it again by name to write into
    // it, until its final rights are set just before it takes the name.
    FileLock tempLock;
    bool busy = false;
    // Another writer may create the name between the clean-up and our
    // creation: the next round then finds its file held.
    for (int attempt = 0; attempt < 3 && !busy && !tempLock.isLocked(); ++attempt) {
        busy = !removeUnlessHeld(temp);
        if (!busy)
            tempLock.create(temp);
    }
    if (!tempLock.isLocked()) {
        result.error = busy ? tr("Cannot write to %1: another program is writing it").arg(out)
                            : tr("Cannot write to %1").arg(out);
        return result;
    }
    guard.arm();
    {
        QFile file;
        if (!openForWriting(file, temp, /*create=*/false) || !writeAndClose(file, encoded.data)) {
            result.error = tr("Failed to write complete file to %1").arg(out);
            return result;
        }
    }
    QSize expectedSize = ImageCodecs::completeImageSize(encoded.data);

    const bool png = encoded.format.compare(QLatin1String("png"), Qt::CaseInsensitive) == 0;
    const bool allGroupsKept =
        snapshot.keepDateTime && snapshot.keepCamera && snapshot.keepGPS && snapshot.keepCopyright;
    // False when a rewrite of the temporary file failed: it may be cut short,
    // and a file that lost its metadata on the way is a failure too.
    const auto applyMetadata = [&](bool firstPass) {
        bool intact = true;
        if (snapshot.keepMetadata) {
            intact = ImageCodecs::copyFilteredMetadata(encoded.sourcePath, temp, snapshot.keepDateTime,
                                                       snapshot.keepCamera, snapshot.keepGPS, snapshot.keepCopyright);
            // A PNG's Exif and XMP cannot be filtered: with a group dropped they go whole.
            if (intact && png && !allGroupsKept)
                intact = ImageCodecs::stripPngExifChunk(temp) && stripPngXmpChunk(temp);
            if (intact && firstPass && m_metadataStore) {
                const MetadataBlobs present = ImageCodecs::readMetadataBlobs(temp);
                if (present.isEmpty()) {
                    const std::atomic<bool> noCancel{false};
                    const QString hash = fileHash(encoded.sourcePath, noCancel);
                    const MetadataRecord record =
                        hash.isEmpty() ? MetadataRecord() : m_metadataStore->findByHash(hash);
                    if (!record.fileHash.isEmpty()) {
                        bool writeFailed = false;
                        ImageCodecs::writeMetadataBlobs(
                            temp, MetadataBlobs{record.exif, record.iptc, record.xmp, record.icc}, &writeFailed);
                        intact = !writeFailed;
                        if (intact && !allGroupsKept)
                            intact = ImageCodecs::copyFilteredMetadata(temp, temp, snapshot.keepDateTime,
                                                                       snapshot.keepCamera, snapshot.keepGPS,
                                                                       snapshot.keepCopyright);
                    }
                }
            }
        } else {
            intact = ImageCodecs::stripMetadata(temp);
            if (intact && png)
                intact = ImageCodecs::stripPngTextChunks(temp);
        }
        if (intact && snapshot.stripColorProfiles)
            intact = ImageCodecs::stripIccProfile(temp);
        return intact;
    };

    if (!expectedSize.isValid()) {
        result.error = tr("Finished file for %1 is incomplete or unreadable").arg(out);
        return result;
    }
    // The metadata library does not always report a rewrite that ran out of
    // room, so the file must also still be whole afterwards.
    if (!applyMetadata(/*firstPass=*/true)
        || (encoded.resetOrientation && !ImageCodecs::resetOrientationTag(temp))
        || !isWholeImageFile(temp, expectedSize)) {
        result.error = tr("Failed to write metadata to %1").arg(out);
        return result;
    }

    if (encoded.keepOriginalIfLarger && QFileInfo(temp).size() > encoded.originalSize) {
        QFile sourceFile(encoded.sourcePath);
        QByteArray sourceBytes;
        bool haveSource = false;
        if (sourceFile.open(QIODevice::ReadOnly)) {
            const qint64 size = sourceFile.size();
            sourceBytes = sourceFile.readAll();
            haveSource = size > 0 && sourceFile.error() == QFileDevice::NoError && sourceBytes.size() == size;
        }
        // A source that may not stand in for its output is no better than
        // the finished file: that one stays.
        const QSize sourceSize = haveSource ? ImageCodecs::standInImageSize(sourceBytes) : QSize();
        haveSource = haveSource && sourceSize.isValid();
        QFile rewrite;
        if (haveSource && openForWriting(rewrite, temp, /*create=*/false)) {
            if (!writeAndClose(rewrite, sourceBytes)) {
                result.error = tr("Failed to write complete file to %1").arg(out);
                return result;
            }
            expectedSize = sourceSize;
            if (!applyMetadata(/*firstPass=*/false) || !isWholeImageFile(temp, expectedSize)) {
                result.error = tr("Failed to write metadata to %1").arg(out);
                return result;
            }
        }
    }

    // Nothing replaces or becomes an output before it has been checked whole
    // and read back at the size it was encoded at. A metadata rewrite that
    // put a new file under the name gets the lock taken again.
    if (!tempLock.isAt(temp) && tempLock.tryLock(temp) != FileLock::Locked) {
        result.error = tr("Cannot write to %1: another program is writing it").arg(out);
        return result;
    }
    if (!ImageCodecs::verifyImageFile(temp, expectedSize)) {
        result.error = tr("Finished file for %1 is incomplete or unreadable").arg(out);
        return result;
    }

    // Its final rights, now that nothing more is written into it, on the
    // file that takes the name: a replacement keeps those of the file it
    // replaces; a new output gets its source's under the umask, so a private
    // photo stays private. A file system without Unix permissions may
    // refuse; the file then stays as private as it was created.
    const FilePermissions replaced =
        m_replacedPermissions ? m_replacedPermissions(out) : FilePermissions::ofFile(out);
    tempLock.applyPermissions(
        replaced.isValid() ? replaced : FilePermissions::forCopyOf(encoded.sourcePath, encoded.sourceMode));

    if (m_writeHook)
        m_writeHook(WriteStage::BeforeReplace, out);

    const QString backup = backupPathFor(out);
    const QString changedText =
        tr("%1 was changed while it was being compressed; the new version was left untouched").arg(out);
    FileLock originalLock;
    bool backedUp = false;
    const bool outExists = QFileInfo::exists(out) || QFileInfo(out).isSymLink();
    if (replacesSource && !outExists) {
        result.error = changedText;
        return result;
    }
    if (outExists) {
        // A file that replaces another must be durable before the old one is
        // moved aside and removed, or a crash soon after could leave neither.
        if (!tempLock.sync()) {
            result.error = tr("Failed to write complete file to %1").arg(out);
            return result;
        }
        // Held while the file is aside, so that no other writer's clean-up or
        // repair takes it for a leftover.
        const FileLock::Result locked = originalLock.tryLock(out);
        if (locked == FileLock::HeldElsewhere) {
            result.error = tr("Cannot write to %1: another program is writing it").arg(out);
            return result;
        }
        const FileLock *held = locked == FileLock::Locked ? &originalLock : nullptr;
        if (replacesSource && !isStillSource(out, encoded, sourceHash, held)) {
            result.error = changedText;
            return result;
        }
        if (!removeUnlessHeld(backup)) {
            result.error = tr("Cannot write to %1: another program is writing it").arg(out);
            return result;
        }
        if (!QFile::rename(out, backup)) {
            result.error = tr("Cannot create backup of %1").arg(out);
            return result;
        }
        backedUp = true;
        // A file that took the name between the check and the move goes back.
        if (locked == FileLock::Locked && !originalLock.isAt(backup)) {
            result.error = renameNoReplace(backup, out)
                ? (replacesSource ? changedText : tr("Cannot create backup of %1").arg(out))
                : tr("Cannot create backup of %1; the file that was there is now %2").arg(out, backup);
            return result;
        }
        if (m_writeHook)
            m_writeHook(WriteStage::OriginalMovedAside, out);
    }

    if (!renameNoReplace(temp, out)) {
        if (backedUp && !renameNoReplace(backup, out))
            result.error = tr("Cannot move temp file to %1; the original is now %2").arg(out, backup);
        else
            result.error = tr("Cannot move temp file to %1").arg(out);
        return result;
    }
    guard.dismiss();
    tempLock.release();
    if (backedUp)
        QFile::remove(backup);
    originalLock.release();

    result.success = true;
    result.compressedSize = QFileInfo(out).size();
    result.outputPath = out;
    return result;
}
