#pragma once

#include <QDateTime>

// Where the program takes the time of day and measures how long things take. Jobs, the scheduler and start-up
// are handed one; tests hand in their own to stand at a given moment or to see a long run without waiting.
class Clock
{
public:
    virtual ~Clock() = default;
    // Local time.
    virtual QDateTime currentDateTime() const;
    // Milliseconds from a fixed point that never jumps, for run times.
    virtual qint64 monotonicMs() const;

    // The real clock, for whoever is given no other.
    static const Clock& system();
};
