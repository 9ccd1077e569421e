#pragma once

#include <QString>

// The lines of the program without its window: its own output on standard output, what it reports on standard
// error (the journal of the service), each line written out at once.
namespace ConsoleOutput {

void toOutput(const QString& line);
void toError(const QString& line);
// A text that may end without a line feed (a script's write), on standard output or standard error.
void textTo(bool error, const QString& text);

} // namespace ConsoleOutput
