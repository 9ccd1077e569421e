#pragma once

#include "copyjob/VersionPolicy.h"

#include <QString>
#include <QVector>

// The dated folders of a task directly under its destination: real folders only (a link is no version) whose names
// are exactly what the task's format makes of some moment, so that a folder of the user's own is never taken for one.
class VersionListing
{
public:
    // The versions under `destination` in listing order, none marked clean. A destination that does not exist yet
    // holds none; false with `error` set when it cannot be listed.
    static bool read(const QString& destination, const QString& format, QVector<VersionFolder>* versions,
                     QString* error);
    // The name of the newest version other than `except`; empty when there is none.
    static QString newest(const QVector<VersionFolder>& versions, const QString& except);
};
