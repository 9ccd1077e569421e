#include "scheduler/DatabaseRunnerRecords.h"

#include "app/ProgramSettings.h"
#include "db/CopyTaskParams.h"
#include "db/ScheduleParams.h"
#include "db/ScheduleRecords.h"
#include "db/Sql.h"
#include "db/TaskRecords.h"

#include <QSqlQuery>

namespace {

const QString selectFailed = QStringLiteral("выборки данных");

void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

// The record readers write their failures through this line, which the runner hands on as its error text.
std::function<void(const QString&)> collectInto(QString* collected)
{
    return [collected](const QString& line) {
        if (!collected->isEmpty())
            *collected += QLatin1Char('\n');
        *collected += line;
    };
}

} // namespace

int DatabaseRunnerRecords::taskKind(qint64 taskId, QString* error)
{
    QSqlQuery query;
    if (!Sql::run(query, Sql::selectProcedure(QStringLiteral("GET_TASK_TYPE"), 1), {taskId})) {
        setError(error, Sql::procedureError(selectFailed, QStringLiteral("GET_TASK_TYPE")));
        return -1;
    }
    // A task that no longer exists answers no row, which reads as kind 0.
    const int kind = query.first() ? Sql::int32(query, 0) : 0;
    query.clear();
    return kind;
}

bool DatabaseRunnerRecords::copyTask(qint64 taskId, CopyTaskParams& task, QString* error)
{
    QString collected;
    TaskRecords records(nullptr, collectInto(&collected));
    if (records.readCopyTask(taskId, task))
        return true;
    setError(error, collected);
    return false;
}

bool DatabaseRunnerRecords::scriptText(qint64 taskId, QString* script, QString* error)
{
    QSqlQuery query;
    if (!Sql::run(query, Sql::selectProcedure(QStringLiteral("GET_SCRIPT"), 1), {taskId})) {
        setError(error, Sql::procedureError(selectFailed, QStringLiteral("GET_SCRIPT")));
        return false;
    }
    query.first();
    *script = Sql::text(query, 0);
    query.clear();
    return true;
}

bool DatabaseRunnerRecords::schedule(qint64 taskId, ScheduleParams& s, QDateTime* lastRun, QString* error)
{
    QSqlQuery query;
    if (!Sql::run(query, Sql::selectProcedure(QStringLiteral("GET_SCHEDULER_DATA"), 1), {taskId})) {
        setError(error, Sql::procedureError(selectFailed, QStringLiteral("GET_SCHEDULER_DATA")));
        return false;
    }
    // A task without a row reads as switched off.
    query.first();
    int* const numbers[] = {&s.enable_scheduler,
                            &s.repeat_type,
                            &s.day_1,
                            &s.day_2,
                            &s.day_3,
                            &s.day_4,
                            &s.day_5,
                            &s.day_6,
                            &s.day_7,
                            &s.month_1,
                            &s.month_2,
                            &s.month_3,
                            &s.month_4,
                            &s.month_5,
                            &s.month_6,
                            &s.month_7,
                            &s.month_8,
                            &s.month_9,
                            &s.month_10,
                            &s.month_11,
                            &s.month_12,
                            &s.repeat_min};
    for (int column = 0; column < 22; ++column)
        *numbers[column] = Sql::int32(query, column);
    s.index = taskId;
    s.start_date = Sql::text(query, 22);
    s.start_time = Sql::text(query, 23);
    *lastRun = QDateTime::fromString(Sql::text(query, 24), QLatin1String(SettingsFile::LastRunFormat));
    query.clear();
    return true;
}

bool DatabaseRunnerRecords::stampLastRun(qint64 taskId, const QDateTime& when, QString* error)
{
    QString collected;
    ScheduleRecords records(nullptr, collectInto(&collected));
    if (records.stampLastRun(taskId, when))
        return true;
    setError(error, collected);
    return false;
}
