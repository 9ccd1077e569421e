#pragma once

#include "job/RunCounts.h"

#include <QString>
#include <QStringList>
#include <QVector>

// One kept run of a task as the event viewer lists it: its log row, and what it did where that was recorded.
struct RunRecord
{
    // The run's log row; 0 for the one text an older database kept for all its runs.
    qint64 runPos = 0;
    // A run kept before runs were recorded has only its log; its times are then taken from the log's first line.
    bool recorded = false;
    RunCounts counts;
    // The first line of the run's log.
    QString firstLine;
};

// What each run of a task did, kept beside the run's log for exactly as long as the log keeps that run. A failing
// operation answers false and the text that reports it.
namespace RunRecords {

// STORE_RUN_RECORD: the counts of the run whose log the task got last; call after its log is written.
bool store(qint64 taskId, const RunCounts& counts, QString* error);
// GET_TASK_RUNS: every kept run of the task, newest first.
bool readRuns(qint64 taskId, QVector<RunRecord>& runs, QString* error);
// GET_RUN_LOG: the lines of one kept run, split at every "\n" with empty parts kept.
bool readLog(qint64 taskId, qint64 runPos, QStringList& lines, QString* error);
// The same run's log as its trimmed UTF-8 text, unsplit.
bool readLogText(qint64 taskId, qint64 runPos, QByteArray& utf8, QString* error);
// The time stamp "dd.MM.yyyy hh:mm:ss" that a log line holds, or an invalid time.
QDateTime timeIn(const QString& line);

} // namespace RunRecords
