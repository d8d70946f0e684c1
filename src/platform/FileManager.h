#pragma once

#include <QString>

// Shows a file in the desktop's file manager (the Windows Explorer "/select," call).
class FileManager
{
public:
    virtual ~FileManager();

    // Shows `path` selected in its folder; the outcome is not reported.
    virtual void showFile(const QString &path) = 0;

    // The file manager used when none is injected.
    static FileManager *system();
    // Test seam: `manager` (not owned) is used instead; nullptr restores the system one.
    static void setSystemForTesting(FileManager *manager);
};
