#include "copyjob/DestinationClearing.h"

#include "platform/DirectoryListing.h"
#include "platform/ForcedRemoval.h"
#include "platform/NativeFileSystem.h"
#include "platform/NativePath.h"
#include "platform/PathIdentity.h"
#include "platform/SystemError.h"

#include "platform/OpenedFolder.h"

#include <QDir>
#include <QVector>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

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

void DestinationClearing::clearTree(const QString& folder, const Keep& keep)
{
    if (m_stop->load())
        return;
    if (isSystemDiskFolder(folder)) {
        m_reporting.reportFailure(QStringLiteral(". Выбрана очистка системного диска C:! Задание остановлена! "));
        m_stop->store(true);
        return;
    }
    // The folder the user chose is reached by its path; everything below it by descriptor, never by a path that a
    // link swapped in meanwhile could lead elsewhere.
    OpenedFolder top = OpenedFolder::openTop(NativePath::encoded(NativePath::extendedLengthPath(folder)));
    if (!top.isOpen()) {
        // One line for the files and one for the sub-folders, as two listings of a folder that is not there give.
        const QString line = QStringLiteral(" Ошибка открытия: ") + folder + QLatin1Char(' ') + SystemError::text();
        m_reporting.reportFailure(line);
        m_reporting.reportFailure(line);
        return;
    }
    clearOpenFolder(top, folder, QByteArray(), keep);
}

void DestinationClearing::clearOpenFolder(OpenedFolder& opened, const QString& folder, const QByteArray& relative,
                                          const Keep& keep)
{
    const auto kept
        = [&](const QByteArray& name) { return keep && keep(relative.isEmpty() ? name : relative + '/' + name); };
    QVector<OpenedFolder::Entry> entries;
    if (!opened.list(&entries, m_stop))
        m_reporting.reportFailure(QStringLiteral(" Ошибка открытия: ") + folder + QLatin1Char(' ')
                                  + SystemError::text());
    const QString absolute = NativePath::absolutePath(folder);
    // Every entry that is not a folder goes, links, FIFOs and sockets included: unlink never opens or follows one.
    for (const OpenedFolder::Entry& entry : qAsConst(entries)) {
        if (m_stop->load())
            return;
        if (entry.statusError != 0 || entry.isFolder() || kept(entry.name))
            continue;
        if (m_listed) {
            m_listed(absolute + NativePath::separator() + NativePath::decoded(entry.name),
                     S_ISREG(entry.status.st_mode) ? qint64(entry.status.st_size) : 0, false);
            continue;
        }
        if (opened.removeEntry(entry.name)) {
            ++m_removed;
        } else if (errno != ENOENT) {
            const QString error = SystemError::text();
            m_reporting.reportFailureAfterLine(QStringLiteral(". Невозможно удалить ") + absolute
                                               + NativePath::separator() + NativePath::decoded(entry.name)
                                               + QLatin1Char(' ') + error);
        }
    }
    for (const OpenedFolder::Entry& entry : qAsConst(entries)) {
        if (!entry.isFolder())
            continue;
        const QString sub = folder + NativePath::separator() + NativePath::decoded(entry.name);
        // A disk, a network share or a bind mount under the destination is not part of the backup.
        if (opened.isMountPoint(entry.name)) {
            m_reporting.writeTaskLine(QStringLiteral(". Очистка пропускает точку монтирования другой файловой системы ")
                                      + sub);
            ++m_skippedMounts;
            continue;
        }
        const int skippedBefore = m_skippedMounts;
        const bool stays = kept(entry.name);
        // Below the top only a name can make a folder the system disk: nothing here is reached through a link.
        if (sub.endsWith(QLatin1String("c$"), Qt::CaseInsensitive)) {
            if (!m_stop->load()) {
                m_reporting.reportFailure(
                    QStringLiteral(". Выбрана очистка системного диска C:! Задание остановлена! "));
                m_stop->store(true);
            }
        } else if (!m_stop->load()) {
            OpenedFolder child = opened.openSubFolder(entry);
            // A dry run opens nothing up: what it cannot list it reports like a run that cannot clear it.
            if (!child.isOpen() || (!m_listed && !child.openUpForOwner())) {
                m_reporting.reportFailure(QStringLiteral(". Невозможно сбросить атрибуты ") + sub);
                return;
            }
            clearOpenFolder(child, sub, relative.isEmpty() ? entry.name : relative + '/' + entry.name, keep);
            // A folder that stays keeps the bits and times its copy was given, whatever went from it.
            if (stays && !m_listed) {
                child.restorePermissions();
                const timespec times[2] = {entry.status.st_atim, entry.status.st_mtim};
                ::futimens(child.descriptor(), times);
            }
        }
        // A folder that holds a skipped mount stays on purpose; its line has been written.
        if (stays || m_skippedMounts != skippedBefore)
            continue;
        if (m_listed) {
            if (!m_stop->load())
                m_listed(NativePath::absolutePath(sub), 0, true);
            continue;
        }
        if (!opened.removeSubFolder(entry.name)) {
            const QString error = SystemError::text();
            m_reporting.reportFailureAfterLine(QStringLiteral(". Невозможно удалить ") + sub + QLatin1Char(' ')
                                               + error);
            return;
        }
        ++m_removed;
    }
}
