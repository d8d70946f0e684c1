/*
 * Declares the output options as QML properties. The three views of the folder path (dirPath,
 * nativeDirPath, dirName) share dirPathChanged, and rootFolder and nativeRootFolder share
 * rootFolderChanged, so one change notifies every derived view. Each flag has its own signal.
 */
#pragma once

#include <QObject>
#include <QString>

// Where results are written: the output folder and the flags that shape
// output paths.
class OutputSettings : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString dirPath READ dirPath WRITE setDirPath NOTIFY dirPathChanged)
    Q_PROPERTY(QString nativeDirPath READ nativeDirPath WRITE setNativeDirPath NOTIFY dirPathChanged)
    Q_PROPERTY(QString dirName READ dirName NOTIFY dirPathChanged)
    Q_PROPERTY(bool convertToSourceFolder READ convertToSourceFolder WRITE setConvertToSourceFolder NOTIFY convertToSourceFolderChanged)
    Q_PROPERTY(bool overwriteExisting READ overwriteExisting WRITE setOverwriteExisting NOTIFY overwriteExistingChanged)
    Q_PROPERTY(bool keepFolderStructure READ keepFolderStructure WRITE setKeepFolderStructure NOTIFY keepFolderStructureChanged)
    Q_PROPERTY(QString rootFolder READ rootFolder WRITE setRootFolder NOTIFY rootFolderChanged)
    Q_PROPERTY(QString nativeRootFolder READ nativeRootFolder NOTIFY rootFolderChanged)

public:
    // Fills in the default folder path only.
    explicit OutputSettings(QObject *parent = nullptr);

    // Uses '/' separators, whatever was passed to setNativeDirPath.
    QString dirPath() const { return m_dirPath; }
    QString nativeDirPath() const;
    // Only the last segment, derived on each call.
    QString dirName() const;
    bool convertToSourceFolder() const { return m_convertToSourceFolder; }
    bool overwriteExisting() const { return m_overwriteExisting; }
    bool keepFolderStructure() const { return m_keepFolderStructure; }
    // Cleaned by setRootFolder; empty until one is set.
    QString rootFolder() const { return m_rootFolder; }
    QString nativeRootFolder() const;

public slots:
    void setDirPath(const QString &path);
    // Converts to '/' separators and goes through setDirPath, so it emits dirPathChanged under the
    // same equality rule.
    void setNativeDirPath(const QString &path);
    void setConvertToSourceFolder(bool on);
    void setOverwriteExisting(bool on);
    void setKeepFolderStructure(bool on);
    // Stored cleaned (no "." / ".." segments, no trailing separator).
    void setRootFolder(const QString &path);

signals:
    void dirPathChanged();
    void convertToSourceFolderChanged();
    void overwriteExistingChanged();
    void keepFolderStructureChanged();
    void rootFolderChanged();

private:
    // Stored as given apart from separators; unlike m_rootFolder it is not cleaned.
    QString m_dirPath;
    bool m_convertToSourceFolder = false;
    bool m_overwriteExisting = false;
    bool m_keepFolderStructure = false;
    QString m_rootFolder;
};
