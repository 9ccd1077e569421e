#pragma once

#include "db/MachineRecords.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>

struct CopyTaskParams;
struct ScheduleMoment;
struct ScheduleParams;
struct VersionPolicy;

// Every record the task runner reads or writes, each answering false (or kind -1) with the error text instead
// of showing anything, so that a start at night sends it to the console and the task's log.
class RunnerRecords
{
public:
    virtual ~RunnerRecords() = default;

    // 1 copy task, 2 script task, 0 when no task has this TaskId, -1 when the read failed.
    virtual int taskKind(qint64 taskId, QString* error) = 0;
    // The copy record with its three filter lists; the caller gives the models.
    virtual bool copyTask(qint64 taskId, CopyTaskParams& task, QString* error) = 0;
    virtual bool scriptText(qint64 taskId, QString* script, QString* error) = 0;
    // How a copy task with a dated sub-folder keeps its versions, and the names of those the records know as made by
    // a run that ended without errors. Records that hold no rules leave both as they are: every version is kept.
    virtual bool versionRules(qint64 /*taskId*/, VersionPolicy& /*policy*/, QStringList& /*cleanVersions*/,
                              QStringList& /*failedVersions*/, QString* /*error*/)
    {
        return true;
    }
    // The schedule and the last-run time, which is invalid when the stored text is empty or does not parse.
    virtual bool schedule(qint64 taskId, ScheduleParams& schedule, QDateTime* lastRun, QString* error) = 0;
    // Whether the task's schedule passes the scheduler's test at `moment` (ScheduleTest::taskPasses over what
    // schedule() answers): 1 or 0, -1 with the error when the schedule cannot be read.
    virtual int schedulePasses(qint64 taskId, bool commonMode, bool runNow, const ScheduleMoment& moment,
                               QString* error);
    virtual bool stampLastRun(qint64 taskId, const QDateTime& when, QString* error) = 0;
    // The database these records belong to, as the name of the task locks shared with the user's other Rendal
    // processes (see TaskRunLock); empty records take no such lock.
    virtual QString runLockScope() { return QString(); }

    // The machine name the task is given to, empty for one that runs wherever the program runs (and for records
    // that know no machines).
    virtual QString taskMachine(qint64 /*taskId*/) { return QString(); }
    // Whether a run claims its task in the records before it starts, so that one run of a task happens at a time
    // across every computer that shares them.
    virtual bool claimsRuns() { return false; }
    // The claim of a run (see MachineRecords::claimTask); records that take no claims always win.
    virtual bool claimTask(qint64 /*taskId*/, const QString& /*machine*/, qint64 /*processId*/, int /*expirySeconds*/,
                           ClaimOutcome* outcome, QString* /*error*/)
    {
        *outcome = ClaimOutcome();
        outcome->won = true;
        return true;
    }
    virtual bool beatClaims(const QString& /*machine*/, qint64 /*processId*/, QString* /*error*/) { return true; }
    virtual bool releaseClaim(qint64 /*taskId*/, const QString& /*machine*/, qint64 /*processId*/, QString* /*error*/)
    {
        return true;
    }

    // From beginReading to endReading, taskKind and schedule may answer from one read of every task made at
    // beginReading. The runner ends it before anything can change a task it has still to read: an event loop.
    virtual void beginReading() { }
    virtual void endReading() { }
    // The same for a tick's pass over `rows` tasks, without waiting for a large read: false, with no reading begun,
    // while the read the pass depends on runs in the background. The handler is called once such a read has ended.
    virtual bool beginPassReading(int /*rows*/)
    {
        beginReading();
        return true;
    }
    virtual void setPlanArrival(std::function<void()> /*handler*/) { }
};
