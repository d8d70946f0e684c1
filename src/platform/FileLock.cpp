#include "FileLock.h"

#include <QFile>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

FileLock::~FileLock()
{
    release();
}

void FileLock::release()
{
#ifdef Q_OS_UNIX
    if (m_fd >= 0)
        ::close(m_fd); // closing the last descriptor drops the lock
#endif
    m_fd = -1;
}

#ifdef Q_OS_UNIX

bool FileLock::create(const QString &path)
{
    release();
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          0600);
    if (fd < 0)
        return false;
    // Nobody else can hold a file this new, so the lock is taken at once; the
    // name is checked again in case someone removed the unlocked file first.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    m_fd = fd;
    if (!isAt(path)) {
        release();
        return false;
    }
    // Under a umask that takes the owner's own rights away, the owner still
    // needs them while the file is being written.
    (void)::fchmod(fd, 0600);
    return true;
}

bool FileLock::applyPermissions(const FilePermissions &permissions) const
{
    return isLocked() && permissions.applyTo(m_fd);
}

bool FileLock::sync() const
{
    return isLocked() && ::fsync(m_fd) == 0;
}

FileLock::Result FileLock::tryLock(const QString &path)
{
    release();
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return Unavailable;
    struct stat st{};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return Unavailable;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int error = errno;
        ::close(fd);
        return error == EWOULDBLOCK ? HeldElsewhere : Unavailable;
    }
    m_fd = fd;
    return Locked;
}

bool FileLock::isAt(const QString &path) const
{
    if (m_fd < 0)
        return false;
    struct stat held{};
    struct stat named{};
    if (::fstat(m_fd, &held) != 0 || ::lstat(QFile::encodeName(path).constData(), &named) != 0)
        return false;
    return held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

#else

bool FileLock::create(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return false;
    m_fd = 0;
    return true;
}

FileLock::Result FileLock::tryLock(const QString &path)
{
    m_fd = QFile::exists(path) ? 0 : -1;
    return m_fd == 0 ? Locked : Unavailable;
}

bool FileLock::isAt(const QString &path) const
{
    return m_fd >= 0 && QFile::exists(path);
}

bool FileLock::applyPermissions(const FilePermissions &) const
{
    return isLocked();
}

bool FileLock::sync() const
{
    return isLocked();
}

#endif

bool FileLock::isHeld(const QString &path)
{
    FileLock probe;
    return probe.tryLock(path) == HeldElsewhere;
}
