#pragma once

#include "platform/NativeFileSystem.h"

#include <QPair>
#include <QSet>
#include <QString>

class DestinationFolder;

// What a tree copy of one source keeps while it walks, shared by the copy job and the script host: the folders
// entered (device, inode), so that a folder reached again through links is copied once and a link back to an
// ancestor cannot make the walk endless; the source, resolved, so that a link to a folder of the same source is
// not followed; and the destination, which the walk must never copy into itself.
class TreeWalkGuard
{
public:
    TreeWalkGuard(const QString& source, DestinationFolder& top);

    // A resolved path equal to a resolved folder or below it; false when either could not be resolved.
    static bool liesWithin(const QString& path, const QString& folder);

    bool wasEntered(const NativeFileSystem::Status& folder) const;
    // Records the folder as entered; false when it had been entered before.
    bool enter(const NativeFileSystem::Status& folder);
    // True for a link to a folder that lies in the source: that folder is copied at its own place.
    bool leadsIntoSource(const QString& path, bool isLink) const;
    // True for a sub-folder `path` (reached through a link when `isLink`) that the walk goes into: a folder, not
    // entered before through another link, and no link to a folder of the same source, which is copied at its own
    // place. Its status, links followed, is left in *status.
    bool isFolderToEnter(const QString& path, bool isLink, NativeFileSystem::Status* status) const;
    // True when the sub-folder `path` of the source is the walk's destination or, reached through a link, lies
    // inside it.
    bool reachesTop(const QString& path, const NativeFileSystem::Status& status, bool isLink) const;

    DestinationFolder& top() const { return m_top; }

private:
    QSet<QPair<quint64, quint64>> m_entered;
    DestinationFolder& m_top;
    QString m_sourceRoot;
};
