#pragma once

#include "job/JobActivity.h"
#include "job/TransferRate.h"

#include <QHash>
#include <QMutex>
#include <QObject>
#include <QThread>
#include <QTimer>
#include <QVector>

#include <type_traits>

class Clock;

// Carries the percent signals of copy jobs to the thread the relay lives on at a bounded rate. A job sends one
// per 64 KiB chunk and one per file it skips, tens of thousands a second on small files; a queued connection
// would wake the GUI thread for each of them, which costs the job more time than copying a small file. The
// relay is connected directly, keeps the latest percent per task and hands the latest values on once per
// interval, so the table shows what it would have shown, a little later at most. A job's activity (its current
// file, files and bytes done) crosses the same way, at most five times a second, and gains its speed here.
class ProgressRelay : public QObject, public ActivitySink
{
    Q_OBJECT

public:
    static constexpr int defaultIntervalMs = 40;
    static constexpr int activityIntervalMs = 200;

    explicit ProgressRelay(QObject* parent = nullptr, int intervalMs = defaultIntervalMs);
    // The clock the speeds are measured by; null gives back the system clock. The relay does not own it.
    void setClock(const Clock* clock);

    // Connects the job's percent signal to post() directly; the job must have ended before the relay is
    // destroyed, as the window's shut-down makes sure. Any QObject with a signal
    // `setPercent(qint64,double)` can be followed; the connections end when either object is destroyed.
    template <typename Job> void follow(Job* job)
    {
        connect(job, &Job::setPercent, this, &ProgressRelay::post, Qt::DirectConnection);
        // The last percent of a job is handed on as soon as its thread has ended, not an interval later.
        if constexpr (std::is_base_of_v<QThread, Job>)
            connect(job, &QThread::finished, this, &ProgressRelay::flush, Qt::QueuedConnection);
    }

    // Safe from any thread: records the percent and makes sure a delivery is on its way.
    void post(qint64 taskId, double percent);
    // Hands on what has been posted so far at once; on the relay's own thread (tests, a job's end).
    void flush();

    // Safe from any thread: keeps the task's latest activity and makes sure a delivery is on its way.
    void postActivity(const JobActivity& activity) override;
    // Hands on the latest activities at once, each with its speed and time left; on the relay's own thread.
    void flushActivity();
    // The task's run has ended: its speed starts anew with the next run, and what it posted last is dropped.
    void forgetActivity(qint64 taskId);

signals:
    // Emitted on the relay's thread, once per task and delivery, with the latest percent posted.
    void progress(qint64 taskId, double percent);
    // Emitted on the relay's thread, at most once per task and activity interval.
    void activity(JobActivity activity);

private:
    void armTimer();
    void armActivityTimer();

    struct Latest
    {
        qint64 taskId;
        double percent;
    };

    QMutex m_lock;
    // One entry per task posted since the last delivery, in the order tasks first posted; only a few jobs run
    // at once, so a short list beats a hash.
    QVector<Latest> m_latest;
    bool m_armed = false;
    QTimer m_timer;
    // Guarded by m_lock like the percents.
    QVector<JobActivity> m_activities;
    bool m_activityArmed = false;
    QTimer m_activityTimer;
    // The relay's thread only.
    QHash<qint64, TransferRate> m_rates;
    const Clock* m_clock = nullptr;
};
