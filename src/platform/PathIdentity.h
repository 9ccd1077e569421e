#pragma once

#include <QString>

// What a path is rather than how it is spelled: the guards that keep a clearing away from what it must not
// touch (the sources, the root, other file systems) ask here, so that "a//b", "a/x/../b", a link or a bind
// mount cannot lead them past the folder they protect.
class PathIdentity
{
public:
    // The path made absolute against the working folder, with its existing part resolved as the kernel sees
    // it (links followed, "." and ".." and doubled separators gone) and the part that does not exist yet
    // cleaned as text.
    static QString resolved(const QString& path);
    // `inner` is `outer` or lies below it: by the resolved texts, or because `outer` itself (its device and
    // inode) is one of the folders above `inner`, which also finds the same folder reached through a bind mount.
    static bool isWithin(const QString& inner, const QString& outer);
    // One of the two lies within the other.
    static bool areNested(const QString& first, const QString& second);
    // The entry, links followed, is the root folder "/" itself.
    static bool isRoot(const QString& path);
    // The folder (a link is not followed) is the top of a mount: another file system or a bind mount.
    static bool isMountPoint(const QString& path);
    // The same for the entry `name` of the folder open as `folderFd`.
    static bool isMountPointAt(int folderFd, const QByteArray& name);
};
