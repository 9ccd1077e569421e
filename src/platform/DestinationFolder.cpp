/*
 * Opens or makes a destination folder level by level, then works on its entries through the open
 * descriptor, so that renaming or replacing a part of the path later does not redirect the work.
 * Each child folder opens its parent first and looks up its own name relative to the parent's
 * descriptor, refusing a symbolic link. openExisting or make has to succeed before entries are
 * created, renamed or removed; otherwise the state, error text and link path tell what stopped it.
 */
#include "platform/DestinationFolder.h"

#include "platform/NativePath.h"
#include "platform/SystemError.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace {

constexpr long msdosMagic = 0x4d44;
constexpr long exfatMagic = 0x2011BAB0;
constexpr qint64 second = 1000000000;

// A probe time with an odd second and every digit of its nanoseconds set, so that the time stored back shows
// both a rounding to whole seconds and FAT's rounding to even ones.
constexpr timespec probeTime{1700000001, 987654321};

// The smallest step in nanoseconds to assume for this kind of file system. Another kind, or a
// failed fstatfs, gives 1, which sets no floor in timeGranularity.
qint64 granularityOfKind(int fd)
{
    struct statfs fs;
    if (::fstatfs(fd, &fs) != 0)
        return 1;
    if (fs.f_type == msdosMagic)
        return 2 * second;
    if (fs.f_type == exfatMagic)
        return 10000000;
    return 1;
}

} // namespace

DestinationFolder::DestinationFolder(const QString& path, int permissions)
    : m_path(path)
    , m_permissions(permissions)
{
}

// The parent has to outlive this folder, since openExisting and make go through it.
DestinationFolder::DestinationFolder(DestinationFolder* parent, const QString& name, int permissions)
    : m_parent(parent)
    , m_name(name)
    , m_permissions(permissions)
{
    m_path = parent->path();
    if (!m_path.endsWith(NativePath::separator()))
        m_path += NativePath::separator();
    m_path += name;
}

DestinationFolder::~DestinationFolder()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

bool DestinationFolder::statusAt(const QString& name, NativeFileSystem::Status* status) const
{
    return NativeFileSystem::entryStatus(m_fd, NativePath::encoded(name), status, false);
}

// Open and Link are final answers, while a Missing or Failed folder is looked up again on the next
// call, so one that appears later is still found.
bool DestinationFolder::openExisting()
{
    if (m_state == State::Open)
        return true;
    if (m_state == State::Link)
        return false;
    if (!m_parent) {
        const QByteArray name = NativePath::encoded(NativePath::extendedLengthPath(m_path));
        errno = 0;
        // O_PATH needs no read permission on the folder and is enough for the *at calls. Without
        // O_NOFOLLOW a link at the top path is followed; only the levels below refuse links.
        m_fd = ::open(name.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (m_fd < 0) {
            m_state = errno == ENOENT ? State::Missing : State::Failed;
            m_errorText = SystemError::text();
            return false;
        }
    } else {
        // A parent that fails for any reason but a link makes this folder Missing; the parent's
        // own state and error text hold the cause.
        if (!m_parent->openExisting()) {
            m_state = m_parent->state() == State::Link ? State::Link : State::Missing;
            m_linkPath = m_parent->linkPath();
            return false;
        }
        const QByteArray name = NativePath::encoded(m_name);
        const int parentFd = m_parent->descriptor();
        struct stat st;
        errno = 0;
        if (::fstatat(parentFd, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            m_state = errno == ENOENT ? State::Missing : State::Failed;
            m_errorText = SystemError::text();
            return false;
        }
        if (S_ISLNK(st.st_mode)) {
            m_state = State::Link;
            m_linkPath = m_path;
            m_errorText = SystemError::textFor(ELOOP);
            return false;
        }
        if (!S_ISDIR(st.st_mode)) {
            m_state = State::Failed;
            m_errorText = SystemError::textFor(EEXIST);
            return false;
        }
        // With O_DIRECTORY and O_NOFOLLOW a link in the last place fails instead of being opened
        // itself, which closes the gap between the status check and the open.
        const int fd = ::openat(parentFd, name.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) {
            // Replaced by a link since the status was read.
            m_state = errno == ENOTDIR || errno == ELOOP ? State::Link : State::Failed;
            m_linkPath = m_state == State::Link ? m_path : QString();
            m_errorText = SystemError::text();
            return false;
        }
        m_fd = fd;
    }
    struct stat st;
    if (::fstat(m_fd, &st) == 0) {
        m_device = st.st_dev;
        m_inode = st.st_ino;
    }
    m_state = State::Open;
    m_errorText.clear();
    errno = 0;
    return true;
}

// Makes the missing levels from the top down by recursion. The top folder is made by path with all
// its missing parents, every lower one by mkdirat in its parent.
bool DestinationFolder::make()
{
    if (openExisting())
        return true;
    if (m_state == State::Link)
        return false;
    if (!m_parent) {
        // Something that is not a folder in its place, or a folder that cannot be opened, is not made anew.
        if (m_state == State::Failed)
            return false;
        if (!NativeFileSystem::makePath(m_path)) {
            m_state = State::Failed;
            m_errorText = SystemError::text();
            return false;
        }
        if (m_permissions >= 0 && !NativeFileSystem::setPermissions(m_path, uint(m_permissions)))
            m_permissionsFailed = true;
        m_state = State::NotOpened;
        return openExisting();
    }
    if (!m_parent->make()) {
        m_state = m_parent->state() == State::Link ? State::Link : State::Failed;
        m_errorText = m_parent->errorText();
        m_linkPath = m_parent->linkPath();
        return false;
    }
    const QByteArray name = NativePath::encoded(m_name);
    const int parentFd = m_parent->descriptor();
    errno = 0;
    // Made for the owner alone, and opened up to its final bits only once it is known to be ours.
    const bool created = ::mkdirat(parentFd, name.constData(), 0700) == 0;
    // EEXIST is no failure: someone else may have made the entry meanwhile, and openExisting then
    // checks that it is a real folder and not a link.
    if (!created && errno != EEXIST) {
        m_state = State::Failed;
        m_errorText = SystemError::text();
        return false;
    }
    m_state = State::NotOpened;
    if (!openExisting()) {
        if (m_state == State::Missing)
            m_state = State::Failed;
        return false;
    }
    // Only a folder made here gets the wanted bits; one that already existed keeps its own. A
    // second descriptor is needed because fchmod refuses one opened with O_PATH. A failure is only
    // noted, and the folder stays usable.
    if (created && m_permissions >= 0) {
        const int fd = ::openat(parentFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        m_permissionsFailed = fd < 0 || ::fchmod(fd, static_cast<mode_t>(m_permissions & 07777)) != 0;
        if (fd >= 0)
            ::close(fd);
    }
    errno = 0;
    return true;
}

bool DestinationFolder::entryStatus(const QString& name, NativeFileSystem::Status* status) const
{
    if (m_state != State::Open)
        return false;
    return statusAt(name, status);
}

NativeFile DestinationFolder::createTemporary(const QString& name, QString* entryName)
{
    if (m_state != State::Open) {
        errno = ENOENT;
        return NativeFile();
    }
    removeLeftoversOnce();
    return NativeFile::createHiddenTemporaryAt(m_fd, name, entryName);
}

NativeFile DestinationFolder::createNew(const QString& name)
{
    if (m_state != State::Open) {
        errno = ENOENT;
        return NativeFile();
    }
    removeLeftoversOnce();
    return NativeFile::createNewAt(m_fd, name);
}

// Runs before the first file is created here and once per object, so later calls cannot sweep away
// temporaries this object has since made.
void DestinationFolder::removeLeftoversOnce()
{
    if (!m_cleaned) {
        m_cleaned = true;
        NativeFile::removeStaleTemporariesAt(m_fd);
    }
}

// Both names lie in this folder, so the rename stays on one file system and replaces an existing
// target in one step.
bool DestinationFolder::replace(const QString& from, const QString& to)
{
    const QByteArray a = NativePath::encoded(from);
    const QByteArray b = NativePath::encoded(to);
    errno = 0;
    if (::renameat(m_fd, a.constData(), m_fd, b.constData()) != 0)
        return false;
    errno = 0;
    return true;
}

// With flags 0 this removes files and links, not folders; for a link the link itself goes, not its
// target.
bool DestinationFolder::removeEntry(const QString& name)
{
    const QByteArray encoded = NativePath::encoded(name);
    errno = 0;
    if (::unlinkat(m_fd, encoded.constData(), 0) != 0)
        return false;
    errno = 0;
    return true;
}

// Finds the step of stored times in nanoseconds by writing a known time to a temporary file and
// reading it back. If the probe fails, the result stays 0 and the floor below decides. errno is
// put back, so the caller's last error survives.
qint64 DestinationFolder::timeGranularity()
{
    if (m_state != State::Open)
        return 1;
    const int saved = errno;
    QString probe;
    NativeFile file = NativeFile::createHiddenTemporaryAt(m_fd, QStringLiteral("time"), &probe);
    qint64 result = 0;
    if (file.isOpen()) {
        const bool set = file.setTimes(probeTime, probeTime);
        file.close();
        NativeFileSystem::Status stored;
        if (set && statusAt(probe, &stored)) {
            const timespec& t = stored.modificationTime;
            // Tested from coarse to fine, since a coarse value also passes the finer tests. A
            // stored 1700000000 s with 0 ns is even and gives 2 s; 1700000001 s with 0 ns gives 1
            // s; 980000000 ns gives 10 ms and 987654000 ns gives 1000.
            if (t.tv_sec == probeTime.tv_sec && t.tv_nsec == probeTime.tv_nsec)
                result = 1;
            else if (t.tv_nsec == 0)
                result = t.tv_sec % 2 == 0 ? 2 * second : second;
            else if (t.tv_nsec % 10000000 == 0)
                result = 10000000;
            else if (t.tv_nsec % 1000000 == 0)
                result = 1000000;
            else if (t.tv_nsec % 1000 == 0)
                result = 1000;
            else
                result = 100;
        }
        removeEntry(probe);
    }
    // A driver may show the full time until the file is written back; the kind of file system sets the floor.
    result = qMax(result, granularityOfKind(m_fd));
    errno = saved;
    return result;
}
