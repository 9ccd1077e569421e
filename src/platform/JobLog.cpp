/*
 * Collects a run's lines under m_lock and takes time stamps and run time from one replaceable
 * clock. The lock guards m_lines alone; m_clock is read without it, so it must not change during a
 * run.
 */
#include "platform/JobLog.h"

#include "platform/Clock.h"

#include <QDateTime>
#include <QMutexLocker>

JobLog::JobLog()
    : m_clock(&Clock::system())
{
}

void JobLog::setClock(const Clock* clock)
{
    m_clock = clock ? clock : &Clock::system();
}

void JobLog::append(const QString& line)
{
    QMutexLocker lock(&m_lock);
    m_lines.append(line);
}

int JobLog::size() const
{
    QMutexLocker lock(&m_lock);
    return m_lines.size();
}

void JobLog::insert(int at, const QStringList& lines)
{
    QMutexLocker lock(&m_lock);
    // An index past the end becomes an append, and one lock over the whole loop keeps the inserted
    // lines together.
    at = qBound(0, at, m_lines.size());
    for (int i = 0; i < lines.size(); ++i)
        m_lines.insert(at + i, lines.at(i));
}

QStringList JobLog::lines() const
{
    QMutexLocker lock(&m_lock);
    // The copy shares its data until the next change, so the lock is held only briefly.
    return m_lines;
}

QString JobLog::timeStamp() const
{
    return m_clock->currentDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
}

void JobLog::startRun()
{
    m_runStartMs = m_clock->monotonicMs();
}

qint64 JobLog::elapsedMs() const
{
    return m_clock->monotonicMs() - m_runStartMs;
}

QString JobLog::durationText(qint64 milliseconds)
{
    // For example, 3725999 ms is 3725 whole seconds: 1 hour, 2 minutes, 5 seconds; hours run past
    // 24.
    const qint64 seconds = milliseconds / 1000;
    return QString::number(seconds / 3600) + QStringLiteral(" час., ") + QString::number((seconds % 3600) / 60)
        + QStringLiteral(" мин., ") + QString::number(seconds % 60) + QStringLiteral(" сек.");
}

QString JobLog::taskLine(const QString& taskName, const QString& suffix)
{
    return QStringLiteral("Задание ") + taskName + suffix;
}
