#pragma once

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>

class CompressionSettings;
class ResizeSettings;
class OutputSettings;

// Runs batches of image compressions in the background and reports their
// results to the image list on the GUI thread.
class CompressionEngine : public QObject
{
    Q_OBJECT

public:
    // Every option that affects a batch's results, frozen when the batch
    // starts. Defaults are the values used when a settings object is absent.
    struct SettingsSnapshot
    {
        int compressionMode = 0;     // CompressionSettings::CompressionMode
        int outputFormat = 0;        // CompressionSettings::OutputFormat
        int quality = -1;
        qint64 targetFileSize = 0;   // bytes
        int targetPercent = 50;
        bool keepMetadata = true;
        bool keepDateTime = true;
        bool keepCamera = true;
        bool keepGPS = false;
        bool keepCopyright = true;
        int optimizationLevel = 1;
        bool stripColorProfiles = false;
        bool resizeEnabled = false;
        int resizeMode = 0;          // ResizeSettings::Mode as the property reads it
        int resizeSize = 0;
        QString outputFolder;
        bool saveToSourceFolder = false;
        bool overwriteExisting = false;
        bool keepFolderStructure = false;
        QString rootFolder;
    };

    explicit CompressionEngine(QObject *parent = nullptr);
    ~CompressionEngine() override;

    // Lower-case hex SHA-256 of a file's bytes, read in 64 KiB pieces; empty
    // when the file cannot be opened or read, or when `cancel` is raised.
    static QString fileHash(const QString &path, const std::atomic<bool> &cancel);

    // Lower-case hex SHA-256 over every fingerprinted field of a snapshot.
    static QString settingsFingerprint(const SettingsSnapshot &snapshot);
    // The exact bytes that settingsFingerprint digests.
    static QByteArray fingerprintBytes(const SettingsSnapshot &snapshot);

    // First 16 hex characters of SHA-256(source path + "\n" + root folder).
    static QString pathTag(const QString &sourcePath, const QString &rootFolder);
};
