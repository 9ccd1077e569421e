#pragma once

#include "CopyTaskParams.h"
#include "ScheduleParams.h"
#include "TaskKind.h"
#include "copyjob/VersionPolicy.h"

#include <QHash>
#include <QPair>
#include <QString>
#include <QVector>

// Every stored part of many tasks read in a few passes, one statement per part for all of them, through the same
// procedures the reads of one task call, so that each part reads as that task's own read would.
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

// Reads every task whose TaskId lies from `firstId` to `lastId` into `tasks` by TaskId; false with the driver's
// report when any of the passes failed, and then `tasks` is empty.
bool readRange(qint64 firstId, qint64 lastId, QHash<qint64, StoredTask>& tasks, QString* error);

} // namespace TaskExportRecords
