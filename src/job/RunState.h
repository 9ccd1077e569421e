#pragma once

#include <QColor>
#include <QString>
#include <QVariant>

// The run state of a task as the table's status column shows it and TASKS.STATUS stores it.
enum class RunState
{
    // No status: never run, or the errors were cleared.
    None,
    Running,
    RunningWithErrors,
    FinishedWithoutErrors,
    FinishedWithErrors,
    // A text the program does not write itself.
    Other
};

// The one table of run states: their texts, the colours of the status cell and the WRITETASKSTATUS codes.
namespace RunStates {

QString text(RunState state);
// The status cell's background; invalid where the view's own colour stays.
QColor colour(RunState state);
// The status cell's background for a task with no clean end for longer than it may go without one; a running
// task keeps the colour of its run.
QColor staleColour();
// The background of the status cell of a task in `state`, stale or not.
QColor colour(RunState state, bool stale);
// The status text's colour on that background, readable at 4.5:1 or more; invalid where the view's own colours stay.
QColor textColour(RunState state, bool stale = false);
// The code WRITETASKSTATUS takes for the state; null for a state it does not store.
QVariant statusCode(RunState state);
// The state whose text is exactly `text`; Other for any other text.
RunState fromText(const QString& text);

// The state a job's report puts its task in: an error flag means running with errors, the running text
// means running, anything else changes nothing (Other).
RunState reported(const QString& status, bool error);
// The state a finished run leaves: without errors only when its task was running and saw none.
RunState finished(RunState current);

} // namespace RunStates
