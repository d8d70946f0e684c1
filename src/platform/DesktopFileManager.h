#pragma once

#include "FileManager.h"

#include <QDBusConnection>

#include <functional>
#include <optional>

// Asks the desktop's file manager over D-Bus
// (org.freedesktop.FileManager1.ShowItems) to show the file selected. When no
// file manager answers, the containing folder is opened with the desktop's
// default handler instead. Paths travel as single arguments, never through a shell.
class DesktopFileManager : public FileManager
{
public:
    // Opens a folder; the default starts "xdg-open" with the folder as its one argument.
    using FolderOpener = std::function<bool(const QString &folder)>;

    // The session bus (taken when asked) and xdg-open.
    DesktopFileManager();
    DesktopFileManager(const QDBusConnection &bus, FolderOpener openFolder);
    ~DesktopFileManager() override;

    // Asynchronous: returns at once; the fallback runs when the call fails.
    void showFile(const QString &path) override;

    static bool openFolderWithDesktop(const QString &folder);

private:
    std::optional<QDBusConnection> bus;
    FolderOpener openFolder;
};
