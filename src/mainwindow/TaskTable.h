#pragma once

class TaskTableView;

// The task table's look after its rows were filled anew.
namespace TaskTable {

// Hides the columns only the program reads, sets the widths of the name and status columns (`width1` and
// `width2`, the remembered ones; 0 = as wide as their headers and texts) and fits the rows to their text.
void layOut(TaskTableView* table, int width1, int width2);

} // namespace TaskTable
