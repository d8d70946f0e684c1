/*
 * Produces the hex SHA-256 strings that identify a batch's inputs. fileHash streams a file's
 * content, fingerprintBytes serialises every snapshot field into one byte string that
 * settingsFingerprint digests, and pathTag shortens the digest of a source path joined to its root
 * folder.
 */
#include "CompressionEngine.h"

#include <QCryptographicHash>
#include <QFile>

QString CompressionEngine::fileHash(const QString &path, const std::atomic<bool> &cancel)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};

    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray buffer(65536, Qt::Uninitialized);
    for (;;) {
        // Cancellation is checked before every 64 KiB read, so a large file stops within one chunk
        // of the request.
        if (cancel.load())
            return {};
        const qint64 n = file.read(buffer.data(), buffer.size());
        if (n < 0)
            return {}; // a read error ends the hash; looping on atEnd() here would never finish
        // A zero-byte read is end of file, so an empty file yields the digest of no bytes rather
        // than an empty string.
        if (n == 0)
            break;
        hash.addData(QByteArrayView(buffer.constData(), n));
    }
    return QString::fromLatin1(hash.result().toHex());
}

QByteArray CompressionEngine::fingerprintBytes(const SettingsSnapshot &s)
{
    // Numeric and text fields are separated by this byte so that adjacent numbers cannot merge
    // (quality 5 then size 12 versus 51 then 2). One-character flags need no separator, and the
    // field order is part of every fingerprint.
    const char us = '\x1f';
    const auto flag = [](bool b) { return b ? '1' : '0'; };

    QByteArray bytes;
    bytes += QByteArray::number(s.compressionMode);
    bytes += us;
    bytes += QByteArray::number(s.outputFormat);
    bytes += us;
    bytes += QByteArray::number(s.quality);
    bytes += us;
    bytes += QByteArray::number(s.targetFileSize);
    bytes += us;
    bytes += QByteArray::number(s.targetPercent);
    bytes += us;
    bytes += flag(s.keepMetadata);
    bytes += flag(s.keepDateTime);
    bytes += flag(s.keepCamera);
    bytes += flag(s.keepGPS);
    bytes += flag(s.keepCopyright);
    bytes += flag(s.resizeEnabled);
    bytes += us;
    bytes += QByteArray::number(s.resizeMode);
    bytes += us;
    bytes += QByteArray::number(s.resizeSize);
    bytes += us;
    bytes += flag(s.overwriteExisting);
    bytes += QByteArray::number(s.optimizationLevel);
    bytes += us;
    bytes += flag(s.stripColorProfiles);
    bytes += us;
    bytes += s.outputFolder.toUtf8();
    bytes += us;
    bytes += flag(s.saveToSourceFolder);
    bytes += flag(s.keepFolderStructure);
    bytes += us;
    bytes += s.rootFolder.toUtf8();
    return bytes;
}

QString CompressionEngine::settingsFingerprint(const SettingsSnapshot &snapshot)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(fingerprintBytes(snapshot), QCryptographicHash::Sha256).toHex());
}

QString CompressionEngine::pathTag(const QString &sourcePath, const QString &rootFolder)
{
    const QByteArray bytes = sourcePath.toUtf8() + '\n' + rootFolder.toUtf8();
    // Keeps 16 of the 64 hex characters, which is 64 bits of the digest. The newline keeps "a/b"
    // with root "c" apart from "a" with root "b/c".
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().left(16));
}
