#pragma once

// Spaces out the connection rebuilds while the database stays out of reach. Every open that fails can hold the
// window for the client's connection timeout, so after the n-th failure in a row the next 2^n - 1 ticks of the
// interface timer try nothing (at most maxSkippedTicks()); an open that succeeds brings back a try on every tick.
class RebuildPacing
{
public:
    // Called once per tick whose probe failed: whether this tick rebuilds the connection.
    bool attemptNow();
    void opened();
    void failed();
    int failuresInARow() const { return m_failures; }
    // 63 ticks of 700 ms: a try about every 45 seconds while the server stays away.
    static int maxSkippedTicks();

private:
    int m_failures = 0;
    int m_ticksToSkip = 0;
};
