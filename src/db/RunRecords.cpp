/*
 * Writes the counts of a task's run and reads back the kept runs and their logs over the default
 * connection. The reading starts with readRuns, whose runPos values then go to readLog or
 * readLogText to fetch one run's text. Runs without recorded counts are still listed, with a start
 * time that timeIn finds in the log's first line.
 */
#include "RunRecords.h"

#include "Sql.h"

#include <QRegularExpression>
#include <QSqlQuery>

namespace RunRecords {

namespace {

// An invalid time is bound as a null of the date-time type, so the record holds no time instead of
// a made-up one.
QVariant timeValue(const QDateTime& time)
{
    return time.isValid() ? QVariant(time) : QVariant(QVariant::DateTime);
}

} // namespace

// The twelve values are bound by position. The result is stored as its number and cast back in
// readRuns, so renumbering RunCounts::Result would change the meaning of rows already kept. Of the
// first error, 2000 characters at most are sent.
bool store(qint64 taskId, const RunCounts& counts, QString* error)
{
    QSqlQuery query;
    if (!Sql::run(query, Sql::executeProcedure(QStringLiteral("STORE_RUN_RECORD"), 12),
                  {taskId, timeValue(counts.started), timeValue(counts.ended), int(counts.result), counts.copied,
                   counts.replaced, counts.skipped, counts.failed, counts.bytesWritten, counts.foldersMade,
                   counts.removed, counts.firstError.left(2000)}))
        return Sql::failed(error,
                           QStringLiteral("Ошибка записи итогов запуска задания ID: ") + QString::number(taskId)
                               + QStringLiteral(" Хранимая процедура STORE_RUN_RECORD"));
    query.clear();
    return true;
}

bool readRuns(qint64 taskId, QVector<RunRecord>& runs, QString* error)
{
    QSqlQuery query;
    query.setForwardOnly(true);
    if (!Sql::run(query, Sql::selectProcedure(QStringLiteral("GET_TASK_RUNS"), 1), {taskId}))
        return Sql::failed(
            error, Sql::procedureError(QStringLiteral("выборки запусков задания"), QStringLiteral("GET_TASK_RUNS")));
    // Cleared only after the statement succeeded: on failure the caller keeps the list it had.
    runs.clear();
    while (query.next()) {
        RunRecord run;
        run.runPos = Sql::int64(query, 0);
        run.recorded = Sql::int32(query, 1) != 0;
        // Read for both kinds of run, and before the branch below, because a run without counts
        // takes its start time from this line.
        run.firstLine = Sql::rawText(query, 13).section(QLatin1Char('\n'), 0, 0).trimmed();
        RunCounts& c = run.counts;
        if (run.recorded) {
            c.started = query.value(2).toDateTime();
            c.ended = query.value(3).toDateTime();
            c.result = RunCounts::Result(Sql::int32(query, 4));
            c.copied = Sql::int64(query, 5);
            c.replaced = Sql::int64(query, 6);
            c.skipped = Sql::int64(query, 7);
            c.failed = Sql::int64(query, 8);
            c.bytesWritten = Sql::int64(query, 9);
            c.foldersMade = Sql::int64(query, 10);
            c.removed = Sql::int64(query, 11);
            c.firstError = Sql::text(query, 12);
        } else {
            // Only the start is filled in; the end and the counts keep the defaults of RunCounts,
            // so check recorded before showing them.
            c.started = timeIn(run.firstLine);
        }
        runs.append(run);
    }
    query.clear();
    return true;
}

// An empty log gives a list of one empty line, not an empty list.
bool readLog(qint64 taskId, qint64 runPos, QStringList& lines, QString* error)
{
    QSqlQuery query;
    if (!Sql::run(query, Sql::selectProcedure(QStringLiteral("GET_RUN_LOG"), 2), {taskId, runPos}))
        return Sql::failed(
            error, Sql::procedureError(QStringLiteral("выборки журнала запуска"), QStringLiteral("GET_RUN_LOG")));
    query.first();
    lines = Sql::text(query, 0).split(QLatin1Char('\n'));
    query.clear();
    return true;
}

// Hands over the bytes without building the string and line list that readLog makes.
bool readLogText(qint64 taskId, qint64 runPos, QByteArray& utf8, QString* error)
{
    QSqlQuery query;
    query.setForwardOnly(true);
    if (!Sql::run(query, Sql::selectProcedure(QStringLiteral("GET_RUN_LOG"), 2), {taskId, runPos}))
        return Sql::failed(
            error, Sql::procedureError(QStringLiteral("выборки журнала запуска"), QStringLiteral("GET_RUN_LOG")));
    query.next();
    utf8 = Sql::utf8Text(query, 0);
    query.clear();
    // The driver grows the blob's bytes as it reads them; what it reserved beyond them goes back.
    utf8.squeeze();
    return true;
}

QDateTime timeIn(const QString& line)
{
    static const QRegularExpression stamp(QStringLiteral("\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d"));
    const QRegularExpressionMatch match = stamp.match(line);
    return match.hasMatch() ? QDateTime::fromString(match.captured(0), QStringLiteral("dd.MM.yyyy hh:mm:ss"))
                            : QDateTime();
}

} // namespace RunRecords
