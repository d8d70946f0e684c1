#include "CompressionEngine.h"

#include "MetadataBlocks.h"
#include "MetadataFilter.h"
#include "MetadataStore.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#ifdef Q_OS_UNIX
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
    static const QByteArray signature("\x89PNG\r\n\x1a\n", 8);
    static const QByteArray keyword("XML:com.adobe.xmp", 18); // with its terminating NUL
    QByteArray png;
    {
        QFile in(path);
        if (!in.open(QIODevice::ReadOnly))
            return true;
        png = in.readAll();
    }
    if (!png.startsWith(signature))
        return true;
    QByteArray kept = signature;
    bool dropped = false;
    qsizetype pos = signature.size();
    while (pos < png.size()) {
        if (png.size() - pos < 12)
            return true;
        const quint32 length = qFromBigEndian<quint32>(png.constData() + pos);
        if (quint64(length) > quint64(png.size() - pos - 12))
            return true;
        const qsizetype total = 12 + qsizetype(length);
        const QByteArrayView type(png.constData() + pos + 4, 4);
        const QByteArrayView data(png.constData() + pos + 8, qsizetype(length));
        if (type == QByteArrayView("iTXt") && data.startsWith(keyword))
            dropped = true;
        else
            kept.append(png.constData() + pos, total);
        pos += total;
    }
    if (!dropped)
        return true;
    QFile out;
    if (!openForWriting(out, path, /*create=*/false))
        return true; // not truncated: the file is still whole
    return writeAndClose(out, kept);
}

// Puts a file's bytes on disk. A file that replaces another must be durable
// before the old one is moved aside and removed, or a crash soon after could
// leave neither of them.
bool syncToDisk(const QString &path)
{
#ifdef Q_OS_UNIX
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    ::close(fd);
    return synced;
#else
    Q_UNUSED(path);
    return true;
#endif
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
                                                              const QString &itemRootFolder)
{
    WriteResult result;
    result.originalSize = encoded.originalSize;

    QString out;
    {
        QMutexLocker lock(&m_outputNameLock);
        out = outputPathFor(encoded.sourcePath, encoded.format, snapshot, itemRootFolder);
    }

    QDir().mkpath(QFileInfo(out).absolutePath());

    const QString temp = out + kTempSuffix;
    TempFileGuard guard(temp);
    // A stale temporary file from an interrupted run goes first; the new one
    // is then created exclusively, so nothing already there is written through.
    QFile::remove(temp);
    {
        QFile file;
        if (!openForWriting(file, temp, /*create=*/true)) {
            result.error = tr("Cannot write to %1").arg(out);
            return result;
        }
        guard.arm();
        if (!writeAndClose(file, encoded.data)) {
            result.error = tr("Failed to write complete file to %1").arg(out);
            return result;
        }
    }

    const bool png = encoded.format.compare(QLatin1String("png"), Qt::CaseInsensitive) == 0;
    const bool allGroupsKept =
        snapshot.keepDateTime && snapshot.keepCamera && snapshot.keepGPS && snapshot.keepCopyright;
    // False when a rewrite of the temporary file failed part-way.
    const auto applyMetadata = [&](bool firstPass) {
        bool intact = true;
        if (snapshot.keepMetadata) {
            ImageCodecs::copyFilteredMetadata(encoded.sourcePath, temp, snapshot.keepDateTime, snapshot.keepCamera,
                                              snapshot.keepGPS, snapshot.keepCopyright);
            // A PNG's Exif and XMP cannot be filtered: with a group dropped they go whole.
            if (png && !allGroupsKept) {
                ImageCodecs::stripPngExifChunk(temp);
                intact = stripPngXmpChunk(temp);
            }
            if (firstPass && m_metadataStore) {
                const MetadataBlobs present = ImageCodecs::readMetadataBlobs(temp);
                if (present.isEmpty()) {
                    const std::atomic<bool> noCancel{false};
                    const QString hash = fileHash(encoded.sourcePath, noCancel);
                    const MetadataRecord record =
                        hash.isEmpty() ? MetadataRecord() : m_metadataStore->findByHash(hash);
                    if (!record.fileHash.isEmpty()) {
                        ImageCodecs::writeMetadataBlobs(temp, MetadataBlobs{record.exif, record.iptc, record.xmp,
                                                                            record.icc});
                        if (!allGroupsKept)
                            ImageCodecs::copyFilteredMetadata(temp, temp, snapshot.keepDateTime, snapshot.keepCamera,
                                                              snapshot.keepGPS, snapshot.keepCopyright);
                    }
                }
            }
        } else {
            ImageCodecs::stripMetadata(temp);
            if (png)
                ImageCodecs::stripPngTextChunks(temp);
        }
        if (snapshot.stripColorProfiles)
            ImageCodecs::stripIccProfile(temp);
        return intact;
    };

    if (!applyMetadata(/*firstPass=*/true)) {
        result.error = tr("Failed to write complete file to %1").arg(out);
        return result;
    }
    if (encoded.resetOrientation)
        ImageCodecs::resetOrientationTag(temp);

    if (encoded.keepOriginalIfLarger && QFileInfo(temp).size() > encoded.originalSize) {
        QFile sourceFile(encoded.sourcePath);
        QByteArray sourceBytes;
        bool haveSource = false;
        if (sourceFile.open(QIODevice::ReadOnly)) {
            const qint64 size = sourceFile.size();
            sourceBytes = sourceFile.readAll();
            haveSource = size > 0 && sourceFile.error() == QFileDevice::NoError && sourceBytes.size() == size;
        }
        QFile rewrite;
        if (haveSource && openForWriting(rewrite, temp, /*create=*/false)) {
            if (!writeAndClose(rewrite, sourceBytes)) {
                result.error = tr("Failed to write complete file to %1").arg(out);
                return result;
            }
            if (!applyMetadata(/*firstPass=*/false)) {
                result.error = tr("Failed to write complete file to %1").arg(out);
                return result;
            }
        }
    }

    const QString backup = out + kBackupSuffix;
    bool backedUp = false;
    if (QFileInfo::exists(out) || QFileInfo(out).isSymLink()) {
        if (!syncToDisk(temp)) {
            result.error = tr("Failed to write complete file to %1").arg(out);
            return result;
        }
        QFile::remove(backup);
        if (!QFile::rename(out, backup)) {
            result.error = tr("Cannot create backup of %1").arg(out);
            return result;
        }
        backedUp = true;
    }

    if (!QFile::rename(temp, out)) {
        if (backedUp)
            QFile::rename(backup, out);
        result.error = tr("Cannot move temp file to %1").arg(out);
        return result;
    }
    guard.dismiss();
    if (backedUp)
        QFile::remove(backup);

    result.success = true;
    result.compressedSize = QFileInfo(out).size();
    result.outputPath = out;
    return result;
}
