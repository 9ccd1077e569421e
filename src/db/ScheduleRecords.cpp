#include "ScheduleRecords.h"

#include "Sql.h"
#include "app/ProgramSettings.h"

#include <QSqlQuery>

QVariantList ScheduleRecords::scheduleValues(const ScheduleParams& s)
{
    QVariantList values;
    for (const int* v : s.numbers())
        values << *v;
    values << s.start_date << s.start_time;
    return values;
}

bool ScheduleRecords::write(const ScheduleParams& schedule, QString* error)
{
    QSqlQuery query;
    QVariantList values{schedule.index};
    values += scheduleValues(schedule);
    if (!Sql::run(query, Sql::executeProcedure(QStringLiteral("SETUP_SCHEDULER"), 25), values))
        return Sql::failed(error,
                           Sql::procedureError(QStringLiteral("обновления данных"), QStringLiteral("SETUP_SCHEDULER"))
                               + QLatin1Char('.'));
    query.clear();
    return true;
}

bool ScheduleRecords::replaceAll(const ScheduleParams& schedule, QString* error)
{
    QSqlQuery query;
    if (!Sql::run(query, Sql::executeProcedure(QStringLiteral("REPLACE_ALL_PARAM"), 24), scheduleValues(schedule)))
        return Sql::failed(error,
                           Sql::procedureError(QStringLiteral("обновления данных"), QStringLiteral("REPLACE_ALL_PARAM"))
                               + QLatin1Char('.'));
    query.clear();
    return true;
}

bool ScheduleRecords::read(qint64 taskId, ScheduleParams& schedule, QString* error)
{
    return read(taskId, schedule, nullptr, error);
}

bool ScheduleRecords::read(qint64 taskId, ScheduleParams& s, QDateTime* lastRun, QString* error)
{
    return read(taskId, s, lastRun, error, nullptr);
}

bool ScheduleRecords::read(qint64 taskId, ScheduleParams& s, QDateTime* lastRun, QString* error, QSqlQuery* prepared)
{
    QSqlQuery own;
    QSqlQuery& query = prepared ? *prepared : own;
    const bool ran = prepared
        ? Sql::runPrepared(query, {taskId})
        : Sql::run(query, Sql::selectProcedure(QStringLiteral("GET_SCHEDULER_DATA"), 1), {taskId});
    if (!ran)
        return Sql::failed(error,
                           Sql::procedureError(QStringLiteral("выборки данных"), QStringLiteral("GET_SCHEDULER_DATA")));
    // A task without a schedule row reads as all zeros and empty texts.
    query.first();
    const std::array<int*, ScheduleParams::numberCount> numbers = s.numbers();
    for (int column = 0; column < ScheduleParams::numberCount; ++column)
        *numbers[size_t(column)] = Sql::int32(query, column);
    s.start_date = Sql::text(query, 22);
    s.start_time = Sql::text(query, 23);
    if (lastRun)
        *lastRun = QDateTime::fromString(Sql::text(query, 24), QLatin1String(SettingsFile::LastRunFormat));
    if (!prepared)
        query.clear();
    return true;
}

bool ScheduleRecords::stampLastRun(qint64 taskId, const QDateTime& when, QString* error)
{
    QSqlQuery query;
    if (!Sql::run(query, Sql::executeProcedure(QStringLiteral("SET_LAST_RUN_TIME"), 2),
                  {taskId, when.toString(QLatin1String(SettingsFile::LastRunFormat))}))
        return Sql::failed(error,
                           Sql::procedureError(QStringLiteral("обновления данных"), QStringLiteral("SET_LAST_RUN_TIME"))
                               + QLatin1Char('.'));
    query.clear();
    return true;
}

bool ScheduleRecords::planItems(QVector<PlanItem>& items, QString* error)
{
    items.clear();
    QSqlQuery query;
    if (!Sql::run(query, Sql::selectProcedure(QStringLiteral("GET_PLAN_ITEM"), 0)))
        return Sql::failed(error,
                           Sql::procedureError(QStringLiteral("выборки данных"), QStringLiteral("GET_PLAN_ITEM")));
    while (query.next())
        items.append({Sql::int64(query, 0), Sql::text(query, 1)});
    query.clear();
    return true;
}
