/*
 * Merges percent reports from job threads into batches. post() keeps the latest value per task and
 * queues armTimer() once; the single-shot timer then calls flush(), which emits the batch. m_lock
 * guards the list and m_armed together.
 */
#include "scheduler/ProgressRelay.h"

#include <QMutexLocker>

#include <algorithm>

ProgressRelay::ProgressRelay(QObject* parent, int intervalMs)
    : QObject(parent)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(intervalMs);
    connect(&m_timer, &QTimer::timeout, this, &ProgressRelay::flush);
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
        // Taking the list out lets the signals go out unlocked; a slot that posts again would
        // otherwise deadlock on this non-recursive mutex.
        latest.swap(m_latest);
        // Cleared under the same lock as the swap, so a later post arms a new delivery.
        m_armed = false;
    }
    m_timer.stop();
    for (const Latest& entry : qAsConst(latest))
        emit progress(entry.taskId, entry.percent);
}
