#pragma once

#include <QObject>
#include <QStringList>
#include <QVariantMap>

// One Notify call as the stand-in took it.
struct NotifyCall
{
    QString appName;
    QString summary;
    QString body;
    QStringList actions;
    uchar urgency = 0;
};

// Answers Notify as a desktop's notification service would, a new id for each notification, and keeps each call.
// Register it on a private bus under org.freedesktop.Notifications.
class NotificationStandIn : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    QList<NotifyCall> calls;

public slots:
    uint Notify(const QString& appName, uint replacesId, const QString& appIcon, const QString& summary,
                const QString& body, const QStringList& actions, const QVariantMap& hints, int timeout);
    QStringList GetCapabilities();
};
