#include "restore/gui/RestoreCommands.h"

#include "core/EngineCore.h"
#include "desktop/Dialogs.h"
#include "mainwindow/TaskTableView.h"
#include "mainwindow/new_scheduller.h"
#include "restore/gui/RestoreDialog.h"
#include "scheduler/DatabaseRunnerRecords.h"
#include "scheduler/TaskRunner.h"

namespace RestoreCommands {

namespace {

qint64 currentTask(new_scheduller* window)
{
    TaskTableView* table = window->taskTable();
    if (!table || table->currentRow() < 0)
        return -1;
    return table->taskIdAt(table->currentRow());
}

} // namespace

bool available(new_scheduller* window)
{
    const qint64 taskId = currentTask(window);
    if (taskId <= 0 || window->core().tasks().kindOf(taskId) != TaskKind::Copy)
        return false;
    EngineCore& core = window->core();
    return !(core.hasRunner() && core.runner().isRunning(taskId));
}

RestoreDialog* open(new_scheduller* window)
{
    if (!available(window))
        return nullptr;
    const qint64 taskId = currentTask(window);
    EngineCore& core = window->core();
    auto* dialog
        = new RestoreDialog(std::make_unique<DatabaseRunnerRecords>(), core.programSettings(), core.clock(), window);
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
