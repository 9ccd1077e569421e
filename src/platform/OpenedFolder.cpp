/*
 * Walks and empties folders through descriptors, so that a renamed or replaced path cannot lead
 * the work elsewhere. openTop or reopen gives the first folder, list() or entry() describes its
 * entries, and openSubFolder takes such an Entry and accepts only the same device and inode.
 * Rights may be widened for the owner on the way; m_foundPermissions and m_openedUp remember that.
 * restorePermissions() has to be called before the object goes, because the destructor only
 * closes.
 */
#include "platform/OpenedFolder.h"

#include "platform/EntryMetadata.h"
#include "platform/PathIdentity.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

constexpr uint ownerAll = 0700;
// Removing an entry needs write and search rights on the folder that holds it, not the right to
// read it.
constexpr uint ownerWriteSearch = 0300;
constexpr int readFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

bool sameEntry(const struct stat& a, const struct stat& b)
{
    // Inode numbers are unique only within one device, so both have to match.
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// chmod through an O_PATH descriptor, which fchmod refuses: the magic link names the very inode that was opened.
bool setPermissionsOfPath(int pathFd, uint permissions)
{
    return ::chmod(EntryMetadata::descriptorPath(pathFd).constData(), permissions) == 0;
}

} // namespace

OpenedFolder::OpenedFolder(int fd)
    : m_fd(fd)
{
    struct stat st;
    // Noted before openUpForOwner can change the bits, as this is what restorePermissions puts
    // back.
    if (m_fd >= 0 && ::fstat(m_fd, &st) == 0)
        m_foundPermissions = st.st_mode & 07777;
}

OpenedFolder::~OpenedFolder()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

OpenedFolder::OpenedFolder(OpenedFolder&& other) noexcept
    : m_fd(other.m_fd)
    , m_foundPermissions(other.m_foundPermissions)
    , m_openedUp(other.m_openedUp)
{
    other.m_fd = -1;
}

OpenedFolder& OpenedFolder::operator=(OpenedFolder&& other) noexcept
{
    if (this != &other) {
        // The folder being replaced is closed with the bits it has now; restore them before
        // assigning.
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = other.m_fd;
        m_foundPermissions = other.m_foundPermissions;
        m_openedUp = other.m_openedUp;
        other.m_fd = -1;
    }
    return *this;
}

OpenedFolder OpenedFolder::openTop(const QByteArray& path)
{
    errno = 0;
    // No O_NOFOLLOW here: the starting folder may be reached through a link, while subfolders may
    // not.
    OpenedFolder folder(::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.isOpen())
        errno = 0;
    return folder;
}

OpenedFolder OpenedFolder::reopen(int folderFd)
{
    errno = 0;
    // Opening "." gives a listing position of its own, which a dup would share with folderFd. The
    // caller keeps folderFd.
    OpenedFolder folder(::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.isOpen())
        errno = 0;
    return folder;
}

bool OpenedFolder::entry(const QByteArray& name, Entry* entry) const
{
    entry->name = name;
    errno = 0;
    if (::fstatat(m_fd, name.constData(), &entry->status, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    // Cleared because the caller may pass an Entry used before.
    entry->statusError = 0;
    entry->listedAsFolder = S_ISDIR(entry->status.st_mode);
    return true;
}

OpenedFolder OpenedFolder::openSubFolder(const Entry& entry) const
{
    const char* name = entry.name.constData();
    errno = 0;
    int fd = ::openat(m_fd, name, readFlags);
    int pathFd = -1;
    bool openedUp = false;
    if (fd < 0 && errno == EACCES) {
        // Opened without any right first, so that the folder whose bits are changed is the very one listed.
        pathFd = ::openat(m_fd, name, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        struct stat st;
        // True only when the entry is the listed one and its bits were really changed. 0055
        // becomes 0755: the owner's rights are added and the others stay.
        openedUp = pathFd >= 0 && ::fstat(pathFd, &st) == 0 && sameEntry(st, entry.status)
            && setPermissionsOfPath(pathFd, (st.st_mode & 07777) | ownerAll);
        errno = 0;
        // Opened by name once more, so the entry could have been swapped again; the comparison
        // below covers this open too.
        fd = ::openat(m_fd, name, readFlags);
    }
    const int openError = errno;
    struct stat st;
    // The folder that was listed, nothing put in its place since: a swapped entry is not descended into.
    if (fd >= 0 && (::fstat(fd, &st) != 0 || !sameEntry(st, entry.status))) {
        ::close(fd);
        fd = -1;
        errno = ESTALE;
    } else if (fd < 0) {
        errno = openError;
    }
    const int error = errno;
    // The folder was widened but could not be opened, so nobody would restore it later. pathFd
    // still names the changed folder, whatever its name leads to now.
    if (fd < 0 && openedUp)
        setPermissionsOfPath(pathFd, entry.status.st_mode & 07777);
    if (pathFd >= 0)
        ::close(pathFd);
    OpenedFolder sub(fd);
    // The constructor read the bits after the widening. The listed ones replace them, so that
    // restoring leads back to 0055 and not to 0755.
    sub.m_foundPermissions = entry.status.st_mode & 07777;
    sub.m_openedUp = openedUp;
    errno = fd < 0 ? error : 0;
    return sub;
}

bool OpenedFolder::list(QVector<Entry>* entries, const std::atomic_bool* stop) const
{
    // A duplicate of its own for the reading, so that closing the listing leaves the folder open.
    errno = 0;
    // A duplicate shares its position with m_fd, so a second listing would start at the end of the
    // first; rewinddir below prevents that.
    const int listFd = ::dup(m_fd);
    DIR* dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (!dir) {
        const int error = errno;
        if (listFd >= 0)
            ::close(listFd);
        errno = error;
        return false;
    }
    ::rewinddir(dir);
    int error = 0;
    // A stopped listing returns true with the entries found so far, so the caller has to look at
    // `stop` itself.
    while (!(stop && stop->load(std::memory_order_relaxed))) {
        // readdir answers null both at the end and on failure; only an errno cleared beforehand
        // tells them apart.
        errno = 0;
        const dirent* d = ::readdir(dir);
        if (!d) {
            error = errno;
            break;
        }
        if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0)
            continue;
        Entry entry;
        entry.name = QByteArray(d->d_name);
        entry.listedAsFolder = d->d_type == DT_DIR;
        // An entry that vanished or cannot be examined stays in the list with its error and does
        // not end the listing.
        if (::fstatat(m_fd, d->d_name, &entry.status, AT_SYMLINK_NOFOLLOW) != 0)
            entry.statusError = errno;
        entries->append(entry);
    }
    ::closedir(dir);
    errno = error;
    return error == 0;
}

bool OpenedFolder::openUpForOwner()
{
    errno = 0;
    struct stat st;
    if (::fstat(m_fd, &st) != 0)
        return false;
    // Nothing is changed here, so m_openedUp stays as it is and a later restore does not touch a
    // folder that was already open enough.
    if ((st.st_mode & ownerAll) == ownerAll)
        return true;
    if (::fchmod(m_fd, (st.st_mode & 07777) | ownerAll) != 0)
        return false;
    m_openedUp = true;
    return true;
}

void OpenedFolder::restorePermissions()
{
    if (!m_openedUp)
        return;
    const int saved = errno;
    // The flag falls only on success, so a failed restore can be tried again.
    if (::fchmod(m_fd, m_foundPermissions) == 0)
        m_openedUp = false;
    errno = saved;
}

bool OpenedFolder::removeEntry(const QByteArray& name)
{
    errno = 0;
    if (::unlinkat(m_fd, name.constData(), 0) == 0)
        return true;
    int error = errno;
    struct stat st;
    // Retried only when the folder's own bits may be the cause. 0500 lacks write, so it becomes
    // 0700 for one unlink.
    if ((error == EACCES || error == EPERM) && ::fstat(m_fd, &st) == 0
        && (st.st_mode & ownerWriteSearch) != ownerWriteSearch
        && ::fchmod(m_fd, (st.st_mode & 07777) | ownerWriteSearch) == 0) {
        errno = 0;
        const bool removed = ::unlinkat(m_fd, name.constData(), 0) == 0;
        // Kept before the bits are put back, since fchmod could change errno. They return to what
        // they were on entry, which openUpForOwner may already have widened.
        error = removed ? 0 : errno;
        ::fchmod(m_fd, st.st_mode & 07777);
    }
    errno = error;
    return error == 0;
}

// Only an empty folder goes, and missing rights are not added here; openUpForOwner has to come
// first where they are needed.
bool OpenedFolder::removeSubFolder(const QByteArray& name)
{
    errno = 0;
    return ::unlinkat(m_fd, name.constData(), AT_REMOVEDIR) == 0;
}

bool OpenedFolder::isMountPoint(const QByteArray& name) const
{
    return PathIdentity::isMountPointAt(m_fd, name);
}
