#include "platform/TreeWalkGuard.h"

#include "platform/DestinationFolder.h"

TreeWalkGuard::TreeWalkGuard(DestinationFolder& top)
    : m_top(top)
{
}

bool TreeWalkGuard::wasEntered(const NativeFileSystem::Status& folder) const
{
    return m_entered.contains(qMakePair(folder.device, folder.inode));
}

bool TreeWalkGuard::enter(const NativeFileSystem::Status& folder)
{
    if (wasEntered(folder))
        return false;
    m_entered.insert(qMakePair(folder.device, folder.inode));
    return true;
}

bool TreeWalkGuard::reachesTop(const NativeFileSystem::Status& status) const
{
    // The destination may have been made by the first file copied since the walk began.
    return m_top.openExisting() && m_top.device() == status.device && m_top.inode() == status.inode;
}
