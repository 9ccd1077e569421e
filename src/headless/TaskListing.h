#pragma once

#include <QHash>
#include <QStringList>

class TaskTableModel;
struct PassRecord;

// The lines of `rendal --list`: one a task, in the order the window shows them, with the fields separated by a tab:
// TaskId, kind, name, schedule on or off, last status ("-" for none) and last run ("-" when unknown).
namespace TaskListing {

QStringList lines(const TaskTableModel& tasks, const QHash<qint64, PassRecord>& records);
QString kindText(int kind);

} // namespace TaskListing
