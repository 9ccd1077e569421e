#pragma once

#include <QByteArray>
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
        // A named pipe, a character or block device, a socket: entries that a copy makes anew, never reads.
        bool isFifo = false;
        bool isDevice = false;
        bool isSocket = false;
        qint64 size = 0;
        // Bytes the file takes on its disk (st_blocks × 512): less than its size for a file with holes.
        qint64 allocated = 0;
        uint permissions = 0;
        // The whole st_mode, kind bits included, as mknod wants it.
        uint mode = 0;
        uint owner = 0;
        uint group = 0;
        quint64 linkCount = 0;
        quint64 specialDevice = 0;
        timespec accessTime{};
        timespec modificationTime{};
        // Together they name the entry itself, so that a walk can tell a folder it has already entered.
        quint64 device = 0;
        quint64 inode = 0;
    };

    // An open folder in which entries can be named by name alone, which spares the walk along the whole path
    // that every path-based call repeats. Move-only; closed with the object.
    class Folder
    {
    public:
        Folder() = default;
        // O_PATH: no read right is needed, and the folder is not kept open for reading.
        static Folder open(const QString& path);
        ~Folder();
        Folder(Folder&& other) noexcept;
        Folder& operator=(Folder&& other) noexcept;
        Folder(const Folder&) = delete;
        Folder& operator=(const Folder&) = delete;
        bool isOpen() const { return m_fd >= 0; }
        int descriptor() const { return m_fd; }

    private:
        int m_fd = -1;
    };

    // The status as a stat call filled it in.
    static void fill(const struct stat& st, Status* status);
    // stat: follows a symbolic link.
    static bool status(const QString& path, Status* status);
    // stat and lstat of the entry `name` of an open folder.
    static bool statusAt(const Folder& folder, const QString& name, Status* status);
    static bool linkStatusAt(const Folder& folder, const QString& name, Status* status);
    // lstat: describes a symbolic link itself.
    static bool linkStatus(const QString& path, Status* status);
    // fstatat of the encoded `name` in the folder open as `folderDescriptor` (AT_FDCWD for a path); a link is
    // followed only when `followLink`.
    static bool entryStatus(int folderDescriptor, const QByteArray& name, Status* status, bool followLink);
    // The target text of the link `name` in the folder open as `folderDescriptor` (AT_FDCWD for a path).
    static bool readLink(int folderDescriptor, const QByteArray& name, QByteArray* target);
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
