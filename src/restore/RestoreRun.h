#pragma once

#include "copyjob/CopyDecision.h"
#include "restore/RestorePlan.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>

class Clock;
class RunnerRecords;
class TaskRunLock;
class ThreadCopy;
struct ProgramSettings;

// One restore of a copy task's backup, run by the copy job with the Restore purpose: the chosen entries of a version
// go into a new folder or back to where the task's sources lie, an entry in the way kept under a new name unless the
// user chose to overwrite, and nothing ever removed. It holds the task's run lock meanwhile, so that no run of the
// task (here or in another process) changes the backup under it. Its log goes into the task's event log with the
// runs' logs; the task's status, last run, percent and versions stay those of its last run, since a restore makes
// no backup. No widget: the window's dialog and the command line both use it.
class RestoreRun : public QObject
{
    Q_OBJECT

public:
    struct Request
    {
        qint64 taskId = 0;
        // The dated sub-folder to restore from; empty: the task's destination itself.
        QString version;
        // What to restore; none: the whole version.
        QVector<RestoreSelection> selections;
        // Back to the sources' places instead of into `folder`.
        bool toOriginal = false;
        QString folder;
        bool overwrite = false;
        // The suffix of an entry kept aside; empty: suffixAt the start of the restore.
        QString suffix;
    };

    RestoreRun(RunnerRecords& records, const ProgramSettings& settings, const Clock& clock, QObject* parent = nullptr);
    // Stops a restore still running and waits for its end.
    ~RestoreRun() override;

    // ".до-восстановления-ГГГГММДД-ЧЧММСС" for the moment `when`, which keeps the names of one restore together.
    static QString suffixAt(const QDateTime& when);

    // Reads the task, plans the restore and starts it; false with the reason when nothing was started (the task is
    // no copy task, runs now, has no such version, or the plan holds nothing).
    bool start(const Request& request, QString* error);
    void stop();
    bool isRunning() const;
    bool wasStopped() const { return m_stopped; }
    // The copy job under way, null when none runs.
    ThreadCopy* job() const;
    // The plan being carried out.
    const RestorePlan& plan() const { return m_plan; }
    // The suffix of this restore's kept entries.
    const QString& suffix() const { return m_suffix; }
    // Counts of the decisions so far.
    const CopyDecisionTotals& totals() const { return m_totals; }
    // The log as stored at the end.
    const QStringList& lines() const { return m_lines; }

signals:
    void progress(double percent);
    void decisions(QVector<CopyDecision> batch);
    // The restore ended: without errors and not stopped when `clean`; its log has been stored (or `storeError` says
    // why not).
    void finished(bool clean, QString storeError);

private:
    void jobEnded(const QStringList& jobLines);
    void release();

    RunnerRecords& m_records;
    const ProgramSettings& m_settings;
    const Clock& m_clock;
    std::unique_ptr<TaskRunLock> m_lock;
    QPointer<ThreadCopy> m_job;
    RestorePlan m_plan;
    QString m_suffix;
    QString m_firstLine;
    qint64 m_taskId = 0;
    bool m_failed = false;
    bool m_stopped = false;
    CopyDecisionTotals m_totals;
    QStringList m_lines;
};
