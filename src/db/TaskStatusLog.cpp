#include "TaskStatusLog.h"

#include "Sql.h"

#include <QSqlQuery>

namespace TaskStatusLog {

bool write(qint64 taskId, const QStringList& lines, const QVariant& statusCode)
{
    QSqlQuery query;
    if (!Sql::run(query, Sql::executeProcedure(QStringLiteral("WRITETASKSTATUS"), 3),
                  {taskId, lines.join(QLatin1Char('\n')), statusCode}))
        return false;
    query.clear();
    return true;
}

bool clearLog(qint64 taskId)
{
    QSqlQuery query;
    if (!Sql::run(query, Sql::executeProcedure(QStringLiteral("CLEARLOG"), 1), {taskId}))
        return false;
    query.clear();
    return true;
}

bool read(qint64 taskId, QStringList& lines)
{
    QSqlQuery query;
    if (!Sql::run(query, Sql::selectProcedure(QStringLiteral("GETTASKSTATUS"), 1), {taskId}))
        return false;
    // No row and an empty log both read as one empty line.
    query.first();
    lines = Sql::text(query, 0).split(QLatin1Char('\n'));
    query.clear();
    return true;
}

bool clearAll()
{
    QSqlQuery query;
    if (!Sql::run(query, Sql::executeProcedure(QStringLiteral("CLEAR_ALL_TASKS_STATUS"), 0)))
        return false;
    query.clear();
    return true;
}

} // namespace TaskStatusLog
