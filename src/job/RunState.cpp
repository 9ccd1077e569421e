/*
 * Keeps what belongs to a run state in one table and answers lookups in both directions, from
 * state to text, colours and code, and from text back to state. The rest are the rules by which a
 * job's report and its end move a task from one state to the next.
 */
#include "RunState.h"

namespace {

struct Row
{
    RunState state;
    const char* text;
    QColor colour;
    // The status text drawn on `colour`: at least 4.5:1 against it, whatever the palette.
    QColor textColour;
    // -1: WRITETASKSTATUS does not store this state.
    int code;
};

// WRITETASKSTATUS stores the two finished texts itself for codes 0 and 2, and code 3 empties the status.
const Row rows[] = {
    {RunState::None, "", QColor(), QColor(), 3},
    {RunState::Running, "Работа", QColor(Qt::darkGreen), QColor(Qt::white), -1},
    {RunState::RunningWithErrors, "Работа, возникли ошибки", QColor(Qt::red), QColor(Qt::black), -1},
    {RunState::FinishedWithoutErrors, "Завершено без ошибок", QColor(), QColor(), 0},
    {RunState::FinishedWithErrors, "Завершено с ошибками", QColor(Qt::yellow), QColor(Qt::black), 2},
};

const Row* rowOf(RunState state)
{
    for (const Row& row : rows) {
        if (row.state == state)
            return &row;
    }
    // Other has no row, so each caller must be ready for null.
    return nullptr;
}

} // namespace

namespace RunStates {

QString text(RunState state)
{
    const Row* row = rowOf(state);
    return row ? QString::fromUtf8(row->text) : QString();
}

QColor colour(RunState state)
{
    const Row* row = rowOf(state);
    return row ? row->colour : QColor();
}

QColor staleColour()
{
    return QColor(255, 140, 0);
}

QColor colour(RunState state, bool stale)
{
    if (stale && state != RunState::Running && state != RunState::RunningWithErrors)
        return staleColour();
    return colour(state);
}

QColor textColour(RunState state, bool stale)
{
    // The same test as in colour(): black belongs to the stale fill, so the two must change
    // together.
    if (stale && state != RunState::Running && state != RunState::RunningWithErrors)
        return QColor(Qt::black);
    const Row* row = rowOf(state);
    return row ? row->textColour : QColor();
}

QVariant statusCode(RunState state)
{
    const Row* row = rowOf(state);
    // Tested with >= 0 because 0 is a real code, that of a clean finish. The null value keeps its
    // integer type.
    return row && row->code >= 0 ? QVariant(row->code) : QVariant(QVariant::Int);
}

RunState fromText(const QString& text)
{
    for (const Row& row : rows) {
        if (text == QString::fromUtf8(row.text))
            return row.state;
    }
    return RunState::Other;
}

// The error flag outweighs the text: a report of "Работа" with the flag set gives
// RunningWithErrors.
RunState reported(const QString& status, bool error)
{
    if (error)
        return RunState::RunningWithErrors;
    return fromText(status) == RunState::Running ? RunState::Running : RunState::Other;
}

// Only Running counts as clean; a task in any other state, None and Other included, ends as
// FinishedWithErrors.
RunState finished(RunState current)
{
    return current == RunState::Running ? RunState::FinishedWithoutErrors : RunState::FinishedWithErrors;
}

} // namespace RunStates
