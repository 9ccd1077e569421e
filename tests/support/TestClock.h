#pragma once

#include "platform/Clock.h"

#include <QDateTime>

#include <atomic>

// A clock that stands at a given moment. Each read of the time of day moves it on by `secondsPerRead` and each
// read of the run-time clock by `msPerRead`, so that a test sees how often and in which order the time is read
// and a run that lasts as long as the test says, without waiting. With no run-time step the run-time clock stands
// still, so a script's pause would never end under it.
class TestClock : public Clock
{
public:
    explicit TestClock(QDateTime now, qint64 msPerRead = 0, int secondsPerRead = 0)
        : m_now(std::move(now))
        , m_msPerRead(msPerRead)
        , m_secondsPerRead(secondsPerRead)
    {
    }
    QDateTime currentDateTime() const override { return m_now.addSecs(qint64(m_secondsPerRead) * m_dateReads++); }
    qint64 monotonicMs() const override { return m_msPerRead * m_runReads++; }
    int dateTimeReads() const { return m_dateReads.load(); }

private:
    QDateTime m_now;
    qint64 m_msPerRead;
    int m_secondsPerRead;
    mutable std::atomic<int> m_dateReads{0};
    mutable std::atomic<qint64> m_runReads{0};
};
