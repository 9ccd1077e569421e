/*
 * Walks a folder once and turns each entry into a name with its kind and, on request, its size.
 * The static read builds the whole result, and the two name lists are then filtered from it
 * without touching the disk again. An entry's kind comes from readdir where that knows it, and
 * from a stat by name inside the open folder otherwise.
 */
#include "platform/DirectoryListing.h"

#include "platform/NativePath.h"
#include "platform/SystemError.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

DirectoryListing DirectoryListing::read(const QString& folder, const std::atomic_bool* stop, Sizes sizes)
{
    DirectoryListing listing;
    const QByteArray name = NativePath::encoded(NativePath::extendedLengthPath(folder));
    errno = 0;
    DIR* dir = ::opendir(name.constData());
    if (!dir) {
        listing.m_errorText = SystemError::text();
        return listing;
    }
    listing.m_opened = true;
    const int dirFd = ::dirfd(dir);
    while (!(stop && stop->load(std::memory_order_relaxed))) {
        // A null from readdir means either the end or an error, and only errno tells them apart;
        // the stat calls of the previous round may have left it set.
        errno = 0;
        const dirent* d = ::readdir(dir);
        if (!d) {
            listing.m_errorText = SystemError::text();
            break;
        }
        if (std::strcmp(d->d_name, ".") == 0 || std::strcmp(d->d_name, "..") == 0)
            continue;
        Entry entry;
        entry.name = NativePath::decoded(d->d_name);
        unsigned char type = d->d_type;
        struct stat st;
        bool haveStat = false;
        if (type == DT_UNKNOWN) {
            if (::fstatat(dirFd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
                haveStat = true;
                // DT_FIFO stands for every other kind here: all that matters below is that it is
                // neither link, folder nor regular file.
                type = S_ISLNK(st.st_mode) ? DT_LNK
                    : S_ISDIR(st.st_mode)  ? DT_DIR
                    : S_ISREG(st.st_mode)  ? DT_REG
                                           : DT_FIFO;
            }
        }
        if (type == DT_LNK) {
            entry.isSymLink = true;
            // The target decides whether the link is listed with the folders; a dangling link is a file.
            if (::fstatat(dirFd, d->d_name, &st, 0) == 0) {
                entry.isFolder = S_ISDIR(st.st_mode);
                if (!entry.isFolder)
                    entry.size = st.st_size;
            }
        } else {
            entry.isFolder = type == DT_DIR;
            entry.isRegularFile = type == DT_REG;
            // A stat already made for an unknown type is used again. When the stat fails, the
            // entry is still listed, with size 0.
            if (sizes == Sizes::Read && !entry.isFolder
                && (haveStat || ::fstatat(dirFd, d->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0))
                entry.size = st.st_size;
        }
        listing.m_entries.append(entry);
    }
    ::closedir(dir);
    errno = 0;
    return listing;
}

QStringList DirectoryListing::fileNames() const
{
    QStringList names;
    for (const Entry& e : m_entries) {
        if (!e.isFolder)
            names.append(e.name);
    }
    return names;
}

QStringList DirectoryListing::folderNames() const
{
    QStringList names;
    for (const Entry& e : m_entries) {
        if (e.isFolder)
            names.append(e.name);
    }
    return names;
}
