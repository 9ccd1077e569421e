#include "TaskTable.h"

#include "db/Sql.h"

#include <QHeaderView>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTableWidget>

namespace TaskTable {

namespace {

const QString countQuery()
{
    return QStringLiteral("SELECT COUNT(TASKS.ID) AS FIELD_1 FROM TASKS");
}

const QString rowsQuery()
{
    return QStringLiteral("select ID,NAME,STATUS,PERCENT, MYINDEX, ENABLE_SCHEDULER from TASKS");
}

// The type name GET_FIELD_TYPE answers for a column of TASKS, empty when it fails.
QString fieldType(QSqlQuery& query, const QString& column)
{
    if (!Sql::run(query, Sql::selectProcedure(QStringLiteral("GET_FIELD_TYPE"), 2),
                  {QStringLiteral("TASKS"), column}))
        return QString();
    const QString type = query.first() ? Sql::text(query, 1) : QString();
    query.clear();
    return type;
}

} // namespace

bool fill(QTableWidget* table, int width1, int width2, const std::function<void(const QString&)>& console)
{
    QSqlQuery count;
    if (!count.exec(countQuery())) {
        console(QStringLiteral("Ошибка подсчета количества записей в базе - запрос: ") + countQuery());
        return false;
    }
    const int rowCount = count.first() ? count.value(0).toInt() : 0;
    count.clear();

    QSqlQuery rows;
    if (!rows.exec(rowsQuery())) {
        console(QStringLiteral("Ошибка выборки данных - запрос: select ID,NAME,STATUS,PERCENT from TASKS."));
        return false;
    }
    const QSqlRecord record = rows.record();
    const int columns = record.count();

    // The type of a column is the same in every row, so it is asked once per column.
    QVector<bool> numeric(columns, false);
    {
        QSqlQuery typeQuery;
        for (int c = 0; c < columns; ++c) {
            const QString type = fieldType(typeQuery, record.fieldName(c));
            numeric[c] = type == QLatin1String("INT64") || type == QLatin1String("SHORT");
        }
    }

    table->setUpdatesEnabled(false);
    table->setSortingEnabled(false);
    table->setColumnCount(columns);
    table->setRowCount(rowCount);
    table->setHorizontalHeaderLabels({QStringLiteral("ИД"), QStringLiteral("Наименование задания"),
                                      QStringLiteral("Статус"), QStringLiteral("Процент выполнения"),
                                      QStringLiteral("TYPE"), QStringLiteral("en")});
    int r = 0;
    while (rows.next()) {
        // A task added between the count and the select gets a row too.
        if (r >= table->rowCount())
            table->setRowCount(r + 1);
        for (int c = 0; c < columns; ++c) {
            const QString value = Sql::text(rows, c);
            auto* item = new QTableWidgetItem;
            if (numeric[c])
                item->setData(Qt::DisplayRole, value.toLongLong());
            else
                item->setText(value);
            table->setItem(r, c, item);
        }
        if (columns > 5 && Sql::text(rows, 5).toInt() == 0 && table->item(r, 1))
            table->item(r, 1)->setForeground(QColor(Qt::lightGray));
        ++r;
    }
    if (r < table->rowCount())
        table->setRowCount(r);
    rows.clear();

    table->setColumnHidden(0, true);
    table->setColumnHidden(4, true);
    table->setColumnHidden(5, true);
    QHeaderView* header = table->horizontalHeader();
    if (width1 != 0 && width2 != 0) {
        header->resizeSection(1, width1);
        header->resizeSection(2, width2);
    } else {
        header->resizeSection(1, 20 * QStringLiteral("Наименование задания").size());
        header->resizeSection(2, 28 * QStringLiteral("Статус").size());
    }
    table->verticalHeader()->hide();
    table->clearSelection();
    table->sortItems(1, Qt::AscendingOrder);
    header->setHighlightSections(false);
    header->setStretchLastSection(true);
    table->resizeRowsToContents();
    table->setUpdatesEnabled(true);
    return true;
}

int rowOf(const QTableWidget* table, qint64 taskId)
{
    for (int r = 0; r < table->rowCount(); ++r) {
        const QTableWidgetItem* item = table->item(r, 0);
        if (item && item->data(Qt::DisplayRole).toLongLong() == taskId)
            return r;
    }
    return -1;
}

} // namespace TaskTable
