/*
 * Decides from the stored dates whether a task has gone too long without a clean end, and words
 * that for the table.
 */
#include "TaskHealth.h"

bool TaskHealth::isStaleOn(const QDate& today) const
{
    const QDateTime since = lastCleanEnd.isValid() ? lastCleanEnd : watchedSince;
    if (staleDays <= 0 || !since.isValid() || !today.isValid())
        return false;
    // With staleDays 3 and a clean end on 1 May, 4 May is not yet stale (3 > 3 fails) and 5 May
    // is.
    return since.date().daysTo(today) > staleDays;
}

QString TaskHealth::staleText() const
{
    if (!lastCleanEnd.isValid())
        return QStringLiteral("Успешных запусков не было");
    return QStringLiteral("Нет успешного запуска с ") + lastCleanEnd.date().toString(QStringLiteral("dd.MM.yyyy"));
}
