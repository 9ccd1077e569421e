/*
 * Builds the plain options value a copy job runs with, from a stored task and the program
 * settings. fromRecords reads the task through the records, hands it to fromTask for the
 * field-by-field conversion, then adds the version rules. An unreadable task fails the call, while
 * unreadable version rules only produce a warning.
 */
#include "copyjob/CopyJobOptions.h"

#include "app/ProgramSettings.h"
#include "db/CopyTaskParams.h"
#include "scheduler/RunnerRecords.h"

#include <QStandardItemModel>

CopyJobOptions CopyJobOptions::fromTask(const CopyTaskParams& task, qint64 taskId, const ProgramSettings& settings)
{
    // Fields not assigned below keep their defaults: the purpose is Copy, and the version rules
    // and restore fields are empty until a caller fills them.
    CopyJobOptions o;
    o.taskname = task.taskname;
    o.sourcefilesnames = task.sourcefilesnames;
    o.destdir = task.destdir;
    o.taskId = taskId;
    o.create_add_dir = task.create_add_dir != 0;
    o.name_add_dir = task.name_add_dir;
    o.docleardest = task.docleardest != 0;
    o.notrewrite = task.notrewrite != 0;
    o.reWrite = task.reWrite != 0;
    o.exDate = task.exDate != 0;
    o.ex_Date_Copy = task.ex_Date_Copy;
    // The rule numbers are passed on unchecked, unlike the flags, where any nonzero number becomes
    // true.
    o.condition = task.condition;
    o.ext = FilterTable::fromModel(task.ext);
    o.files = FilterTable::fromModel(task.files);
    o.dirs = FilterTable::fromModel(task.dirs);
    o.exSize = task.exSize != 0;
    o.condition_2 = task.condition_2;
    // The limit is stored as text. Text that is no whole number, the empty one included, gives 0;
    // "10" gives 10 whatever the unit, which travels separately in sizeCombo.
    o.ex_Size_Copy = task.ex_Size_Copy.toLongLong();
    o.sizeCombo = task.sizeCombo;
    o.do_before = task.do_before != 0;
    o.execute_before = task.execute_before;
    o.execute_before_cmd = task.execute_before_cmd;
    o.execute_before_dir = task.execute_before_dir;
    o.do_after = task.do_after != 0;
    o.execute_after = task.execute_after;
    o.execute_after_cmd = task.execute_after_cmd;
    o.execute_after_dir = task.execute_after_dir;
    o.cmp_md5 = task.cmp_md5 != 0;
    o.ext_log = settings.ext_log;
    o.viewMessages = settings.viewMessages;
    o.stream_waiting = settings.stream_waiting;
    o.copy_empty_dir = settings.copy_empty_dir;
    o.do_add_dir = settings.do_add_dir != 0;
    o.noRecursive = task.noRecursive;
    return o;
}

bool CopyJobOptions::fromRecords(RunnerRecords& records, qint64 taskId, const ProgramSettings& settings,
                                 CopyJobOptions* options, QString* error, QString* warning)
{
    QStandardItemModel ext;
    QStandardItemModel files;
    QStandardItemModel dirs;
    CopyTaskParams task;
    // The task only points at these local models, so the pointers must be set before copyTask
    // fills them, and fromTask must copy the rows before this function returns.
    task.ext = &ext;
    task.files = &files;
    task.dirs = &dirs;
    if (!records.copyTask(taskId, task, error))
        return false;
    *options = fromTask(task, taskId, settings);
    // The rules hold only for dated sub-folders; rules that cannot be read keep every version, as a task always did.
    QString rulesError;
    // The flag is tested first, so a task without dated sub-folders never has its version rules
    // read and cannot produce the warning.
    if (options->create_add_dir
        && !records.versionRules(taskId, options->versions, options->cleanVersions, options->failedVersions,
                                 &rulesError)) {
        if (warning)
            *warning = QStringLiteral("правила хранения версий не прочитаны, хранятся все версии. ") + rulesError;
        // A read that failed midway may have filled some of these, so all three go back to empty
        // together rather than leave half a rule set in force.
        options->versions = VersionPolicy();
        options->cleanVersions.clear();
        options->failedVersions.clear();
    }
    return true;
}
