/*
 * Makes second names with linkat relative to open folder descriptors and reports through errno or
 * its values: makeNew links first and checks afterwards, while refusalIn tries a link on a
 * throwaway file and sorts the error with isUnsupported.
 */
#include "platform/HardLink.h"

#include "platform/NativeFile.h"
#include "platform/NativePath.h"

#include <QString>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

bool HardLink::makeNew(int fromFolder, const QByteArray& from, int toFolder, const QByteArray& name, quint64 device,
                       quint64 inode)
{
    errno = 0;
    if (::linkat(fromFolder, from.constData(), toFolder, name.constData(), 0) != 0)
        return false;
    // The name was looked up again by the kernel: what it led to must be the file that was compared, nothing else.
    struct stat st;
    // With AT_SYMLINK_NOFOLLOW a symbolic link under the new name fails the S_ISREG test instead
    // of being judged by its target.
    if (::fstatat(toFolder, name.constData(), &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)
        || quint64(st.st_dev) != device || quint64(st.st_ino) != inode) {
        ::unlinkat(toFolder, name.constData(), 0);
        // Set after unlinkat, which may change errno itself.
        errno = ESTALE;
        return false;
    }
    errno = 0;
    return true;
}

int HardLink::refusalIn(int folderFd)
{
    // The probing calls change errno, so every return puts the caller's value back.
    const int saved = errno;
    QString probe;
    NativeFile file = NativeFile::createHiddenTemporaryAt(folderFd, QStringLiteral("link"), &probe);
    if (!file.isOpen()) {
        errno = saved;
        return 0;
    }
    file.close();
    const QByteArray first = NativePath::encoded(probe);
    const QByteArray second = NativeFile::temporaryNameFor(QStringLiteral("link"));
    // Stays 0 for an error such as ENOSPC, which says nothing about link support.
    int refusal = 0;
    if (::linkat(folderFd, first.constData(), folderFd, second.constData(), 0) == 0)
        ::unlinkat(folderFd, second.constData(), 0);
    else if (isUnsupported(errno))
        refusal = errno;
    ::unlinkat(folderFd, first.constData(), 0);
    errno = saved;
    return refusal;
}

bool HardLink::isUnsupported(int error)
{
    return error == EPERM || error == EXDEV || error == EOPNOTSUPP;
}
