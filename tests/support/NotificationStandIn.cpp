/*
 * Keeps the arguments of each Notify call in a list that a test can read afterwards, and answers
 * with the list's new length as the id.
 */
#include "NotificationStandIn.h"

uint NotificationStandIn::Notify(const QString& appName, uint replacesId, const QString& appIcon,
                                 const QString& summary, const QString& body, const QStringList& actions,
                                 const QVariantMap& hints, int timeout)
{
    Q_UNUSED(replacesId)
    Q_UNUSED(appIcon)
    Q_UNUSED(timeout)
    calls.append({appName, summary, body, actions, hints.value(QStringLiteral("urgency")).value<uchar>()});
    // The first call gets 1, the second 2.
    return uint(calls.size());
}

QStringList NotificationStandIn::GetCapabilities()
{
    return {QStringLiteral("actions"), QStringLiteral("body")};
}
