#pragma once

#include "TestSupport.h"

#include <QSignalSpy>

#include <functional>

#include "copyjob/ThreadCopy.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>

#include <sys/stat.h>

// Helpers shared by the copy job tests: task options with defaults, real files with chosen times, and a
// run of the probe program as the unprivileged user "nobody".
namespace CopyJobFixture {

struct FilterRow
{
    QString list; // "ext", "files" or "dirs"
    QString text;
    int mark;
};

struct JobOptions
{
    QString taskname = QStringLiteral("Тест");
    qint64 taskId = 42;
    bool notrewrite = false;
    bool reWrite = false;
    bool exDate = false;
    QString ex_Date_Copy;
    int condition = 0;
    bool exSize = false;
    int condition_2 = 0;
    qint64 ex_Size_Copy = 0;
    int sizeCombo = 0;
    bool cmp_md5 = false;
    bool ext_log = false;
    bool viewMessages = false;
    QVector<FilterRow> filters;
    QStringList sources;
    QString destdir;
    bool create_add_dir = false;
    QString name_add_dir;
    bool docleardest = false;
    bool do_before = false;
    QString execute_before;
    QString execute_before_cmd;
    QString execute_before_dir;
    bool do_after = false;
    QString execute_after;
    QString execute_after_cmd;
    QString execute_after_dir;
    bool stream_waiting = false;
    bool copy_empty_dir = false;
    bool do_add_dir = false;
    bool noRecursive = false;
};

void configure(ThreadCopy& job, const JobOptions& options);

// What a whole job run reported through its signals.
struct JobReport
{
    QStringList deliveredLog;
    int logDeliveries = 0;
    QStringList statuses; // the status texts, in order
    int errorReports = 0;
    QStringList console;
    double lastPercent = 0;
    bool stoppedReported = false;
};

// Starts the job's thread, waits for it to end and for thread_stopped, and collects its signals.
JobReport runJob(ThreadCopy& job);

// A shell script with the given body (after "#!/bin/sh"), made executable.
bool writeScript(const QString& path, const QString& body);
// Every entry below `folder` by relative path: "d" for folders, "l <target text>" for links, "n <st_mode>" for
// pipes, devices and sockets, otherwise "f <size> <mtime ns> <mode> <md5>".
QMap<QString, QString> treeOf(const QString& folder);
// The target text of a symbolic link, empty when it is none.
QByteArray linkText(const QString& path);

// The default options with `change` applied, for one row of a table of cases.
JobOptions options(const std::function<void(JobOptions&)>& change = {});
// How many error reports (an empty status with the error flag) a spy on setTaskStatus caught.
int errorReports(const QSignalSpy& spy);
using TestSupport::readFile;
using TestSupport::writeFile;
// Sets access and modification time to the given seconds and nanoseconds since the epoch.
bool setTimes(const QString& path, const timespec& access, const timespec& modification);
bool statOf(const QString& path, struct stat* st);
// Names in a folder (hidden ones included), sorted.
QStringList entriesOf(const QString& folder);

// Runs the probe as "nobody": `command` is "copy <source> <folder>", "list <folder>", "clear <folder>",
// "tree <source> <folder>", "tree-empty <source> <folder>" (with copy_empty_dir), "size <path>", "remove <file>"
// (unlockingRemove) or "run-clear <source> <destination>" (a whole job with docleardest).
// Answers the probe's log lines; `ran` tells whether the probe could be started at all.
QStringList runProbeAsNobody(const QStringList& arguments, bool* ran);
// Makes every folder from `path` up to "/" searchable by others, so that "nobody" can reach `path`.
void openPathForOthers(const QString& path);

} // namespace CopyJobFixture
