#pragma once

#include "db/ScheduleRecords.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPair>
#include <QTimer>
#include <QVector>

class EngineCore;

// Keeps the task table's next starts current, worked out by the scheduler's own rule from the plan the scheduler
// keeps (read again only where commits changed it): every task's start is worked out a moment after the list is
// read and after each run, and when the minute changes only the tasks whose start has come or that have none known
// are worked out again, since a start still ahead stays the same until then.
class NextStartWatch : public QObject
{
    Q_OBJECT

public:
    // How long a reason to read the schedules waits for more of them.
    static constexpr int reloadDelayMs = 100;
    // From this many tasks on, a reload gives the heap's free pages back to the system.
    static constexpr int trimRows = 2000;

    explicit NextStartWatch(EngineCore& core, QObject* parent = nullptr);

    // Brings the plan up to date and works every start out; a failed read keeps what was known.
    void reload();
    // The same a moment later, together with the other reasons that come meanwhile.
    void reloadSoon();
    // Works every start out for the clock's time now from the plan last read.
    void recompute();
    // The interface timer's look: once the minute or the scheduler's switch changed, works out again the starts
    // that have come and those not known.
    void tick();
    // The earliest next start of the tasks in the table, with its task; invalid without one.
    QDateTime earliest(qint64* taskId = nullptr) const;
    bool reloadPending() const { return m_reloadTimer.isActive(); }
    // How many tasks the last pass worked out, for the tests of the minute's pass.
    int lastPassCount() const { return m_lastPassCount; }

signals:
    void startsChanged();

private:
    bool schedulerOn() const;
    // The task's record from the scheduler's plan, or from the watch's own read when there is no plan.
    const PassRecord* recordOf(qint64 taskId) const;
    // A row's task and its next start: not known for a task the table shows no start of, an invalid time when none
    // is left.
    struct Start
    {
        qint64 taskId = 0;
        QDateTime next;
        bool known = false;
        bool operator==(const Start& other) const
        {
            return taskId == other.taskId && known == other.known && next == other.next;
        }
        bool operator!=(const Start& other) const { return !(*this == other); }
    };
    // A start still ahead: its time (milliseconds since the epoch) and its task.
    using Ahead = QPair<qint64, qint64>;

    // Works the task's start out for `now` into `next`, and files it as ahead or as worked out every minute;
    // answers false for a task the table does not show a start of.
    bool workOut(qint64 taskId, const QDateTime& now, QDateTime& next, QVector<Ahead>& ahead);
    // Whether m_next still matches the table's rows one to one.
    bool inRowOrder() const;
    void showAll();

    EngineCore& m_core;
    // Only while the scheduler's plan cannot be used.
    QHash<qint64, PassRecord> m_records;
    bool m_usePlan = false;
    // In the table's row order as of the last pass over every task: flat tables instead of a hash, a map and a set
    // hold half their memory, in two blocks instead of one per task.
    QVector<Start> m_next;
    // The starts still ahead by their time, and the tasks worked out again every minute (a start that has come, or
    // none left while the schedule is on).
    QVector<Ahead> m_ahead;
    QVector<qint64> m_everyMinute;
    QTimer m_reloadTimer;
    QDateTime m_computedAt;
    bool m_computedWithSchedulerOn = false;
    int m_lastPassCount = 0;
};
