#include "FilePermissions.h"

#include <QFile>

#include <mutex>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

#ifdef Q_OS_UNIX

namespace {

// The "Umask:" line of /proc/self/status (Linux 4.7 and later); -1 without it.
int umaskFromProc()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly | QIODevice::Text))
        return -1;
    while (!status.atEnd()) {
        const QByteArray line = status.readLine();
        if (!line.startsWith("Umask:"))
            continue;
        bool ok = false;
        const int value = line.mid(6).trimmed().toInt(&ok, 8);
        return ok && value >= 0 && value <= 0777 ? value : -1;
    }
    return -1;
}

} // namespace

FilePermissions FilePermissions::ofFile(const QString &path)
{
    struct stat st{};
    FilePermissions permissions;
    if (path.isEmpty() || ::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return permissions;
    permissions.m_mode = int(st.st_mode & 0777);
    permissions.m_group = static_cast<long long>(st.st_gid);
    return permissions;
}

FilePermissions FilePermissions::forCopyOf(const QString &source, int modeWhenRead)
{
    struct stat st{};
    const int now =
        !source.isEmpty() && ::stat(QFile::encodeName(source).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
    int mode = 0777;
    for (const int seen : {now, modeWhenRead}) {
        if (seen >= 0)
            mode &= seen;
    }
    if (now < 0 && modeWhenRead < 0)
        mode = 0600;
    FilePermissions permissions;
    permissions.m_mode = int(mode & 0777 & ~processUmask());
    return permissions;
}

unsigned FilePermissions::processUmask()
{
    static std::once_flag once;
    static unsigned mask = 022;
    std::call_once(once, [] {
        const int fromProc = umaskFromProc();
        if (fromProc >= 0) {
            mask = unsigned(fromProc);
            return;
        }
        // umask() can only be read by setting it. For the moment it is set,
        // a file another thread creates gets the strictest mask, never a
        // looser one.
        const mode_t previous = ::umask(0777);
        ::umask(previous);
        mask = unsigned(previous) & 0777;
    });
    return mask;
}

bool FilePermissions::applyTo(int descriptor) const
{
    if (!isValid())
        return true;
    if (descriptor < 0)
        return false;
    // Only a group the user belongs to can be given; otherwise the group
    // stays as the file was created, and the rights meant for the other
    // group are not handed to this one.
    mode_t mode = mode_t(m_mode);
    if (m_group >= 0) {
        struct stat st{};
        const bool groupKept = ::fstat(descriptor, &st) == 0
            && (gid_t(m_group) == st.st_gid || ::fchown(descriptor, uid_t(-1), gid_t(m_group)) == 0);
        if (!groupKept)
            mode &= ~mode_t(S_IRWXG);
    }
    return ::fchmod(descriptor, mode) == 0;
}

#else

FilePermissions FilePermissions::ofFile(const QString &)
{
    return {};
}

FilePermissions FilePermissions::forCopyOf(const QString &, int)
{
    return {};
}

unsigned FilePermissions::processUmask()
{
    return 0;
}

bool FilePermissions::applyTo(int) const
{
    return true;
}

#endif
