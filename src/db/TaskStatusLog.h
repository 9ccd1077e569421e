#pragma once

#include "job/RunState.h"

#include <QString>
#include <QStringList>

// The run status and event log the database keeps per task. A failing operation answers false and the text
// that reports it; the caller decides whether that goes to a box or to the console.
namespace TaskStatusLog {

// WRITETASKSTATUS: the lines joined with "\n" are the run's log; a state without a status code (Other)
// keeps the stored status, and None empties status and log as clearErrors does.
bool write(qint64 taskId, const QStringList& lines, RunState state, QString* error);
// WRITETASKSTATUS with the code that empties the task's status and log.
bool clearErrors(qint64 taskId, QString* error);
// CLEARLOG: empties the task's stored log.
bool clearLog(qint64 taskId, QString* error);
// GETTASKSTATUS: the stored log, trimmed and split at every "\n" with empty parts kept, so at least one line.
bool read(qint64 taskId, QStringList& lines, QString* error);
// The same log as its trimmed UTF-8 text, unsplit.
bool readText(qint64 taskId, QByteArray& utf8, QString* error);
// SET_TASK_PERCENT: the percent the task's last run reached, which the task list reads at its next fill.
bool writePercent(qint64 taskId, int percent, QString* error);
// CLEAR_ALL_TASKS_STATUS: no status and no log for any task.
bool clearAll(QString* error);

} // namespace TaskStatusLog
