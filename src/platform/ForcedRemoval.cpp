#include "platform/ForcedRemoval.h"

#include "platform/NativeFileSystem.h"
#include "platform/NativePath.h"

#include <cerrno>

namespace {

constexpr uint ownerWriteSearch = 0300;

} // namespace

bool ForcedRemoval::removeFile(const QString& path)
{
    if (NativeFileSystem::removeFile(path))
        return true;
    const int firstError = errno;
    if (firstError != EACCES && firstError != EPERM) {
        errno = firstError;
        return false;
    }
    // Worked out on the text, so that a name that is not UTF-8 keeps its bytes.
    const QString absolute = NativePath::absolutePath(path);
    const QString folder = absolute.left(qMax(1, absolute.lastIndexOf(NativePath::separator())));
    NativeFileSystem::Status folderStatus;
    const bool opened = NativeFileSystem::status(folder, &folderStatus) && folderStatus.isFolder
        && (folderStatus.permissions & ownerWriteSearch) != ownerWriteSearch
        && NativeFileSystem::setPermissions(folder, folderStatus.permissions | ownerWriteSearch);
    // Without a change of rights a second try would fail for the same reason as the first one.
    if (!opened) {
        errno = firstError;
        return false;
    }
    errno = 0;
    const bool removed = NativeFileSystem::removeFile(path);
    const int finalError = removed ? 0 : errno;
    NativeFileSystem::setPermissions(folder, folderStatus.permissions);
    errno = finalError;
    return removed;
}
