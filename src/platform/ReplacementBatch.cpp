/*
 * Gathers finished temporary files and puts them under their final names together, so that one
 * sync per file system serves many files. add() notes each rename and keeps a descriptor per
 * folder; flush() syncs, renames, sets the folder times noted by keepTimes() and closes the
 * descriptors, leaving the batch empty for reuse.
 */
#include "platform/ReplacementBatch.h"

#include "platform/DestinationFolder.h"
#include "platform/EntryMetadata.h"
#include "platform/NativePath.h"
#include "platform/SystemError.h"

#include <QSet>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <utility>

// Carries out what is still pending, but its failures reach nobody; a caller that has to report
// them must call flush() first.
ReplacementBatch::~ReplacementBatch()
{
    flush();
}

void ReplacementBatch::add(DestinationFolder& folder, const QString& temporary, const QString& name)
{
    // Device and inode identify the folder whatever path led to it, so a hundred files for one
    // folder share one descriptor.
    const QPair<quint64, quint64> key(folder.device(), folder.inode());
    auto held = m_folders.constFind(key);
    int fd = held != m_folders.constEnd() ? *held : -1;
    if (fd < 0) {
        const int saved = errno;
        fd = ::fcntl(folder.descriptor(), F_DUPFD_CLOEXEC, 0);
        errno = saved;
        if (fd >= 0) {
            m_folders.insert(key, fd);
            m_deviceOf.insert(fd, folder.device());
        }
    }
    // Without a descriptor of its own (none left) the folder's own one serves, and the batch goes at once.
    m_pending.append(Pending{fd >= 0 ? fd : folder.descriptor(), folder.path(), temporary, name});
    if (fd < 0) {
        QVector<Failure> failures = flush();
        static_cast<void>(failures);
    }
}

void ReplacementBatch::keepTimes(const DestinationFolder& folder, const timespec& access, const timespec& modification)
{
    // Times are kept only for a folder that add() has already put in the current batch; a later
    // call for the same folder replaces the earlier times.
    const auto held = m_folders.constFind(qMakePair(folder.device(), folder.inode()));
    if (held != m_folders.constEnd())
        m_times.insert(*held, qMakePair(access, modification));
}

QVector<ReplacementBatch::Failure> ReplacementBatch::flush()
{
    QVector<Failure> failed;
    if (m_pending.isEmpty())
        return failed;
    const int saved = errno;
    const QVector<Pending> pending = std::exchange(m_pending, {});
    // An O_PATH descriptor cannot be synced; the folder opened again for reading can, and stands for its file system.
    QHash<quint64, int> syncErrors;
    for (auto it = m_deviceOf.constBegin(); it != m_deviceOf.constEnd(); ++it) {
        // Two folders on one device and a third on another cost two syncs, not three.
        if (syncErrors.contains(it.value()))
            continue;
        errno = 0;
        const int fd = ::openat(it.key(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        const bool synced = fd >= 0 && ::syncfs(fd) == 0;
        // A failure is never stored as 0, which would let the renames go ahead; EIO stands in when
        // errno gives no cause.
        syncErrors.insert(it.value(), synced ? 0 : (errno != 0 ? errno : EIO));
        if (fd >= 0)
            ::close(fd);
    }
    for (const Pending& entry : pending) {
        const QByteArray temporary = NativePath::encoded(entry.temporary);
        int error = syncErrors.value(m_deviceOf.value(entry.folderFd), EIO);
        if (!m_deviceOf.contains(entry.folderFd)) {
            // The folder's own descriptor: synced here for itself alone.
            const int fd = ::openat(entry.folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            error = fd >= 0 && ::syncfs(fd) == 0 ? 0 : (errno != 0 ? errno : EIO);
            if (fd >= 0)
                ::close(fd);
        }
        errno = 0;
        // The rename waits for a successful sync, since otherwise a crash could leave the final
        // name on contents that never reached the disk. One entry's failure does not stop the
        // others.
        if (error == 0
            && ::renameat(entry.folderFd, temporary.constData(), entry.folderFd,
                          NativePath::encoded(entry.name).constData())
                != 0)
            error = errno;
        if (error == 0)
            continue;
        Failure failure;
        // The root already ends with the separator: "/" gives "/a", while "/data" gives "/data/a".
        const QString prefix = entry.folderPath.endsWith(NativePath::separator())
            ? entry.folderPath
            : entry.folderPath + NativePath::separator();
        failure.path = prefix + entry.name;
        failure.errorText = SystemError::textFor(error);
        if (::unlinkat(entry.folderFd, temporary.constData(), 0) != 0) {
            failure.temporaryLeft = prefix + entry.temporary;
            failure.temporaryErrorText = SystemError::text();
        }
        failed.append(failure);
    }
    // Comes after the renames and removals, because each of them changes the folder's modification
    // time.
    for (auto it = m_times.constBegin(); it != m_times.constEnd(); ++it)
        EntryMetadata::setTimes(it.key(), it.value().first, it.value().second);
    for (const int fd : qAsConst(m_folders))
        ::close(fd);
    // The closed numbers may be handed out again by the system, so none may stay behind as a key
    // for the next batch.
    m_folders.clear();
    m_deviceOf.clear();
    m_times.clear();
    errno = saved;
    return failed;
}
