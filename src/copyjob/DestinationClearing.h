#pragma once

#include "copyjob/JobReporting.h"
#include "platform/DirectoryListing.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

class OpenedFolder;
// The clearing of the copy job's destination: every entry below a folder is removed, links as links, mounts of
// other file systems left alone, and the system root refused under any name. Below the folder it was given the
// clearing works by descriptor: each sub-folder is opened without following a link, checked to be the folder that
// was listed, and emptied through what was opened, so that an entry swapped for a link meanwhile leads nowhere.
class DestinationClearing
{
public:
    // `stop` is the job's stop flag: read between entries, and set when the root is refused.
    DestinationClearing(std::atomic_bool* stop, JobReporting reporting);

    // True for a folder that clearing must refuse: the system disk "c:"/"C:", any "...c$" share, and the
    // Linux root in any spelling or under any name that leads to it ("/", "", "/tmp/..", a link to "/").
    static bool isSystemDiskFolder(const QString& folder);

    // Removal of one file that may be protected; a failure is reported.
    void unlockingRemove(const QString& file);
    // Tells, for an entry's path relative to the cleared folder, whether it stays; a folder that stays is cleared
    // inside by the same rule.
    using Keep = std::function<bool(const QByteArray& relative)>;
    // Removes the content of `folder`, keeping the folder itself and, with `keep`, what it names.
    void clearTree(const QString& folder, const Keep& keep = Keep());
    // Told, in dry mode, each entry the clearing would remove: its path, its size (0 for a folder) and whether it is a
    // folder; a folder comes after its content.
    using Listed = std::function<void(const QString& path, qint64 size, bool isFolder)>;
    // With `listed` set, clearTree changes nothing and tells what it would remove instead; unset removes again.
    void setDryRun(Listed listed) { m_listed = std::move(listed); }
    // The names of a folder's files and sub-folders; a folder that cannot be read is reported.
    QStringList listFiles(const QString& folder);
    QStringList listSubfolders(const QString& folder);
    // The entries removed so far, folders and what was in them each counted once.
    qint64 removedCount() const { return m_removed; }

private:
    DirectoryListing readListing(const QString& folder);
    // The entries of the opened folder, whose path `folder` serves the messages only, and `relative` the rule.
    void clearOpenFolder(OpenedFolder& opened, const QString& folder, const QByteArray& relative, const Keep& keep);

    std::atomic_bool* m_stop;
    JobReporting m_reporting;
    // Mounts left alone so far, so that the folders holding them are kept without a failure.
    int m_skippedMounts = 0;
    qint64 m_removed = 0;
    Listed m_listed;
};
