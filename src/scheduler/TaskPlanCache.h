#pragma once

#include "db/ScheduleRecords.h"
#include "scheduler/ScheduleRule.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QVector>

class Clock;

// Every task's kind, schedule and last run as the scheduler's pass reads them, kept between ticks. Each refresh reads
// one number, the latest commit that changed any of them (in this program or another on the same database), and
// only when it moved the tasks those commits name; a change of many tasks at once, a number that went back, or a gap
// longer than the database keeps notes of reads every task again.
class TaskPlanCache
{
public:
    struct Entry
    {
        PassRecord record;
        TaskScheduleTest test;
    };

    // A commit's number is visible a moment before its rows are; the notes of changes are looked at again until they
    // are this old, so that a commit whose rows came late is still read (once: a task is read again only for a
    // commit newer than the one it was read for).
    static constexpr qint64 settleMs = 60 * 1000;
    // A read of every task is made once more this long after, for the commits that were just being made meanwhile.
    static constexpr qint64 confirmMs = 2000;
    // More changed tasks than this are read together with the rest.
    static constexpr int maxChangedRows = 1000;
    // The database keeps the notes of this many commits (see TASK_PLAN_COMMITTED).
    static constexpr qint64 keptCommits = 10000;

    explicit TaskPlanCache(const Clock& clock);

    // Brings the cache up to the database; false, with the cache emptied, when it cannot be read this way (no
    // connection, a database without the notes).
    bool refresh(QString* error = nullptr);
    bool isValid() const { return m_valid; }
    // The task's entry, null for a task the database does not hold.
    const Entry* find(qint64 taskId) const;
    void clear();

    // How many reads of every task and of single changed tasks the cache has made, for the tests of its reading.
    int fullReads() const { return m_fullReads; }
    int rowReads() const { return m_rowReads; }

private:
    bool readAll(qint64 number, qint64 nowMs, QString* error);
    Entry entryOf(const PassRecord& record);
    // Many tasks share a start date and time, so each distinct text is held once for all of them.
    QString shared(const QString& text);

    struct Reading
    {
        qint64 number = 0;
        qint64 atMs = 0;
    };

    const Clock& m_clock;
    ScheduleRecords m_records;
    QHash<qint64, Entry> m_entries;
    // The texts the entries share, gathered anew by each read of every task.
    QSet<QString> m_texts;
    bool m_valid = false;
    // Every commit up to this number is read and visible.
    qint64 m_settled = 0;
    // Numbers read since, younger than settleMs, oldest first.
    QVector<Reading> m_readings;
    // For each task read since the last read of every task: the newest commit it was read for.
    QHash<qint64, qint64> m_readFor;
    // The newest change of many tasks at once that a read of every task was made for.
    qint64 m_manyRead = -1;
    // The number of a read of every task still to be confirmed, and when it was made; -1 when none is pending.
    qint64 m_unconfirmed = -1;
    qint64 m_unconfirmedAtMs = 0;
    int m_fullReads = 0;
    int m_rowReads = 0;
};
