#pragma once

#include <QDateTime>
#include <QString>

// What one run of a task did: when it ran, how it ended and, for a copy run, what it did to each entry. A job that
// counts nothing leaves the counts at -1, so that "none counted" and "counted none" read apart.
struct RunCounts
{
    enum class Result
    {
        Clean = 0,
        WithErrors = 1,
        Stopped = 2
    };

    QDateTime started;
    QDateTime ended;
    Result result = Result::Clean;
    qint64 copied = -1;
    qint64 replaced = -1;
    qint64 skipped = -1;
    qint64 failed = -1;
    qint64 bytesWritten = -1;
    qint64 foldersMade = -1;
    qint64 removed = -1;
    QString firstError;

    // Whether the job counted its entries (a copy run); a script run only has its times and result.
    bool counted() const { return copied >= 0; }
    // The run's length in whole seconds, -1 when a time is missing.
    qint64 durationSeconds() const
    {
        return started.isValid() && ended.isValid() ? qMax<qint64>(0, started.secsTo(ended)) : -1;
    }
};
