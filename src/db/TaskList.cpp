#include "TaskList.h"

#include "Sql.h"
#include "TaskHealthRecords.h"

#include <QCollator>
#include <QHash>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>

#include <algorithm>
#include <numeric>

namespace TaskList {

namespace {

const QString countQuery()
{
    return QStringLiteral("SELECT COUNT(TASKS.ID) AS FIELD_1 FROM TASKS");
}

const QString rowsQuery()
{
    return QStringLiteral("select ID,NAME,STATUS,PERCENT, MYINDEX, ENABLE_SCHEDULER from TASKS");
}

// The column of the select that holds ENABLE_SCHEDULER.
const int SchedulerColumn = 5;

// The type name GET_FIELD_TYPE answers for a column of TASKS, empty when it fails.
QString fieldType(QSqlQuery& query, const QString& column)
{
    if (!Sql::run(query, Sql::selectProcedure(QStringLiteral("GET_FIELD_TYPE"), 2), {QStringLiteral("TASKS"), column}))
        return QString();
    const QString type = query.first() ? Sql::text(query, 1) : QString();
    query.clear();
    return type;
}

bool readRows(const QSqlDatabase& db, TaskListContent& content, QString* error);

} // namespace

bool read(TaskListContent& content, QString* error)
{
    return read(QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false), content, error);
}

bool read(QSqlDatabase db, TaskListContent& content, QString* error)
{
    // The statements share one transaction: each transaction of its own would write the database header and
    // the transaction page to disk on its start and end, eight times for one table.
    const bool own = db.isOpen() && db.transaction();
    const bool ok = readRows(db, content, error);
    // Nothing was changed, so the end of the transaction has nothing to keep or lose.
    if (own && !db.commit())
        db.rollback();
    return ok;
}

void sortByName(TaskListContent& content)
{
    QVector<TaskListRow>& rows = content.rows;
    // The collator's keys order the names as QString::localeAwareCompare does, with one key made per name instead of
    // two collations per comparison; an empty name comes first, as that comparison puts it.
    const QCollator collator;
    std::vector<QCollatorSortKey> keys;
    std::vector<bool> empty;
    keys.reserve(size_t(rows.size()));
    empty.reserve(size_t(rows.size()));
    for (const TaskListRow& row : rows) {
        const QString name = row.cells.name();
        keys.push_back(collator.sortKey(name));
        empty.push_back(name.isEmpty());
    }
    std::vector<int> order(size_t(rows.size()));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const bool emptyA = empty[size_t(a)];
        const bool emptyB = empty[size_t(b)];
        if (emptyA || emptyB)
            return emptyA && !emptyB;
        return keys[size_t(a)].compare(keys[size_t(b)]) < 0;
    });
    QVector<TaskListRow> sorted;
    sorted.reserve(rows.size());
    for (int i : order)
        sorted.append(std::move(rows[i]));
    rows = std::move(sorted);
    content.sortedByName = true;
}

namespace {

bool readRows(const QSqlDatabase& db, TaskListContent& content, QString* error)
{
    QSqlQuery count(db);
    if (!count.exec(countQuery()))
        return Sql::failed(error,
                           QStringLiteral("Ошибка подсчета количества записей в базе - запрос: ") + countQuery());
    const int rowCount = count.first() ? count.value(0).toInt() : 0;
    count.clear();

    QSqlQuery rows(db);
    // Read once from the first row to the last: the driver then keeps no copy of every row beside ours.
    rows.setForwardOnly(true);
    if (!rows.exec(rowsQuery()))
        return Sql::failed(error,
                           QStringLiteral("Ошибка выборки данных - запрос: select ID,NAME,STATUS,PERCENT from TASKS."));
    const QSqlRecord record = rows.record();
    const int columns = record.count();

    // The type of a column is the same in every row, so it is asked once per column.
    QVector<bool> numeric(columns, false);
    {
        QSqlQuery typeQuery(db);
        for (int c = 0; c < columns; ++c) {
            const QString type = fieldType(typeQuery, record.fieldName(c));
            numeric[c] = type == QLatin1String("INT64") || type == QLatin1String("SHORT");
        }
    }

    TaskListContent read;
    read.columns = columns;
    // The count only reserves room: a task added between the count and the select (when the read has no
    // transaction of its own) is read too.
    read.rows.reserve(rowCount);
    // The usual columns are kept typed; any other shape keeps its cells as a list.
    const bool typed
        = columns == 6 && numeric[0] && !numeric[1] && !numeric[2] && numeric[3] && numeric[4] && numeric[5];
    // A few status texts repeat over every row, so each is held once.
    QHash<QString, QString> statuses;
    const auto number = [&rows](int c) {
        const QVariant v = rows.value(c);
        return v.type() == QVariant::LongLong || v.type() == QVariant::Int ? v.toLongLong()
                                                                           : Sql::text(rows, c).toLongLong();
    };
    while (rows.next()) {
        TaskListRow row;
        if (typed) {
            QString status = Sql::text(rows, 2);
            const auto known = statuses.constFind(status);
            if (known != statuses.cend())
                status = known.value();
            else
                statuses.insert(status, status);
            QString name = Sql::text(rows, 1);
            // The driver's conversion leaves room for a character per byte of UTF-8, twice what a Cyrillic name
            // needs, and the name is kept for the program's life.
            name.squeeze();
            row.cells = TaskListCells::typed(number(0), name, status, number(3), number(4), number(5));
        } else {
            QVariantList cells;
            cells.reserve(columns);
            for (int c = 0; c < columns; ++c) {
                const QString value = Sql::text(rows, c);
                cells.append(numeric[c] ? QVariant(value.toLongLong()) : QVariant(value));
            }
            row.cells = TaskListCells(cells);
        }
        row.scheduleOff = columns > SchedulerColumn && row.cells.number(SchedulerColumn) == 0;
        read.rows.append(row);
    }
    rows.clear();
    // A database whose upgrade failed has no watch to read: its tasks are shown unwatched, as before it.
    QHash<qint64, TaskHealth> health;
    QString healthError;
    if (TaskHealthRecords::readAll(db, health, &healthError)) {
        for (TaskListRow& row : read.rows)
            row.health = health.value(row.cells.id());
    }
    sortByName(read);
    content = std::move(read);
    return true;
}

} // namespace

} // namespace TaskList
