#pragma once

#include <QHash>
#include <QPair>
#include <QString>
#include <QVector>
#include <QtGlobal>

#include <sys/stat.h>

class DestinationFolder;

// Replacements whose content is complete but not yet known to be on the disk, gathered over many folders of a tree
// copy: they take the places of their files in flush(), after one sync of each file system they lie on for all of
// them, which costs far less than a sync of each file. Until then every old copy stays, and a run killed meanwhile
// leaves only temporary files of its own. Each folder is held open (O_PATH) until the flush, so that a rename
// goes into the very folder the copy was written in.
class ReplacementBatch
{
public:
    // The batch flushes itself when it holds this many replacements, or this many folders.
    static constexpr int maxReplacements = 4096;
    static constexpr int maxFolders = 256;

    struct Failure
    {
        // The file's path, as the folder's path and the name.
        QString path;
        // The system error text of the sync or the rename that failed.
        QString errorText;
        // The temporary file that could not be removed after the failure, with why; empty when it went.
        QString temporaryLeft;
        QString temporaryErrorText;
    };

    ReplacementBatch() = default;
    // Whatever is still pending takes its place.
    ~ReplacementBatch();
    ReplacementBatch(const ReplacementBatch&) = delete;
    ReplacementBatch& operator=(const ReplacementBatch&) = delete;

    // The temporary entry `temporary` of `folder` is to replace `name` there.
    void add(DestinationFolder& folder, const QString& temporary, const QString& name);
    bool isEmpty() const { return m_pending.isEmpty(); }
    // A folder given its times while replacements in it still wait gets them again after its renames, which change
    // them.
    void keepTimes(const DestinationFolder& folder, const timespec& access, const timespec& modification);
    bool isFull() const { return m_pending.size() >= maxReplacements || m_folders.size() >= maxFolders; }
    // Syncs each file system once and renames every pending replacement over its file; answers what failed, its
    // temporary file removed, its old copy kept.
    QVector<Failure> flush();

private:
    struct Pending
    {
        int folderFd;
        QString folderPath;
        QString temporary;
        QString name;
    };

    QVector<Pending> m_pending;
    // The folders held open, by device and inode, and their device.
    QHash<QPair<quint64, quint64>, int> m_folders;
    QHash<int, quint64> m_deviceOf;
    QHash<int, QPair<timespec, timespec>> m_times;
};
