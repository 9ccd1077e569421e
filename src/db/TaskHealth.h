#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>

// What the program knows of a task's clean ends and how long the task may go without one before the table flags
// it as stale: a backup that silently stopped happening must show.
struct TaskHealth
{
    // The longest wait the task editor offers.
    static constexpr int maxStaleDays = 3650;

    // Whole days without a clean end after which the task is stale; 0: not watched.
    int staleDays = 0;
    // Invalid: no clean end stored.
    QDateTime lastCleanEnd;
    // When the watch was switched on; a task that never ended cleanly counts its days from here.
    QDateTime watchedSince;

    // Stale on `today`: watched, and more than staleDays whole days have passed since the day of the last clean
    // end (or, without one, the day the watch began). Counted in calendar days, so that a daily run that ends a
    // little later than the day before does not flag its task for those minutes.
    bool isStaleOn(const QDate& today) const;
    // What the table says of a stale task: since which day it has no clean end, or that it never had one.
    QString staleText() const;
};
