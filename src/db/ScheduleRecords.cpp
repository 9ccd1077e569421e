/*
 * Moves task schedules between the database and ScheduleParams or PassRecord: procedures serve
 * single tasks, and one direct select on TASKS serves many at once. Writers share scheduleValues
 * and readers share readSchedule; both walk ScheduleParams::numbers(), so its order must match the
 * procedures' parameters and the selected columns. To follow changes, readPlanCommit gives the
 * current commit number, readPlanChanges names the tasks changed after a given number, and
 * readPassFor can reread just those.
 */
#include "ScheduleRecords.h"

#include "Sql.h"
#include "app/ProgramSettings.h"
#include "job/TimeText.h"

#include <QSqlQuery>

// Gives 24 values: the 22 numbers, then the start date and time. The TaskId is left out, because
// replaceAll has no use for it and write puts it in front itself.
QVariantList ScheduleRecords::scheduleValues(const ScheduleParams& s)
{
    QVariantList values;
    for (const int* v : s.numbers())
        values << *v;
    values << s.start_date << s.start_time;
    return values;
}

bool ScheduleRecords::write(const ScheduleParams& schedule, QString* error)
{
    QSqlQuery query;
    // The TaskId comes first, then the 24 schedule values: the 25 parameters of SETUP_SCHEDULER.
    QVariantList values{schedule.index};
    values += scheduleValues(schedule);
    if (!Sql::run(query, Sql::executeProcedure(QStringLiteral("SETUP_SCHEDULER"), 25), values))
        return Sql::failed(error,
                           Sql::procedureError(QStringLiteral("обновления данных"), QStringLiteral("SETUP_SCHEDULER"))
                               + QLatin1Char('.'));
    query.clear();
    return true;
}

// Names no task, so schedule.index is ignored.
bool ScheduleRecords::replaceAll(const ScheduleParams& schedule, QString* error)
{
    QSqlQuery query;
    if (!Sql::run(query, Sql::executeProcedure(QStringLiteral("REPLACE_ALL_PARAM"), 24), scheduleValues(schedule)))
        return Sql::failed(error,
                           Sql::procedureError(QStringLiteral("обновления данных"), QStringLiteral("REPLACE_ALL_PARAM"))
                               + QLatin1Char('.'));
    query.clear();
    return true;
}

bool ScheduleRecords::read(qint64 taskId, ScheduleParams& schedule, QString* error)
{
    return read(taskId, schedule, nullptr, error);
}

// The two error texts tell the caller which half failed. A source task without a row reads as
// zeros and empty texts, and those are then written to the target. The last run is not carried
// over, since ScheduleParams does not hold it.
bool ScheduleRecords::copySwitchedOff(qint64 fromTaskId, qint64 toTaskId, QString* readError, QString* writeError)
{
    ScheduleParams schedule;
    if (!read(fromTaskId, schedule, readError))
        return false;
    // Reading does not fill the index, so without this line the write would go to task 0.
    schedule.index = toTaskId;
    schedule.enable_scheduler = 0;
    return write(schedule, writeError);
}

namespace {

// The 25 columns of GET_SCHEDULER_DATA from `first` on; a missing row reads as all zeros and empty texts.
void readSchedule(const QSqlQuery& query, int first, ScheduleParams& s, QDateTime* lastRun)
{
    // The pointers lead into `s` itself, so the loop fills its fields in place. With `first` at 2,
    // as in the pass, enable_scheduler comes from column 2, repeat_min from 23, the start date and
    // time from 24 and 25, and the last run from 26.
    const std::array<int*, ScheduleParams::numberCount> numbers = s.numbers();
    for (int column = 0; column < ScheduleParams::numberCount; ++column)
        *numbers[size_t(column)] = Sql::int32(query, first + column);
    s.start_date = Sql::text(query, first + 22);
    s.start_time = Sql::text(query, first + 23);
    if (lastRun)
        *lastRun = TimeText::lastRun(Sql::text(query, first + 24));
}

const QString schedulerDataError = QStringLiteral("выборки данных");

} // namespace

// A null lastRun skips that column. A missing task is no error: the answer is true with an empty
// schedule. The index is left as the caller had it.
bool ScheduleRecords::read(qint64 taskId, ScheduleParams& s, QDateTime* lastRun, QString* error)
{
    QSqlQuery query;
    if (!Sql::run(query, Sql::selectProcedure(QStringLiteral("GET_SCHEDULER_DATA"), 1), {taskId}))
        return Sql::failed(error, Sql::procedureError(schedulerDataError, QStringLiteral("GET_SCHEDULER_DATA")));
    query.first();
    readSchedule(query, 0, s, lastRun);
    query.clear();
    return true;
}

namespace {

// ID and TASK_TYPE come first, which is why readPassRows starts the schedule at column 2; from
// there on the order must stay that of GET_SCHEDULER_DATA. There is no WHERE, so that readPassFor
// can append its own.
const QString passColumns = QStringLiteral(
    "SELECT ID, TASK_TYPE, ENABLE_SCHEDULER, REPEAT_TYPE, DAY_1, DAY_2, DAY_3, DAY_4, DAY_5, DAY_6, DAY_7, "
    "MONTH_1, MONTH_2, MONTH_3, MONTH_4, MONTH_5, MONTH_6, MONTH_7, MONTH_8, MONTH_9, MONTH_10, "
    "MONTH_11, MONTH_12, REPEAT_MIN, START_DATE, START_TIME, LAST_RUN FROM TASKS");

// Inserting replaces an entry with the same ID, so reading a task again refreshes its record.
void readPassRows(QSqlQuery& query, QHash<qint64, PassRecord>& records)
{
    while (query.next()) {
        PassRecord record;
        record.schedule.index = Sql::int64(query, 0);
        record.kind = static_cast<TaskKind>(Sql::int32(query, 1));
        readSchedule(query, 2, record.schedule, &record.lastRun);
        records.insert(record.schedule.index, record);
    }
}

} // namespace

bool ScheduleRecords::readPass(QHash<qint64, PassRecord>& records, QString* error)
{
    // The default connection as it is: one the connection watch closed is left for it to open again, which it
    // then reports.
    return readPass(QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false), records, error);
}

// Takes the connection as a parameter because Qt allows a connection to be used only in the thread
// that made it; a background thread must pass its own.
bool ScheduleRecords::readPass(QSqlDatabase db, QHash<qint64, PassRecord>& records, QString* error)
{
    // Emptied before the statement runs, so after a failure the records are empty and not the
    // previous pass's.
    records.clear();
    QSqlQuery query(db);
    query.setForwardOnly(true);
    // Each procedure still answers for its task, inside the server, so the pass reads what the per-task reads
    // would.
    if (!Sql::run(query, passColumns))
        return Sql::failed(error, Sql::procedureError(schedulerDataError, QStringLiteral("GET_SCHEDULER_DATA")));
    readPassRows(query, records);
    query.clear();
    return true;
}

bool ScheduleRecords::readPassFor(const QVector<qint64>& taskIds, QHash<qint64, PassRecord>& records, QString* error)
{
    return readPassFor(QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false), taskIds, records,
                       error);
}

// Unlike readPass, this adds to `records` without clearing it. An asked task that has no row
// changes nothing there, and after a failure the groups read before it stay in.
bool ScheduleRecords::readPassFor(QSqlDatabase db, const QVector<qint64>& taskIds, QHash<qint64, PassRecord>& records,
                                  QString* error)
{
    if (taskIds.isEmpty())
        return true;
    // Every program on a shared server reads each task that any of them changed, so the tasks go in groups of one
    // statement each; a short group repeats its last task, which reads its row once.
    constexpr int group = 64;
    QString placeholders = QStringLiteral("?");
    for (int i = 1; i < group; ++i)
        placeholders += QStringLiteral(",?");
    QSqlQuery query(db);
    query.setForwardOnly(true);
    // Each group has the same 64 placeholders, so one prepared statement serves them all.
    if (!query.prepare(passColumns + QStringLiteral(" WHERE ID IN (") + placeholders + QLatin1Char(')')))
        return Sql::failed(error, Sql::procedureError(schedulerDataError, QStringLiteral("GET_SCHEDULER_DATA")));
    for (int first = 0; first < taskIds.size(); first += group) {
        QVariantList values;
        values.reserve(group);
        // Seventy tasks take two rounds: the second starts at 64, takes positions 64 to 69, and
        // fills the other 58 places with position 69 again.
        for (int i = 0; i < group; ++i)
            values.append(taskIds.at(qMin(first + i, taskIds.size() - 1)));
        if (!Sql::runPrepared(query, values))
            return Sql::failed(error, Sql::procedureError(schedulerDataError, QStringLiteral("GET_SCHEDULER_DATA")));
        readPassRows(query, records);
    }
    query.clear();
    return true;
}

// Reads the generator with a step of 0, so asking does not use up a commit number.
bool ScheduleRecords::readPlanCommit(qint64* number, QString* error)
{
    QSqlQuery query;
    if (!Sql::run(query, QStringLiteral("SELECT GEN_ID(TASK_PLAN_COMMITS, 0) FROM RDB$DATABASE")) || !query.first())
        return Sql::failed(error, Sql::driverFailure(query));
    *number = Sql::int64(query, 0);
    query.clear();
    return true;
}

// Answers each changed task once, with its latest commit. With `after` at 10, commits 11 and 14 of
// task 5 give 5 with 14, while a task last changed at 10 is left out.
bool ScheduleRecords::readPlanChanges(qint64 after, QHash<qint64, qint64>& latestCommits, QString* error)
{
    latestCommits.clear();
    QSqlQuery query;
    query.setForwardOnly(true);
    if (!Sql::run(query,
                  QStringLiteral("SELECT TASK_ID, MAX(COMMIT_NO) FROM TASK_PLAN_CHANGES WHERE COMMIT_NO > ? "
                                 "GROUP BY TASK_ID"),
                  {after}))
        return Sql::failed(error, Sql::driverFailure(query));
    while (query.next())
        latestCommits.insert(Sql::int64(query, 0), Sql::int64(query, 1));
    query.clear();
    return true;
}

// The time is stored as text, and readSchedule turns it back through TimeText::lastRun, so format
// and parser must change together.
bool ScheduleRecords::stampLastRun(qint64 taskId, const QDateTime& when, QString* error)
{
    QSqlQuery query;
    if (!Sql::run(query, Sql::executeProcedure(QStringLiteral("SET_LAST_RUN_TIME"), 2),
                  {taskId, when.toString(QLatin1String(TimeText::LastRunFormat))}))
        return Sql::failed(error,
                           Sql::procedureError(QStringLiteral("обновления данных"), QStringLiteral("SET_LAST_RUN_TIME"))
                               + QLatin1Char('.'));
    query.clear();
    return true;
}

// The items keep the order in which the procedure returns them; after a failure the list is empty.
bool ScheduleRecords::planItems(QVector<PlanItem>& items, QString* error)
{
    items.clear();
    QSqlQuery query;
    if (!Sql::run(query, Sql::selectProcedure(QStringLiteral("GET_PLAN_ITEM"), 0)))
        return Sql::failed(error,
                           Sql::procedureError(QStringLiteral("выборки данных"), QStringLiteral("GET_PLAN_ITEM")));
    while (query.next())
        items.append({Sql::int64(query, 0), Sql::text(query, 1)});
    query.clear();
    return true;
}
