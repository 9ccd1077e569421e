#include "scheduler/DatabaseRunnerRecords.h"

#include "db/CopyTaskParams.h"
#include "db/ScheduleParams.h"
#include "db/ScheduleRecords.h"
#include "db/TaskKind.h"
#include "db/TaskRecords.h"

int DatabaseRunnerRecords::taskKind(qint64 taskId, QString* error)
{
    return int(TaskRecords().readTaskKind(taskId, error));
}

bool DatabaseRunnerRecords::copyTask(qint64 taskId, CopyTaskParams& task, QString* error)
{
    return TaskRecords().readCopyTask(taskId, task, error);
}

bool DatabaseRunnerRecords::scriptText(qint64 taskId, QString* script, QString* error)
{
    return TaskRecords().readScript(taskId, *script, error);
}

bool DatabaseRunnerRecords::schedule(qint64 taskId, ScheduleParams& schedule, QDateTime* lastRun, QString* error)
{
    schedule.index = taskId;
    return ScheduleRecords().read(taskId, schedule, lastRun, error);
}

bool DatabaseRunnerRecords::stampLastRun(qint64 taskId, const QDateTime& when, QString* error)
{
    return ScheduleRecords().stampLastRun(taskId, when, error);
}
