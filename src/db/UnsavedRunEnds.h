#pragma once

#include "job/RunCounts.h"
#include "job/RunState.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

class Clock;

// Everything the end of one run stores: its log and final state, the dated folder a copy run wrote into, the percent
// it reached and what it counted.
struct RunEnd
{
    qint64 taskId = 0;
    QStringList lines;
    RunState state = RunState::Other;
    // The dated folder the run wrote into, if any.
    QString version;
    // What the run reached, or -1 for a run without one (a script).
    int percent = -1;
    // The run's times, result and counts; a time left out is taken from the end (its end) or left unknown.
    RunCounts counts;
    // Whether the run's record goes with its log; an end of before the records were kept has none.
    bool recorded = false;
};

// The ends of runs (status and log) that could not be stored while the database was away, kept in the order the
// runs ended until the connection is back, so that a run at night loses neither when the server restarts. A clean
// end is stored as the task's last clean end too, with the time the run ended, not the time it got stored; the dated
// folder a copy run wrote into is stored as its version, clean when the run ended clean.
class UnsavedRunEnds
{
public:
    // `clock` gives the time of each end as it is handed over.
    explicit UnsavedRunEnds(const Clock& clock);
    UnsavedRunEnds();

    // Stores the end of a run, after trying the ends kept before it again; when that fails, keeps it (at most the
    // newest 100) and answers false with the error. `version` is the dated folder the run wrote into, if any;
    // `percent` what the run reached, or -1 for a run without one (a script).
    bool store(qint64 taskId, const QStringList& lines, RunState state, QString* error,
               const QString& version = QString(), int percent = -1);
    // The same for a whole end, whose record (counts included) is kept with it while the database is away.
    bool store(const RunEnd& end, QString* error);
    // Stores the kept ends in order; those that fail stay, and the first failure's error is answered.
    bool flush(QString* error);
    bool isEmpty() const { return m_ends.isEmpty(); }
    // The console line that says an end was kept; a task without a name is named by its TaskId.
    static QString keptLine(qint64 taskId, const QString& taskName);

private:
    struct End
    {
        RunEnd run;
        QDateTime endedAt;
        // The status and log are in; only what follows them is still to go.
        bool logStored = false;
    };
    static bool storeEnd(End& end, QString* error);

    const Clock& m_clock;
    QList<End> m_ends;
};
