#include "copyjob/DestinationClearing.h"

#include "platform/DirectoryListing.h"
#include "platform/ForcedRemoval.h"
#include "platform/NativeFileSystem.h"
#include "platform/NativePath.h"
#include "platform/PathIdentity.h"
#include "platform/SystemError.h"

#include <QDir>

namespace {

constexpr uint ownerAll = 0700;

} // namespace

DestinationClearing::DestinationClearing(std::atomic_bool* stop, JobReporting reporting)
    : m_stop(stop)
    , m_reporting(std::move(reporting))
{
}

DirectoryListing DestinationClearing::readListing(const QString& folder)
{
    DirectoryListing listing = DirectoryListing::read(folder, m_stop);
    if (!listing.isComplete())
        m_reporting.reportFailure(QStringLiteral(" Ошибка открытия: ") + folder + QLatin1Char(' ')
                                  + listing.errorText());
    return listing;
}

QStringList DestinationClearing::listFiles(const QString& folder)
{
    return readListing(folder).fileNames();
}

QStringList DestinationClearing::listSubfolders(const QString& folder)
{
    return readListing(folder).folderNames();
}

void DestinationClearing::unlockingRemove(const QString& file)
{
    // Linux has no service that closes other clients' handles, and an open file can be removed anyway, so
    // only the rights can stand in the way, and only the final outcome is worth a line.
    if (ForcedRemoval::removeFile(file))
        return;
    const QString error = SystemError::text();
    m_reporting.reportFailureAfterLine(QStringLiteral(". Невозможно удалить ") + file + QLatin1Char(' ') + error);
}

bool DestinationClearing::isSystemDiskFolder(const QString& folder)
{
    if (folder == QLatin1String("c:") || folder == QLatin1String("C:")
        || folder.endsWith(QLatin1String("c$"), Qt::CaseInsensitive))
        return true;
    // "/" reaches here as the empty text once its trailing separator is removed.
    if (folder.isEmpty())
        return true;
    if (folder.startsWith(NativePath::separator()) && QDir::cleanPath(folder) == QLatin1String("/"))
        return true;
    // A link to "/", /proc/self/root or a bind mount of it is the root as much as its name is.
    return PathIdentity::isRoot(folder);
}

void DestinationClearing::clearTree(const QString& folder)
{
    if (m_stop->load())
        return;
    if (isSystemDiskFolder(folder)) {
        m_reporting.reportFailure(QStringLiteral(". Выбрана очистка системного диска C:! Задание остановлена! "));
        m_stop->store(true);
        return;
    }
    const QString absolute = NativePath::absolutePath(folder);
    const QStringList fileNames = listFiles(folder);
    for (const QString& name : fileNames) {
        if (m_stop->load())
            return;
        // Every entry that is not a folder goes, FIFOs and sockets included, since unlink never opens it.
        unlockingRemove(absolute + NativePath::separator() + name);
    }
    const QStringList folderNames = listSubfolders(folder);
    for (const QString& name : folderNames) {
        const QString sub = folder + NativePath::separator() + name;
        NativeFileSystem::Status st;
        const bool known = NativeFileSystem::linkStatus(sub, &st);
        if (known && st.isSymLink) {
            // A link to a folder is removed as a link, so that nothing outside the cleared folder is touched.
            if (!m_stop->load())
                unlockingRemove(sub);
            continue;
        }
        // A disk, a network share or a bind mount under the destination is not part of the backup.
        if (known && PathIdentity::isMountPoint(sub)) {
            m_reporting.writeTaskLine(QStringLiteral(". Очистка пропускает точку монтирования другой файловой системы ")
                                      + sub);
            ++m_skippedMounts;
            continue;
        }
        // Without write and search access on the sub-folder its entries cannot be removed.
        const bool opened = known
            && ((st.permissions & ownerAll) == ownerAll
                || NativeFileSystem::setPermissions(sub, st.permissions | ownerAll));
        const int skippedBefore = m_skippedMounts;
        clearTree(sub);
        // A folder that holds a skipped mount stays on purpose; its line has been written.
        if (m_skippedMounts != skippedBefore)
            continue;
        if (!opened && !(known && NativeFileSystem::setPermissions(sub, st.permissions | ownerAll))) {
            m_reporting.reportFailure(QStringLiteral(". Невозможно сбросить атрибуты ") + sub);
            return;
        }
        if (!NativeFileSystem::removeFolder(sub)) {
            const QString error = SystemError::text();
            m_reporting.reportFailureAfterLine(QStringLiteral(". Невозможно удалить ") + sub + QLatin1Char(' ')
                                               + error);
            return;
        }
    }
}
