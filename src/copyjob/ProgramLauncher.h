#pragma once

#include "copyjob/ExternalProgram.h"
#include "copyjob/JobReporting.h"

#include <QDateTime>
#include <QString>

#include <atomic>
#include <functional>

// The external programs of a copy job: the macros of their parameters and folder, the start and, when the task
// asks for it, the wait for the end.
class Clock;
class ProgramLauncher
{
public:
    enum class Moment
    {
        Before,
        After
    };

    // `destination` replaces "<-dir>"; `clock` gives "<-date>" and "<-time>"; `stop` ends a wait.
    ProgramLauncher(const QString& destination, const Clock& clock, const std::atomic_bool* stop,
                    JobReporting reporting);

    // "<-dir>", "<-date>" (dd.MM.yyyy) and "<-time>" (hh_mm_ss) replaced; date and time read per occurrence.
    QString expandMacros(const QString& text) const;
    // Starts the program (waiting for its end when `wait`); false when the job must end at once. The parameter
    // text and the folder are given back as they were used.
    bool run(Moment moment, ExternalProgram* command, bool wait, bool detailedLog) const;

private:
    QString m_destination;
    const Clock& m_clock;
    const std::atomic_bool* m_stop;
    JobReporting m_reporting;
};
