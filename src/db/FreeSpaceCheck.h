#pragma once

#include <QSqlError>
#include <QStringList>

// The embedded engine maps its lock and monitoring files into memory; when the disk holding them is full it
// dies with SIGBUS instead of reporting. The space is therefore looked at before the engine is used.
class FreeSpaceCheck
{
public:
    // The least free space, in bytes, that each folder's file system must have for the embedded engine.
    static qint64 requiredBytes();
    // Answers false with a connection error naming the first folder whose file system has less free space than
    // required; a folder that cannot be looked at (it does not exist, say) is left to the engine to report.
    static bool enough(const QStringList& folders, QSqlError* error);
};
