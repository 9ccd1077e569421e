#pragma once

#include <QHash>
#include <QString>
#include <QVector>

// What a task's row shows of a run: the stored status and percent.
struct TaskProgress
{
    QString status;
    int percent = 0;
};

// The statuses and percents that the computers sharing a database store for their running tasks, read for the
// rows of the window that shows the tasks of them all.
namespace TaskProgressRecords {

// The status and percent of each of the tasks, in one statement on the default connection; a task that is gone is
// missing from `progress`.
bool read(const QVector<qint64>& taskIds, QHash<qint64, TaskProgress>& progress, QString* error);

} // namespace TaskProgressRecords
