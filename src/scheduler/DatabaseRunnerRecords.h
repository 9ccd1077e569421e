#pragma once

#include "scheduler/RunnerRecords.h"

#include <QSqlQuery>

#include <memory>

// The runner's records on the program's default database connection.
class DatabaseRunnerRecords : public RunnerRecords
{
public:
    ~DatabaseRunnerRecords() override;

    int taskKind(qint64 taskId, QString* error) override;
    bool copyTask(qint64 taskId, CopyTaskParams& task, QString* error) override;
    bool scriptText(qint64 taskId, QString* script, QString* error) override;
    bool schedule(qint64 taskId, ScheduleParams& schedule, QDateTime* lastRun, QString* error) override;
    bool stampLastRun(qint64 taskId, const QDateTime& when, QString* error) override;

    // Preparing GET_TASK_TYPE and GET_SCHEDULER_DATA costs far more than running them, and a tick reads both for
    // every row: within one read transaction they are prepared once. The driver ties a prepared statement to the
    // transaction it was prepared in, so the statements live exactly as long as that transaction.
    void beginReading() override;
    void endReading() override;

private:
    struct Reading
    {
        QSqlQuery kind;
        QSqlQuery schedule;
    };
    std::unique_ptr<Reading> m_reading;
};
