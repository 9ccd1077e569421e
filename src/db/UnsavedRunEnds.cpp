#include "UnsavedRunEnds.h"

#include "RunRecords.h"
#include "TaskHealthRecords.h"
#include "TaskStatusLog.h"
#include "VersionRecords.h"
#include "platform/Clock.h"

namespace {

// The database keeps no more runs per task than this either; a server away for longer loses the oldest ends.
constexpr int maxKept = 100;

} // namespace

UnsavedRunEnds::UnsavedRunEnds(const Clock& clock)
    : m_clock(clock)
{
}

UnsavedRunEnds::UnsavedRunEnds()
    : UnsavedRunEnds(Clock::system())
{
}

bool UnsavedRunEnds::storeEnd(End& end, QString* error)
{
    RunEnd& run = end.run;
    if (!end.logStored) {
        if (!TaskStatusLog::write(run.taskId, run.lines, run.state, error))
            return false;
        end.logStored = true;
    }
    // The record goes right after its log, so that it lands beside that run and not a later one.
    if (run.recorded) {
        if (!RunRecords::store(run.taskId, run.counts, error))
            return false;
        run.recorded = false;
    }
    if (run.percent >= 0) {
        if (!TaskStatusLog::writePercent(run.taskId, run.percent, error))
            return false;
        run.percent = -1;
    }
    const bool clean = run.state == RunState::FinishedWithoutErrors;
    if (clean && !TaskHealthRecords::storeCleanEnd(run.taskId, end.endedAt, error))
        return false;
    return run.version.isEmpty() || VersionRecords::storeVersion(run.taskId, run.version, end.endedAt, clean, error);
}

bool UnsavedRunEnds::store(qint64 taskId, const QStringList& lines, RunState state, QString* error,
                           const QString& version, int percent)
{
    RunEnd run;
    run.taskId = taskId;
    run.lines = lines;
    run.state = state;
    run.version = version;
    run.percent = percent;
    return store(run, error);
}

bool UnsavedRunEnds::store(const RunEnd& run, QString* error)
{
    End end{run, m_clock.currentDateTime(), false};
    if (end.run.recorded && !end.run.counts.ended.isValid())
        end.run.counts.ended = end.endedAt;
    // Ends kept from before go first, so that a task's runs are stored in the order they ended; their own failures
    // were reported when they were kept.
    QString earlier;
    flush(&earlier);
    if (storeEnd(end, error))
        return true;
    if (m_ends.size() >= maxKept)
        m_ends.removeFirst();
    m_ends.append(end);
    return false;
}

QString UnsavedRunEnds::keptLine(qint64 taskId, const QString& taskName)
{
    return QStringLiteral("Задание ") + (taskName.isEmpty() ? QString::number(taskId) : taskName)
        + QStringLiteral(". Состояние и журнал будут записаны после восстановления связи с БД");
}

bool UnsavedRunEnds::flush(QString* error)
{
    // An end that fails for a reason of its own must not hold back those after it.
    QList<End> kept;
    for (End end : qAsConst(m_ends)) {
        QString failure;
        if (storeEnd(end, &failure))
            continue;
        if (kept.isEmpty() && error)
            *error = failure;
        kept.append(end);
    }
    m_ends = kept;
    return m_ends.isEmpty();
}
