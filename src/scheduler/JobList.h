#pragma once

#include "job/TaskJob.h"

#include <QList>

// Searches of the runner's job lists, each from its start. `Job` is TaskJob or a job class implementing it.
namespace JobList {

// The first job of `taskId`, running or not, or null.
template <typename Job> Job* listedJob(const QList<Job*>& jobs, qint64 taskId)
{
    for (Job* job : jobs) {
        if (job->taskId() == taskId)
            return job;
    }
    return nullptr;
}

// The first job of `taskId` whose thread is running, or null.
template <typename Job> Job* runningJob(const QList<Job*>& jobs, qint64 taskId)
{
    for (Job* job : jobs) {
        if (job->taskId() == taskId && job->isThreadRunning())
            return job;
    }
    return nullptr;
}

template <typename Job> bool anyRunning(const QList<Job*>& jobs)
{
    for (const Job* job : jobs) {
        if (job->isThreadRunning())
            return true;
    }
    return false;
}

} // namespace JobList
