#pragma once

#include "job/RunState.h"

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>

class QSystemTrayIcon;
class new_scheduller;

// Tells the user that a job ended with errors, also while the window is hidden: a desktop notification over the
// freedesktop notification service, which GNOME and KDE provide even without a tray; the tray icon's message where
// the service is absent; nothing more than the console line where neither is there. A clean end tells nothing.
// Clicking the notification asks for the task's log. Tasks that have had no clean end for too long are told the
// same way, in one notification that names them all.
class FailureNotifier : public QObject
{
    Q_OBJECT

public:
    enum class Channel
    {
        None,
        Desktop,
        Tray,
        Console
    };

    FailureNotifier(const QDBusConnection& bus, QSystemTrayIcon* tray, QObject* parent = nullptr);

    // The window's notifier on the session bus, made on first use: a job of `taskId` ended in `state`. Clicking the
    // notification opens the event viewer for that task.
    static void jobEnded(new_scheduller* window, qint64 taskId, RunState state);

    // The window's notifier, as jobEnded makes it: stale tasks by name, each with since when it has no clean end.
    static void staleTasksFound(new_scheduller* window, const QStringList& names, const QStringList& details);

    // Reports the end of the task `taskName` and answers where it went.
    Channel report(qint64 taskId, const QString& taskName, RunState state);
    // Reports the stale tasks and answers where it went; none: nothing to tell.
    Channel reportStale(const QStringList& names, const QStringList& details);

    // Desktop notifications of failed jobs whose id the service answered and that it has not closed yet.
    int shownCount() const { return m_shown.size(); }

    static QString summary(const QString& taskName);
    static QString body();
    static QString staleSummary(const QStringList& names);
    static QString staleBody(const QStringList& details);

signals:
    void logRequested(qint64 taskId);

private slots:
    void onActionInvoked(uint id, const QString& actionKey);
    void onNotificationClosed(uint id, uint reason);

private:
    static FailureNotifier* of(new_scheduller* window);
    bool serviceAvailable();
    bool trayShowsMessages() const;
    void listen();
    // A notification that opens the task's log when clicked, or (TaskId 0) one without an action.
    void notifyDesktop(qint64 taskId, const QString& summary, const QString& body, uchar urgency);

    QDBusConnection m_bus;
    QPointer<QSystemTrayIcon> m_tray;
    bool m_listening = false;
    // Notifications shown and not yet closed, by the id the service gave them.
    QHash<uint, qint64> m_shown;
    qint64 m_trayTaskId = 0;
};
