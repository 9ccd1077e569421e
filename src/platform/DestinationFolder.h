#pragma once

#include "platform/EntryMetadata.h"
#include "platform/NativeFile.h"
#include "platform/NativeFileSystem.h"

#include <QPair>
#include <QString>
#include <QVector>
#include <QtGlobal>

#include <functional>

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

    // For a folder inside a walk: a file, link or node where the folder should be is replaced by the folder when
    // make() runs, instead of ending as State::Link or State::Failed. Call before openExisting().
    void setReplaceOtherKind() { m_replaceOtherKind = true; }
    // True once make() has replaced such an entry.
    bool replacedOtherKind() const { return m_replaced; }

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
    // The target text of the link `name`; false with errno set when it is no link.
    bool readLink(const QString& name, QByteArray* target) const;
    // Puts a new entry in the place of `name`, whatever is there: a symbolic link with the target text `target`, a
    // named pipe or a device node (`mode` with its kind bits, `device`), or a second name of the file `existing`
    // (a path) when that still is the entry `existingDevice`/`existingInode`. Each is made under a temporary name
    // and renamed over what had the name, so that a failure leaves the old entry; a folder in the place is removed
    // first, by descriptor. False with errno set.
    bool placeLink(const QString& name, const QByteArray& target);
    bool placeNode(const QString& name, uint mode, quint64 device);
    bool placeHardLink(const QString& name, const QByteArray& existing, quint64 existingDevice, quint64 existingInode);
    // Removes the sub-folder `name` and everything below it by descriptor: no link is followed and no other file
    // system is entered (a mount below it fails with EXDEV). False with errno set; `failedPath` names what stayed.
    bool removeTree(const QString& name, QString* failedPath = nullptr);
    // For a walk that writes into a folder an earlier run gave the source's read-only bits: the owner gets full
    // access until finish() gives the folder its own bits again. Nothing for root, who needs no bits.
    void openForWriting();
    // The source's attributes, owner, group, mode and times for the entry `name`, which is no link, through the entry
    // opened by name without following; `current` holds the attributes it has (null: none).
    unsigned applyMetadata(const QString& name, const NativeFileSystem::Status& source,
                           const EntryMetadata::Attributes& attributes, const EntryMetadata::Attributes* current,
                           bool* modeSet);
    // The source folder's attributes, owner, group, mode and times, once its content is written; compared first, so
    // that a folder that has them is not touched. Answers the properties that could not be kept; `modeSet` tells
    // whether the mode could be set.
    unsigned finish(const NativeFileSystem::Status& source, const EntryMetadata::Attributes& attributes, bool* modeSet);

    // The folder has a default access list, which every entry made in it inherits; asked once per folder.
    bool hasDefaultAccessList();

    // The finest difference of modification times that this folder's file system keeps, in nanoseconds, learnt
    // from what it stores for a probe file of our own temporary pattern; from the file system's kind when no
    // probe can be written. 1 for full precision.
    qint64 timeGranularity();

private:
    // The temporary files that killed runs left in this folder, the first time a file is written into it.
    void removeLeftoversOnce();
    bool statusAt(const QString& name, NativeFileSystem::Status* status) const;
    // An entry made by `make` under a new temporary name (0 on success, errno set otherwise), checked by `check` when
    // given, then renamed over `name` by replaceWith().
    bool placeMade(const QString& name, const std::function<int(const char* temporary)>& make,
                   const std::function<bool(const QByteArray& temporary)>& check = {});
    // Renames the temporary entry `temporary` over `name`, a folder there removed first; the temporary entry goes
    // when that fails.
    bool replaceWith(const QByteArray& temporary, const QString& name);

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
    bool m_replaceOtherKind = false;
    // -1 not asked yet, else 0 or 1.
    int m_defaultAccessList = -1;
    bool m_otherKind = false;
    bool m_replaced = false;
};
