#pragma once

#include "scheduler/RunnerRecords.h"

// The runner's records on the program's default database connection.
class DatabaseRunnerRecords : public RunnerRecords
{
public:
    int taskKind(qint64 taskId, QString* error) override;
    bool copyTask(qint64 taskId, CopyTaskParams& task, QString* error) override;
    bool scriptText(qint64 taskId, QString* script, QString* error) override;
    bool schedule(qint64 taskId, ScheduleParams& schedule, QDateTime* lastRun, QString* error) override;
    bool stampLastRun(qint64 taskId, const QDateTime& when, QString* error) override;
};
