#pragma once

// Hands the heap memory that has been freed back to the system. The C library keeps freed memory below any block
// still in use and reuses it only for the program's own later requests: a run with a log of a hundred thousand
// lines would otherwise leave tens of megabytes counted against the program until it ends.
namespace FreeMemory {

void giveBack();

} // namespace FreeMemory
