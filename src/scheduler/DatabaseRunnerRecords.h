#pragma once

#include "scheduler/RunnerRecords.h"

#include "platform/Clock.h"
#include "scheduler/TaskPlanCache.h"

// The runner's records on the program's default database connection.
class DatabaseRunnerRecords : public RunnerRecords
{
public:
    explicit DatabaseRunnerRecords(const Clock& clock = Clock::system());

    int taskKind(qint64 taskId, QString* error) override;
    bool copyTask(qint64 taskId, CopyTaskParams& task, QString* error) override;
    bool scriptText(qint64 taskId, QString* script, QString* error) override;
    bool versionRules(qint64 taskId, VersionPolicy& policy, QStringList& cleanVersions, QStringList& failedVersions,
                      QString* error) override;
    bool schedule(qint64 taskId, ScheduleParams& schedule, QDateTime* lastRun, QString* error) override;
    int schedulePasses(qint64 taskId, bool commonMode, bool runNow, const ScheduleMoment& moment,
                       QString* error) override;
    bool stampLastRun(qint64 taskId, const QDateTime& when, QString* error) override;
    QString runLockScope() override;
    QString taskMachine(qint64 taskId) override;
    bool claimsRuns() override;
    bool claimTask(qint64 taskId, const QString& machine, qint64 processId, int expirySeconds, ClaimOutcome* outcome,
                   QString* error) override;
    bool beatClaims(const QString& machine, qint64 processId, QString* error) override;
    bool releaseClaim(qint64 taskId, const QString& machine, qint64 processId, QString* error) override;

    // A tick reads the kind and the schedule of every row: the reading answers them from the kept plan, which reads
    // only what changed since the last tick.
    void beginReading() override;
    void endReading() override;
    bool beginPassReading(int rows) override;
    void setPlanArrival(std::function<void()> handler) override { m_plan.setArrivalHandler(std::move(handler)); }

    const TaskPlanCache& plan() const { return m_plan; }
    TaskPlanCache& plan() { return m_plan; }

private:
    TaskPlanCache m_plan;
    // While reading with a current plan; otherwise, when the plan could not be brought up to date, each read goes to
    // the database by itself.
    bool m_reading = false;
    // Every task's machine on a shared database, read again when the count of their changes moved; a change is read
    // again for a while after, since its count is visible a moment before its row is.
    static constexpr qint64 machineSettleMs = 10 * 1000;
    void refreshMachines();
    QHash<qint64, QString> m_machines;
    bool m_machinesValid = false;
    qint64 m_machineEdits = -1;
    qint64 m_machineEditSeenMs = 0;
    const Clock& m_clock;
};
