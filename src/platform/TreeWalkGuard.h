#pragma once

#include "platform/NativeFileSystem.h"

#include <QPair>
#include <QSet>

class DestinationFolder;

// What a tree copy of one source keeps while it walks, shared by the copy job and the script host: the folders
// entered (device, inode), so that a folder reached again (a bind mount of one of its ancestors) is copied once and
// cannot make the walk endless; and the destination, which the walk must never copy into itself. Links are never
// walked, so only real folders come here.
class TreeWalkGuard
{
public:
    explicit TreeWalkGuard(DestinationFolder& top);

    bool wasEntered(const NativeFileSystem::Status& folder) const;
    // Records the folder as entered; false when it had been entered before.
    bool enter(const NativeFileSystem::Status& folder);
    // True when the sub-folder with `status` is the walk's destination itself (a bind mount of it in the source).
    bool reachesTop(const NativeFileSystem::Status& status) const;

    DestinationFolder& top() const { return m_top; }

private:
    QSet<QPair<quint64, quint64>> m_entered;
    DestinationFolder& m_top;
};
