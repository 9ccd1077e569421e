/*
 * Linear scans over job pointers that ask each job for its thread state at that moment, so an
 * answer can soon be outdated.
 */
#include "JobList.h"

namespace JobList {

TaskJob* runningJob(const QList<TaskJob*>& jobs, qint64 taskId)
{
    for (TaskJob* job : jobs) {
        if (job->taskId() == taskId && job->isThreadRunning())
            return job;
    }
    return nullptr;
}

bool anyRunning(const QList<TaskJob*>& jobs)
{
    for (const TaskJob* job : jobs) {
        if (job->isThreadRunning())
            return true;
    }
    return false;
}

} // namespace JobList
