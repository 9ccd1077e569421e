/*
 * Checks that the window's current task can have its backup restored, then builds the restore
 * dialog and loads it before showing it. The dialog is modeless: control returns to the caller at
 * once and the restore goes on inside it.
 */
#include "restore/gui/RestoreCommands.h"

#include "core/EngineCore.h"
#include "desktop/Dialogs.h"
#include "mainwindow/DecisionCommands.h"
#include "mainwindow/new_scheduller.h"
#include "restore/gui/RestoreDialog.h"
#include "scheduler/DatabaseRunnerRecords.h"
#include "scheduler/TaskRunner.h"

namespace RestoreCommands {

bool available(new_scheduller* window)
{
    // A running task's backup is being written: it waits for the run's end.
    if (!DecisionCommands::available(window))
        return false;
    EngineCore& core = window->core();
    return !(core.hasRunner() && core.runner().isRunning(window->currentTaskId()));
}

RestoreDialog* open(new_scheduller* window)
{
    if (!available(window))
        return nullptr;
    const qint64 taskId = window->currentTaskId();
    EngineCore& core = window->core();
    auto* dialog
        = new RestoreDialog(std::make_unique<DatabaseRunnerRecords>(), core.programSettings(), core.clock(), window);
    // Once shown, the dialog deletes itself on closing, so the returned pointer is good only until
    // then.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QString error;
    if (!dialog->load(taskId, core.tasks().nameOf(taskId), &error)) {
        delete dialog;
        Dialogs::instance().warning(window, QStringLiteral("Восстановление из копии"), error);
        return nullptr;
    }
    dialog->show();
    return dialog;
}

} // namespace RestoreCommands
