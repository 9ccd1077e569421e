#pragma once

#include "db/ScheduleRecords.h"
#include "scheduler/ScheduleRule.h"

#include <QHash>
#include <QSet>
#include <QString>
#include <QVector>

#include <functional>
#include <memory>
#include <thread>

class Clock;
class QObject;

// Every task's kind, schedule and last run as the scheduler's pass reads them, kept between ticks. Each refresh reads
// one number, the latest commit that changed any of them (in this program or another on the same database), and
// only when it moved the tasks those commits name; a change of many tasks at once, a number that went back, or a gap
// longer than the database keeps notes of reads every task again. A tick's refresh reads many tasks on a thread of
// its own with its own connection and swaps the result in on the cache's thread once it is in.
class TaskPlanCache
{
public:
    // What a refresh that does not wait found.
    enum class State
    {
        // The plan is up to the database, as refresh() would leave it.
        Current,
        // A read that the plan depends on runs in the background; the plan must not be used until it is in.
        Reading,
        // The plan cannot be read this way (see refresh()); the cache is emptied.
        Failed
    };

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

    // When the refresh does not wait, a read of every task goes to the background from this many tasks on, and a
    // read of changed tasks when there are more of them than this: below them a read costs about a statement.
    static constexpr int backgroundTasks = 256;
    static constexpr int backgroundRows = 64;

    explicit TaskPlanCache(const Clock& clock);
    // Waits for a background read still running.
    ~TaskPlanCache();
    TaskPlanCache(const TaskPlanCache&) = delete;
    TaskPlanCache& operator=(const TaskPlanCache&) = delete;

    // Brings the cache up to the database; false, with the cache emptied, when it cannot be read this way (no
    // connection, a database without the notes). It waits for a background read and reads everything itself.
    bool refresh(QString* error = nullptr);
    // The same without waiting: a large read is started in the background and Reading answered until it is in.
    // `expectedTasks` is how many tasks a read of every task would meet, as far as the caller knows.
    State refreshWithoutWaiting(int expectedTasks, QString* error = nullptr);
    // Called on the cache's thread when a background read has ended; the next refresh takes its result.
    void setArrivalHandler(std::function<void()> handler) { m_arrived = std::move(handler); }
    // Whether a background read is still running; one that has ended is taken in by the next refresh.
    bool isReading() const;
    bool isValid() const { return m_valid; }
    // The task's entry, null for a task the database does not hold.
    const Entry* find(qint64 taskId) const;
    void clear();

    // How many reads of every task and of single changed tasks the cache has made, for the tests of its reading.
    int fullReads() const { return m_fullReads; }
    int rowReads() const { return m_rowReads; }
    // How many of those reads ran in the background.
    int backgroundReads() const { return m_backgroundReads; }
    // For the tests: the sizes from which reads go to the background, and what the background thread does once it has
    // read, before it hands the result back (to hold the result back until the test lets it go; false fails the
    // read).
    void setBackgroundFrom(int tasks, int rows)
    {
        m_backgroundFrom = tasks;
        m_backgroundRowsFrom = rows;
    }
    void setBeforeBackgroundResult(std::function<bool()> hook) { m_beforeResult = std::move(hook); }

private:
    struct Job;

    State update(bool wait, int expectedTasks, QString* error);
    // A read of every task, made here or started in the background; `manyNumber` is the change of many tasks it is
    // made for, -1 for none.
    State readAll(qint64 number, qint64 nowMs, bool wait, int expectedTasks, bool blocking, qint64 manyNumber,
                  QString* error);
    void applyAll(QHash<qint64, Entry>& entries, QSet<QString>& texts, qint64 number, qint64 atMs, bool confirms);
    void applyRows(const QVector<qint64>& taskIds, const QHash<qint64, qint64>& changes,
                   const QHash<qint64, PassRecord>& records, qint64 number, qint64 atMs);
    void startJob(std::unique_ptr<Job> job);
    // Takes the ended background read in; false, with the cache emptied, when it failed.
    bool finishJob(QString* error);
    Entry entryOf(const PassRecord& record) { return entryOf(record, m_texts); }
    // Many tasks share a start date and time, so each distinct text is held once for all of them.
    static Entry entryOf(const PassRecord& record, QSet<QString>& texts);
    static QString shared(const QString& text, QSet<QString>& texts);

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
    // The number the latest read of every task was made after.
    qint64 m_snapshot = -1;
    int m_fullReads = 0;
    int m_rowReads = 0;
    int m_backgroundReads = 0;
    int m_backgroundFrom = backgroundTasks;
    int m_backgroundRowsFrom = backgroundRows + 1;
    std::function<bool()> m_beforeResult;
    std::function<void()> m_arrived;
    // The background read in flight, null when none runs.
    std::unique_ptr<Job> m_job;
    // Lives on the cache's thread, so that the end of a background read is handled there.
    std::unique_ptr<QObject> m_receiver;
    // Frees a plan that a background read replaced, away from the cache's thread.
    std::thread m_disposer;
};
