#pragma once

#include "TaskHealth.h"
#include "TaskListCells.h"

#include <QSqlDatabase>
#include <QString>
#include <QVector>

// One task as the task table lists it: the columns of the table select in their order, numeric columns as
// numbers and the others as trimmed texts.
struct TaskListRow
{
    TaskListCells cells;
    // The schedule is switched off, so the table shows the name dimmed.
    bool scheduleOff = false;
    // How long the task may go without a clean end, and its last one; read beside the columns, not among them.
    TaskHealth health;
};

struct TaskListContent
{
    int columns = 0;
    QVector<TaskListRow> rows;
    // The rows are in the table's order already (by name as the locale sorts it, equal names as the select gave
    // them), so that the window need not sort them on its own thread.
    bool sortedByName = false;
};

// The task table's content from table TASKS: the count, the select and the column types by GET_FIELD_TYPE, and
// each task's watch for clean ends by GET_TASKS_HEALTH.
namespace TaskList {

// On failure `content` is left as it was and `error` holds the console line. The rows come sorted by name.
bool read(TaskListContent& content, QString* error);
// The same over the given connection, which belongs to the calling thread.
bool read(QSqlDatabase db, TaskListContent& content, QString* error);

// Sorts the rows by name as the table orders them and marks them so.
void sortByName(TaskListContent& content);

} // namespace TaskList
