#pragma once

#include "TestSupport.h"

#include <QSignalSpy>

#include <functional>

#include "copyjob/CopyJobOptions.h"
#include "copyjob/ThreadCopy.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVector>

#include <sys/stat.h>

// Helpers shared by the copy job tests: the tests' task options, real files with chosen times, and a run of the
// probe program as the unprivileged user "nobody".
namespace CopyJobFixture {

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

// The options of the tests' task ("Тест", id 42, everything else off) with `change` applied, for one row of a
// table of cases.
CopyJobOptions options(const std::function<void(CopyJobOptions&)>& change = {});
// Each text of the three filter lists passed through `map`, for rows of a table that name folders made later.
void mapFilterTexts(CopyJobOptions& options, const std::function<QString(const QString&)>& map);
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
