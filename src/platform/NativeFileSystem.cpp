/*
 * Turns paths, or names inside an open folder, into single system calls and answers with a bool
 * and errno. Paths go through nativeName(), names relative to a Folder only through
 * NativePath::encoded(). The four status calls meet in entryStatus and differ in the base
 * descriptor and in whether a link is followed; fill() then translates the result. Nothing is kept
 * between calls except the descriptor a Folder owns. readLink and makePath do more than one call:
 * the first grows its buffer, the second works its way up to the parents.
 */
#include "platform/NativeFileSystem.h"

#include "platform/NativePath.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdio>

namespace {

QByteArray nativeName(const QString& path)
{
    return NativePath::encoded(NativePath::extendedLengthPath(path));
}

} // namespace

void NativeFileSystem::fill(const struct stat& st, Status* status)
{
    // Null is allowed for a caller that only wants to know whether the entry exists.
    if (!status)
        return;
    status->isFolder = S_ISDIR(st.st_mode);
    status->isRegularFile = S_ISREG(st.st_mode);
    status->isSymLink = S_ISLNK(st.st_mode);
    status->isFifo = S_ISFIFO(st.st_mode);
    status->isDevice = S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode);
    status->isSocket = S_ISSOCK(st.st_mode);
    // For a symbolic link this is the length of its target text.
    status->size = st.st_size;
    status->allocated = qint64(st.st_blocks) * 512;
    status->permissions = st.st_mode & 07777;
    status->mode = st.st_mode;
    status->owner = st.st_uid;
    status->group = st.st_gid;
    status->linkCount = st.st_nlink;
    // The device a device node stands for; `device` below is the one that holds the entry.
    status->specialDevice = st.st_rdev;
    status->accessTime = st.st_atim;
    status->modificationTime = st.st_mtim;
    status->device = st.st_dev;
    status->inode = st.st_ino;
}

namespace {

bool succeeded(int result)
{
    // errno stays as the failed call left it, so nothing may run between that call and this check.
    if (result != 0)
        return false;
    errno = 0;
    return true;
}

} // namespace

bool NativeFileSystem::entryStatus(int folderDescriptor, const QByteArray& name, Status* status, bool followLink)
{
    struct stat st;
    errno = 0;
    if (!succeeded(::fstatat(folderDescriptor, name.constData(), &st, followLink ? 0 : AT_SYMLINK_NOFOLLOW)))
        return false;
    fill(st, status);
    return true;
}

bool NativeFileSystem::status(const QString& path, Status* status)
{
    // With AT_FDCWD a relative path starts at the current folder, and an absolute one ignores the
    // descriptor.
    return entryStatus(AT_FDCWD, nativeName(path), status, true);
}

bool NativeFileSystem::linkStatus(const QString& path, Status* status)
{
    return entryStatus(AT_FDCWD, nativeName(path), status, false);
}

NativeFileSystem::Folder NativeFileSystem::Folder::open(const QString& path)
{
    const QByteArray name = nativeName(path);
    Folder folder;
    errno = 0;
    // O_DIRECTORY makes anything but a folder fail with ENOTDIR. On failure the returned Folder is
    // closed and errno tells why.
    folder.m_fd = ::open(name.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (folder.m_fd >= 0)
        errno = 0;
    return folder;
}

NativeFileSystem::Folder::~Folder()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

NativeFileSystem::Folder::Folder(Folder&& other) noexcept
    : m_fd(other.m_fd)
{
    // Without this both objects would close the same number, which by then may belong to another
    // file.
    other.m_fd = -1;
}

NativeFileSystem::Folder& NativeFileSystem::Folder::operator=(Folder&& other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = other.m_fd;
        other.m_fd = -1;
    }
    return *this;
}

bool NativeFileSystem::statusAt(const Folder& folder, const QString& name, Status* status)
{
    return entryStatus(folder.descriptor(), NativePath::encoded(name), status, true);
}

bool NativeFileSystem::linkStatusAt(const Folder& folder, const QString& name, Status* status)
{
    return entryStatus(folder.descriptor(), NativePath::encoded(name), status, false);
}

bool NativeFileSystem::readLink(int folderDescriptor, const QByteArray& name, QByteArray* target)
{
    QByteArray buffer(256, '\0');
    for (;;) {
        errno = 0;
        const ssize_t n = ::readlinkat(folderDescriptor, name.constData(), buffer.data(), size_t(buffer.size()));
        if (n < 0)
            return false;
        // readlinkat cuts a long target without an error and adds no zero, so a full buffer may be
        // incomplete. 255 bytes in a buffer of 256 are the whole target; 256 lead to another try
        // with 512.
        if (n < buffer.size()) {
            buffer.truncate(int(n));
            *target = buffer;
            errno = 0;
            return true;
        }
        buffer.resize(buffer.size() * 2);
    }
}

bool NativeFileSystem::setPermissions(const QString& path, uint permissions)
{
    const QByteArray name = nativeName(path);
    errno = 0;
    return succeeded(::chmod(name.constData(), static_cast<mode_t>(permissions & 07777)));
}

bool NativeFileSystem::removeFile(const QString& path)
{
    const QByteArray name = nativeName(path);
    errno = 0;
    return succeeded(::unlink(name.constData()));
}

bool NativeFileSystem::removeFolder(const QString& path)
{
    const QByteArray name = nativeName(path);
    errno = 0;
    // A folder that still has entries is refused; nothing is removed recursively.
    return succeeded(::rmdir(name.constData()));
}

// Tries the full path first and goes up only when a parent is missing. For "/x/y/z" with nothing
// there, it calls itself for "/x/y" and then "/x", and creates the folders on the way back.
bool NativeFileSystem::makePath(const QString& path)
{
    QByteArray name = nativeName(path);
    // "/a/b//" becomes "/a/b"; otherwise the parent cut off below would be the same folder again.
    // A lone "/" stays.
    while (name.size() > 1 && name.endsWith('/'))
        name.chop(1);
    if (name.isEmpty()) {
        errno = ENOENT;
        return false;
    }
    errno = 0;
    if (::mkdir(name.constData(), 0777) == 0) {
        errno = 0;
        return true;
    }
    if (errno == EEXIST) {
        struct stat st;
        // stat follows links, so a link to a folder counts as the folder.
        if (::stat(name.constData(), &st) == 0 && S_ISDIR(st.st_mode)) {
            errno = 0;
            return true;
        }
        // stat may have set another error, such as ENOENT for a link that leads nowhere; the name
        // being taken is the real reason.
        errno = EEXIST;
        return false;
    }
    // Only ENOENT can be cured by creating parents.
    if (errno != ENOENT)
        return false;
    const int slash = name.lastIndexOf('/');
    // "a" gives -1 and "/a" gives 0: no parent is left to create, and errno still holds ENOENT.
    if (slash <= 0)
        return false;
    if (!makePath(NativePath::decoded(name.left(slash).constData())))
        return false;
    errno = 0;
    // Another process may have made the folder meanwhile; that counts as success.
    if (::mkdir(name.constData(), 0777) == 0 || errno == EEXIST) {
        struct stat st;
        if (::stat(name.constData(), &st) == 0 && S_ISDIR(st.st_mode)) {
            errno = 0;
            return true;
        }
        // After a mkdir that succeeded errno can be 0, which would read as no failure.
        errno = errno == 0 ? EEXIST : errno;
        return false;
    }
    return false;
}

bool NativeFileSystem::rename(const QString& from, const QString& to)
{
    const QByteArray a = nativeName(from);
    const QByteArray b = nativeName(to);
    errno = 0;
    return succeeded(::rename(a.constData(), b.constData()));
}

bool NativeFileSystem::freeSpace(const QString& path, qint64* bytes)
{
    const QByteArray name = nativeName(path);
    struct statvfs st;
    errno = 0;
    if (!succeeded(::statvfs(name.constData(), &st)))
        return false;
    // f_bavail leaves out blocks kept for privileged users. Both factors are widened before the
    // multiplication, so it is done in 64 bits: 1000 blocks of 4096 give 4096000.
    if (bytes)
        *bytes = static_cast<qint64>(st.f_bavail) * static_cast<qint64>(st.f_frsize);
    return true;
}
