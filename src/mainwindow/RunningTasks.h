#pragma once

#include <QStringList>

class EngineCore;

// The tasks whose jobs run right now, as the window names them to the user.
namespace RunningTasks {

// Their names in the order the jobs were started, copy jobs first, each task once; empty without a runner.
QStringList names(EngineCore& core);

} // namespace RunningTasks
