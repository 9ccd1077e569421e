#include "scheduler/DatabaseRunnerRecords.h"

#include "db/CopyTaskParams.h"
#include "db/ScheduleParams.h"
#include "db/TaskKind.h"
#include "db/TaskRecords.h"
#include "db/VersionRecords.h"
#include "scheduler/TaskRunLock.h"

int DatabaseRunnerRecords::taskKind(qint64 taskId, QString* error)
{
    if (m_pass) {
        // A task missing from the read has no record, as GET_TASK_TYPE would answer for it.
        const auto found = m_pass->constFind(taskId);
        return int(found == m_pass->constEnd() ? TaskKind::None : found->kind);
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
    if (m_pass) {
        const auto found = m_pass->constFind(taskId);
        // GET_SCHEDULER_DATA answers no row for a missing task, which reads as all zeros.
        schedule = found == m_pass->constEnd() ? ScheduleParams() : found->schedule;
        schedule.index = taskId;
        if (lastRun)
            *lastRun = found == m_pass->constEnd() ? QDateTime() : found->lastRun;
        return true;
    }
    schedule.index = taskId;
    return ScheduleRecords().read(taskId, schedule, lastRun, error);
}

bool DatabaseRunnerRecords::stampLastRun(qint64 taskId, const QDateTime& when, QString* error)
{
    return ScheduleRecords().stampLastRun(taskId, when, error);
}

void DatabaseRunnerRecords::beginReading()
{
    if (m_pass)
        return;
    auto pass = std::make_unique<QHash<qint64, PassRecord>>();
    // Where the one read fails, each row's own read reports its error as it would without this.
    if (ScheduleRecords().readPass(*pass, nullptr))
        m_pass = std::move(pass);
}

void DatabaseRunnerRecords::endReading()
{
    m_pass.reset();
}

QString DatabaseRunnerRecords::runLockScope()
{
    return TaskRunLock::defaultConnectionScope();
}
