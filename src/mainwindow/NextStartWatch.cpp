/*
 * Works out when each task in the table starts next and hands the results to the table model.
 * Requests gather in reloadSoon, reload brings the schedule records up to date, and recompute runs
 * workOut over all rows. Between reloads, tick handles just the tasks in m_ahead whose time has
 * come and those in m_everyMinute. Both passes share these lists and m_next, which tick indexes by
 * table row, so it must match the table first.
 */
#include "NextStartWatch.h"

#include "core/EngineCore.h"
#include "platform/Clock.h"
#include "scheduler/DatabaseRunnerRecords.h"
#include "scheduler/ScheduleRule.h"
#include "scheduler/TaskRunner.h"

#include <algorithm>
#include <limits>

#include <malloc.h>

NextStartWatch::NextStartWatch(EngineCore& core, QObject* parent)
    : QObject(parent)
    , m_core(core)
{
    m_reloadTimer.setSingleShot(true);
    m_reloadTimer.setInterval(reloadDelayMs);
    connect(&m_reloadTimer, &QTimer::timeout, this, &NextStartWatch::reload);
    connect(&m_core.tasks(), &QAbstractItemModel::modelReset, this, &NextStartWatch::reloadSoon);
    // A run's end stamps the task's last run when its job is removed; a common pass stamps the common one.
    connect(&m_core, &EngineCore::jobStopped, this, &NextStartWatch::reloadSoon);
    connect(&m_core, &EngineCore::programSettingsChanged, this, &NextStartWatch::reloadSoon);
}

void NextStartWatch::reloadSoon()
{
    // Starting a timer that already runs begins its wait anew: requests at 0, 60 and 120 ms bring
    // one reload at about 220 ms.
    m_reloadTimer.start();
}

bool NextStartWatch::schedulerOn() const
{
    // Without a runner the scheduler counts as off; hasRunner() stands first so that runner() is
    // not called then.
    return m_core.hasRunner() && m_core.runner().schedulerOn();
}

void NextStartWatch::reload()
{
    // A direct call also serves a reload still pending, which would otherwise repeat the same work
    // a moment later.
    m_reloadTimer.stop();
    DatabaseRunnerRecords* plan = m_core.runnerRecords();
    QString error;
    if (plan) {
        plan->beginReading();
        plan->endReading();
    }
    if (plan && plan->plan().isValid()) {
        m_usePlan = true;
        m_records.clear();
    } else {
        // Read into a local hash, so that a failed read leaves both m_records and the choice of
        // source as they were.
        QHash<qint64, PassRecord> records;
        if (m_core.scheduleRecords().readPass(records, &error)) {
            m_usePlan = false;
            m_records = std::move(records);
        }
    }
    recompute();
    // The reads of every schedule free their many small blocks amid what they keep; the C library keeps such pages
    // for the program's life unless asked, about a fifth of the idle program at fifty thousand tasks.
    if (m_core.tasks().rowCount() >= trimRows)
        malloc_trim(0);
}

// The pointer leads into the plan or into m_records and so must not be kept across a reload;
// workOut uses it at once.
const PassRecord* NextStartWatch::recordOf(qint64 taskId) const
{
    if (m_usePlan) {
        const DatabaseRunnerRecords* plan = m_core.runnerRecords();
        const TaskPlanCache::Entry* entry = plan ? plan->plan().find(taskId) : nullptr;
        return entry ? &entry->record : nullptr;
    }
    const auto found = m_records.constFind(taskId);
    return found == m_records.cend() ? nullptr : &found.value();
}

bool NextStartWatch::inRowOrder() const
{
    const TaskTableModel& tasks = m_core.tasks();
    if (m_next.size() != tasks.rowCount())
        return false;
    // Sorting moves rows without changing their number, so equal sizes are not enough and the ids
    // are compared too.
    for (int row = 0; row < m_next.size(); ++row) {
        if (m_next.at(row).taskId != tasks.taskIdAt(row))
            return false;
    }
    return true;
}

bool NextStartWatch::workOut(qint64 taskId, const QDateTime& now, QDateTime& next, QVector<Ahead>& ahead)
{
    const PassRecord* record = recordOf(taskId);
    if (!record || (record->kind != TaskKind::Copy && record->kind != TaskKind::Script))
        return false;
    next = ScheduleTest::nextStart(record->schedule, record->lastRun, m_core.programSettings(), now);
    // A start equal to now has come. At 12:00 a next start of 12:05 is filed as ahead, while 12:00
    // or an invalid time goes to m_everyMinute if the schedule is enabled. A disabled schedule
    // with nothing ahead is filed nowhere and waits for the next full pass.
    if (next.isValid() && next > now)
        ahead.append(Ahead(next.toMSecsSinceEpoch(), taskId));
    else if (record->schedule.enable_scheduler != 0)
        m_everyMinute.append(taskId);
    return true;
}

void NextStartWatch::showAll()
{
    m_core.tasks().setNextStarts(
        [this](int row, qint64 taskId) -> const QDateTime* {
            // The row may lie past the starts kept here or hold another task by now; such a row
            // gets no start rather than a neighbour's.
            if (row >= m_next.size())
                return nullptr;
            const Start& start = m_next.at(row);
            return start.taskId == taskId && start.known ? &start.next : nullptr;
        },
        m_computedWithSchedulerOn);
}

void NextStartWatch::recompute()
{
    const QDateTime now = m_core.clock().currentDateTime();
    const TaskTableModel& tasks = m_core.tasks();
    QVector<Start> next(tasks.rowCount());
    m_ahead.clear();
    m_ahead.reserve(tasks.rowCount());
    m_everyMinute.clear();
    for (int row = 0; row < next.size(); ++row) {
        Start& start = next[row];
        start.taskId = tasks.taskIdAt(row);
        start.known = workOut(start.taskId, now, start.next, m_ahead);
    }
    // Pairs order by time first and by task id second; the binary search in tick relies on this
    // order.
    std::sort(m_ahead.begin(), m_ahead.end());
    m_lastPassCount = tasks.rowCount();
    m_computedAt = now;
    m_computedWithSchedulerOn = schedulerOn();
    // Compared before the move below empties next; the signal waits until the table has the new
    // starts.
    const bool changed = next != m_next;
    m_next = std::move(next);
    showAll();
    if (changed)
        emit startsChanged();
}

void NextStartWatch::tick()
{
    const QDateTime now = m_core.clock().currentDateTime();
    // The calendar minute counts, not the time elapsed: 12:00:59 and 12:01:00 differ, 12:01:00 and
    // 12:01:59 do not.
    const bool sameMinute = m_computedAt.isValid() && m_computedAt.date() == now.date()
        && m_computedAt.time().hour() == now.time().hour() && m_computedAt.time().minute() == now.time().minute();
    const bool switched = m_computedWithSchedulerOn != schedulerOn();
    if (sameMinute && !switched)
        return;
    // A clock set back may bring a start nearer than one worked out before, and rows the table changed or sorted
    // since (before the reload they bring) no longer match the starts kept in row order: everything is worked out
    // again.
    if (!m_computedAt.isValid() || now < m_computedAt || !inRowOrder()) {
        recompute();
        return;
    }
    // The greatest id makes this pair sort after every start filed for this very millisecond, so
    // upper_bound counts those as come too.
    const Ahead last(now.toMSecsSinceEpoch(), std::numeric_limits<qint64>::max());
    const int cameCount = int(std::upper_bound(m_ahead.cbegin(), m_ahead.cend(), last) - m_ahead.cbegin());
    const QVector<Ahead> came = m_ahead.mid(0, cameCount);
    m_ahead.remove(0, cameCount);
    QVector<qint64> everyMinute;
    // workOut files tasks into m_everyMinute again during the pass, so the old list is taken out
    // first and walked separately.
    everyMinute.swap(m_everyMinute);
    TaskTableModel& tasks = m_core.tasks();
    QVector<Ahead> ahead;
    bool changed = false;
    const auto pass = [&](qint64 taskId) {
        const int row = tasks.rowOf(taskId);
        if (row < 0)
            return;
        Start& start = m_next[row];
        QDateTime next;
        const bool listed = workOut(taskId, now, next, ahead);
        // An unchanged result needs no table update. The time is compared just for listed tasks,
        // since workOut leaves next unset for the others.
        if (listed == start.known && (!listed || next == start.next))
            return;
        start.known = listed;
        start.next = next;
        changed = true;
        tasks.setNextStart(taskId, listed, next);
    };
    for (const Ahead& filed : came)
        pass(filed.second);
    for (qint64 taskId : everyMinute)
        pass(taskId);
    std::sort(ahead.begin(), ahead.end());
    const int kept = m_ahead.size();
    m_ahead += ahead;
    // Both halves are sorted, so merging them restores the order of m_ahead without sorting the
    // starts that were left alone.
    std::inplace_merge(m_ahead.begin(), m_ahead.begin() + kept, m_ahead.end());
    m_lastPassCount = came.size() + everyMinute.size();
    m_computedAt = now;
    // The pass updates single rows, but the scheduler's switch goes to the table with the whole
    // set, so a change of it needs showAll.
    if (switched) {
        m_computedWithSchedulerOn = schedulerOn();
        showAll();
    }
    if (changed)
        emit startsChanged();
}

QDateTime NextStartWatch::earliest(qint64* taskId) const
{
    QDateTime first;
    for (const Start& start : m_next) {
        // Known starts with an invalid time belong to tasks with none left and are passed over.
        if (start.known && start.next.isValid() && (!first.isValid() || start.next < first))
            first = start.next;
    }
    qint64 firstTask = 0;
    if (first.isValid()) {
        // Of tasks starting together the one listed first is named.
        const TaskTableModel& tasks = m_core.tasks();
        int firstRow = -1;
        for (const Start& start : m_next) {
            if (!start.known || start.next != first)
                continue;
            // The row is asked of the table because m_next may still be in the order from before a
            // sort. If rows 7 and 3 share the earliest time, the task in row 3 is named.
            const int row = tasks.rowOf(start.taskId);
            if (row >= 0 && (firstRow < 0 || row < firstRow)) {
                firstRow = row;
                firstTask = start.taskId;
            }
        }
    }
    // The id is 0 when no start is found.
    if (taskId)
        *taskId = firstTask;
    return first;
}
