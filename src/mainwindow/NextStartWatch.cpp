#include "NextStartWatch.h"

#include "core/EngineCore.h"
#include "platform/Clock.h"
#include "scheduler/DatabaseRunnerRecords.h"
#include "scheduler/ScheduleRule.h"
#include "scheduler/TaskRunner.h"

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
    m_reloadTimer.start();
}

bool NextStartWatch::schedulerOn() const
{
    return m_core.hasRunner() && m_core.runner().schedulerOn();
}

void NextStartWatch::reload()
{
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
        QHash<qint64, PassRecord> records;
        if (m_core.scheduleRecords().readPass(records, &error)) {
            m_usePlan = false;
            m_records = std::move(records);
        }
    }
    recompute();
}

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

void NextStartWatch::unfile(qint64 taskId)
{
    const auto old = m_next.constFind(taskId);
    if (old != m_next.cend() && old->isValid())
        m_ahead.remove(old->toMSecsSinceEpoch(), taskId);
    m_everyMinute.remove(taskId);
}

bool NextStartWatch::update(qint64 taskId, const QDateTime& now, bool known)
{
    const PassRecord* record = recordOf(taskId);
    const bool listed = record && (record->kind == TaskKind::Copy || record->kind == TaskKind::Script);
    const auto old = m_next.constFind(taskId);
    const bool wasKnown = old != m_next.cend();
    const QDateTime before = wasKnown ? old.value() : QDateTime();
    if (known)
        unfile(taskId);
    if (!listed) {
        m_next.remove(taskId);
        return wasKnown;
    }
    const QDateTime next = ScheduleTest::nextStart(record->schedule, record->lastRun, m_core.programSettings(), now);
    m_next.insert(taskId, next);
    if (next.isValid() && next > now)
        m_ahead.insert(next.toMSecsSinceEpoch(), taskId);
    else if (record->schedule.enable_scheduler != 0)
        m_everyMinute.insert(taskId);
    return !wasKnown || before != next;
}

void NextStartWatch::recompute()
{
    const QDateTime now = m_core.clock().currentDateTime();
    const TaskTableModel& tasks = m_core.tasks();
    QHash<qint64, QDateTime> before;
    before.swap(m_next);
    m_ahead.clear();
    m_everyMinute.clear();
    for (int row = 0; row < tasks.rowCount(); ++row)
        update(tasks.taskIdAt(row), now, false);
    m_lastPassCount = tasks.rowCount();
    m_computedAt = now;
    m_computedWithSchedulerOn = schedulerOn();
    const bool changed = before != m_next;
    m_core.tasks().setNextStarts(m_next, m_computedWithSchedulerOn);
    if (changed)
        emit startsChanged();
}

void NextStartWatch::tick()
{
    const QDateTime now = m_core.clock().currentDateTime();
    const bool sameMinute = m_computedAt.isValid() && m_computedAt.date() == now.date()
        && m_computedAt.time().hour() == now.time().hour() && m_computedAt.time().minute() == now.time().minute();
    const bool switched = m_computedWithSchedulerOn != schedulerOn();
    if (sameMinute && !switched)
        return;
    // A clock set back may bring a start nearer than one worked out before: everything is worked out again.
    if (!m_computedAt.isValid() || now < m_computedAt) {
        recompute();
        return;
    }
    QVector<qint64> due;
    const qint64 nowMs = now.toMSecsSinceEpoch();
    for (auto it = m_ahead.cbegin(); it != m_ahead.cend() && it.key() <= nowMs; ++it)
        due.append(it.value());
    for (qint64 taskId : m_everyMinute)
        due.append(taskId);
    TaskTableModel& tasks = m_core.tasks();
    bool changed = false;
    for (qint64 taskId : due) {
        if (tasks.rowOf(taskId) < 0)
            continue;
        if (update(taskId, now, true)) {
            changed = true;
            tasks.setNextStart(taskId, m_next.contains(taskId), m_next.value(taskId));
        }
    }
    m_lastPassCount = due.size();
    m_computedAt = now;
    if (switched) {
        m_computedWithSchedulerOn = schedulerOn();
        tasks.setNextStarts(m_next, m_computedWithSchedulerOn);
    }
    if (changed)
        emit startsChanged();
}

QDateTime NextStartWatch::earliest(qint64* taskId) const
{
    QDateTime first;
    for (auto it = m_next.cbegin(); it != m_next.cend(); ++it) {
        if (it->isValid() && (!first.isValid() || *it < first))
            first = *it;
    }
    qint64 firstTask = 0;
    if (first.isValid()) {
        // Of tasks starting together the one listed first is named.
        const TaskTableModel& tasks = m_core.tasks();
        int firstRow = -1;
        for (auto it = m_next.cbegin(); it != m_next.cend(); ++it) {
            if (*it != first)
                continue;
            const int row = tasks.rowOf(it.key());
            if (row >= 0 && (firstRow < 0 || row < firstRow)) {
                firstRow = row;
                firstTask = it.key();
            }
        }
    }
    if (taskId)
        *taskId = firstTask;
    return first;
}
