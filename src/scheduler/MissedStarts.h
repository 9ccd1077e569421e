#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVector>

class RunnerRecords;
struct ProgramSettings;

// A start a task's schedule had while nothing ran it: the program was not running, the computer slept, or a start
// was held back on battery.
struct MissedStart
{
    qint64 taskId = 0;
    // The latest start that passed; a start missed many times counts once.
    QDateTime missed;
};

namespace MissedStarts {

// Why a missed start is run now, as its lines name it.
enum class Occasion
{
    AtStart,
    AfterWake,
    AfterPower
};

// The missed starts of the given tasks between their last runs and `now`: in per-task mode each switched-on task's
// own schedule from its stored last run; in common mode the common schedule from its last run, for every
// switched-on task. A task whose records cannot be read is left out, its error in `errors`.
QVector<MissedStart> find(RunnerRecords& records, const QVector<qint64>& taskIds, const ProgramSettings& settings,
                          const QDateTime& now, QStringList* errors);

// The console line of a start that was missed and is not caught up.
QString missedLine(const QString& taskName, const QDateTime& missed);
// The console line of a missed start that is run now.
QString caughtUpLine(const QString& taskName, const QDateTime& missed);
// The line the caught-up run's log begins with.
QString logLine(const QDateTime& missed, Occasion occasion);

} // namespace MissedStarts
