/*
 * Collects percents and activities posted from job threads and emits them in batches on the
 * relay's own thread. Both paths work alike: a post stores the newest value per task under m_lock,
 * the first post after a delivery queues a call that starts a single-shot timer, and the timer's
 * flush swaps the list out and emits it. Activities of copy tasks also get their speed and time
 * left during the flush.
 */
#include "scheduler/ProgressRelay.h"

#include "platform/Clock.h"

#include <QMutexLocker>

#include <algorithm>

ProgressRelay::ProgressRelay(QObject* parent, int intervalMs)
    : QObject(parent)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(intervalMs);
    connect(&m_timer, &QTimer::timeout, this, &ProgressRelay::flush);
    // A queued connection can carry a JobActivity only if its type is registered.
    qRegisterMetaType<JobActivity>();
    m_activityTimer.setSingleShot(true);
    // Never early, so that a task is told about at most five times a second.
    m_activityTimer.setTimerType(Qt::PreciseTimer);
    m_activityTimer.setInterval(activityIntervalMs);
    connect(&m_activityTimer, &QTimer::timeout, this, &ProgressRelay::flushActivity);
}

void ProgressRelay::setClock(const Clock* clock)
{
    m_clock = clock;
}

void ProgressRelay::postActivity(const JobActivity& activity)
{
    bool arm = false;
    {
        QMutexLocker lock(&m_lock);
        auto it = std::find_if(m_activities.begin(), m_activities.end(),
                               [&activity](const JobActivity& entry) { return entry.taskId == activity.taskId; });
        if (it == m_activities.end())
            m_activities.append(activity);
        else
            *it = activity;
        // Reading and setting the flag under one lock lets a single post per delivery queue the
        // timer call, however many threads post at once.
        arm = !m_activityArmed;
        m_activityArmed = true;
    }
    if (arm)
        QMetaObject::invokeMethod(this, &ProgressRelay::armActivityTimer, Qt::QueuedConnection);
}

void ProgressRelay::armActivityTimer()
{
    // A direct flush can clear the flag while an earlier arm call is still queued, so two may
    // arrive; restarting a running timer would push the delivery back.
    if (!m_activityTimer.isActive())
        m_activityTimer.start();
}

void ProgressRelay::flushActivity()
{
    QVector<JobActivity> latest;
    {
        QMutexLocker lock(&m_lock);
        // List and flag change under the same lock, so a post that comes later finds the flag
        // clear and arms a new delivery. The signals go out after the lock is released, so a
        // receiver may post again without a deadlock.
        latest.swap(m_activities);
        m_activityArmed = false;
    }
    m_activityTimer.stop();
    const qint64 now = (m_clock ? *m_clock : Clock::system()).monotonicMs();
    for (JobActivity& activity : latest) {
        if (activity.isCopy()) {
            TransferRate& rate = m_rates[activity.taskId];
            rate.add(now, activity.bytesDone);
            activity.bytesPerSecond = rate.bytesPerSecond();
            activity.secondsLeft = rate.secondsLeft(activity.bytesTotal);
        }
        emit this->activity(activity);
    }
}

void ProgressRelay::forgetActivity(qint64 taskId)
{
    // The rates are touched without the lock, so this belongs on the relay's thread. The armed
    // flag stays set: the pending flush then finds one entry fewer and clears it.
    m_rates.remove(taskId);
    QMutexLocker lock(&m_lock);
    m_activities.erase(std::remove_if(m_activities.begin(), m_activities.end(),
                                      [taskId](const JobActivity& entry) { return entry.taskId == taskId; }),
                       m_activities.end());
}

void ProgressRelay::post(qint64 taskId, double percent)
{
    bool arm = false;
    {
        QMutexLocker lock(&m_lock);
        auto it = std::find_if(m_latest.begin(), m_latest.end(),
                               [taskId](const Latest& entry) { return entry.taskId == taskId; });
        if (it == m_latest.end())
            m_latest.append({taskId, percent});
        else
            it->percent = percent;
        arm = !m_armed;
        m_armed = true;
    }
    // Only the first post after a delivery crosses threads; the timer itself must be started on its own thread.
    if (arm)
        QMetaObject::invokeMethod(this, &ProgressRelay::armTimer, Qt::QueuedConnection);
}

void ProgressRelay::armTimer()
{
    if (!m_timer.isActive())
        m_timer.start();
}

void ProgressRelay::flush()
{
    QVector<Latest> latest;
    {
        QMutexLocker lock(&m_lock);
        latest.swap(m_latest);
        m_armed = false;
    }
    // After a direct flush the running timer would only deliver an empty list.
    m_timer.stop();
    for (const Latest& entry : qAsConst(latest))
        emit progress(entry.taskId, entry.percent);
}
