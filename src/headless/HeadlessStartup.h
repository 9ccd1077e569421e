#pragma once

#include <QString>

#include <functional>

class EngineCore;

// The window's start-up steps without the window: the data folder, the installation restore, the settings file,
// the database, the program settings and the task list, each step's report passed on as a line ("title: text" for
// what the window shows in a box).
namespace HeadlessStartup {

// False when the database did not open; its reason has been reported.
bool open(EngineCore& core, const std::function<void(const QString&)>& report);

} // namespace HeadlessStartup
