#include "scheduler/DatabaseRunnerRecords.h"

#include "db/CopyTaskParams.h"
#include "db/ScheduleParams.h"
#include "db/ScheduleRecords.h"
#include "db/Sql.h"
#include "db/TaskKind.h"
#include "db/TaskRecords.h"

#include <QSqlDatabase>

DatabaseRunnerRecords::~DatabaseRunnerRecords()
{
    endReading();
}

int DatabaseRunnerRecords::taskKind(qint64 taskId, QString* error)
{
    return int(TaskRecords().readTaskKind(taskId, error, m_reading ? &m_reading->kind : nullptr));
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
    return ScheduleRecords().read(taskId, schedule, lastRun, error, m_reading ? &m_reading->schedule : nullptr);
}

bool DatabaseRunnerRecords::stampLastRun(qint64 taskId, const QDateTime& when, QString* error)
{
    return ScheduleRecords().stampLastRun(taskId, when, error);
}

void DatabaseRunnerRecords::beginReading()
{
    if (m_reading)
        return;
    QSqlDatabase db = QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false);
    // Without a transaction of its own every read prepares anew, which is slower but just as right.
    if (!db.isOpen() || !db.transaction())
        return;
    auto reading = std::make_unique<Reading>();
    if (!reading->kind.prepare(Sql::selectProcedure(QStringLiteral("GET_TASK_TYPE"), 1))
        || !reading->schedule.prepare(Sql::selectProcedure(QStringLiteral("GET_SCHEDULER_DATA"), 1))) {
        reading.reset();
        db.rollback();
        return;
    }
    m_reading = std::move(reading);
}

void DatabaseRunnerRecords::endReading()
{
    if (!m_reading)
        return;
    m_reading.reset();
    // Nothing was written in it: the commit only ends the read transaction.
    QSqlDatabase db = QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false);
    if (db.isOpen())
        db.commit();
}
