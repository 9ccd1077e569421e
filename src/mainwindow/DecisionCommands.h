#pragma once

#include "copyjob/CopyJobOptions.h"

class DecisionDialog;
class new_scheduller;

// The window's preview and check of the current copy task, each in a dialog of its own that the window does not wait
// for; several may be open at once.
namespace DecisionCommands {

// The current row's task is a copy task, which alone has a preview and a check.
bool available(new_scheduller* window);
// Opens the dialog for the current copy task and starts it; null when there is none, or when its record could not
// be read (a box says why).
DecisionDialog* open(new_scheduller* window, CopyPurpose purpose);

} // namespace DecisionCommands
