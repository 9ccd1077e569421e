#pragma once

#include <QByteArray>
#include <QtGlobal>

// Second names for files that already exist, made by descriptor and name inside open folders (O_PATH allowed) so
// that no link is ever followed on either side.
class HardLink
{
public:
    // Gives the entry `from` of the folder open as `fromFolder` the new name `name` in the folder open as `toFolder`,
    // only while that entry is the file `device`/`inode`; `name` must be free. False with errno set: EEXIST when the
    // name is taken, ESTALE when the entry had become another file (the new name is then removed again), and the
    // link's own error otherwise (EPERM, EXDEV, EOPNOTSUPP or EMLINK where the file system cannot hold the link).
    static bool makeNew(int fromFolder, const QByteArray& from, int toFolder, const QByteArray& name, quint64 device,
                        quint64 inode);
    // Whether the file system of the folder open as `folderFd` holds hard links, learnt by giving a probe file of our
    // own temporary pattern a second name, both removed again. Answers 0 when it does or when no probe file can be
    // made there (the links themselves then tell), otherwise the link's errno.
    static int refusalIn(int folderFd);
    // The errors with which a file system says that it keeps no hard links at all (EMLINK is one file's limit).
    static bool isUnsupported(int error);
};
