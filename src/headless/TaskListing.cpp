/*
 * Builds one line of text for each row of the task table, joining three sources by TaskId: the
 * table itself, the pass records handed in and the kept runs, read anew for each task. A field
 * without a value becomes "-", so the number of fields stays the same.
 */
#include "headless/TaskListing.h"

#include "core/TaskTableModel.h"
#include "db/RunRecords.h"
#include "db/ScheduleRecords.h"
#include "job/RunSummary.h"

namespace TaskListing {

QString kindText(int kind)
{
    switch (TaskKind(kind)) {
    case TaskKind::Copy:
        return QStringLiteral("копирование");
    case TaskKind::Script:
        return QStringLiteral("скрипт");
    default:
        // A kind outside the known two is listed with its number instead of being dropped.
        return QStringLiteral("неизвестный тип ") + QString::number(kind);
    }
}

QString lastRunText(const RunRecord& run)
{
    if (!run.recorded)
        return QStringLiteral("-");
    // A script run counts nothing, so its result stands alone: "Остановлено" against "Без ошибок:
    // скопировано 3, ..." for a copy run.
    const QString counts = RunSummary::countsText(run.counts);
    return RunSummary::resultText(run.counts.result) + (counts.isEmpty() ? QString() : QStringLiteral(": ") + counts);
}

QStringList lines(const TaskTableModel& tasks, const QHash<qint64, PassRecord>& records)
{
    QStringList out;
    const QChar tab = QLatin1Char('\t');
    for (int row = 0; row < tasks.rowCount(); ++row) {
        const qint64 taskId = tasks.taskIdAt(row);
        const auto record = records.constFind(taskId);
        const bool known = record != records.cend();
        const QString status = tasks.statusText(taskId);
        const QDateTime lastRun = known ? record->lastRun : QDateTime();
        // A task whose runs cannot be read is listed without its last run's counts.
        QVector<RunRecord> runs;
        QString error;
        // The order of the tests matters: first() may be called only on a list that was read and
        // is not empty.
        const QString lastCounts = RunRecords::readRuns(taskId, runs, &error) && !runs.isEmpty()
            ? lastRunText(runs.first())
            : QStringLiteral("-");
        // The schedule flag of the pass record goes before the table's own, which is asked only
        // for a task without a record.
        out.append(QString::number(taskId) + tab + kindText(int(tasks.kindOf(taskId))) + tab + tasks.nameOf(taskId)
                   + tab
                   + ((known ? record->schedule.enable_scheduler != 0 : tasks.scheduleOn(taskId))
                          ? QStringLiteral("расписание вкл")
                          : QStringLiteral("расписание выкл"))
                   + tab + (status.isEmpty() ? QStringLiteral("-") : status) + tab
                   + (lastRun.isValid() ? lastRun.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")) : QStringLiteral("-"))
                   + tab + lastCounts);
    }
    return out;
}

} // namespace TaskListing
