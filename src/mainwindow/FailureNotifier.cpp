/*
 * Carries the news of failed and stale tasks to the first channel that can show it. The static
 * entry points find or create one notifier per window, then report or reportStale tries the
 * desktop service, then the tray, and otherwise leaves it at the console. A desktop notification
 * is remembered by the id in the service's asynchronous reply, and the service's later signals
 * look that id up to request the log or forget it. The tray has no such ids, so only the task of
 * its latest message is kept.
 */
#include "mainwindow/FailureNotifier.h"

#include "core/EngineCore.h"
#include "eventlog/get_my_status.h"
#include "mainwindow/new_scheduller.h"

#include <QDBusConnectionInterface>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QSystemTrayIcon>

namespace {

const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interfaceName = QStringLiteral("org.freedesktop.Notifications");
// In the freedesktop protocol the action with this key is the one invoked by clicking the
// notification itself.
const QString openLogAction = QStringLiteral("default");

void openLog(new_scheduller* window, qint64 taskId)
{
    // The window's one viewer is reused, so its task has to be set before it is refreshed or
    // shown.
    get_my_status* viewer = window->eventViewer();
    viewer->setTaskId(taskId);
    if (viewer->isVisible())
        viewer->update();
    else
        viewer->show();
    viewer->raise();
    viewer->activateWindow();
}

} // namespace

FailureNotifier::FailureNotifier(const QDBusConnection& bus, QSystemTrayIcon* tray, QObject* parent)
    : QObject(parent)
    , m_bus(bus)
    , m_tray(tray)
{
    if (m_tray)
        connect(m_tray, &QSystemTrayIcon::messageClicked, this, [this] {
            // Zero means that the latest tray message was about stale tasks, which has no single
            // log to open.
            if (m_trayTaskId)
                emit logRequested(m_trayTaskId);
        });
}

FailureNotifier* FailureNotifier::of(new_scheduller* window)
{
    // The notifier is stored nowhere but among the window's direct children, so this search is
    // what keeps it to one per window. The window owns it and deletes it.
    auto* notifier = window->findChild<FailureNotifier*>(QString(), Qt::FindDirectChildrenOnly);
    if (!notifier) {
        notifier = new FailureNotifier(QDBusConnection::sessionBus(), window->trayIcon(), window);
        connect(notifier, &FailureNotifier::logRequested, window, [window](qint64 id) { openLog(window, id); });
    }
    return notifier;
}

void FailureNotifier::jobEnded(new_scheduller* window, qint64 taskId, RunState state)
{
    // A clean end tells nothing and does not even reach for the session bus.
    if (state != RunState::FinishedWithErrors)
        return;
    of(window)->report(taskId, window->core().tasks().nameOf(taskId), state);
}

void FailureNotifier::staleTasksFound(new_scheduller* window, const QStringList& names, const QStringList& details)
{
    // Nothing to tell does not reach for the session bus either.
    if (names.isEmpty())
        return;
    of(window)->reportStale(names, details);
}

QString FailureNotifier::summary(const QString& taskName)
{
    return QStringLiteral("Задание ") + taskName + QStringLiteral(" завершено с ошибками");
}

QString FailureNotifier::body()
{
    return QStringLiteral("Журнал задания: щёлкните это сообщение или откройте «Просмотр событий» в окне Rendal");
}

QString FailureNotifier::staleSummary(const QStringList& names)
{
    return (names.size() == 1 ? QStringLiteral("Давно нет успешного запуска задания ")
                              : QStringLiteral("Давно нет успешного запуска заданий "))
        + names.join(QStringLiteral(", "));
}

QString FailureNotifier::staleBody(const QStringList& details)
{
    return details.join(QLatin1Char('\n'));
}

FailureNotifier::Channel FailureNotifier::report(qint64 taskId, const QString& taskName, RunState state)
{
    if (state != RunState::FinishedWithErrors)
        return Channel::None;
    if (serviceAvailable()) {
        // Critical: a failed backup stays on the screen until the user sees it.
        notifyDesktop(taskId, summary(taskName), body(), 2);
        return Channel::Desktop;
    }
    if (trayShowsMessages()) {
        // Set before the message goes out, so that a click finds its task. A later message
        // replaces it: after failures of tasks 4 and 9, a click opens the log of 9.
        m_trayTaskId = taskId;
        m_tray->showMessage(summary(taskName), body(), QSystemTrayIcon::Warning);
        return Channel::Tray;
    }
    // The job's end is in the console already.
    return Channel::Console;
}

FailureNotifier::Channel FailureNotifier::reportStale(const QStringList& names, const QStringList& details)
{
    if (names.isEmpty())
        return Channel::None;
    if (serviceAvailable()) {
        // Normal urgency: it comes back the next day while nothing changes, and must not pile up on the screen.
        notifyDesktop(0, staleSummary(names), staleBody(details), 1);
        return Channel::Desktop;
    }
    if (trayShowsMessages()) {
        // Clears the task of an earlier failure, or a click on this message would open an
        // unrelated log.
        m_trayTaskId = 0;
        m_tray->showMessage(staleSummary(names), staleBody(details), QSystemTrayIcon::Warning);
        return Channel::Tray;
    }
    // The watch has written its console line.
    return Channel::Console;
}

bool FailureNotifier::trayShowsMessages() const
{
    // The pointer turns null by itself when the icon is deleted, so it is tested on each call.
    return m_tray && m_tray->isVisible() && QSystemTrayIcon::isSystemTrayAvailable()
        && QSystemTrayIcon::supportsMessages();
}

bool FailureNotifier::serviceAvailable()
{
    // Without a connection there is no bus interface to ask, and the caller goes on to the tray.
    if (!m_bus.isConnected() || !m_bus.interface())
        return false;
    QDBusConnectionInterface* bus = m_bus.interface();
    if (bus->isServiceRegistered(service))
        return true;
    // A notification service the bus starts on the first call counts as well.
    const QDBusReply<QStringList> activatable = bus->activatableServiceNames();
    // A failed query counts as no service.
    return activatable.isValid() && activatable.value().contains(service);
}

void FailureNotifier::listen()
{
    // Subscribing once is enough: a second connection would call the slots twice for each signal.
    if (m_listening)
        return;
    // The slots are matched by their text signatures at run time, so a change to their parameters
    // must be repeated here; the compiler does not notice a mismatch.
    m_bus.connect(service, path, interfaceName, QStringLiteral("ActionInvoked"), this,
                  SLOT(onActionInvoked(uint, QString)));
    m_bus.connect(service, path, interfaceName, QStringLiteral("NotificationClosed"), this,
                  SLOT(onNotificationClosed(uint, uint)));
    m_listening = true;
}

void FailureNotifier::notifyDesktop(qint64 taskId, const QString& summary, const QString& body, uchar urgency)
{
    // Subscribed before the call is sent, so that no signal about the new notification is missed.
    listen();
    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interfaceName, QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("rendal"));
    // The protocol expects a byte here. The parameter stays uchar and goes in through fromValue,
    // because an int would travel as another D-Bus type.
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(urgency));
    // Actions go as pairs of key and label. Task 0 gets an empty list, so the notification offers
    // nothing to click.
    const QStringList actions = taskId ? QStringList{openLogAction, QStringLiteral("Просмотр событий")} : QStringList();
    // The order and types of these arguments are fixed by the protocol: the uint 0 replaces no
    // earlier notification, and the final -1 leaves the display time to the service.
    call << QStringLiteral("Rendal") << uint(0) << QStringLiteral("rendal") << summary << body << actions << hints
         << int(-1);
    // Asynchronous, so that a slow service never holds the window.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, taskId](QDBusPendingCallWatcher* w) {
        const QDBusPendingReply<uint> reply = *w;
        // A notification without a task is not stored, as no action could lead anywhere. A failed
        // call stores nothing either.
        if (reply.isValid() && taskId)
            m_shown.insert(reply.value(), taskId);
        w->deleteLater();
    });
}

void FailureNotifier::onActionInvoked(uint id, const QString& actionKey)
{
    // The service's signals also concern notifications of other programs, so an id that is not in
    // the table is ignored.
    const auto it = m_shown.constFind(id);
    if (it == m_shown.constEnd() || actionKey != openLogAction)
        return;
    emit logRequested(it.value());
}

// Comes for foreign ids as well; removing one that is not held changes nothing. Forgetting closed
// ids keeps the table from growing and a reused id from opening an old task's log.
void FailureNotifier::onNotificationClosed(uint id, uint reason)
{
    Q_UNUSED(reason)
    m_shown.remove(id);
}
