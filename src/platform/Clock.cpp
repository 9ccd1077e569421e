#include "platform/Clock.h"

#include <QElapsedTimer>

QDateTime Clock::currentDateTime() const
{
    return QDateTime::currentDateTime();
}

qint64 Clock::monotonicMs() const
{
    // QElapsedTimer's reference point is fixed (the monotonic clock's zero), so its value is comparable across calls.
    QElapsedTimer timer;
    timer.start();
    return timer.msecsSinceReference();
}

const Clock& Clock::system()
{
    static const Clock clock;
    return clock;
}
