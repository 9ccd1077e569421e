/*
 * Fills the task table from a list already read and finds tasks in it by id. fill() sets columns,
 * cells and widths with painting and sorting off, sorts by name and fits the row heights last. Row
 * numbers from before a fill therefore no longer hold, which is why rowOf() searches the hidden id
 * column at each call and nameOf() builds on it.
 */
#include "TaskTable.h"

#include "db/TaskList.h"

#include <QHeaderView>
#include <QTableWidget>

#include <algorithm>

namespace TaskTable {

namespace {

bool holdsLineBreak(const QTableWidget* table, int row)
{
    for (int c = 0; c < table->columnCount(); ++c) {
        const QTableWidgetItem* item = table->item(row, c);
        if (item && item->text().contains(QLatin1Char('\n')))
            return true;
    }
    return false;
}

// What resizeRowsToContents gives, without measuring a thousand rows that are all alike: a row of one line in the
// table's font is as high as the first such row, and only a row with a line break is measured on its own.
void fitRowsToContents(QTableWidget* table)
{
    QHeaderView* rows = table->verticalHeader();
    int sample = -1;
    for (int r = 0; r < table->rowCount() && sample < 0; ++r)
        if (!holdsLineBreak(table, r))
            sample = r;
    // With no one-line row, as in an empty table, the default height stays as it was.
    if (sample >= 0) {
        table->resizeRowToContents(sample);
        const int height = rows->sectionSize(sample);
        // Clamped to the header's limits: a measured 17 under a minimum of 20 becomes 20.
        rows->setDefaultSectionSize(std::clamp(height, rows->minimumSectionSize(), rows->maximumSectionSize()));
    }
    // Comes after the default height, which is applied to the existing rows and would undo what is
    // measured here.
    for (int r = 0; r < table->rowCount(); ++r)
        if (holdsLineBreak(table, r))
            table->resizeRowToContents(r);
}

} // namespace

void fill(QTableWidget* table, const TaskListContent& content, int width1, int width2)
{
    table->setUpdatesEnabled(false);
    // With sorting on, setting a name could move the row in mid-fill and the remaining cells would
    // land in another one.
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
    // Both widths are needed; a single 0 brings the defaults for both.
    if (width1 != 0 && width2 != 0) {
        header->resizeSection(1, width1);
        header->resizeSection(2, width2);
    } else {
        // The title's 20 characters times 20 give 400 pixels; the 6 of the status title times 28
        // give 168.
        header->resizeSection(1, 20 * QStringLiteral("Наименование задания").size());
        header->resizeSection(2, 28 * QStringLiteral("Статус").size());
    }
    table->verticalHeader()->hide();
    table->clearSelection();
    table->sortItems(1, Qt::AscendingOrder);
    header->setHighlightSections(false);
    header->setStretchLastSection(true);
    // Last, because a wrapped text's height depends on the column widths set above.
    fitRowsToContents(table);
    table->setUpdatesEnabled(true);
}

int rowOf(const QTableWidget* table, qint64 taskId)
{
    // Cells without an item are skipped, so a half-filled row does no harm.
    for (int r = 0; r < table->rowCount(); ++r) {
        const QTableWidgetItem* item = table->item(r, 0);
        if (item && item->data(Qt::DisplayRole).toLongLong() == taskId)
            return r;
    }
    return -1;
}

QString nameOf(const QTableWidget* table, qint64 taskId)
{
    const int row = rowOf(table, taskId);
    const QTableWidgetItem* name = row >= 0 ? table->item(row, 1) : nullptr;
    return name ? name->text() : QString();
}

} // namespace TaskTable
