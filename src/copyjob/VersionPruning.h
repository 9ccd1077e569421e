#pragma once

#include "copyjob/JobReporting.h"
#include "copyjob/VersionPolicy.h"

#include <QString>
#include <QStringList>

#include <atomic>

// The removal of the dated versions that a task's rules no longer keep, after a run that made a new one without an
// error. Only folders of the task's own pattern directly under its destination are looked at; each is removed by
// descriptor, no link followed and no other file system entered, and every removal and every failure gets its line.
// A removal that fails is no error of the run: the version just made is complete, and a run marked failed would
// leave it out of the clean versions the rules keep.
class VersionPruning
{
public:
    // `stop` is the job's stop flag, read before each removal.
    VersionPruning(const std::atomic_bool* stop, JobReporting reporting);

    // Removes, oldest first, every version under `destination` that `policy` does not keep, given the versions the
    // records know as clean (`cleanVersions`) and `justMade`, the version of this run, which counts as clean. Answers
    // how many were removed.
    int prune(const QString& destination, const QString& format, const VersionPolicy& policy,
              const QStringList& cleanVersions, const QStringList& failedVersions, const QString& justMade);

private:
    const std::atomic_bool* m_stop;
    JobReporting m_reporting;
};
