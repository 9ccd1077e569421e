#include "platform/PathIdentity.h"

#include "platform/NativePath.h"

#include <QDir>
#include <QFile>
#include <QList>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray parentOf(const QByteArray& path)
{
    const int slash = path.lastIndexOf('/');
    return slash <= 0 ? QByteArray("/") : path.left(slash);
}

// The bytes of resolved(): names that are not valid UTF-8 survive, since nothing here goes through QString.
QByteArray resolvedBytes(const QString& path)
{
    QByteArray absolute = NativePath::encoded(NativePath::extendedLengthPath(path));
    if (!absolute.startsWith('/'))
        absolute = NativePath::encoded(QDir::currentPath()) + '/' + absolute;
    QList<QByteArray> parts = absolute.split('/');
    parts.removeAll(QByteArray());
    // The longest leading part that exists is resolved by the kernel, since only it knows what a link or a
    // ".." after a link leads to; the rest does not exist and can only be cleaned as text.
    QByteArray base("/");
    int resolvedParts = 0;
    for (int k = parts.size(); k > 0; --k) {
        QList<QByteArray> head = parts.mid(0, k);
        const QByteArray prefix = '/' + head.join('/');
        char buffer[PATH_MAX];
        if (::realpath(prefix.constData(), buffer)) {
            base = QByteArray(buffer);
            resolvedParts = k;
            break;
        }
    }
    for (int i = resolvedParts; i < parts.size(); ++i) {
        const QByteArray& part = parts.at(i);
        if (part == ".")
            continue;
        if (part == "..") {
            base = parentOf(base);
            continue;
        }
        if (!base.endsWith('/'))
            base += '/';
        base += part;
    }
    errno = 0;
    return base;
}

bool statOf(const QByteArray& path, struct stat* st)
{
    return ::stat(path.constData(), st) == 0;
}

// A path that is, or lies inside, a folder, by their texts.
bool textWithin(const QByteArray& inner, const QByteArray& outer)
{
    return inner == outer || outer == "/" || inner.startsWith(outer + '/');
}

// Where a resolved path lies inside its file system: the device of the mount that holds it, and its path from the
// top of that file system (the mount's own root, which a bind mount shows, followed by the rest of the path).
bool placeInFileSystem(const QByteArray& path, QByteArray* device, QByteArray* place);

bool isWithinBytes(const QByteArray& inner, const QByteArray& outer)
{
    if (textWithin(inner, outer))
        return true;
    // A bind mount shows a folder at another path: `mount --bind dest/Documents mnt/docs` puts mnt/docs inside
    // dest, although neither text nor any folder above mnt/docs says so.
    QByteArray innerDevice;
    QByteArray innerPlace;
    QByteArray outerDevice;
    QByteArray outerPlace;
    if (placeInFileSystem(inner, &innerDevice, &innerPlace) && placeInFileSystem(outer, &outerDevice, &outerPlace)
        && innerDevice == outerDevice && textWithin(innerPlace, outerPlace))
        return true;
    struct stat target;
    if (!statOf(outer, &target))
        return false;
    // The resolved path holds no links, so each text parent is the real parent; a bind mount of `outer`
    // shares its device and inode and is found here even though its path reads differently.
    QByteArray candidate = inner;
    for (;;) {
        struct stat st;
        if (statOf(candidate, &st) && st.st_dev == target.st_dev && st.st_ino == target.st_ino)
            return true;
        if (candidate == "/")
            return false;
        candidate = parentOf(candidate);
    }
}

// "\040" and the like stand for blanks, tabs, line feeds and backslashes in the mount table.
QByteArray unescapedMountPath(const QByteArray& field)
{
    QByteArray out;
    for (int i = 0; i < field.size(); ++i) {
        if (field.at(i) == '\\' && i + 3 < field.size()) {
            bool ok = false;
            const int code = field.mid(i + 1, 3).toInt(&ok, 8);
            if (ok) {
                out += char(code);
                i += 3;
                continue;
            }
        }
        out += field.at(i);
    }
    return out;
}

// Kernels before 5.8 do not mark the top of a mount; their mount table is read instead.
bool isListedMountPoint(const QByteArray& path)
{
    QFile table(QStringLiteral("/proc/self/mountinfo"));
    if (!table.open(QIODevice::ReadOnly))
        return false;
    const QList<QByteArray> lines = table.readAll().split('\n');
    for (const QByteArray& line : lines) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() > 4 && unescapedMountPath(fields.at(4)) == path)
            return true;
    }
    return false;
}

bool placeInFileSystem(const QByteArray& path, QByteArray* device, QByteArray* place)
{
    QFile table(QStringLiteral("/proc/self/mountinfo"));
    if (!table.open(QIODevice::ReadOnly))
        return false;
    // The mount whose mount point is the longest leading part of the path; of two on the same point, the later one
    // lies on top.
    QByteArray bestPoint;
    bool found = false;
    for (const QByteArray& line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() < 5)
            continue;
        const QByteArray point = unescapedMountPath(fields.at(4));
        if (!textWithin(path, point) || (found && point.size() < bestPoint.size()))
            continue;
        found = true;
        bestPoint = point;
        *device = fields.at(2);
        *place = unescapedMountPath(fields.at(3));
    }
    if (!found)
        return false;
    const QByteArray rest = bestPoint == "/" ? path : path.mid(bestPoint.size());
    if (!rest.isEmpty() && rest != "/") {
        if (!place->endsWith('/'))
            *place += '/';
        *place += rest.startsWith('/') ? rest.mid(1) : rest;
    }
    return true;
}

} // namespace

QString PathIdentity::resolved(const QString& path)
{
    return NativePath::decoded(resolvedBytes(path).constData());
}

bool PathIdentity::isWithin(const QString& inner, const QString& outer)
{
    const bool within = isWithinBytes(resolvedBytes(inner), resolvedBytes(outer));
    errno = 0;
    return within;
}

bool PathIdentity::areNested(const QString& first, const QString& second)
{
    return isWithin(first, second) || isWithin(second, first);
}

bool PathIdentity::isRoot(const QString& path)
{
    if (path.isEmpty())
        return false;
    struct stat st;
    struct stat root;
    const bool same = statOf(NativePath::encoded(NativePath::extendedLengthPath(path)), &st)
        && statOf(QByteArray("/"), &root) && st.st_dev == root.st_dev && st.st_ino == root.st_ino;
    errno = 0;
    return same;
}

bool PathIdentity::isMountPoint(const QString& path)
{
    const QByteArray name = NativePath::encoded(NativePath::extendedLengthPath(path));
    struct statx own;
    bool mountPoint = false;
    if (::statx(AT_FDCWD, name.constData(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_TYPE | STATX_MNT_ID, &own)
        == 0) {
        if (S_ISLNK(own.stx_mode)) {
            mountPoint = false;
        } else if (own.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) {
            mountPoint = (own.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
        } else {
            struct statx parent;
            const QByteArray up = name + "/..";
            if (::statx(AT_FDCWD, up.constData(), AT_NO_AUTOMOUNT, STATX_TYPE | STATX_MNT_ID, &parent) != 0)
                mountPoint = isListedMountPoint(resolvedBytes(path));
            else if (own.stx_mask & parent.stx_mask & STATX_MNT_ID)
                mountPoint = own.stx_mnt_id != parent.stx_mnt_id;
            else
                mountPoint = own.stx_dev_major != parent.stx_dev_major || own.stx_dev_minor != parent.stx_dev_minor
                    || isListedMountPoint(resolvedBytes(path));
        }
    }
    errno = 0;
    return mountPoint;
}

bool PathIdentity::isMountPointAt(int folderFd, const QByteArray& name)
{
    const int saved = errno;
    struct statx own;
    struct statx parent;
    bool mountPoint = false;
    if (::statx(folderFd, name.constData(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_TYPE | STATX_MNT_ID, &own) == 0
        && !S_ISLNK(own.stx_mode)) {
        if (own.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT)
            mountPoint = (own.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
        else if (::statx(folderFd, "", AT_EMPTY_PATH | AT_NO_AUTOMOUNT, STATX_TYPE | STATX_MNT_ID, &parent) == 0)
            mountPoint = (own.stx_mask & parent.stx_mask & STATX_MNT_ID)
                ? own.stx_mnt_id != parent.stx_mnt_id
                : own.stx_dev_major != parent.stx_dev_major || own.stx_dev_minor != parent.stx_dev_minor;
    }
    errno = saved;
    return mountPoint;
}
