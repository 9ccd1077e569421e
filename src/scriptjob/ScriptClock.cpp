/*
 * Takes time stamps from the system clock and run time from a separate timer.
 */
#include "scriptjob/ScriptClock.h"

QDateTime ScriptClock::currentDateTime() const
{
    return QDateTime::currentDateTime();
}

void ScriptClock::start()
{
    m_timer.start();
}

qint64 ScriptClock::elapsedMs() const
{
    // Before the first start(), elapsed() would be undefined, hence 0.
    return m_timer.isValid() ? m_timer.elapsed() : 0;
}
