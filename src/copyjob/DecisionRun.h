#pragma once

#include "copyjob/CopyDecision.h"
#include "copyjob/CopyJobOptions.h"

#include <QObject>
#include <QStringList>
#include <QVector>

#include <memory>

class Clock;
class RunnerRecords;
class ThreadCopy;
struct ProgramSettings;

// A preview or a check of a stored copy task: the copy job built from the task's records as a run gets it, run with
// a purpose that writes nothing. Its status and log are not stored: they belong to the runs of the task, and the
// face that started this shows them itself.
class DecisionRun : public QObject
{
    Q_OBJECT

public:
    // `records`, `settings` and `clock` (null: the system clock) must outlive the run.
    DecisionRun(RunnerRecords& records, const ProgramSettings& settings, const Clock* clock = nullptr,
                QObject* parent = nullptr);
    // Stops the job and waits for its end.
    ~DecisionRun() override;

    // Starts the job for `taskId`; `verifyVersion` names the version a check compares (empty: the destination or its
    // newest version). False with the error when the task is no copy task or cannot be read.
    bool start(qint64 taskId, CopyPurpose purpose, const QString& verifyVersion, QString* error);
    void stop();
    bool isRunning() const;
    bool isFinished() const { return m_finished; }

    // After finished: the counts per kind, the job's log, the errors it reported and the folder it looked at.
    CopyDecisionTotals totals() const;
    QStringList logLines() const;
    int errorCount() const { return m_errors; }
    bool wasStopped() const;
    QString destination() const;
    const CopyJobOptions& options() const { return m_options; }

signals:
    void decisions(const QVector<CopyDecision>& batch);
    void progress(double percent);
    void finished();

private:
    RunnerRecords& m_records;
    const ProgramSettings& m_settings;
    const Clock* m_clock;
    CopyJobOptions m_options;
    std::unique_ptr<ThreadCopy> m_job;
    QStringList m_log;
    int m_errors = 0;
    bool m_finished = false;
};
