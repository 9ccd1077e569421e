/*
 * Holds one folder of a tree being written by a descriptor and works on its entries relative to
 * it, so that a parent folder swapped for a link later cannot lead the work elsewhere. A root is
 * opened by its path, a child by its name inside its parent's descriptor, so openExisting() and
 * make() go up the chain of parents first and record the outcome in the state. The calls on
 * entries need that state to be Open. Links, nodes and hard links are made under a temporary name
 * and renamed into place, while finish() sets the folder's own properties and times once its
 * content is there.
 */
#include "platform/DestinationFolder.h"

#include "platform/NativePath.h"
#include "platform/OpenedFolder.h"
#include "platform/SystemError.h"

#include <QVector>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <functional>
#include <utility>

namespace {

constexpr long msdosMagic = 0x4d44;
constexpr long exfatMagic = 0x2011BAB0;
constexpr qint64 second = 1000000000;

// A probe time with an odd second and every digit of its nanoseconds set, so that the time stored back shows
// both a rounding to whole seconds and FAT's rounding to even ones.
constexpr timespec probeTime{1700000001, 987654321};

// The coarsest step, in nanoseconds, that this kind of file system is known for: 2 s for FAT, 10
// ms for exFAT. Any other kind, or one that cannot be read, gives 1, which as a floor leaves a
// measured step as it is.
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

// Opens nothing yet. The parent is kept as a plain pointer and asked again by openExisting() and
// make(), so it must outlive this folder.
DestinationFolder::DestinationFolder(DestinationFolder* parent, const QString& name, int permissions)
    : m_parent(parent)
    , m_name(name)
    , m_permissions(permissions)
{
    m_path = parent->path();
    // A parent of "/" already ends in the separator: "/" and "a" give "/a", "/x" and "a" give
    // "/x/a".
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

// Only Open and Link are final answers. After Missing or Failed the next call looks at the disk
// again, which lets make() call this once more after creating the folder.
bool DestinationFolder::openExisting()
{
    if (m_state == State::Open)
        return true;
    if (m_state == State::Link)
        return false;
    if (!m_parent) {
        const QByteArray name = NativePath::encoded(NativePath::extendedLengthPath(m_path));
        errno = 0;
        // O_PATH gives a descriptor that serves as the base for the *at calls without needing read
        // permission on the folder; it cannot be listed or passed to fchmod(). A root reached
        // through a link is followed, unlike a child.
        m_fd = ::open(name.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (m_fd < 0) {
            // Only ENOENT becomes Missing, the state from which make() creates a root; any other
            // error stops it.
            m_state = errno == ENOENT ? State::Missing : State::Failed;
            m_errorText = SystemError::text();
            return false;
        }
    } else {
        if (!m_parent->openExisting()) {
            // A link anywhere above makes this folder Link too, and the path handed down names
            // that link, not this folder. Any other parent that is not open leaves this one
            // Missing.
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
        // Tested before the link case: with replacement asked for, a link counts as another kind
        // and is replaced instead of ending in State::Link.
        if (m_replaceOtherKind && !S_ISDIR(st.st_mode)) {
            // Something of another kind where the walk wants a folder: make() puts the folder in its place.
            m_otherKind = true;
            m_state = State::Missing;
            return false;
        }
        if (S_ISLNK(st.st_mode)) {
            m_state = State::Link;
            m_linkPath = m_path;
            // The status call succeeded and left no error, so the text is made from the code that
            // fits the refusal.
            m_errorText = SystemError::textFor(ELOOP);
            return false;
        }
        if (!S_ISDIR(st.st_mode)) {
            m_state = State::Failed;
            m_errorText = SystemError::textFor(EEXIST);
            return false;
        }
        // The name may have changed since fstatat(), so the open repeats both demands itself: a
        // link or a file put there in between makes it fail instead of being entered.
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
        // Device and inode identify the opened folder whatever its path leads to later; the device
        // is also the border removeTree() does not cross.
        m_device = st.st_dev;
        m_inode = st.st_ino;
    }
    m_state = State::Open;
    m_errorText.clear();
    errno = 0;
    return true;
}

// Makes the missing parents first, then this folder. A folder that already exists counts as
// success and keeps its permissions.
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
        // Permissions that cannot be set do not fail the call, they are only noted; a negative
        // value means none were asked for.
        if (m_permissions >= 0 && !NativeFileSystem::setPermissions(m_path, uint(m_permissions)))
            m_permissionsFailed = true;
        m_state = State::NotOpened;
        return openExisting();
    }
    if (!m_parent->make()) {
        // The error text and link path come from the ancestor that failed, so each level below
        // reports the real cause.
        m_state = m_parent->state() == State::Link ? State::Link : State::Failed;
        m_errorText = m_parent->errorText();
        m_linkPath = m_parent->linkPath();
        return false;
    }
    const QByteArray name = NativePath::encoded(m_name);
    const int parentFd = m_parent->descriptor();
    if (m_otherKind) {
        // A file, a link or a node is removed as itself; what a link points to is never touched.
        errno = 0;
        // Without AT_REMOVEDIR this refuses a folder that has meanwhile taken the name. ENOENT is
        // fine: the place is free, which is all that is needed.
        if (::unlinkat(parentFd, name.constData(), 0) != 0 && errno != ENOENT) {
            m_state = State::Failed;
            m_errorText = SystemError::text();
            return false;
        }
        m_otherKind = false;
        m_replaced = true;
    }
    errno = 0;
    // Made for the owner alone, and opened up to its final bits only once it is known to be ours.
    const bool created = ::mkdirat(parentFd, name.constData(), 0700) == 0;
    // EEXIST means something took the name first. openExisting() then decides whether it can be
    // used, and `created` stays false so that its permissions are left alone.
    if (!created && errno != EEXIST) {
        m_state = State::Failed;
        m_errorText = SystemError::text();
        return false;
    }
    m_state = State::NotOpened;
    if (!openExisting()) {
        // Missing here means the name vanished or turned into another kind right after mkdirat().
        // It becomes Failed, so that callers do not take it for a folder still to be made.
        if (m_state == State::Missing)
            m_state = State::Failed;
        return false;
    }
    if (created && m_permissions >= 0) {
        // fchmod() refuses the O_PATH descriptor, so the folder is opened a second time for
        // reading. The mask drops the file type: 040755 becomes 0755.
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

void DestinationFolder::removeLeftoversOnce()
{
    if (!m_cleaned) {
        // Set before the sweep, so that it runs at most once for this object whatever comes of it.
        m_cleaned = true;
        NativeFile::removeStaleTemporariesAt(m_fd);
    }
}

// Needs an open folder. Both names lie in it, so the rename stays on one file system and swaps an
// existing file for the new one in a single step.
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

// Refuses folders, since unlinkat() gets no AT_REMOVEDIR; those go through removeTree().
bool DestinationFolder::removeEntry(const QString& name)
{
    const QByteArray encoded = NativePath::encoded(name);
    errno = 0;
    if (::unlinkat(m_fd, encoded.constData(), 0) != 0)
        return false;
    errno = 0;
    return true;
}

// Finds the smallest step of a stored modification time, in nanoseconds, by writing a known time
// to a temporary file and reading it back.
qint64 DestinationFolder::timeGranularity()
{
    if (m_state != State::Open)
        return 1;
    const int saved = errno;
    QString probe;
    NativeFile file = NativeFile::createHiddenTemporaryAt(m_fd, QStringLiteral("time"), &probe);
    // Zero stands for no answer from the probe; the floor below then decides alone and is at least
    // 1.
    qint64 result = 0;
    if (file.isOpen()) {
        const bool set = file.setTimes(probeTime, probeTime);
        file.close();
        NativeFileSystem::Status stored;
        if (set && statusAt(probe, &stored)) {
            // Tested from coarse to fine, as a multiple of 10 ms is also one of 1 ms. A stored
            // fraction of 987654000 fails the 10 ms and 1 ms tests and passes at 1000, a step of 1
            // µs; 987654300 falls through to 100. With no fraction, second 1700000001 means whole
            // seconds and 1700000000 even ones.
            const timespec& t = stored.modificationTime;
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

namespace {

// The listed sub-folder `entry` of `parent`, with all it holds, on the device `device` only: every folder opened
// by descriptor and checked to be the one listed, so that nothing swapped in meanwhile is entered.
bool removeTreeAt(OpenedFolder& parent, const OpenedFolder::Entry& entry, quint64 device, const QString& path,
                  QString* failedPath)
{
    // Keeps the first path only. Inner folders fail before the outer ones, so the caller learns
    // the entry that was the cause.
    const auto fail = [failedPath](const QString& where) {
        if (failedPath && failedPath->isEmpty())
            *failedPath = where;
        return false;
    };
    // Another file system, or a bind mount of anything, below the folder is not part of it.
    if (entry.status.st_dev != device || parent.isMountPoint(entry.name)) {
        errno = EXDEV;
        return fail(path);
    }
    OpenedFolder folder = parent.openSubFolder(entry);
    if (!folder.isOpen() || !folder.openUpForOwner())
        return fail(path);
    QVector<OpenedFolder::Entry> entries;
    bool complete = folder.list(&entries);
    // An incomplete listing does not stop the work: what was listed is still removed, but the
    // folder itself stays and this error is reported.
    int firstError = complete ? 0 : errno;
    for (const OpenedFolder::Entry& inside : qAsConst(entries)) {
        const QString insidePath = path + QLatin1Char('/') + NativePath::decoded(inside.name);
        // An entry that is already gone counts as removed.
        const bool removed = inside.isFolder() ? removeTreeAt(folder, inside, device, insidePath, failedPath)
                                               : folder.removeEntry(inside.name) || errno == ENOENT;
        if (!removed) {
            // Later removals overwrite errno, so the first error is put aside while the loop goes
            // on with the other entries.
            firstError = firstError ? firstError : errno;
            complete = false;
            fail(insidePath);
        }
    }
    if (!complete) {
        // EIO stands in when no call left a code, so that a failure does not end with errno at 0.
        errno = firstError ? firstError : EIO;
        return false;
    }
    if (!parent.removeSubFolder(entry.name))
        return fail(path);
    errno = 0;
    return true;
}

} // namespace

bool DestinationFolder::readLink(const QString& name, QByteArray* target) const
{
    if (m_state != State::Open) {
        errno = ENOENT;
        return false;
    }
    return NativeFileSystem::readLink(m_fd, NativePath::encoded(name), target);
}

// Returns the properties that could not be kept, as flags. An entry that cannot be opened also
// gives 0, and only `modeSet` being false tells it apart.
unsigned DestinationFolder::applyMetadata(const QString& name, const NativeFileSystem::Status& source,
                                          const EntryMetadata::Attributes& attributes,
                                          const EntryMetadata::Attributes* current, bool* modeSet)
{
    *modeSet = true;
    if (m_state != State::Open)
        return 0;
    const int saved = errno;
    // O_PATH with O_NOFOLLOW reaches a link or a node itself, without opening a device or waiting
    // on a pipe.
    const int fd = ::openat(m_fd, NativePath::encoded(name).constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        *modeSet = false;
        errno = saved;
        return 0;
    }
    unsigned unkept = EntryMetadata::apply(fd, true, source, attributes, current, modeSet);
    if (!EntryMetadata::setTimes(fd, source.accessTime, source.modificationTime))
        unkept |= EntryMetadata::Times;
    ::close(fd);
    errno = saved;
    return unkept;
}

// Uses up the temporary entry: it is renamed to `name`, or unlinked on failure.
bool DestinationFolder::replaceWith(const QByteArray& temporary, const QString& name)
{
    const QByteArray encoded = NativePath::encoded(name);
    struct stat st;
    // A rename cannot put a file, link or node over a folder, so a folder goes first with all it
    // holds. A link to a folder is not one here, and the rename replaces just the link.
    if (::fstatat(m_fd, encoded.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)
        && !removeTree(name)) {
        // The clean-up may change errno, and the caller needs the error of the step that failed.
        const int error = errno;
        ::unlinkat(m_fd, temporary.constData(), 0);
        errno = error;
        return false;
    }
    errno = 0;
    if (::renameat(m_fd, temporary.constData(), m_fd, encoded.constData()) != 0) {
        const int error = errno;
        ::unlinkat(m_fd, temporary.constData(), 0);
        errno = error;
        return false;
    }
    errno = 0;
    return true;
}

// `make` creates an entry under the name it is given and returns 0, or fails with errno set.
// `check` sees the result before anything at `name` is touched; if it refuses, the old entry stays
// and errno is ESTALE.
bool DestinationFolder::placeMade(const QString& name, const std::function<int(const char* temporary)>& make,
                                  const std::function<bool(const QByteArray& temporary)>& check)
{
    if (m_state != State::Open) {
        errno = ENOENT;
        return false;
    }
    removeLeftoversOnce();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray temporary = NativeFile::temporaryNameFor(name);
        errno = 0;
        if (make(temporary.constData()) == 0) {
            if (check && !check(temporary)) {
                ::unlinkat(m_fd, temporary.constData(), 0);
                errno = ESTALE;
                return false;
            }
            return replaceWith(temporary, name);
        }
        // Only a taken name is worth another try, up to 100 times; a full disk or a missing right
        // would fail the same way again.
        if (errno != EEXIST)
            return false;
    }
    return false;
}

bool DestinationFolder::placeLink(const QString& name, const QByteArray& target)
{
    return placeMade(name, [&](const char* temporary) { return ::symlinkat(target.constData(), m_fd, temporary); });
}

bool DestinationFolder::placeNode(const QString& name, uint mode, quint64 device)
{
    // Made for the owner alone; its own bits come with its other properties.
    return placeMade(name, [&](const char* temporary) {
        // Keeps the type bits and replaces the rest: a character device of mode 020666 is made as
        // 020600.
        return ::mknodat(m_fd, temporary, mode_t((mode & S_IFMT) | 0600), dev_t(device));
    });
}

bool DestinationFolder::placeHardLink(const QString& name, const QByteArray& existing, quint64 existingDevice,
                                      quint64 existingInode)
{
    // Already a name of that file: a rename between two names of one file would do nothing and leave the temporary
    // name behind.
    struct stat present;
    if (m_state == State::Open
        && ::fstatat(m_fd, NativePath::encoded(name).constData(), &present, AT_SYMLINK_NOFOLLOW) == 0
        && S_ISREG(present.st_mode) && present.st_dev == existingDevice && present.st_ino == existingInode) {
        errno = 0;
        return true;
    }
    // With flags 0 linkat() does not follow a link at `existing`: it would link the link itself,
    // which the check then refuses as not a regular file. A copy on another file system fails with
    // EXDEV and is not retried.
    return placeMade(
        name, [&](const char* temporary) { return ::linkat(AT_FDCWD, existing.constData(), m_fd, temporary, 0); },
        // The path was looked up by name: what it led to must be the copy made in this run, nothing else.
        [&](const QByteArray& temporary) {
            struct stat st;
            return ::fstatat(m_fd, temporary.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)
                && st.st_dev == existingDevice && st.st_ino == existingInode;
        });
}

bool DestinationFolder::removeTree(const QString& name, QString* failedPath)
{
    if (m_state != State::Open) {
        errno = ENOENT;
        return false;
    }
    const QString path = m_path + (m_path.endsWith(NativePath::separator()) ? QString() : QStringLiteral("/")) + name;
    // The folder's own descriptor cannot be listed, so a second one is opened from it, not from
    // the path, which may lead elsewhere by now.
    OpenedFolder self = OpenedFolder::reopen(m_fd);
    OpenedFolder::Entry entry;
    if (!self.isOpen() || !self.entry(NativePath::encoded(name), &entry)) {
        if (failedPath)
            *failedPath = path;
        return false;
    }
    return removeTreeAt(self, entry, m_device, path, failedPath);
}

// Gives the owner full access while entries are written: 0555 becomes 0755. It does nothing where
// the process may change owners, and a failure here shows in the writes that follow.
void DestinationFolder::openForWriting()
{
    if (m_state != State::Open || EntryMetadata::mayChangeOwner())
        return;
    struct stat st;
    if (::fstat(m_fd, &st) == 0 && (st.st_mode & 0700) != 0700)
        ::chmod(EntryMetadata::descriptorPath(m_fd).constData(), (st.st_mode & 07777) | 0700);
    errno = 0;
}

// Belongs after the last change inside the folder, since adding, renaming or removing an entry
// sets its modification time anew.
unsigned DestinationFolder::finish(const NativeFileSystem::Status& source, const EntryMetadata::Attributes& attributes,
                                   bool* modeSet)
{
    *modeSet = true;
    if (m_state != State::Open)
        return 0;
    const int saved = errno;
    unsigned unkept = 0;
    struct stat st;
    NativeFileSystem::Status now;
    if (::fstat(m_fd, &st) == 0)
        NativeFileSystem::fill(st, &now);
    EntryMetadata::Attributes current;
    const QByteArray self = EntryMetadata::descriptorPath(m_fd);
    if (!EntryMetadata::readAttributes(self, true, &current))
        current.clear();
    // Compared first, so that a folder that already matches gets only its times set.
    if (current != attributes || EntryMetadata::modeOrOwnerDiffers(source, now))
        unkept |= EntryMetadata::apply(m_fd, true, source, attributes, &current, modeSet);
    if (!EntryMetadata::setTimes(m_fd, source.accessTime, source.modificationTime))
        unkept |= EntryMetadata::Times;
    errno = saved;
    return unkept;
}

// Asks the disk once and keeps the answer: negative means not asked yet, then 0 or 1. With no
// buffer getxattr() returns just the size, so a missing list or a file system without such lists
// counts as none.
bool DestinationFolder::hasDefaultAccessList()
{
    if (m_state != State::Open)
        return false;
    if (m_defaultAccessList < 0) {
        const int saved = errno;
        m_defaultAccessList
            = ::getxattr(EntryMetadata::descriptorPath(m_fd).constData(), "system.posix_acl_default", nullptr, 0) > 0;
        errno = saved;
    }
    return m_defaultAccessList == 1;
}
