/*
 * Answers the task runner's questions from the database, either row by row or from a plan read in
 * one go. Between a successful `beginReading` or `beginPassReading` and `endReading`, kinds,
 * schedules and schedule tests come from the cached plan, and machines from a cached map when that
 * is valid. Copy parameters, scripts, version rules, stamps and claims go to the record classes in
 * either mode.
 */
#include "scheduler/DatabaseRunnerRecords.h"

#include "db/CopyTaskParams.h"
#include "db/ScheduleParams.h"
#include "db/TaskKind.h"
#include "db/TaskRecords.h"
#include "db/VersionRecords.h"
#include "scheduler/TaskRunLock.h"

DatabaseRunnerRecords::DatabaseRunnerRecords(const Clock& clock)
    : m_plan(clock)
    , m_clock(clock)
{
}

int DatabaseRunnerRecords::taskKind(qint64 taskId, QString* error)
{
    if (m_reading) {
        // A task missing from the read has no record, as GET_TASK_TYPE would answer for it.
        const TaskPlanCache::Entry* found = m_plan.find(taskId);
        return int(found ? found->record.kind : TaskKind::None);
    }
    return int(TaskRecords().readTaskKind(taskId, error));
}

bool DatabaseRunnerRecords::copyTask(qint64 taskId, CopyTaskParams& task, QString* error)
{
    return TaskRecords().readCopyTask(taskId, task, error);
}

bool DatabaseRunnerRecords::scriptText(qint64 taskId, QString* script, QString* error)
{
    return TaskRecords().readScript(taskId, *script, error);
}

bool DatabaseRunnerRecords::versionRules(qint64 taskId, VersionPolicy& policy, QStringList& cleanVersions,
                                         QStringList& failedVersions, QString* error)
{
    QVector<StoredVersion> versions;
    if (!VersionRecords::readRules(taskId, &policy, error) || !VersionRecords::readVersions(taskId, &versions, error))
        return false;
    cleanVersions = VersionRecords::cleanNames(versions);
    failedVersions = VersionRecords::failedNames(versions);
    return true;
}

bool DatabaseRunnerRecords::schedule(qint64 taskId, ScheduleParams& schedule, QDateTime* lastRun, QString* error)
{
    if (m_reading) {
        const TaskPlanCache::Entry* found = m_plan.find(taskId);
        // GET_SCHEDULER_DATA answers no row for a missing task, which reads as all zeros.
        schedule = found ? found->record.schedule : ScheduleParams();
        // Set after the assignment above, which overwrites the whole structure including its
        // index.
        schedule.index = taskId;
        if (lastRun)
            *lastRun = found ? found->record.lastRun : QDateTime();
        return true;
    }
    schedule.index = taskId;
    return ScheduleRecords().read(taskId, schedule, lastRun, error);
}

bool DatabaseRunnerRecords::stampLastRun(qint64 taskId, const QDateTime& when, QString* error)
{
    return ScheduleRecords().stampLastRun(taskId, when, error);
}

int DatabaseRunnerRecords::schedulePasses(qint64 taskId, bool commonMode, bool runNow, const ScheduleMoment& moment,
                                          QString* error)
{
    if (!m_reading)
        return RunnerRecords::schedulePasses(taskId, commonMode, runNow, moment, error);
    const TaskPlanCache::Entry* found = m_plan.find(taskId);
    // A missing task's schedule reads as all zeros, which is switched off.
    return found && found->test.passes(commonMode, runNow, moment) ? 1 : 0;
}

void DatabaseRunnerRecords::beginReading()
{
    if (m_reading)
        return;
    // Where the plan cannot be read, each row's own read reports its error as it would without it.
    m_reading = m_plan.refresh(nullptr);
    if (m_reading)
        refreshMachines();
}

bool DatabaseRunnerRecords::beginPassReading(int rows)
{
    if (m_reading)
        return true;
    const TaskPlanCache::State state = m_plan.refreshWithoutWaiting(rows, nullptr);
    // False means only that the plan is still being read and the caller has to try again later. If
    // the state is neither Reading nor Current, the pass goes ahead with single reads.
    if (state == TaskPlanCache::State::Reading)
        return false;
    m_reading = state == TaskPlanCache::State::Current;
    if (m_reading)
        refreshMachines();
    return true;
}

// Brings the map of tasks to machines up to date, using an edit counter to avoid reading it at
// every pass.
void DatabaseRunnerRecords::refreshMachines()
{
    if (!MachineRecords::isShared()) {
        m_machines.clear();
        // An empty map marked valid lets `taskMachine` answer with an empty name without asking
        // the database.
        m_machinesValid = true;
        return;
    }
    qint64 edits = 0;
    if (!MachineRecords::readEdits(&edits, nullptr)) {
        m_machinesValid = false;
        return;
    }
    const qint64 nowMs = m_clock.monotonicMs();
    // A changed counter restarts the settling time, and the map is read again at each refresh
    // until `machineSettleMs` has passed since that change. If a change is seen at 1000 ms, the
    // first refresh that may skip the read is at 1000 plus `machineSettleMs`.
    if (edits != m_machineEdits)
        m_machineEditSeenMs = nowMs;
    else if (m_machinesValid && nowMs - m_machineEditSeenMs >= machineSettleMs)
        return;
    m_machinesValid = MachineRecords::readTaskMachines(m_machines, nullptr, nullptr);
    // After a failed read the map is invalid, which alone prevents the early return above, so the
    // next refresh tries again.
    m_machineEdits = m_machinesValid ? edits : -1;
}

QString DatabaseRunnerRecords::taskMachine(qint64 taskId)
{
    // A task absent from the map gets an empty name, the same answer as for a database that is not
    // shared.
    if (m_reading && m_machinesValid)
        return m_machines.value(taskId);
    if (!MachineRecords::isShared())
        return QString();
    // A machine that cannot be read leaves the task to run here; its claim still keeps a second run away.
    QString machine;
    MachineRecords::taskMachine(taskId, &machine, nullptr);
    return machine;
}

bool DatabaseRunnerRecords::claimsRuns()
{
    return MachineRecords::isShared();
}

bool DatabaseRunnerRecords::claimTask(qint64 taskId, const QString& machine, qint64 processId, int expirySeconds,
                                      ClaimOutcome* outcome, QString* error)
{
    return MachineRecords::claimTask(taskId, machine, processId, expirySeconds, outcome, error);
}

bool DatabaseRunnerRecords::beatClaims(const QString& machine, qint64 processId, QString* error)
{
    return MachineRecords::beatClaims(machine, processId, error);
}

bool DatabaseRunnerRecords::releaseClaim(qint64 taskId, const QString& machine, qint64 processId, QString* error)
{
    return MachineRecords::releaseClaim(taskId, machine, processId, error);
}

void DatabaseRunnerRecords::endReading()
{
    // The plan and the machine map are kept for the next refresh; only their use stops here.
    m_reading = false;
}

QString DatabaseRunnerRecords::runLockScope()
{
    return TaskRunLock::defaultConnectionScope();
}
