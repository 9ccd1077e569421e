#pragma once

#include "TaskJob.h"

#include <QList>

// Searches of the runner's job lists, each from its start.
namespace JobList {

// The first job of `taskId` whose thread is running, or null.
TaskJob* runningJob(const QList<TaskJob*>& jobs, qint64 taskId);
bool anyRunning(const QList<TaskJob*>& jobs);

} // namespace JobList
