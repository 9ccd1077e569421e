/*
 * Marks tasks that have gone too long without a clean end and passes changes on to the tray icon,
 * the console and the notifier. Every trigger ends in checkAt, which sets the day in the table,
 * compares the stale set with the last one, emits what is due and restarts the timer.
 */
#include "StaleTaskWatch.h"

#include "core/EngineCore.h"
#include "core/TaskTableModel.h"
#include "mainwindow/FailureNotifier.h"
#include "mainwindow/new_scheduller.h"
#include "platform/Clock.h"

#include <QSystemTrayIcon>

namespace {

const int hourMs = 60 * 60 * 1000;

} // namespace

StaleTaskWatch::StaleTaskWatch(TaskTableModel& tasks, const Clock& clock, QObject* parent)
    : QObject(parent)
    , m_tasks(tasks)
    , m_clock(clock)
{
    // Single shot, because each check sets the wait for the next one anew.
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &StaleTaskWatch::check);
    connect(&m_tasks, &QAbstractItemModel::modelReset, this, &StaleTaskWatch::check);
}

StaleTaskWatch* StaleTaskWatch::attach(new_scheduller* window)
{
    EngineCore& core = window->core();
    auto* watch = new StaleTaskWatch(core.tasks(), core.clock(), window);
    // Other end states are ignored, so a failed run does not clear a task's stale mark.
    connect(&core, &EngineCore::runEnded, watch, [watch](qint64 taskId, RunState state) {
        if (state == RunState::FinishedWithoutErrors)
            watch->cleanEnd(taskId);
    });
    // The tooltip names the stale tasks through TrayStatus, which hears the same signal.
    connect(watch, &StaleTaskWatch::staleTasksChanged, window, [window](const QVector<qint64>& taskIds) {
        if (QSystemTrayIcon* tray = window->trayIcon())
            tray->setIcon(trayIcon(!taskIds.isEmpty()));
    });
    connect(watch, &StaleTaskWatch::notificationDue, window,
            [window](const QStringList& names, const QStringList& details) {
                window->WriteLnConsole(consoleLine(details));
                FailureNotifier::staleTasksFound(window, names, details);
            });
    // Called after the connections, so that tasks already stale reach the icon and the notifier.
    watch->check();
    return watch;
}

QIcon StaleTaskWatch::trayIcon(bool stale)
{
    return QIcon(stale ? QStringLiteral(":/icons/main_stale.png") : QStringLiteral(":/icons/main.png"));
}

QString StaleTaskWatch::consoleLine(const QStringList& details)
{
    return QStringLiteral("Давно нет успешного запуска. ") + details.join(QStringLiteral("; "));
}

int StaleTaskWatch::msToNextCheck(const QDateTime& now)
{
    // A second past midnight, so that the new day is the one the check sees.
    const QDateTime nextDay(now.date().addDays(1), QTime(0, 0, 1));
    const qint64 toNextDay = now.msecsTo(nextDay);
    // At 10:00 the wait is the full hour; at 23:30:00 it is 30 minutes and 1 second. The lower
    // bound of a second keeps the timer from firing in a tight loop.
    return int(qBound<qint64>(1000, toNextDay, hourMs));
}

void StaleTaskWatch::check()
{
    checkAt(m_clock.currentDateTime());
}

void StaleTaskWatch::checkAt(const QDateTime& now)
{
    const QDate today = now.date();
    // The day must be set before the stale ids are read, or they would be those of the previous
    // check's day.
    m_tasks.setStaleDay(today);
    const QVector<qint64> stale = m_tasks.staleTaskIds();
    if (stale != m_stale) {
        m_stale = stale;
        emit staleTasksChanged(m_stale);
    }
    // Kept apart from the change above: a task turning stale later the same day changes the icon
    // but brings no second notification. A day without stale tasks is not marked, so the first one
    // found still notifies.
    if (!m_stale.isEmpty() && m_notifiedOn != today) {
        // Marked before the signal, so that a check started by one of its receivers does not
        // notify again.
        m_notifiedOn = today;
        QStringList names;
        QStringList details;
        for (qint64 taskId : qAsConst(m_stale)) {
            const QString name = m_tasks.nameOf(taskId);
            names.append(name);
            details.append(name + QStringLiteral(": ") + m_tasks.staleText(taskId));
        }
        emit notificationDue(names, details);
    }
    m_timer.start(msToNextCheck(now));
}

void StaleTaskWatch::cleanEnd(qint64 taskId)
{
    // One time serves both the stamp and the check, so they cannot fall on different days around
    // midnight.
    const QDateTime now = m_clock.currentDateTime();
    m_tasks.setLastCleanEnd(taskId, now);
    checkAt(now);
}
