/*
 * Turns the entries of a destination folder into dated versions and picks the newest of them by
 * date. Retention::madeAt decides from the name alone whether a folder counts as a version.
 */
#include "copyjob/VersionListing.h"

#include "platform/NativePath.h"
#include "platform/OpenedFolder.h"
#include "platform/SystemError.h"

#include <cerrno>

bool VersionListing::read(const QString& destination, const QString& format, QVector<VersionFolder>* versions,
                          QString* error)
{
    versions->clear();
    const OpenedFolder folder = OpenedFolder::openTop(NativePath::encoded(NativePath::extendedLengthPath(destination)));
    if (!folder.isOpen()) {
        // The list was cleared above, so a missing destination gives the caller an empty list and
        // success, not an error.
        if (errno == ENOENT)
            return true;
        if (error)
            *error = SystemError::text();
        return false;
    }
    QVector<OpenedFolder::Entry> entries;
    if (!folder.list(&entries)) {
        if (error)
            *error = SystemError::text();
        return false;
    }
    for (const OpenedFolder::Entry& entry : qAsConst(entries)) {
        if (!entry.isFolder())
            continue;
        const QString name = NativePath::decoded(entry.name);
        const QDateTime made = Retention::madeAt(name, format);
        if (made.isValid())
            versions->append(VersionFolder{name, made, false});
    }
    return true;
}

QString VersionListing::newest(const QVector<VersionFolder>& versions, const QString& except)
{
    const VersionFolder* newest = nullptr;
    for (const VersionFolder& version : versions) {
        // The comparison is strict, so of two versions with the same time the one listed first
        // wins.
        if (version.name != except && (!newest || version.made > newest->made))
            newest = &version;
    }
    return newest ? newest->name : QString();
}
