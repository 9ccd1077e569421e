#include "scheduler/TaskPlanCache.h"

#include "platform/Clock.h"

#include <algorithm>
#include <iterator>

TaskPlanCache::TaskPlanCache(const Clock& clock)
    : m_clock(clock)
{
}

TaskPlanCache::Entry TaskPlanCache::entryOf(const PassRecord& record)
{
    PassRecord kept = record;
    kept.schedule.start_date = shared(record.schedule.start_date);
    kept.schedule.start_time = shared(record.schedule.start_time);
    return {kept, TaskScheduleTest(kept.schedule, kept.lastRun)};
}

QString TaskPlanCache::shared(const QString& text)
{
    const auto found = m_texts.constFind(text);
    if (found != m_texts.constEnd())
        return *found;
    m_texts.insert(text);
    return text;
}

const TaskPlanCache::Entry* TaskPlanCache::find(qint64 taskId) const
{
    const auto found = m_entries.constFind(taskId);
    return found == m_entries.constEnd() ? nullptr : &found.value();
}

void TaskPlanCache::clear()
{
    m_entries.clear();
    m_texts.clear();
    m_manyRead = -1;
    m_valid = false;
    m_readings.clear();
    m_readFor.clear();
    m_unconfirmed = -1;
}

bool TaskPlanCache::readAll(qint64 number, qint64 nowMs, QString* error)
{
    QHash<qint64, PassRecord> records;
    if (!m_records.readPass(records, error)) {
        clear();
        return false;
    }
    ++m_fullReads;
    m_entries.clear();
    m_texts.clear();
    m_entries.reserve(records.size());
    for (auto it = records.cbegin(); it != records.cend(); ++it)
        m_entries.insert(it.key(), entryOf(it.value()));
    m_valid = true;
    m_readings.clear();
    m_readFor.clear();
    if (m_unconfirmed >= 0 && nowMs - m_unconfirmedAtMs >= confirmMs) {
        // The confirmation: what was committed after the first read is read again as it settles.
        m_settled = m_unconfirmed;
        if (number != m_settled)
            m_readings.append({number, nowMs});
        m_unconfirmed = -1;
    } else {
        m_settled = number;
        m_unconfirmed = number;
        m_unconfirmedAtMs = nowMs;
    }
    return true;
}

bool TaskPlanCache::refresh(QString* error)
{
    qint64 number = 0;
    if (!m_records.readPlanCommit(&number, error)) {
        clear();
        return false;
    }
    const qint64 nowMs = m_clock.monotonicMs();
    if (!m_valid || number < m_settled)
        return readAll(number, nowMs, error);
    if (m_unconfirmed >= 0 && nowMs - m_unconfirmedAtMs >= confirmMs)
        return readAll(number, nowMs, error);
    const qint64 settledBefore = m_settled;
    while (!m_readings.isEmpty() && nowMs - m_readings.first().atMs >= settleMs) {
        m_settled = m_readings.first().number;
        m_readings.removeFirst();
    }
    // A settled commit is never looked at again, nor what a task was read for up to it.
    if (m_settled != settledBefore) {
        for (auto it = m_readFor.begin(); it != m_readFor.end();)
            it = it.value() <= m_settled ? m_readFor.erase(it) : std::next(it);
    }
    if (number == m_settled)
        return true;
    if (number - m_settled >= keptCommits)
        return readAll(number, nowMs, error);
    QHash<qint64, qint64> changes;
    if (!m_records.readPlanChanges(m_settled, changes, error)) {
        clear();
        return false;
    }
    // A change of many tasks, read together with every other task; one that a read of every task saw already is not
    // (the read that follows it by confirmMs covers a commit whose rows came late).
    const auto many = changes.constFind(0);
    if (many != changes.constEnd() && many.value() > std::max(m_unconfirmed, m_manyRead)) {
        m_manyRead = many.value();
        return readAll(number, nowMs, error);
    }
    changes.remove(0);
    QVector<qint64> taskIds;
    taskIds.reserve(changes.size());
    for (auto it = changes.cbegin(); it != changes.cend(); ++it) {
        if (m_readFor.value(it.key(), -1) < it.value())
            taskIds.append(it.key());
    }
    if (taskIds.size() > maxChangedRows)
        return readAll(number, nowMs, error);
    QHash<qint64, PassRecord> records;
    if (!m_records.readPassFor(taskIds, records, error)) {
        clear();
        return false;
    }
    m_rowReads += taskIds.size();
    for (qint64 taskId : taskIds) {
        m_readFor.insert(taskId, changes.value(taskId));
        const auto found = records.constFind(taskId);
        if (found == records.constEnd())
            m_entries.remove(taskId);
        else
            m_entries.insert(taskId, entryOf(found.value()));
    }
    if (m_readings.isEmpty() || m_readings.last().number != number)
        m_readings.append({number, nowMs});
    return true;
}
