#pragma once

#include "CopyTaskParams.h"
#include "ScheduleParams.h"
#include "TaskKind.h"
#include "copyjob/VersionPolicy.h"

#include <QHash>
#include <QPair>
#include <QString>
#include <QVector>

// Every stored part of many tasks read by four statements prepared once, each for many tasks at a time, through the
// same procedures the reads of one task call, so that each part reads as that task's own read would.
namespace TaskExportRecords {

// A list's entries (text, mark) in the order the procedure answers them.
using StoredEntries = QVector<QPair<QString, int>>;

struct StoredTask
{
    // The copy fields as TaskRecords::readCopyTask fills them; the models stay null.
    CopyTaskParams copy;
    StoredEntries ext;
    StoredEntries files;
    StoredEntries dirs;
    TaskKind kind = TaskKind::None;
    QString script;
    ScheduleParams schedule;
    int staleDays = 0;
    VersionPolicy versions;
};

// Reads the tasks of `taskIds` into `tasks` by TaskId, a TaskId without a task left out; false with the driver's
// report when any of the statements failed, and then `tasks` is empty.
bool read(const QVector<qint64>& taskIds, QHash<qint64, StoredTask>& tasks, QString* error);

} // namespace TaskExportRecords
