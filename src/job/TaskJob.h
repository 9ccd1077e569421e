#pragma once

#include "job/RunCounts.h"

#include <QString>
#include <QStringList>

// What the main window asks of a running copy or script job besides its signals.
class TaskJob
{
public:
    virtual ~TaskJob() = default;
    virtual qint64 taskId() const = 0;
    // Whether the job's thread is running now; a finished job stays listed until it has reported that it stopped.
    virtual bool isThreadRunning() const = 0;
    // A copy of the log lines collected so far, taken under the job's log lock.
    virtual QStringList logLines() const = 0;
    // What the run counted so far; a job that counts nothing answers none, and the runner adds what it knows.
    virtual RunCounts runCounts() const { return RunCounts(); }
};
