#pragma once

#include <QtGlobal>

class QTableWidget;
struct TaskListContent;

// The task table's look: its fill from what TaskList read and its row lookup by TaskId.
namespace TaskTable {

// Shows `content` in place of the table's rows. `width1` and `width2` are the remembered widths of the name
// and status columns (0 = use the defaults).
void fill(QTableWidget* table, const TaskListContent& content, int width1, int width2);

// The first row whose hidden column 0 holds `taskId`, or -1.
int rowOf(const QTableWidget* table, qint64 taskId);
// The name in that row, empty without one.
QString nameOf(const QTableWidget* table, qint64 taskId);

} // namespace TaskTable
