#pragma once

#include "FilePermissions.h"

#include <QString>

// An exclusive advisory lock on one file, held while this object holds it.
// Other holders (in this or any other process) are seen by tryLock(); the
// lock follows the file, not its name, so it survives a rename. On Linux this
// is flock() on a descriptor that stays open; where no such lock exists every
// attempt succeeds.
class FileLock
{
public:
    enum Result { Locked, HeldElsewhere, Unavailable };

    FileLock() = default;
    ~FileLock();
    FileLock(const FileLock &) = delete;
    FileLock &operator=(const FileLock &) = delete;

    // Creates a new file at `path` (never through a symbolic link; fails when
    // anything is there) and locks it. It is made readable and writable by
    // its owner alone, so that it can be opened again by name and written
    // whatever rights it is to end with; those are set by applyPermissions()
    // once nothing more is written into it.
    bool create(const QString &path);
    // Locks the existing regular file at `path` without waiting. Unavailable
    // when it cannot be opened (missing, a symbolic link, no permission).
    Result tryLock(const QString &path);
    // True when the locked file is still the one named `path`.
    bool isAt(const QString &path) const;
    bool isLocked() const { return m_fd >= 0; }
    // Sets `permissions` on the locked file; false when they did not take.
    bool applyPermissions(const FilePermissions &permissions) const;
    // Puts the locked file's data and attributes on disk, through the held
    // descriptor, so its rights do not matter; false when that failed.
    bool sync() const;
    void release();

    // True when another holder has the file at `path` locked right now.
    static bool isHeld(const QString &path);

private:
    int m_fd = -1;
};
