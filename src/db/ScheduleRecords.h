#pragma once

#include "ScheduleParams.h"
#include "TaskKind.h"

#include <QDateTime>
#include <QHash>
#include <QSqlDatabase>
#include <QString>
#include <QVariantList>
#include <QVector>

// One entry of GET_PLAN_ITEM: a task as the schedule page lists it.
struct PlanItem
{
    qint64 taskId = 0;
    QString name;
};

// A task as one scheduler pass sees it: what GET_TASK_TYPE and GET_SCHEDULER_DATA answer for it.
struct PassRecord
{
    TaskKind kind = TaskKind::None;
    ScheduleParams schedule;
    // Invalid when the stored text is empty or does not parse.
    QDateTime lastRun;
};

// Stores and reads task schedules and last-run times. A failing operation answers false and puts its report
// into `error`; the caller shows it in a box or writes it to the console.
class ScheduleRecords
{
public:
    // SETUP_SCHEDULER with all 25 fields.
    bool write(const ScheduleParams& schedule, QString* error);
    // REPLACE_ALL_PARAM: fields 2 to 25 become the schedule of every task; `index` is not used.
    bool replaceAll(const ScheduleParams& schedule, QString* error);
    // Fields 2 to 25 from GET_SCHEDULER_DATA; `index` and the last-run time are not touched.
    bool read(qint64 taskId, ScheduleParams& schedule, QString* error);
    // The schedule of `fromTaskId` written for `toTaskId`, switched off. A schedule that cannot be read leaves nothing
    // to write, since a new task's schedule is off already: false with `readError`; a failed write: false with
    // `writeError`.
    bool copySwitchedOff(qint64 fromTaskId, qint64 toTaskId, QString* readError, QString* writeError);
    // The same, with the task's last-run time, invalid when the stored text is empty or does not parse.
    bool read(qint64 taskId, ScheduleParams& schedule, QDateTime* lastRun, QString* error);
    // GET_TASK_TYPE and GET_SCHEDULER_DATA for every task in one statement, keyed by TaskId, each schedule's
    // `index` set: a pass over many tasks pays one round trip instead of two per task.
    bool readPass(QHash<qint64, PassRecord>& records, QString* error);
    // The same over the given connection, which belongs to the calling thread.
    static bool readPass(QSqlDatabase db, QHash<qint64, PassRecord>& records, QString* error);
    // The same for the given tasks only, read by a statement prepared once that takes 64 tasks at a time; a task
    // without a row is left out.
    bool readPassFor(const QVector<qint64>& taskIds, QHash<qint64, PassRecord>& records, QString* error);
    // The same over the given connection, which belongs to the calling thread.
    static bool readPassFor(QSqlDatabase db, const QVector<qint64>& taskIds, QHash<qint64, PassRecord>& records,
                            QString* error);
    // The number of the latest commit that changed a task's kind, schedule or last run (TASK_PLAN_COMMITS).
    bool readPlanCommit(qint64* number, QString* error);
    // The tasks changed by commits numbered above `after`, each once with the number of its latest such commit; TaskId
    // 0 stands for a change of too many tasks to name.
    bool readPlanChanges(qint64 after, QHash<qint64, qint64>& latestCommits, QString* error);
    // SET_LAST_RUN_TIME; TaskId -1 stamps every task.
    bool stampLastRun(qint64 taskId, const QDateTime& when, QString* error);
    // Every task in the order GET_PLAN_ITEM answers, names trimmed.
    bool planItems(QVector<PlanItem>& items, QString* error);

    // Fields 2 to 25 in the order of the procedures' parameters.
    static QVariantList scheduleValues(const ScheduleParams& schedule);
};
