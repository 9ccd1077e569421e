#include "NextStartWatch.h"

#include "core/EngineCore.h"
#include "platform/Clock.h"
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
    QHash<qint64, PassRecord> records;
    QString error;
    if (m_core.scheduleRecords().readPass(records, &error))
        m_records = std::move(records);
    recompute();
}

void NextStartWatch::recompute()
{
    const QDateTime now = m_core.clock().currentDateTime();
    const ProgramSettings& settings = m_core.programSettings();
    const TaskTableModel& tasks = m_core.tasks();
    QHash<qint64, QDateTime> next;
    for (int row = 0; row < tasks.rowCount(); ++row) {
        const qint64 taskId = tasks.taskIdAt(row);
        const auto record = m_records.constFind(taskId);
        if (record == m_records.cend())
            continue;
        if (record->kind != TaskKind::Copy && record->kind != TaskKind::Script)
            continue;
        next.insert(taskId, ScheduleTest::nextStart(record->schedule, record->lastRun, settings, now));
    }
    m_computedAt = now;
    m_computedWithSchedulerOn = schedulerOn();
    const bool changed = next != m_next;
    m_next = std::move(next);
    m_core.tasks().setNextStarts(m_next, m_computedWithSchedulerOn);
    if (changed)
        emit startsChanged();
}

void NextStartWatch::tick()
{
    const QDateTime now = m_core.clock().currentDateTime();
    const bool sameMinute = m_computedAt.isValid() && m_computedAt.date() == now.date()
        && m_computedAt.time().hour() == now.time().hour() && m_computedAt.time().minute() == now.time().minute();
    if (!sameMinute || m_computedWithSchedulerOn != schedulerOn())
        recompute();
}

QDateTime NextStartWatch::earliest(qint64* taskId) const
{
    QDateTime first;
    qint64 firstTask = 0;
    const TaskTableModel& tasks = m_core.tasks();
    // In row order, so that of tasks starting together the one listed first is named.
    for (int row = 0; row < tasks.rowCount(); ++row) {
        const QDateTime next = m_next.value(tasks.taskIdAt(row));
        if (next.isValid() && (!first.isValid() || next < first)) {
            first = next;
            firstTask = tasks.taskIdAt(row);
        }
    }
    if (taskId)
        *taskId = firstTask;
    return first;
}
