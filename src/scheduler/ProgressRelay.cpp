#include "scheduler/ProgressRelay.h"

#include <QMutexLocker>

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
        auto it = m_latest.find(taskId);
        if (it == m_latest.end()) {
            m_latest.insert(taskId, percent);
            m_order.append(taskId);
        } else {
            *it = percent;
        }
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
    QHash<qint64, double> latest;
    QVector<qint64> order;
    {
        QMutexLocker lock(&m_lock);
        latest.swap(m_latest);
        order.swap(m_order);
        m_armed = false;
    }
    m_timer.stop();
    for (qint64 taskId : qAsConst(order))
        emit progress(taskId, latest.value(taskId));
}
