#pragma once

#include "copyjob/FilterTable.h"
#include "copyjob/VersionPolicy.h"

#include <QString>
#include <QStringList>

struct CopyTaskParams;
struct ProgramSettings;
class RunnerRecords;

// What a copy job's walk is for. Copy writes the backup; Preview decides everything a copy would and writes nothing;
// Verify compares the destination with the sources by MD5 and writes nothing; Restore copies the entries of a backup
// back, keeping what is in the way under a new name.
enum class CopyPurpose
{
    Copy,
    Preview,
    Verify,
    Restore
};

// Everything one copy job is set up with: the task's fields, its id and the program options that shape a run. The
// names and the order are those of ThreadCopy::setTaskParams, which fills the struct in one brace list; the three
// filter lists are held as the job's own rows, so that the options are a plain value that outlives the models they
// were read from.
struct CopyJobOptions
{
    QString taskname;
    QStringList sourcefilesnames;
    QString destdir;
    qint64 taskId = 0;
    bool create_add_dir = false;
    QString name_add_dir;
    bool docleardest = false;
    bool notrewrite = false;
    bool reWrite = false;
    bool exDate = false;
    QString ex_Date_Copy;
    int condition = 0;
    FilterTable ext;
    FilterTable files;
    FilterTable dirs;
    bool exSize = false;
    int condition_2 = 0;
    qint64 ex_Size_Copy = 0;
    int sizeCombo = 0;
    bool do_before = false;
    QString execute_before;
    QString execute_before_cmd;
    QString execute_before_dir;
    bool do_after = false;
    QString execute_after;
    QString execute_after_cmd;
    QString execute_after_dir;
    bool cmp_md5 = false;
    bool ext_log = false;
    bool viewMessages = false;
    bool stream_waiting = false;
    bool copy_empty_dir = false;
    bool do_add_dir = false;
    bool noRecursive = false;
    // Beyond the fixed parameters: how the dated sub-folders are kept, and which of them the records know as made by
    // a run that ended without errors.
    VersionPolicy versions;
    QStringList cleanVersions;
    // The dated folders the records know as made by a run that did not end clean. A folder the records do not know
    // at all (made before they were kept, or by a run killed before its end was stored) is never removed.
    QStringList failedVersions;

    // Copy behaves as a run always did; the other purposes are described at CopyPurpose.
    CopyPurpose purpose = CopyPurpose::Copy;
    // Verify: the dated sub-folder under the destination to compare; empty takes the destination itself, or the
    // newest version when the task makes dated sub-folders.
    QString verifyVersion;
    // Restore: a differing entry at the target is renamed to its name + this suffix first (a name already taken gets
    // " (2)", " (3)", ...), unless restoreOverwrite; nothing at the target is ever removed.
    QString restoreSuffix;
    bool restoreOverwrite = false;
    // Restore: the folder each entry of sourcefilesnames goes into, one for one; an empty list (or an empty text)
    // sends the entry into destdir.
    QStringList restoreTargets;

    // A stored copy task run under the program options; the task's filter models are read into rows here, so they
    // may go once this returns.
    static CopyJobOptions fromTask(const CopyTaskParams& task, qint64 taskId, const ProgramSettings& settings);
    // The stored copy task `taskId` read through `records` into options as a run gets them, version rules included;
    // false with the error when the task cannot be read. Rules that cannot be read keep every version, which
    // `warning` then says.
    static bool fromRecords(RunnerRecords& records, qint64 taskId, const ProgramSettings& settings,
                            CopyJobOptions* options, QString* error, QString* warning = nullptr);
};
