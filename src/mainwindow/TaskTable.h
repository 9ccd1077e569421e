#pragma once

#include <QString>

#include <functional>

class QTableWidget;

// The task table's fill from table TASKS and its row lookup by TaskId.
namespace TaskTable {

// Reloads the whole table. Failures go to `console` and leave the table as it was. `width1` and `width2`
// are the remembered widths of the name and status columns (0 = use the defaults).
bool fill(QTableWidget* table, int width1, int width2, const std::function<void(const QString&)>& console);

// The first row whose hidden column 0 holds `taskId`, or -1.
int rowOf(const QTableWidget* table, qint64 taskId);

} // namespace TaskTable
