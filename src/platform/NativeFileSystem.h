#pragma once

#include <QString>
#include <QtGlobal>

#include <sys/stat.h>

// Path-based native services: entry status, permission bits, removal, folder creation, renaming and free
// space. Each call clears errno first and again after a success (see SystemError).
class NativeFileSystem
{
public:
    struct Status
    {
        bool isFolder = false;
        bool isRegularFile = false;
        bool isSymLink = false;
        qint64 size = 0;
        uint permissions = 0;
        timespec modificationTime{};
        // Identity of the entry, so that a walk can tell a folder it is already inside.
        dev_t device = 0;
        ino_t inode = 0;
    };

    // stat: follows a symbolic link.
    static bool status(const QString& path, Status* status);
    // lstat: describes a symbolic link itself.
    static bool linkStatus(const QString& path, Status* status);
    // chmod of the bits 07777; follows a symbolic link, so callers check for links first.
    static bool setPermissions(const QString& path, uint permissions);
    // unlink: a file, a link or any other entry that is not a folder.
    static bool removeFile(const QString& path);
    // rmdir of an empty folder.
    static bool removeFolder(const QString& path);
    // Creates the folder and every missing parent (mode 0777 before the umask); true when it exists after.
    static bool makePath(const QString& path);
    // rename: replaces `to` in one step when it is a file.
    static bool rename(const QString& from, const QString& to);
    // Bytes available to the caller on the file system that holds `path` (statvfs: f_bavail × f_frsize).
    static bool freeSpace(const QString& path, qint64* bytes);
};
