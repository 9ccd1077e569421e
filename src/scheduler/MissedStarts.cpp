/*
 * Finds the starts that passed since a last run without anything running them, and words them for
 * the console and a run's log. The start times come from ScheduleRule::lastStartBetween, the
 * on/off switch and last run of a task from RunnerRecords. With concurrent_execution off, one
 * common start is worked out first and serves the whole list; with it on, each task is measured by
 * its own schedule.
 */
#include "scheduler/MissedStarts.h"

#include "app/ProgramSettings.h"
#include "db/ScheduleParams.h"
#include "scheduler/RunnerRecords.h"
#include "scheduler/ScheduleRule.h"

namespace MissedStarts {

namespace {

QString minuteText(const QDateTime& when)
{
    return when.toString(QStringLiteral("dd.MM.yyyy HH:mm"));
}

} // namespace

QVector<MissedStart> find(RunnerRecords& records, const QVector<qint64>& taskIds, const ProgramSettings& settings,
                          const QDateTime& now, QStringList* errors)
{
    QVector<MissedStart> missed;
    const bool commonMode = !settings.concurrent_execution;
    QDateTime commonMissed;
    if (commonMode) {
        // Without a last run there is no span to search, so common mode answers here, before any
        // record is read.
        if (!settings.last_run.isValid())
            return missed;
        commonMissed = ScheduleRule::fromSettings(settings).lastStartBetween(settings.last_run, now);
        if (!commonMissed.isValid())
            return missed;
    }
    // Between here and endReading() the loop drops a task only with continue; a return in between
    // would leave the reading open.
    records.beginReading();
    for (qint64 taskId : taskIds) {
        ScheduleParams schedule;
        QDateTime lastRun;
        QString error;
        if (!records.schedule(taskId, schedule, &lastRun, &error)) {
            if (errors)
                errors->append(error);
            continue;
        }
        if (schedule.enable_scheduler == 0)
            continue;
        // A task with no readable last run is due at the first tick anyway.
        const QDateTime when
            = commonMode ? commonMissed : ScheduleRule::fromTask(schedule).lastStartBetween(lastRun, now);
        // An invalid time means nothing was missed; in per-task mode that includes a task without
        // a valid last run.
        if (when.isValid())
            missed.append({taskId, when});
    }
    records.endReading();
    return missed;
}

QString missedLine(const QString& taskName, const QDateTime& missed)
{
    return QStringLiteral("Задание ") + taskName + QStringLiteral(": пропущен запуск ") + minuteText(missed);
}

QString caughtUpLine(const QString& taskName, const QDateTime& missed)
{
    return missedLine(taskName, missed) + QStringLiteral(", задание запущено сейчас");
}

QString logLine(const QDateTime& missed, Occasion occasion)
{
    QString after;
    switch (occasion) {
    case Occasion::AtStart:
        after = QStringLiteral("после запуска программы");
        break;
    case Occasion::AfterWake:
        after = QStringLiteral("после пробуждения компьютера");
        break;
    case Occasion::AfterPower:
        after = QStringLiteral("после подключения питания");
        break;
    }
    return QStringLiteral("Пропущен запуск ") + minuteText(missed) + QStringLiteral(": задание выполнено ") + after;
}

} // namespace MissedStarts
