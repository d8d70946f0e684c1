#include "ProcessLauncher.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>

void ProcessLauncher::allowForeground() {}

bool ProcessLauncher::startDetached(const QString &path, QString *errorText)
{
    const QFileInfo info(path);
    if (!info.isFile()) {
        if (errorText)
            *errorText = QStringLiteral("no such file");
        return false;
    }
    // A file that arrived over the network carries no execute bit; the installer
    // has been verified by the caller, so make it runnable for its owner.
    if (!info.isExecutable())
        QFile::setPermissions(path, QFile::permissions(path) | QFileDevice::ExeOwner | QFileDevice::ExeUser);
    qint64 pid = 0;
    if (QProcess::startDetached(info.absoluteFilePath(), {}, QString(), &pid))
        return true;
    if (errorText)
        *errorText = QStringLiteral("could not start the process");
    return false;
}

bool ProcessLauncher::openWithShell(const QString &path, QString *errorText)
{
    if (!QFileInfo(path).isFile()) {
        if (errorText)
            *errorText = QStringLiteral("no such file");
        return false;
    }
    if (QProcess::startDetached(QStringLiteral("xdg-open"), {path}))
        return true;
    if (errorText)
        *errorText = QStringLiteral("could not start xdg-open");
    return false;
}

ProcessLauncher *ProcessLauncher::system()
{
    static ProcessLauncher launcher;
    return &launcher;
}
