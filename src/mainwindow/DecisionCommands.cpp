/*
 * Opens a preview or a check of the window's current task, provided it is a copy task. The caller
 * gets a dialog that is already running and shown, or null.
 */
#include "mainwindow/DecisionCommands.h"

#include "core/EngineCore.h"
#include "desktop/Dialogs.h"
#include "mainwindow/DecisionDialog.h"
#include "mainwindow/new_scheduller.h"
#include "scheduler/DatabaseRunnerRecords.h"

namespace DecisionCommands {

bool available(new_scheduller* window)
{
    // A number of 0 or below ends the test before the task's kind is looked up.
    const qint64 taskId = window->currentTaskId();
    return taskId > 0 && window->core().tasks().kindOf(taskId) == TaskKind::Copy;
}

DecisionDialog* open(new_scheduller* window, CopyPurpose purpose)
{
    if (!available(window))
        return nullptr;
    const qint64 taskId = window->currentTaskId();
    EngineCore& core = window->core();
    auto* dialog = new DecisionDialog(purpose, std::make_unique<DatabaseRunnerRecords>(), core.programSettings(),
                                      &core.clock(), window);
    // The returned pointer is good only until the user closes the dialog.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QString error;
    if (!dialog->start(taskId, core.tasks().nameOf(taskId), &error)) {
        // A dialog that was never shown will not be closed by anyone, so it is deleted here.
        delete dialog;
        Dialogs::instance().warning(window,
                                    purpose == CopyPurpose::Verify ? QStringLiteral("Проверка копии")
                                                                   : QStringLiteral("Предварительный просмотр"),
                                    error);
        return nullptr;
    }
    dialog->show();
    return dialog;
}

} // namespace DecisionCommands
