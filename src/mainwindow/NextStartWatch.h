#pragma once

#include "db/ScheduleRecords.h"

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QTimer>

class EngineCore;

// Keeps the task table's next starts current, worked out by the scheduler's own rule: the schedules and last runs are
// read again (one statement for every task) a moment after the list is read and after each run, and the starts are
// worked out again from them whenever the minute or the scheduler's switch changed.
class NextStartWatch : public QObject
{
    Q_OBJECT

public:
    // How long a reason to read the schedules waits for more of them.
    static constexpr int reloadDelayMs = 100;

    explicit NextStartWatch(EngineCore& core, QObject* parent = nullptr);

    // Reads the schedules now and works the starts out; a failed read keeps what was known.
    void reload();
    // The same a moment later, together with the other reasons that come meanwhile.
    void reloadSoon();
    // Works the starts out for the clock's time now from the schedules last read.
    void recompute();
    // The interface timer's look: works the starts out again once the minute or the scheduler's switch changed.
    void tick();
    // The earliest next start of the tasks in the table, with its task; invalid without one.
    QDateTime earliest(qint64* taskId = nullptr) const;
    bool reloadPending() const { return m_reloadTimer.isActive(); }

signals:
    void startsChanged();

private:
    bool schedulerOn() const;

    EngineCore& m_core;
    QHash<qint64, PassRecord> m_records;
    QHash<qint64, QDateTime> m_next;
    QTimer m_reloadTimer;
    QDateTime m_computedAt;
    bool m_computedWithSchedulerOn = false;
};
