#include "platform/TreeWalkGuard.h"

#include "platform/DestinationFolder.h"
#include "platform/NativePath.h"

#include <QFileInfo>

TreeWalkGuard::TreeWalkGuard(const QString& source, DestinationFolder& top)
    : m_top(top)
    , m_sourceRoot(QFileInfo(source).canonicalFilePath())
{
}

bool TreeWalkGuard::liesWithin(const QString& path, const QString& folder)
{
    if (path.isEmpty() || folder.isEmpty())
        return false;
    if (path == folder || folder == QLatin1String("/"))
        return true;
    return path.startsWith(folder) && path.at(folder.size()) == NativePath::separator();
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

bool TreeWalkGuard::leadsIntoSource(const QString& path, bool isLink) const
{
    return isLink && liesWithin(QFileInfo(path).canonicalFilePath(), m_sourceRoot);
}

bool TreeWalkGuard::isFolderToEnter(const QString& path, bool isLink, NativeFileSystem::Status* status) const
{
    if (!NativeFileSystem::status(path, status) || !status->isFolder)
        return false;
    return !wasEntered(*status) && !leadsIntoSource(path, isLink);
}

bool TreeWalkGuard::reachesTop(const QString& path, const NativeFileSystem::Status& status, bool isLink) const
{
    // The destination may have been made by the first file copied since the walk began.
    if (m_top.openExisting() && m_top.device() == status.device && m_top.inode() == status.inode)
        return true;
    // Only a link can lead from a source into a folder below the destination; a plain sub-folder that is the
    // destination itself (a bind mount) is caught above.
    if (!isLink)
        return false;
    return liesWithin(QFileInfo(path).canonicalFilePath(), QFileInfo(m_top.path()).canonicalFilePath());
}
