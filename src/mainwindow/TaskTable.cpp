#include "TaskTable.h"

#include "db/TaskList.h"

#include <QHeaderView>
#include <QTableWidget>

namespace TaskTable {

void fill(QTableWidget* table, const TaskListContent& content, int width1, int width2)
{
    table->setUpdatesEnabled(false);
    table->setSortingEnabled(false);
    table->setColumnCount(content.columns);
    table->setRowCount(content.rows.size());
    table->setHorizontalHeaderLabels({QStringLiteral("ИД"), QStringLiteral("Наименование задания"),
                                      QStringLiteral("Статус"), QStringLiteral("Процент выполнения"),
                                      QStringLiteral("TYPE"), QStringLiteral("en")});
    for (int r = 0; r < content.rows.size(); ++r) {
        const TaskListRow& row = content.rows.at(r);
        for (int c = 0; c < row.cells.size(); ++c) {
            auto* item = new QTableWidgetItem;
            item->setData(Qt::DisplayRole, row.cells.at(c));
            table->setItem(r, c, item);
        }
        if (row.scheduleOff && table->item(r, 1))
            table->item(r, 1)->setForeground(QColor(Qt::lightGray));
    }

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
