#pragma once

#include <QPair>
#include <QVector>
#include <QtGlobal>

// Bytes per second over the last few seconds of a run, from the byte counts seen at given moments, and the time
// the rest takes at that speed.
class TransferRate
{
public:
    static constexpr qint64 windowMs = 5000;

    // `atMs` from a monotonic clock, `bytesDone` never less than the last one added.
    void add(qint64 atMs, qint64 bytesDone);
    // -1 until two moments at least a fifth of a second apart are known.
    qint64 bytesPerSecond() const;
    // Whole seconds left for `bytesTotal` at the current speed; -1 when the speed or the total is not known.
    qint64 secondsLeft(qint64 bytesTotal) const;

private:
    QVector<QPair<qint64, qint64>> m_samples;
};
