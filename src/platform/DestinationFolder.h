#pragma once

#include "platform/NativeFile.h"
#include "platform/NativeFileSystem.h"

#include <QString>
#include <QtGlobal>

// A folder of a destination tree that copies write into. Only the top is reached by its path (the folder the
// user chose, links included); every folder below it is opened by name inside its parent without following a
// link, and every entry is created, replaced and removed by name inside its folder, so that a link planted in
// the backup can never make a copy write outside it.
class DestinationFolder
{
public:
    enum class State
    {
        NotOpened,
        Open,
        Missing,
        // The entry is a symbolic link (or not a folder): it is not followed.
        Link,
        Failed
    };

    // The top of a tree; `permissions` (07777 bits, or -1 for the default) are given to it when it is created.
    explicit DestinationFolder(const QString& path, int permissions = -1);
    // The sub-folder `name` of `parent`, which must outlive it.
    DestinationFolder(DestinationFolder* parent, const QString& name, int permissions = -1);
    ~DestinationFolder();
    DestinationFolder(const DestinationFolder&) = delete;
    DestinationFolder& operator=(const DestinationFolder&) = delete;

    const QString& path() const { return m_path; }
    State state() const { return m_state; }
    bool isOpen() const { return m_state == State::Open; }
    // The open folder (O_PATH), for calls by name inside it.
    int descriptor() const { return m_fd; }
    // Identity of the open folder.
    quint64 device() const { return m_device; }
    quint64 inode() const { return m_inode; }

    // Opens the folder when it exists; answers isOpen(). A sub-folder that is a link ends as State::Link.
    bool openExisting();
    // Opens the folder, creating it and every missing folder above it first. False on failure: errorText() says
    // why, and linkPath() names the entry that is a link when that was the cause.
    bool make();
    QString errorText() const { return m_errorText; }
    QString linkPath() const { return m_linkPath; }
    // True when make() created this folder but could not give it its permissions.
    bool permissionsFailed() const { return m_permissionsFailed; }

    // lstat of an entry; false when it does not exist.
    bool entryStatus(const QString& name, NativeFileSystem::Status* status) const;
    // A new temporary file for the content of `name`; leftovers of killed runs in this folder are removed the
    // first time. Answers the temporary entry's name in `entryName`.
    NativeFile createTemporary(const QString& name, QString* entryName);
    // A file that does not exist yet, created under its own name (NativeFile::createNewAt); leftovers of killed
    // runs in this folder are removed the first time, as for createTemporary.
    NativeFile createNew(const QString& name);
    // renameat within the folder: `to` is replaced in one step (a link at `to` is replaced, never followed).
    bool replace(const QString& from, const QString& to);
    // unlinkat of an entry that is not a folder.
    bool removeEntry(const QString& name);
    // The finest difference of modification times that this folder's file system keeps, in nanoseconds, learnt
    // from what it stores for a probe file of our own temporary pattern; from the file system's kind when no
    // probe can be written. 1 for full precision.
    qint64 timeGranularity();

private:
    // The temporary files that killed runs left in this folder, the first time a file is written into it.
    void removeLeftoversOnce();
    bool statusAt(const QString& name, NativeFileSystem::Status* status) const;

    DestinationFolder* m_parent = nullptr;
    QString m_name;
    QString m_path;
    int m_permissions = -1;
    State m_state = State::NotOpened;
    int m_fd = -1;
    quint64 m_device = 0;
    quint64 m_inode = 0;
    QString m_errorText;
    QString m_linkPath;
    bool m_permissionsFailed = false;
    bool m_cleaned = false;
};
