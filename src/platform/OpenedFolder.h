#pragma once

#include <QByteArray>
#include <QVector>
#include <QtGlobal>

#include <atomic>

#include <sys/stat.h>

// A folder of a tree that a clearing empties, open for reading. Only the top is reached by its path (the folder the
// user named, links included); each folder below it is opened by name inside its parent without following a link and
// checked to be the very folder that was listed, and its entries are listed, removed and its bits changed through the
// descriptor alone, so that an entry swapped for a link or for another folder meanwhile leads nowhere. Move-only;
// closed with the object.
class OpenedFolder
{
public:
    struct Entry
    {
        QByteArray name;
        // lstat of the entry, valid when statusError is 0.
        struct stat status = {};
        int statusError = 0;
        // The kind the listing itself gave, for an entry whose status could not be read.
        bool listedAsFolder = false;

        bool isFolder() const { return statusError == 0 && S_ISDIR(status.st_mode); }
    };

    OpenedFolder() = default;
    ~OpenedFolder();
    OpenedFolder(OpenedFolder&& other) noexcept;
    OpenedFolder& operator=(OpenedFolder&& other) noexcept;
    OpenedFolder(const OpenedFolder&) = delete;
    OpenedFolder& operator=(const OpenedFolder&) = delete;

    // The folder at `path`, links followed; errno says why when it is not open.
    static OpenedFolder openTop(const QByteArray& path);
    // The folder an open descriptor (O_PATH allowed) stands for, opened again for reading.
    static OpenedFolder reopen(int folderFd);
    // The entry `name` as a listing gives it; false with errno set when it is not there.
    bool entry(const QByteArray& name, Entry* entry) const;
    // The sub-folder that the listing gave as `entry`, never through a link and only while it is still that folder
    // (ESTALE otherwise). One its owner may not read is first given the owner's full access, through the very folder
    // found, and counts as opened up; errno says why when it is not open.
    OpenedFolder openSubFolder(const Entry& entry) const;

    bool isOpen() const { return m_fd >= 0; }
    int descriptor() const { return m_fd; }
    // The bits (07777) the folder had when it was found.
    uint foundPermissions() const { return m_foundPermissions; }

    // The entries without "." and "..", in the order the system gives them; the reading ends early, without a
    // failure, once `stop` is set. False with errno set when it broke off; `entries` then holds what was read.
    bool list(QVector<Entry>* entries, const std::atomic_bool* stop = nullptr) const;
    // Gives the owner full access when the folder lacks some of it, so that its entries can be removed; true when
    // the owner has it afterwards.
    bool openUpForOwner();
    // Gives back the bits the folder was found with, when it was opened up.
    void restorePermissions();
    // unlinkat of an entry that is not a folder. Without write and search access on the folder the owner is given
    // them for a second try and the folder's bits are put back; the entry's own bits never decide an unlink. False
    // with errno set.
    bool removeEntry(const QByteArray& name);
    // unlinkat of an empty sub-folder; false with errno set.
    bool removeSubFolder(const QByteArray& name);
    // The sub-folder `name` is the top of a mount: another file system or a bind mount.
    bool isMountPoint(const QByteArray& name) const;

private:
    explicit OpenedFolder(int fd);

    int m_fd = -1;
    uint m_foundPermissions = 0;
    bool m_openedUp = false;
};
