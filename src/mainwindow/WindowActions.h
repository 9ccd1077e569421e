#pragma once

class QMenu;
class QToolBar;
class new_scheduller;

// The window's commands as the user meets them: the toolbar's actions in their order, the task table's context
// menu, and the commands that wait while jobs exist.
namespace WindowActions {

// Adds the toolbar's actions, each named as the window's slots find it; the pause icon shows whether the scheduler
// starts on. The window's keys come with them: Ctrl+N a new task, Enter, F2 or a double click edits the current one
// and Delete deletes the selected ones (in the task table), F5 runs the current task and Shift+F5 stops it, Ctrl+E
// exports and Ctrl+I imports; each button's tooltip names its keys.
void fillToolBar(new_scheduller* window, QToolBar* bar, bool schedulerOn);
// The tray icon's menu; the caller owns it.
QMenu* trayMenu(new_scheduller* window);
// The context menu for the current state, its entries always in the same places: those that change tasks are
// disabled while jobs exist. The caller owns it.
QMenu* tableMenu(new_scheduller* window, bool jobsExist);
// The commands that change tasks are enabled only without jobs; the run-now icon follows the mode.
void lockWhileJobsExist(new_scheduller* window, bool jobsExist, bool runNow);
// The icon of the run-now (`startnow_action`) or scheduler (`pause_action`) switch after it was turned.
void showRunNow(new_scheduller* window, bool on);
void showScheduler(new_scheduller* window, bool on);

} // namespace WindowActions
