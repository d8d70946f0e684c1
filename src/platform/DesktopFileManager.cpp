/*
 * Implements showFile by sending a ShowItems call with the file's URL to the desktop file manager
 * over D-Bus, on the injected bus or else the session bus. When no bus is connected, or the call
 * errors or passes its 5000 ms timeout, the folder opener gets the file's absolute folder instead.
 */
#include "DesktopFileManager.h"

#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QFileInfo>
#include <QProcess>
#include <QUrl>

DesktopFileManager::DesktopFileManager()
    : openFolder(&DesktopFileManager::openFolderWithDesktop)
{
}

DesktopFileManager::DesktopFileManager(const QDBusConnection &bus, FolderOpener openFolder)
    : bus(bus)
    , openFolder(std::move(openFolder))
{
}

DesktopFileManager::~DesktopFileManager() = default;

bool DesktopFileManager::openFolderWithDesktop(const QString &folder)
{
    return QProcess::startDetached(QStringLiteral("xdg-open"), {folder});
}

void DesktopFileManager::showFile(const QString &path)
{
    const QFileInfo info(path);
    const QString folder = info.absolutePath();
    // Copied by value so the reply handler keeps its own opener and never touches this object
    // after showFile returns.
    const FolderOpener fallback = openFolder;
    // A default-constructed manager holds no bus, so the session bus is looked up on each call.
    const QDBusConnection connection = bus ? *bus : QDBusConnection::sessionBus();
    if (!connection.isConnected()) {
        if (fallback)
            fallback(folder);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    // ShowItems takes a list of URIs and a startup id, which is left empty.
    call << QStringList{QUrl::fromLocalFile(info.absoluteFilePath()).toString(QUrl::FullyEncoded)} << QString();
    // Asynchronous so that a slow file manager never stalls the interface.
    auto *watcher = new QDBusPendingCallWatcher(connection.asyncCall(call, 5000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [fallback, folder](QDBusPendingCallWatcher *w) {
        if (w->isError() && fallback)
            fallback(folder);
        // The watcher has no parent, so the handler deletes it once it has finished.
        w->deleteLater();
    });
}
