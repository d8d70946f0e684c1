/*
 * Stores the output folder path and three output flags, each setter emitting its change signal
 * only when the value differs, so listeners are not woken by writes that change nothing. The
 * folder path is kept with '/' separators; the native accessors convert on the way in and out.
 */
#include "OutputSettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

OutputSettings::OutputSettings(QObject *parent)
    : QObject(parent)
{
    // Only the path: the folder is created when something is written to it.
    const QDir pictures(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation));
    // The folder name is translated text carrying the organization name, resolved under the user's
    // Pictures location.
    m_dirPath = pictures.absoluteFilePath(tr("Compressed by %1").arg(QCoreApplication::organizationName()));
}

QString OutputSettings::nativeDirPath() const
{
    return QDir::toNativeSeparators(m_dirPath);
}

QString OutputSettings::dirName() const
{
    // Last path segment; QFileInfo gives an empty name when the path ends in a separator.
    return QFileInfo(m_dirPath).fileName();
}

QString OutputSettings::nativeRootFolder() const
{
    return QDir::toNativeSeparators(m_rootFolder);
}

void OutputSettings::setDirPath(const QString &path)
{
    if (path == m_dirPath)
        return;
    m_dirPath = path;
    emit dirPathChanged();
}

void OutputSettings::setNativeDirPath(const QString &path)
{
    // Converting first makes "C:\x" and "C:/x" the same value, so the later one emits nothing.
    setDirPath(QDir::fromNativeSeparators(path));
}

void OutputSettings::setConvertToSourceFolder(bool on)
{
    if (on == m_convertToSourceFolder)
        return;
    m_convertToSourceFolder = on;
    emit convertToSourceFolderChanged();
}

void OutputSettings::setOverwriteExisting(bool on)
{
    if (on == m_overwriteExisting)
        return;
    m_overwriteExisting = on;
    emit overwriteExistingChanged();
}

void OutputSettings::setKeepFolderStructure(bool on)
{
    if (on == m_keepFolderStructure)
        return;
    m_keepFolderStructure = on;
    emit keepFolderStructureChanged();
}

void OutputSettings::setRootFolder(const QString &path)
{
    // The comparison uses the cleaned form, so "a/b/" after "a/b" emits nothing.
    const QString cleaned = QDir::cleanPath(path);
    if (cleaned == m_rootFolder)
        return;
    m_rootFolder = cleaned;
    emit rootFolderChanged();
}
