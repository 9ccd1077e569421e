#pragma once

#include <QDateTime>
#include <QElapsedTimer>

// Where a script job takes its time stamps and its run time from; tests replace it to see a long run
// without waiting for one.
class ScriptClock
{
public:
    virtual ~ScriptClock() = default;
    virtual QDateTime currentDateTime() const;
    // Starts the measurement of one run.
    virtual void start();
    // Milliseconds since start().
    virtual qint64 elapsedMs() const;

private:
    QElapsedTimer m_timer;
};
