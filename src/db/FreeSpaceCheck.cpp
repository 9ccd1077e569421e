/*
 * Compares the free space of each folder's file system with a fixed minimum and stops at the first
 * that falls short.
 */
#include "FreeSpaceCheck.h"

#include <QFile>

#include <sys/statvfs.h>

qint64 FreeSpaceCheck::requiredBytes()
{
    // Each of the engine's shared files takes 1 MiB to begin with and grows in steps of that size.
    return 4 * 1024 * 1024;
}

bool FreeSpaceCheck::enough(const QStringList& folders, QSqlError* error)
{
    for (const QString& folder : folders) {
        // The lock folder's name is empty until a root has been selected.
        if (folder.isEmpty())
            continue;
        struct statvfs fs = {};
        if (::statvfs(QFile::encodeName(folder).constData(), &fs) != 0)
            continue;
        // f_bavail counts the blocks open to unprivileged users, in units of f_frsize. With 1000
        // blocks of 4096 bytes, 4096000 is below the required 4194304, and the message reports
        // 4000 against 4096.
        const qint64 available = qint64(fs.f_bavail) * qint64(fs.f_frsize);
        if (available >= requiredBytes())
            continue;
        if (error)
            *error = QSqlError(QStringLiteral("Недостаточно места на диске."),
                               QStringLiteral("В каталоге ") + folder + QStringLiteral(" свободно ")
                                   + QString::number(available / 1024)
                                   + QStringLiteral(" КБ, а для работы с базой "
                                                    "данных нужно не менее ")
                                   + QString::number(requiredBytes() / 1024)
                                   + QStringLiteral(" КБ. Освободите место на диске."),
                               QSqlError::ConnectionError);
        return false;
    }
    return true;
}
