#pragma once

class RestoreDialog;
class new_scheduller;

// The window's restore of the current copy task's backup, in a dialog that the window does not wait for.
namespace RestoreCommands {

// The current row's task is a copy task that is not running now.
bool available(new_scheduller* window);
// Opens the dialog for the current copy task; null when there is none, or when its record or its versions could not
// be read (a box says why).
RestoreDialog* open(new_scheduller* window);

} // namespace RestoreCommands
