#pragma once

// Programs that the jobs start must not inherit the program's own open files: the database file, the
// engine's lock files and sockets would stay open (and locked) in a program that outlives us.
namespace InheritedDescriptors {

// The highest descriptor number to cover; asked in the parent, since the child may only make
// async-signal-safe calls.
int limit();

// Between fork and exec: marks every descriptor from 3 up close-on-exec. Async-signal-safe.
void closeOnExec(int limit);

} // namespace InheritedDescriptors
