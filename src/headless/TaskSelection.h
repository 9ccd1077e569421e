#pragma once

#include <QString>
#include <QStringList>
#include <QVector>

class TaskTableModel;

// The tasks a command line names: each argument is a TaskId, or else the exact name of one task.
namespace TaskSelection {

// The TaskIds in the order named, each once; false with the message for the first argument that names no task or
// more than one.
bool resolve(const TaskTableModel& tasks, const QStringList& names, QVector<qint64>* taskIds, QString* error);

} // namespace TaskSelection
