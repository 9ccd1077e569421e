#pragma once

#include "scheduler/RunnerRecords.h"

#include "db/ScheduleRecords.h"

#include <QHash>

#include <memory>

// The runner's records on the program's default database connection.
class DatabaseRunnerRecords : public RunnerRecords
{
public:
    int taskKind(qint64 taskId, QString* error) override;
    bool copyTask(qint64 taskId, CopyTaskParams& task, QString* error) override;
    bool scriptText(qint64 taskId, QString* script, QString* error) override;
    bool versionRules(qint64 taskId, VersionPolicy& policy, QStringList& cleanVersions, QStringList& failedVersions,
                      QString* error) override;
    bool schedule(qint64 taskId, ScheduleParams& schedule, QDateTime* lastRun, QString* error) override;
    bool stampLastRun(qint64 taskId, const QDateTime& when, QString* error) override;
    QString runLockScope() override;

    // A tick reads the kind and the schedule of every row: with a thousand tasks, two statements per row cost
    // the GUI thread more than the rest of the tick, so the reading fetches all of them in one statement.
    void beginReading() override;
    void endReading() override;

private:
    // Null while not reading, or when the one read failed and each read goes to the database by itself.
    std::unique_ptr<QHash<qint64, PassRecord>> m_pass;
};
