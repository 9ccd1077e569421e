#include "copyjob/DestinationClearing.h"

#include "platform/DirectoryListing.h"
#include "platform/ForcedRemoval.h"
#include "platform/NativeFileSystem.h"
#include "platform/NativePath.h"
#include "platform/PathIdentity.h"
#include "platform/SystemError.h"

#include "platform/EntryMetadata.h"

#include <QDir>
#include <QVector>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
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
    const QByteArray name = NativePath::encoded(NativePath::extendedLengthPath(folder));
    errno = 0;
    const int fd = ::open(name.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        // One line for the files and one for the sub-folders, as two listings of a folder that is not there give.
        const QString line = QStringLiteral(" Ошибка открытия: ") + folder + QLatin1Char(' ') + SystemError::text();
        m_reporting.reportFailure(line);
        m_reporting.reportFailure(line);
        return;
    }
    clearOpenFolder(fd, folder, QByteArray(), keep);
    ::close(fd);
}

bool DestinationClearing::removeEntryAt(int folderFd, const QByteArray& name, const QString& path)
{
    errno = 0;
    if (::unlinkat(folderFd, name.constData(), 0) == 0 || errno == ENOENT)
        return true;
    int error = errno;
    // Without write and search access on the folder that holds it an entry cannot go; the owner may open the
    // folder it has open, and its bits are put back afterwards. The entry's own bits never decide an unlink.
    struct stat st;
    if ((error == EACCES || error == EPERM) && ::fstat(folderFd, &st) == 0 && (st.st_mode & 0300) != 0300
        && ::fchmod(folderFd, (st.st_mode & 07777) | 0300) == 0) {
        errno = 0;
        const bool removed = ::unlinkat(folderFd, name.constData(), 0) == 0;
        error = removed ? 0 : errno;
        ::fchmod(folderFd, st.st_mode & 07777);
        if (removed)
            return true;
    }
    errno = error;
    m_reporting.reportFailureAfterLine(QStringLiteral(". Невозможно удалить ") + path + QLatin1Char(' ')
                                       + SystemError::text());
    return false;
}

int DestinationClearing::openSubFolder(int folderFd, const QByteArray& name, const struct stat& listed)
{
    int fd = ::openat(folderFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == EACCES) {
        // Opened without any right first, so that the folder whose bits are changed is the very one found.
        const int pathFd = ::openat(folderFd, name.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        struct stat st;
        if (pathFd >= 0 && ::fstat(pathFd, &st) == 0 && st.st_dev == listed.st_dev && st.st_ino == listed.st_ino)
            ::chmod(EntryMetadata::descriptorPath(pathFd).constData(), (st.st_mode & 07777) | ownerAll);
        if (pathFd >= 0)
            ::close(pathFd);
        fd = ::openat(folderFd, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd < 0)
        return -1;
    struct stat st;
    // The folder that was listed, nothing put in its place since: a swapped entry is not descended into.
    if (::fstat(fd, &st) != 0 || st.st_dev != listed.st_dev || st.st_ino != listed.st_ino) {
        ::close(fd);
        errno = ESTALE;
        return -1;
    }
    // Without write and search access on the sub-folder its entries cannot be removed.
    if ((st.st_mode & ownerAll) != ownerAll && ::fchmod(fd, (st.st_mode & 07777) | ownerAll) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void DestinationClearing::clearOpenFolder(int fd, const QString& folder, const QByteArray& relative, const Keep& keep)
{
    const auto kept
        = [&](const QByteArray& name) { return keep && keep(relative.isEmpty() ? name : relative + '/' + name); };
    struct Entry
    {
        QByteArray name;
        struct stat status;
    };
    QVector<Entry> files;
    QVector<Entry> folders;
    const int listFd = ::dup(fd);
    DIR* dir = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (!dir) {
        if (listFd >= 0)
            ::close(listFd);
        m_reporting.reportFailure(QStringLiteral(" Ошибка открытия: ") + folder + QLatin1Char(' ')
                                  + SystemError::text());
        return;
    }
    ::rewinddir(dir);
    for (;;) {
        if (m_stop->load())
            break;
        errno = 0;
        const dirent* d = ::readdir(dir);
        if (!d) {
            if (errno != 0)
                m_reporting.reportFailure(QStringLiteral(" Ошибка открытия: ") + folder + QLatin1Char(' ')
                                          + SystemError::text());
            break;
        }
        if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0)
            continue;
        Entry entry{QByteArray(d->d_name), {}};
        if (::fstatat(fd, d->d_name, &entry.status, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        (S_ISDIR(entry.status.st_mode) ? folders : files).append(entry);
    }
    ::closedir(dir);
    const QString absolute = NativePath::absolutePath(folder);
    // Every entry that is not a folder goes, links, FIFOs and sockets included: unlink never opens or follows one.
    for (const Entry& entry : qAsConst(files)) {
        if (m_stop->load())
            return;
        if (kept(entry.name))
            continue;
        removeEntryAt(fd, entry.name, absolute + NativePath::separator() + NativePath::decoded(entry.name));
    }
    for (const Entry& entry : qAsConst(folders)) {
        const QString sub = folder + NativePath::separator() + NativePath::decoded(entry.name);
        // A disk, a network share or a bind mount under the destination is not part of the backup.
        if (PathIdentity::isMountPointAt(fd, entry.name)) {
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
            const int subFd = openSubFolder(fd, entry.name, entry.status);
            if (subFd < 0) {
                m_reporting.reportFailure(QStringLiteral(". Невозможно сбросить атрибуты ") + sub);
                return;
            }
            clearOpenFolder(subFd, sub, relative.isEmpty() ? entry.name : relative + '/' + entry.name, keep);
            // A folder that stays keeps the bits and times its copy was given, whatever went from it.
            if (stays) {
                const timespec times[2] = {entry.status.st_atim, entry.status.st_mtim};
                ::fchmod(subFd, entry.status.st_mode & 07777);
                ::futimens(subFd, times);
            }
            ::close(subFd);
        }
        // A folder that holds a skipped mount stays on purpose; its line has been written.
        if (stays || m_skippedMounts != skippedBefore)
            continue;
        errno = 0;
        if (::unlinkat(fd, entry.name.constData(), AT_REMOVEDIR) != 0) {
            const QString error = SystemError::text();
            m_reporting.reportFailureAfterLine(QStringLiteral(". Невозможно удалить ") + sub + QLatin1Char(' ')
                                               + error);
            return;
        }
    }
}
