#include "TaskProgressRecords.h"

#include "Sql.h"

#include <QSqlQuery>
#include <QStringList>

namespace TaskProgressRecords {

bool read(const QVector<qint64>& taskIds, QHash<qint64, TaskProgress>& progress, QString* error)
{
    progress.clear();
    if (taskIds.isEmpty())
        return true;
    // The ids are numbers of our own, so they are written into the statement, which then takes any count of them.
    QStringList ids;
    ids.reserve(taskIds.size());
    for (qint64 taskId : taskIds)
        ids << QString::number(taskId);
    const QString text = QStringLiteral("select ID, STATUS, PERCENT from TASKS where ID in (")
        + ids.join(QLatin1Char(',')) + QLatin1Char(')');
    QSqlQuery query;
    query.setForwardOnly(true);
    if (!Sql::run(query, text))
        return Sql::failed(error, QStringLiteral("Ошибка выборки данных - запрос: ") + text);
    while (query.next())
        progress.insert(Sql::int64(query, 0), {Sql::text(query, 1), Sql::int32(query, 2)});
    return true;
}

} // namespace TaskProgressRecords
