/*
 * Collects the names of running jobs' tasks from the runner's two job lists.
 */
#include "RunningTasks.h"

#include "copyjob/ThreadCopy.h"
#include "core/EngineCore.h"
#include "scheduler/TaskRunner.h"
#include "scriptjob/ThreadScript.h"

namespace RunningTasks {

namespace {

template <typename Job> void addRunning(const QList<Job*>& jobs, EngineCore& core, QStringList& names)
{
    for (const Job* job : jobs) {
        if (!job->isRunning())
            continue;
        // Duplicates are found by name, so several running jobs of one task give one entry, at the
        // place of the first. Jobs in the list that are not running are skipped.
        const QString name = core.tasks().nameOf(job->taskId());
        if (!names.contains(name))
            names.append(name);
    }
}

} // namespace

QStringList names(EngineCore& core)
{
    QStringList found;
    if (!core.hasRunner())
        return found;
    addRunning(core.runner().copyJobs(), core, found);
    addRunning(core.runner().scriptJobs(), core, found);
    return found;
}

} // namespace RunningTasks
