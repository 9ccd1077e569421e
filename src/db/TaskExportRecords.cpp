/*
 * Loads tasks in bulk: one wide statement gives a row of single values per task, and three list
 * statements give its (text, mark) entries. read() sorts the ids, cuts them into batches and runs
 * the four statements on the same bound values. The wide one goes first, because its rows create
 * the hash entries that the list rows are then added to. readTaskRow() finds its values by
 * position, so the column list, copyFirst, scheduleFirst and the offsets must change together.
 */
#include "TaskExportRecords.h"

#include "Sql.h"

#include <QSqlQuery>

#include <algorithm>
#include <utility>

namespace TaskExportRecords {

namespace {

// Each procedure joined to the task row answers for that task, as it does when called for it alone; a procedure
// without a row reads as the empty row the single read gets.
const QString taskColumns = QStringLiteral(
    "SELECT T.ID, K.TASK_TYPE, C.SCRIPT_TEXT, H.STALE_DAYS, V.LINK_VERSIONS, V.KEEP_LAST, V.KEEP_DAILY, "
    "V.KEEP_WEEKLY, V.KEEP_MONTHLY, "
    "D.SOURCEFILESNAMES, D.DESTDIR, D.MYINDEX, D.TASKNAME, D.CREATE_ADD_DIR, D.NAME_ADD_DIR, D.DOCLEARDEST, "
    "D.NOTREWRITE, D.REWRITE, D.EXDATE, D.EX_DATE_COPY, D.DATE_CONDITION, D.EXSIZE, D.SIZE_CONDITION, "
    "D.EX_SIZE_COPY, D.SIZECOMBO, D.DO_BEFORE, D.EXECUTE_BEFORE, D.EXECUTE_BEFORE_CMD, D.EXECUTE_BEFORE_DIR, "
    "D.DO_AFTER, D.EXECUTE_AFTER, D.EXECUTE_AFTER_CMD, D.EXECUTE_AFTER_DIR, D.CMP_MD5, D.NORECURSIVE, "
    "S.ENABLE_SCHEDULER, S.REPEAT_TYPE, S.DAY_1, S.DAY_2, S.DAY_3, S.DAY_4, S.DAY_5, S.DAY_6, S.DAY_7, "
    "S.MONTH_1, S.MONTH_2, S.MONTH_3, S.MONTH_4, S.MONTH_5, S.MONTH_6, S.MONTH_7, S.MONTH_8, S.MONTH_9, "
    "S.MONTH_10, S.MONTH_11, S.MONTH_12, S.REPEAT_MIN, S.START_DATE, S.START_TIME "
    "FROM TASKS T "
    "LEFT JOIN GET_TASK_TYPE(T.ID) K ON 1 = 1 "
    "LEFT JOIN GET_SCRIPT(T.ID) C ON 1 = 1 "
    "LEFT JOIN GET_STALE_DAYS(T.ID) H ON 1 = 1 "
    "LEFT JOIN GET_VERSION_RULES(T.ID) V ON 1 = 1 "
    "LEFT JOIN GET_DATA(T.ID) D ON 1 = 1 "
    "LEFT JOIN GET_SCHEDULER_DATA(T.ID) S ON 1 = 1 ");

// Position of the first GET_DATA column: the task id and the eight values after it take 0 to 8.
// The 26 GET_DATA columns then fill 9 to 34, so the schedule starts at 35. A column added before
// either group moves these constants.
const int copyFirst = 9;
const int scheduleFirst = copyFirst + 26;

// Fills the single values of one task from the row the query stands on; the three lists are left
// to read(). Offsets from copyFirst equal the column numbers of GET_DATA called alone: column 23
// here is 9 + 14, which TaskRecords::readCopyTask reads as column 14.
void readTaskRow(const QSqlQuery& query, StoredTask& stored)
{
    stored.kind = static_cast<TaskKind>(Sql::int32(query, 1));
    stored.script = Sql::text(query, 2);
    stored.staleDays = Sql::int32(query, 3);
    stored.versions.link_versions = Sql::int32(query, 4) != 0;
    stored.versions.keep_last = Sql::int32(query, 5);
    stored.versions.keep_daily = Sql::int32(query, 6);
    stored.versions.keep_weekly = Sql::int32(query, 7);
    stored.versions.keep_monthly = Sql::int32(query, 8);

    // The same columns, read the same way, as TaskRecords::readCopyTask.
    CopyTaskParams& task = stored.copy;
    const int c = copyFirst;
    // A null leaves the names as they are, while splitting an empty text would give a list with
    // one empty name in it.
    if (!Sql::isNull(query, c))
        task.sourcefilesnames = Sql::text(query, c).split(QLatin1Char('\n'));
    task.destdir = Sql::text(query, c + 1);
    task.index = Sql::int32(query, c + 2);
    task.taskname = Sql::text(query, c + 3);
    task.create_add_dir = Sql::int32(query, c + 4);
    task.name_add_dir = Sql::text(query, c + 5);
    task.docleardest = Sql::int32(query, c + 6);
    task.notrewrite = Sql::int32(query, c + 7);
    task.reWrite = Sql::int32(query, c + 8);
    task.exDate = Sql::int32(query, c + 9);
    task.ex_Date_Copy = Sql::text(query, c + 10);
    task.condition = Sql::int32(query, c + 11);
    task.exSize = Sql::int32(query, c + 12);
    task.condition_2 = Sql::int32(query, c + 13);
    task.ex_Size_Copy = QString::number(Sql::int64(query, c + 14));
    task.sizeCombo = Sql::int32(query, c + 15);
    task.do_before = Sql::int32(query, c + 16);
    task.execute_before = Sql::rawText(query, c + 17);
    task.execute_before_cmd = Sql::rawText(query, c + 18);
    task.execute_before_dir = Sql::rawText(query, c + 19);
    task.do_after = Sql::int32(query, c + 20);
    task.execute_after = Sql::rawText(query, c + 21);
    task.execute_after_cmd = Sql::rawText(query, c + 22);
    task.execute_after_dir = Sql::rawText(query, c + 23);
    task.cmp_md5 = Sql::int32(query, c + 24);
    task.noRecursive = Sql::int32(query, c + 25) != 0;

    // The same columns as ScheduleRecords::read.
    ScheduleParams& s = stored.schedule;
    // The pointers lead into stored.schedule, so writing through them fills its fields, and their
    // order has to match the S columns. The date and time follow at offsets 22 and 23, behind the
    // flag, the repeat type, 7 days, 12 months and the minutes (1 + 1 + 7 + 12 + 1 = 22).
    const std::array<int*, ScheduleParams::numberCount> numbers = s.numbers();
    for (int column = 0; column < ScheduleParams::numberCount; ++column)
        *numbers[size_t(column)] = Sql::int32(query, scheduleFirst + column);
    s.start_date = Sql::text(query, scheduleFirst + 22);
    s.start_time = Sql::text(query, scheduleFirst + 23);
}

// The tasks go to each statement this many at a time, so that a selection costs what its tasks do, however far apart
// their TaskIds lie.
const int batch = 64;

// One placeholder stands in the opening text and the loop adds 63. The fixed count lets a
// statement prepared once serve each batch, as long as read() binds exactly that many values.
QString batchCondition()
{
    QString condition = QStringLiteral("WHERE T.ID IN (?");
    for (int i = 1; i < batch; ++i)
        condition += QStringLiteral(",?");
    return condition + QLatin1Char(')');
}

bool prepare(QSqlQuery& query, const QString& text, QString* error)
{
    // Forward-only mode must be chosen before the statement is prepared for the driver to make use
    // of it; the rows are read once, in order.
    query.setForwardOnly(true);
    return query.prepare(text + batchCondition()) || Sql::failed(error, Sql::driverFailure(query));
}

// The entries of one task come together, in the order its own call answers them.
QString listColumns(const QString& procedure)
{
    return QStringLiteral("SELECT T.ID, L.ENTRY, L.MARK FROM TASKS T JOIN ") + procedure
        + QStringLiteral("(T.ID) L ON 1 = 1 ");
}

} // namespace

bool read(const QVector<qint64>& taskIds, QHash<qint64, StoredTask>& tasks, QString* error)
{
    tasks.clear();
    // Without duplicates a task falls into one batch only. Named in two batches, it would get its
    // list entries appended twice.
    QVector<qint64> ids = taskIds;
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    if (ids.isEmpty())
        return true;
    QSqlQuery rows, ext, files, dirs;
    bool ok = prepare(rows, taskColumns, error) && prepare(ext, listColumns(QStringLiteral("GET_EXT")), error)
        && prepare(files, listColumns(QStringLiteral("GET_FILES")), error)
        && prepare(dirs, listColumns(QStringLiteral("GET_DIRS")), error);
    // Pairs each list statement with the StoredTask member it fills, so that one loop serves the
    // three lists.
    const std::pair<QSqlQuery*, StoredEntries StoredTask::*> lists[]
        = {{&ext, &StoredTask::ext}, {&files, &StoredTask::files}, {&dirs, &StoredTask::dirs}};
    for (int first = 0; ok && first < ids.size(); first += batch) {
        // A last batch that is not full names its last task again.
        QVariantList values;
        // With 130 ids the third batch starts at 128: it binds ids 128 and 129, then 129 another
        // 62 times. A repeated value in IN selects no row twice.
        for (int i = 0; i < batch; ++i)
            values << ids.at(std::min(first + i, int(ids.size()) - 1));
        ok = Sql::runPrepared(rows, values) || Sql::failed(error, Sql::driverFailure(rows));
        while (ok && rows.next())
            readTaskRow(rows, tasks[Sql::int64(rows, 0)]);
        for (const auto& list : lists) {
            QSqlQuery& query = *list.first;
            ok = ok && (Sql::runPrepared(query, values) || Sql::failed(error, Sql::driverFailure(query)));
            while (ok && query.next()) {
                // Looked up and not created: an entry whose task gave no row in the wide statement
                // is dropped, where operator[] would add a task with nothing but list entries.
                const auto found = tasks.find(Sql::int64(query, 0));
                if (found != tasks.end())
                    ((*found).*list.second).append({Sql::text(query, 1), Sql::int32(query, 2)});
            }
        }
    }
    // Earlier batches may have been stored already, so they are discarded and the caller never
    // gets a partial selection.
    if (!ok)
        tasks.clear();
    return ok;
}

} // namespace TaskExportRecords
