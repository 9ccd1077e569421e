/*
 * Gathers what the engine reports into a Content value, turns that value into the tooltip's text
 * and gives it to the tray icon when it differs. attach builds the object and connects the signals
 * that lead to refresh; refresh then calls content and passes the result to toolTip. toolTip reads
 * nothing but its argument, so its wording does not depend on a window or a running engine.
 */
#include "TrayStatus.h"

#include "NextStartWatch.h"
#include "RunningTasks.h"
#include "StaleTaskWatch.h"
#include "core/EngineCore.h"
#include "new_scheduller.h"
#include "scheduler/TaskRunner.h"

#include <QSystemTrayIcon>
#include <QTimer>

TrayStatus::TrayStatus(new_scheduller* window, NextStartWatch* starts)
    : QObject(window)
    , m_window(window)
    , m_starts(starts)
{
}

TrayStatus* TrayStatus::attach(new_scheduller* window)
{
    EngineCore& core = window->core();
    auto* starts = new NextStartWatch(core, window);
    auto* status = new TrayStatus(window, starts);
    connect(starts, &NextStartWatch::startsChanged, status, &TrayStatus::refresh);
    connect(&core, &EngineCore::jobStopped, status, &TrayStatus::refresh);
    connect(&core, &EngineCore::runEnded, status, &TrayStatus::refresh);
    if (core.hasRunner())
        connect(&core.runner(), &TaskRunner::jobStarted, status, &TrayStatus::refresh);
    // findChild sees only a watch that exists already; one attached after this call would not
    // refresh the tooltip.
    if (auto* stale = window->findChild<StaleTaskWatch*>())
        connect(stale, &StaleTaskWatch::staleTasksChanged, status, &TrayStatus::refresh);
    // The watch ticks before the refresh, so the tooltip is built from the start times of this
    // tick and not of the one before.
    connect(window->interfaceTimer(), &QTimer::timeout, status, [starts, status] {
        starts->tick();
        status->refresh();
    });
    // After the window is shown, and after the start-up stamp, which counts as every task's last run.
    starts->reloadSoon();
    status->refresh();
    return status;
}

QString TrayStatus::toolTip(const Content& content)
{
    QStringList lines{QStringLiteral("Резервное копирование")};
    if (!content.running.isEmpty()) {
        // Four running tasks A, B, C and D give "A, B, C, …"; exactly three are listed without the
        // ellipsis.
        QStringList names = content.running.mid(0, shownNames);
        if (content.running.size() > shownNames)
            names << QStringLiteral("…");
        lines << QStringLiteral("Выполняется: ") + names.join(QStringLiteral(", "));
    } else if (content.schedulerOn && content.nextStart.isValid()) {
        lines << QStringLiteral("Следующий запуск: ") + content.nextStart.toString(QStringLiteral("dd.MM.yyyy HH:mm"))
                + QStringLiteral(" (") + content.nextTask + QLatin1Char(')');
    }
    if (!content.stale.isEmpty())
        lines << QStringLiteral("Нет успешного запуска: ") + content.stale.join(QStringLiteral(", "));
    return lines.join(QLatin1Char('\n'));
}

TrayStatus::Content TrayStatus::content() const
{
    EngineCore& core = m_window->core();
    Content c;
    c.running = RunningTasks::names(core);
    c.schedulerOn = core.hasRunner() && core.runner().schedulerOn();
    qint64 taskId = 0;
    // earliest reports the task of that start through the pointer, and its id gives the name
    // below.
    c.nextStart = m_starts->earliest(&taskId);
    c.nextTask = core.tasks().nameOf(taskId);
    for (qint64 stale : core.tasks().staleTaskIds())
        c.stale << core.tasks().nameOf(stale);
    return c;
}

void TrayStatus::refresh()
{
    // Set only when it changed: each setting goes to the desktop's tray over its bus.
    QSystemTrayIcon* tray = m_window->trayIcon();
    if (!tray)
        return;
    const QString text = toolTip(content());
    if (tray->toolTip() != text)
        tray->setToolTip(text);
}
