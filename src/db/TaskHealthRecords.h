#pragma once

#include "TaskHealth.h"

#include <QDateTime>
#include <QHash>
#include <QSqlDatabase>
#include <QString>

// The table TASK_HEALTH through its procedures: the days a task may go without a clean end, and the time of its
// last one. A failing operation answers false with the text that reports it; a task that is gone stores nothing.
namespace TaskHealthRecords {

// SET_STALE_DAYS: `since` is when the watch begins if it was off.
bool writeStaleDays(qint64 taskId, int days, const QDateTime& since, QString* error);
// GET_STALE_DAYS: 0 for a task without a row.
bool readStaleDays(qint64 taskId, int* days, QString* error);
// SET_LAST_CLEAN_END.
bool storeCleanEnd(qint64 taskId, const QDateTime& when, QString* error);
// GET_TASKS_HEALTH over the given connection: every task that has a row, keyed by TaskId.
bool readAll(const QSqlDatabase& db, QHash<qint64, TaskHealth>& health, QString* error);

} // namespace TaskHealthRecords
