#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>

// The run status and event log the database keeps per task. Each operation answers whether its statement
// succeeded; the callers report failures in their own words.
namespace TaskStatusLog {

// The status codes WRITETASKSTATUS knows.
enum StatusCode
{
    FinishedWithoutErrors = 0,
    FinishedWithErrors = 2,
    ErrorsCleared = 3
};

// WRITETASKSTATUS: the lines joined with "\n" are the run's log; a null `statusCode` keeps the stored status.
bool write(qint64 taskId, const QStringList& lines, const QVariant& statusCode);
// CLEARLOG: empties the task's stored log.
bool clearLog(qint64 taskId);
// GETTASKSTATUS: the stored log, trimmed and split at every "\n" with empty parts kept, so at least one line.
bool read(qint64 taskId, QStringList& lines);
// CLEAR_ALL_TASKS_STATUS: no status and no log for any task.
bool clearAll();

} // namespace TaskStatusLog
