/*
 * Returns the injected file manager when one is set, or else one DesktopFileManager that is
 * created on first use and kept for the program's life.
 */
#include "FileManager.h"

#include "DesktopFileManager.h"

#include <atomic>

namespace {
std::atomic<FileManager *> s_injected{nullptr};
}

FileManager::~FileManager() = default;

FileManager *FileManager::system()
{
    if (FileManager *injected = s_injected.load())
        return injected;
    static DesktopFileManager manager;
    return &manager;
}

void FileManager::setSystemForTesting(FileManager *manager)
{
    s_injected.store(manager);
}
