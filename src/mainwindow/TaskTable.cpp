#include "TaskTable.h"

#include "TaskTableView.h"
#include "core/TaskTableModel.h"

#include "job/RunState.h"

#include <QFontMetrics>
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

// The most names measured for the default width: the rows shown first are enough to size the column, and a name
// cut further down is shown whole in its tooltip.
constexpr int measuredNames = 1000;
// The widest the name column grows by itself, so that the status and the percent stay in a window of default width.
constexpr int widestName = 400;

// The widths with none remembered: each column as wide as its header and its widest text, the status column
// fitting every state the program writes.
QPair<int, int> defaultWidths(const TaskTableView* table)
{
    const QHeaderView* header = table->horizontalHeader();
    const QFontMetrics metrics = table->fontMetrics();
    const int padding = table->textPadding();
    int status = header->sectionSizeHint(TaskTableModel::StatusColumn);
    for (RunState state : {RunState::Running, RunState::RunningWithErrors, RunState::FinishedWithoutErrors,
                           RunState::FinishedWithErrors})
        status = std::max(status, metrics.horizontalAdvance(RunStates::text(state)) + padding);
    const int nameHeader = header->sectionSizeHint(TaskTableModel::NameColumn);
    int name = nameHeader;
    const int rows = std::min(table->rowCount(), measuredNames);
    for (int r = 0; r < rows && name < widestName; ++r)
        name = std::max(name, metrics.horizontalAdvance(table->cellText(r, TaskTableModel::NameColumn)) + padding);
    return {std::max(nameHeader, std::min(name, widestName)), status};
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
        const QPair<int, int> widths = defaultWidths(table);
        header->resizeSection(TaskTableModel::NameColumn, widths.first);
        header->resizeSection(TaskTableModel::StatusColumn, widths.second);
    }
    table->verticalHeader()->hide();
    table->clearSelection();
    header->setHighlightSections(false);
    header->setStretchLastSection(true);
    fitRowsToContents(table);
    table->setUpdatesEnabled(true);
}

} // namespace TaskTable
