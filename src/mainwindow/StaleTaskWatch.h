#pragma once

#include <QDate>
#include <QDateTime>
#include <QIcon>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <QVector>

class Clock;
class TaskTableModel;
class new_scheduller;

// Keeps the task table's stale flags current: whenever the list is read, after each clean end and on a slow
// timer (hourly and just after midnight). It says when the set of stale tasks changes, for the tray icon, and at
// most once a day that there are stale tasks, for a notification: a backup that silently stopped must be seen,
// but not every hour.
class StaleTaskWatch : public QObject
{
    Q_OBJECT

public:
    StaleTaskWatch(TaskTableModel& tasks, const Clock& clock, QObject* parent = nullptr);

    // The window's watch: its table's flags, its tray icon, its console and the failure notifier's path (the tray's
    // tooltip is TrayStatus's).
    static StaleTaskWatch* attach(new_scheduller* window);

    // The tray icon of the program, with a mark while any task is stale.
    static QIcon trayIcon(bool stale);
    // The console line that names the stale tasks with since when they have no clean end.
    static QString consoleLine(const QStringList& details);

    // Works the flags out for the clock's time now.
    void check();
    void checkAt(const QDateTime& now);
    // A clean end of the task, just now.
    void cleanEnd(qint64 taskId);

    QVector<qint64> staleTaskIds() const { return m_stale; }
    QDate notifiedOn() const { return m_notifiedOn; }
    // Milliseconds from `now` to the next check: an hour, or just past midnight when that comes first.
    static int msToNextCheck(const QDateTime& now);
    const QTimer& timer() const { return m_timer; }

signals:
    void staleTasksChanged(const QVector<qint64>& taskIds);
    // The first check of a day that finds stale tasks: their names and, for each, since when (in row order).
    void notificationDue(const QStringList& names, const QStringList& details);

private:
    TaskTableModel& m_tasks;
    const Clock& m_clock;
    QTimer m_timer;
    QVector<qint64> m_stale;
    QDate m_notifiedOn;
};
