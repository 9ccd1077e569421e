/*
 * Copies the metadata of one file system entry to another: extended attributes, access lists,
 * capabilities, owner, group, mode and times. Attributes are read into a sorted list of name and
 * value pairs, which the apply functions write through an open descriptor, skipping what the
 * target already has. What could not be kept comes back as a set of property bits, so that one
 * failure does not stop the rest. Owner changes follow one rule, wantedOwner(), shared by
 * comparing and applying. Within apply() the order matters: plain attributes, owner, mode, then
 * capabilities.
 */
#include "platform/EntryMetadata.h"

#include <QVarLengthArray>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

const char capabilityName[] = "security.capability";
const char aclPrefix[] = "system.posix_acl_";

bool isCapability(const QByteArray& name)
{
    return name == capabilityName;
}

// The prefix covers both system.posix_acl_access and system.posix_acl_default, so a folder's
// default list is reported under the same property.
bool isAccessList(const QByteArray& name)
{
    return name.startsWith(aclPrefix);
}

unsigned propertyOf(const QByteArray& name)
{
    if (isCapability(name))
        return EntryMetadata::Capabilities;
    if (isAccessList(name))
        return EntryMetadata::AccessLists;
    return EntryMetadata::ExtendedAttributes;
}

// A name list as listxattr gives it: names each ended by a zero byte.
QVector<QByteArray> splitNames(const char* list, ssize_t length)
{
    // Each step skips a name and its zero byte: for "user.a\0user.b\0" with length 14, `at` goes
    // 0, 7, 14 and the loop ends with two names. strlen relies on the zero byte that closes the
    // last name.
    QVector<QByteArray> names;
    for (ssize_t at = 0; at < length;) {
        const size_t n = std::strlen(list + at);
        if (n > 0)
            names.append(QByteArray(list + at, int(n)));
        at += ssize_t(n) + 1;
    }
    return names;
}

// The calls differ only in how the entry is named; one reader serves a path, a link and a descriptor.
struct Reader
{
    // Not owned: the bytes must outlive the reader. Path and followLink count only while fd is
    // negative.
    const char* path = nullptr;
    bool followLink = true;
    int fd = -1;

    // As with the system calls, a size of 0 writes nothing and answers the length needed;
    // readWith() asks that way first.
    ssize_t list(char* buffer, size_t size) const
    {
        if (fd >= 0)
            return ::flistxattr(fd, buffer, size);
        return followLink ? ::listxattr(path, buffer, size) : ::llistxattr(path, buffer, size);
    }
    ssize_t get(const char* name, void* buffer, size_t size) const
    {
        if (fd >= 0)
            return ::fgetxattr(fd, name, buffer, size);
        return followLink ? ::getxattr(path, name, buffer, size) : ::lgetxattr(path, name, buffer, size);
    }
};

bool readWith(const Reader& reader, EntryMetadata::Attributes* attributes)
{
    // Cleared first, so a list that cannot be read leaves no attributes from an earlier call
    // behind.
    attributes->clear();
    // A second try covers attributes added between the size query and the read.
    for (int attempt = 0; attempt < 3; ++attempt) {
        errno = 0;
        const ssize_t size = reader.list(nullptr, 0);
        // A file system without extended attributes counts as an entry that has none, so the read
        // succeeds with an empty list.
        if (size < 0)
            return errno == ENOTSUP;
        if (size == 0)
            return true;
        QByteArray list(int(size), '\0');
        const ssize_t got = reader.list(list.data(), size_t(list.size()));
        if (got < 0) {
            // The list grew after its size was asked for, so the next attempt asks for the new
            // size.
            if (errno == ERANGE)
                continue;
            return false;
        }
        for (const QByteArray& name : splitNames(list.constData(), got)) {
            const ssize_t valueSize = reader.get(name.constData(), nullptr, 0);
            // Gone meanwhile, or in a name space this process may list but not read: not part of the copy.
            if (valueSize < 0)
                continue;
            QByteArray value(int(valueSize), '\0');
            // An attribute may exist with an empty value; it is kept as such without a second
            // call.
            const ssize_t valueGot = valueSize > 0 ? reader.get(name.constData(), value.data(), size_t(valueSize)) : 0;
            if (valueGot < 0)
                continue;
            value.truncate(int(valueGot));
            attributes->append({name, value});
        }
        // The system gives names in no fixed order. Sorting by name gives equal sets the same
        // sequence, so two lists can be compared element by element.
        std::sort(attributes->begin(), attributes->end(),
                  [](const EntryMetadata::Attribute& a, const EntryMetadata::Attribute& b) { return a.name < b.name; });
        errno = 0;
        return true;
    }
    return false;
}

// Flags of 0 create the attribute or replace its value. A descriptor opened with O_PATH is refused
// by fsetxattr, so with `pathOnly` the call goes through its /proc/self/fd name, which leads to
// the same open entry even if it was renamed.
bool setAttribute(int fd, bool pathOnly, const EntryMetadata::Attribute& attribute)
{
    errno = 0;
    if (!pathOnly)
        return ::fsetxattr(fd, attribute.name.constData(), attribute.value.constData(), size_t(attribute.value.size()),
                           0)
            == 0;
    return ::setxattr(EntryMetadata::descriptorPath(fd).constData(), attribute.name.constData(),
                      attribute.value.constData(), size_t(attribute.value.size()), 0)
        == 0;
}

bool removeAttribute(int fd, bool pathOnly, const QByteArray& name)
{
    errno = 0;
    const int result = pathOnly ? ::removexattr(EntryMetadata::descriptorPath(fd).constData(), name.constData())
                                : ::fremovexattr(fd, name.constData());
    // An attribute that is already gone is the wanted result, not a failure.
    return result == 0 || errno == ENODATA;
}

bool sameTime(const timespec& a, const timespec& b)
{
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

} // namespace

// The phrases are in the accusative, to follow a verb in a message. A value that is not exactly
// one property, such as two bits combined, gives an empty string.
QString EntryMetadata::propertyText(Property property)
{
    switch (property) {
    case OwnerAndGroup:
        return QStringLiteral("владельца и группу");
    case ExtendedAttributes:
        return QStringLiteral("расширенные атрибуты");
    case AccessLists:
        return QStringLiteral("списки доступа (ACL)");
    case Capabilities:
        return QStringLiteral("возможности файлов (security.capability)");
    case SymbolicLinks:
        return QStringLiteral("символические ссылки");
    case HardLinks:
        return QStringLiteral("жесткие ссылки");
    case DeviceFiles:
        return QStringLiteral("файлы устройств");
    case Times:
        return QStringLiteral("время изменения");
    }
    return QString();
}

QVector<EntryMetadata::Property> EntryMetadata::propertiesOf(unsigned set)
{
    QVector<Property> properties;
    // Walks the single bits upwards and stops after Times, so a property with a higher bit would
    // be left out until this bound is moved.
    for (unsigned bit = 1; bit <= Times; bit <<= 1) {
        if (set & bit)
            properties.append(Property(bit));
    }
    return properties;
}

QByteArray EntryMetadata::descriptorPath(int fd)
{
    return QByteArrayLiteral("/proc/self/fd/") + QByteArray::number(fd);
}

QByteArray EntryMetadata::entryPath(int folderFd, const QByteArray& name)
{
    // For descriptor 7 and the name "a" this gives "/proc/self/fd/7/a": the folder is reached
    // through its descriptor, whatever its path is now, and only the last part is looked up by
    // name.
    return descriptorPath(folderFd) + '/' + name;
}

bool EntryMetadata::readAttributes(const QByteArray& path, bool followLink, Attributes* attributes)
{
    Reader reader;
    reader.path = path.constData();
    reader.followLink = followLink;
    return readWith(reader, attributes);
}

bool EntryMetadata::readAttributes(int fd, Attributes* attributes)
{
    Reader reader;
    reader.fd = fd;
    return readWith(reader, attributes);
}

int EntryMetadata::listNames(const QByteArray& path, char* buffer, int capacity)
{
    // Does not follow a link at the end of the path. A buffer too small for the names ends as -1
    // like other errors, and errno is cleared in either case.
    const ssize_t got = ::llistxattr(path.constData(), buffer, size_t(capacity));
    if (got < 0) {
        const bool none = errno == ENOTSUP;
        errno = 0;
        return none ? 0 : -1;
    }
    return int(got);
}

bool EntryMetadata::mayChangeOwner()
{
    // Asked once per process; a later change of the effective user is not noticed.
    static const bool root = ::geteuid() == 0;
    return root;
}

bool EntryMetadata::isOwnGroup(uint gid)
{
    if (gid == ::getegid())
        return true;
    // The supplementary groups are read once and kept, while the effective group above is asked
    // for on each call. A failed or empty answer leaves an empty list.
    static const QVector<gid_t> groups = [] {
        QVector<gid_t> all(qMax(0, ::getgroups(0, nullptr)));
        const int n = all.isEmpty() ? 0 : ::getgroups(all.size(), all.data());
        all.resize(qMax(0, n));
        return all;
    }();
    return groups.contains(gid_t(gid));
}

// An id of -1 means "leave as it is", which is also how chown reads it. Root takes both ids from
// the source; another user cannot give files away and can only pass on a group it belongs to.
void EntryMetadata::wantedOwner(const NativeFileSystem::Status& source, int* uid, int* gid)
{
    if (mayChangeOwner()) {
        *uid = int(source.owner);
        *gid = int(source.group);
        return;
    }
    *uid = -1;
    *gid = isOwnGroup(source.group) ? int(source.group) : -1;
}

// Compares only what this process could change. For user 1000 a source owned by 0 and a copy owned
// by 1000 do not differ by owner, otherwise such a copy would look outdated on each run. The mode
// of a symbolic link is left out.
bool EntryMetadata::modeOrOwnerDiffers(const NativeFileSystem::Status& source, const NativeFileSystem::Status& copy)
{
    if (!source.isSymLink && source.permissions != copy.permissions)
        return true;
    int uid = -1;
    int gid = -1;
    wantedOwner(source, &uid, &gid);
    return (uid >= 0 && uint(uid) != copy.owner) || (gid >= 0 && uint(gid) != copy.group);
}

// Handles one half of the list per call: only capabilities, or everything else, as `capabilities`
// says. With `current` null nothing is known about the target, so each attribute of that half is
// written and none is removed.
unsigned EntryMetadata::applyAttributes(int fd, bool pathOnly, const Attributes& attributes, const Attributes* current,
                                        bool capabilities)
{
    unsigned failed = 0;
    for (const Attribute& attribute : attributes) {
        if (isCapability(attribute.name) != capabilities)
            continue;
        if (current && current->contains(attribute))
            continue;
        if (!setAttribute(fd, pathOnly, attribute))
            failed |= propertyOf(attribute.name);
    }
    // Removal runs in the first pass only and covers names of both halves, so a capability the
    // source lacks goes here too. A name that stays with another value is not removed, since the
    // write above replaced it.
    if (current && !capabilities) {
        for (const Attribute& had : *current) {
            const bool kept = std::any_of(attributes.begin(), attributes.end(),
                                          [&had](const Attribute& a) { return a.name == had.name; });
            if (!kept && !removeAttribute(fd, pathOnly, had.name))
                failed |= propertyOf(had.name);
        }
    }
    return failed;
}

// Works for ordinary and O_PATH descriptors; `pathOnly` tells which. The caller's errno is
// restored at the end, so failures show only in the result and in `modeSet`.
unsigned EntryMetadata::apply(int fd, bool pathOnly, const NativeFileSystem::Status& source,
                              const Attributes& attributes, const Attributes* current, bool* modeSet)
{
    if (modeSet)
        *modeSet = true;
    const int saved = errno;
    struct stat now;
    if (::fstat(fd, &now) != 0) {
        errno = saved;
        return OwnerAndGroup;
    }
    unsigned failed = 0;
    // An ordinary user may set most attributes only on a file it may write; the owner always may open it up.
    const bool opened = !mayChangeOwner() && !S_ISLNK(now.st_mode) && (now.st_mode & 0600) != 0600
        && (pathOnly ? ::chmod(descriptorPath(fd).constData(), (now.st_mode & 07777) | 0600)
                     : ::fchmod(fd, (now.st_mode & 07777) | 0600))
            == 0;
    failed |= applyAttributes(fd, pathOnly, attributes, current, false);
    int uid = -1;
    int gid = -1;
    wantedOwner(source, &uid, &gid);
    bool chowned = false;
    if ((uid >= 0 && uint(uid) != now.st_uid) || (gid >= 0 && uint(gid) != now.st_gid)) {
        errno = 0;
        // The empty path with AT_EMPTY_PATH addresses the descriptor itself, which also works for
        // O_PATH.
        chowned = ::fchownat(fd, "", uid_t(uid), gid_t(gid), AT_EMPTY_PATH) == 0;
        if (!chowned)
            failed |= OwnerAndGroup;
    }
    // An id that was never attempted is still reported when it differs: user 1000 copying a file
    // of owner 0 gets OwnerAndGroup.
    if ((uid < 0 && source.owner != now.st_uid) || (gid < 0 && source.group != now.st_gid))
        failed |= OwnerAndGroup;
    // `now` was read before the temporary opening, so comparing modes is not enough. A 0444 file
    // was opened to 0644; source and `now` both say 0444, and only `opened` makes the mode go
    // back.
    const mode_t mode = mode_t(source.permissions & 07777);
    // A change of owner clears the set-user-ID and set-group-ID bits, which the mode puts back.
    if (opened || chowned || (now.st_mode & 07777) != mode) {
        const int result = pathOnly ? ::chmod(descriptorPath(fd).constData(), mode) : ::fchmod(fd, mode);
        if (result != 0 && modeSet)
            *modeSet = false;
    }
    // Capabilities come last because the kernel drops security.capability when the owner changes.
    failed |= applyAttributes(fd, pathOnly, attributes, current, true);
    errno = saved;
    return failed;
}

// Only the modification time decides whether to write; the access time is set along with it. It
// must match to the nanosecond, so a file system that stores coarser times can be written again on
// each call.
bool EntryMetadata::setTimes(int fd, const timespec& access, const timespec& modification)
{
    const timespec times[2] = {access, modification};
    errno = 0;
    struct stat now;
    // The access time changes with every look at the entry and is worth no write of its own.
    if (::fstat(fd, &now) == 0 && sameTime(now.st_mtim, modification))
        return true;
    if (::utimensat(AT_FDCWD, descriptorPath(fd).constData(), times, 0) != 0)
        return false;
    errno = 0;
    return true;
}

// For a symbolic link itself, named inside its open folder: each call carries AT_SYMLINK_NOFOLLOW,
// without which the link's target would be changed. Mode and attributes are not applied.
unsigned EntryMetadata::applyToLink(int folderFd, const QByteArray& name, const NativeFileSystem::Status& source)
{
    const int saved = errno;
    unsigned failed = 0;
    int uid = -1;
    int gid = -1;
    wantedOwner(source, &uid, &gid);
    struct stat now;
    const bool known = ::fstatat(folderFd, name.constData(), &now, AT_SYMLINK_NOFOLLOW) == 0;
    if (known && ((uid >= 0 && uint(uid) != now.st_uid) || (gid >= 0 && uint(gid) != now.st_gid))
        && ::fchownat(folderFd, name.constData(), uid_t(uid), gid_t(gid), AT_SYMLINK_NOFOLLOW) != 0)
        failed |= OwnerAndGroup;
    if (known && ((uid < 0 && source.owner != now.st_uid) || (gid < 0 && source.group != now.st_gid)))
        failed |= OwnerAndGroup;
    const timespec times[2] = {source.accessTime, source.modificationTime};
    if (!(known && sameTime(now.st_mtim, source.modificationTime))
        && ::utimensat(folderFd, name.constData(), times, AT_SYMLINK_NOFOLLOW) != 0)
        failed |= Times;
    errno = saved;
    return failed;
}
