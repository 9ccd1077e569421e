#include "TaskTable.h"

#include "TaskTableView.h"
#include "core/TaskTableModel.h"

#include <QHeaderView>

#include <algorithm>

namespace TaskTable {

namespace {

bool holdsLineBreak(const TaskTableView* table, int row)
{
    for (int c = 0; c < table->columnCount(); ++c)
        if (table->cellText(row, c).contains(QLatin1Char('\n')))
            return true;
    return false;
}

// What resizeRowsToContents gives, without measuring a thousand rows that are all alike: a row of one line in the
// table's font is as high as the first such row, and only a row with a line break is measured on its own.
void fitRowsToContents(TaskTableView* table)
{
    QHeaderView* rows = table->verticalHeader();
    int sample = -1;
    for (int r = 0; r < table->rowCount() && sample < 0; ++r)
        if (!holdsLineBreak(table, r))
            sample = r;
    if (sample >= 0) {
        table->resizeRowToContents(sample);
        const int height = rows->sectionSize(sample);
        rows->setDefaultSectionSize(std::clamp(height, rows->minimumSectionSize(), rows->maximumSectionSize()));
    }
    for (int r = 0; r < table->rowCount(); ++r)
        if (holdsLineBreak(table, r))
            table->resizeRowToContents(r);
}

} // namespace

void layOut(TaskTableView* table, int width1, int width2)
{
    table->setUpdatesEnabled(false);
    table->setColumnHidden(TaskTableModel::IdColumn, true);
    table->setColumnHidden(TaskTableModel::KindColumn, true);
    table->setColumnHidden(TaskTableModel::ScheduleColumn, true);
    QHeaderView* header = table->horizontalHeader();
    if (width1 != 0 && width2 != 0) {
        header->resizeSection(TaskTableModel::NameColumn, width1);
        header->resizeSection(TaskTableModel::StatusColumn, width2);
    } else {
        header->resizeSection(TaskTableModel::NameColumn, 20 * QStringLiteral("Наименование задания").size());
        header->resizeSection(TaskTableModel::StatusColumn, 28 * QStringLiteral("Статус").size());
    }
    table->verticalHeader()->hide();
    table->clearSelection();
    header->setHighlightSections(false);
    header->setStretchLastSection(true);
    fitRowsToContents(table);
    table->setUpdatesEnabled(true);
}

} // namespace TaskTable
