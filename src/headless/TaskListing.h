#pragma once

#include <QHash>
#include <QStringList>

class TaskTableModel;
struct PassRecord;
struct RunRecord;

// The lines of `rendal --list`: one a task, in the order the window shows them, with the fields separated by a tab:
// TaskId, kind, name, schedule on or off, last status ("-" for none), last run ("-" when unknown) and what the last
// kept run did: its result and counts ("-" for a task without a recorded run).
namespace TaskListing {

QStringList lines(const TaskTableModel& tasks, const QHash<qint64, PassRecord>& records);
QString kindText(int kind);
// The last field for a task whose newest kept run is `run`.
QString lastRunText(const RunRecord& run);

} // namespace TaskListing
