#include "job/TransferRate.h"

void TransferRate::add(qint64 atMs, qint64 bytesDone)
{
    m_samples.append({atMs, bytesDone});
    // The oldest moment kept is the last one at or before the window's start, so that the window is always covered.
    int drop = 0;
    while (drop + 1 < m_samples.size() && m_samples.at(drop + 1).first <= atMs - windowMs)
        ++drop;
    m_samples.remove(0, drop);
}

qint64 TransferRate::bytesPerSecond() const
{
    if (m_samples.size() < 2)
        return -1;
    const qint64 span = m_samples.last().first - m_samples.first().first;
    if (span < 200)
        return -1;
    return qMax<qint64>(0, (m_samples.last().second - m_samples.first().second) * 1000 / span);
}

qint64 TransferRate::secondsLeft(qint64 bytesTotal) const
{
    const qint64 speed = bytesPerSecond();
    if (speed <= 0 || bytesTotal <= 0 || m_samples.isEmpty())
        return -1;
    const qint64 rest = qMax<qint64>(0, bytesTotal - m_samples.last().second);
    return (rest + speed - 1) / speed;
}
