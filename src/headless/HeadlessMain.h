#pragma once

// The program started with arguments: a command line under a QCoreApplication, with no display and no window, on
// the same data folder and database as the window. Answers the exit code.
namespace HeadlessMain {

int run(int argc, char* argv[]);

} // namespace HeadlessMain
