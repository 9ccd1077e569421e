/*
 * Moves the clean-end watch between the program and the database, one stored procedure per
 * function. The functions for a single task run on the default connection, while readAll() takes
 * the connection from its caller and turns each row into a TaskHealth, which then judges staleness
 * by itself.
 */
#include "TaskHealthRecords.h"

#include "Sql.h"

#include <QSqlQuery>

namespace TaskHealthRecords {

bool writeStaleDays(qint64 taskId, int days, const QDateTime& since, QString* error)
{
    QSqlQuery query;
    if (!Sql::run(query, Sql::executeProcedure(QStringLiteral("SET_STALE_DAYS"), 3), {taskId, days, since}))
        return Sql::failed(error,
                           Sql::procedureError(QStringLiteral("записи данных"), QStringLiteral("SET_STALE_DAYS")));
    query.clear();
    return true;
}

// On failure `*days` keeps its value, so the caller must look at the result before using it.
bool readStaleDays(qint64 taskId, int* days, QString* error)
{
    QSqlQuery query;
    if (!Sql::run(query, Sql::selectProcedure(QStringLiteral("GET_STALE_DAYS"), 1), {taskId}))
        return Sql::failed(error,
                           Sql::procedureError(QStringLiteral("выборки данных"), QStringLiteral("GET_STALE_DAYS")));
    *days = query.first() ? Sql::int32(query, 0) : 0;
    query.clear();
    return true;
}

bool storeCleanEnd(qint64 taskId, const QDateTime& when, QString* error)
{
    QSqlQuery query;
    if (!Sql::run(query, Sql::executeProcedure(QStringLiteral("SET_LAST_CLEAN_END"), 2), {taskId, when}))
        return Sql::failed(error,
                           Sql::procedureError(QStringLiteral("записи данных"), QStringLiteral("SET_LAST_CLEAN_END")));
    query.clear();
    return true;
}

bool readAll(const QSqlDatabase& db, QHash<qint64, TaskHealth>& health, QString* error)
{
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!Sql::run(query, Sql::selectProcedure(QStringLiteral("GET_TASKS_HEALTH"), 0)))
        return Sql::failed(error,
                           Sql::procedureError(QStringLiteral("выборки данных"), QStringLiteral("GET_TASKS_HEALTH")));
    // Collected apart and assigned at the end: `health` is replaced as a whole, with no old
    // entries left in it, and a failed statement leaves it untouched.
    QHash<qint64, TaskHealth> read;
    while (query.next()) {
        TaskHealth row;
        row.staleDays = Sql::int32(query, 1);
        // A null column gives an invalid QDateTime, which TaskHealth takes as no clean end stored.
        row.lastCleanEnd = query.value(2).toDateTime();
        row.watchedSince = query.value(3).toDateTime();
        read.insert(Sql::int64(query, 0), row);
    }
    query.clear();
    health = read;
    return true;
}

} // namespace TaskHealthRecords
