#pragma once

#include <QString>

// The access rights a written file should get, so that writing through a
// temporary file and a rename never makes a file more public than the one it
// replaces or the one it was made from. On Unix these are the permission bits
// (rwx for owner, group and others) and the owning group; where the platform
// has no such bits (Windows: rights come from the folder) nothing is kept and
// applying does nothing.
class FilePermissions
{
public:
    FilePermissions() = default;
    // Given bits (0 to 0777; negative: invalid) and group (-1: the group
    // stays as created).
    FilePermissions(int mode, long long group) : m_mode(mode < 0 ? -1 : mode & 0777), m_group(group) {}

    // Those of the existing file at `path` (through a symbolic link): its
    // permission bits and its group. Invalid when nothing can be read there.
    static FilePermissions ofFile(const QString &path);
    // Those of a new file made from `source`, as cp makes it: the source's
    // permission bits under the process's umask, the group left as created.
    // `modeWhenRead` (-1: not known) are the source's bits as they were when
    // its content was read; the copy never gets a bit that either look did
    // not show. When neither can be had (the source moved away meanwhile),
    // owner read and write only, under the umask.
    static FilePermissions forCopyOf(const QString &source, int modeWhenRead = -1);
    // The process's file-mode creation mask, read once (and without changing
    // it for other threads) at first use.
    static unsigned processUmask();

    bool isValid() const { return m_mode >= 0; }
    // Permission bits, 0 to 0777; -1 when invalid.
    int mode() const { return m_mode; }

    // Sets these on the open file `descriptor`: the group first, where one is
    // kept and the process may give it, then the permission bits. A group
    // that cannot be given takes its rights with it: the file keeps the group
    // it has but gets no group bits, as cp -p does, so those rights never
    // pass to another group. True when the bits are set or there is nothing
    // to set.
    bool applyTo(int descriptor) const;

private:
    int m_mode = -1;
    long long m_group = -1; // -1: leave the group as created
};
