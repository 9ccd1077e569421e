#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class EngineCore;

// `rendal --import` and `rendal --export`: what the window's import and export do after their file dialogs, through
// the same task file reader and writer, with the window's texts as lines. Each answers its exit code.
namespace TaskFileCommand {

using Output = std::function<void(const QString&)>;

// Stores every task of the file or none of them.
int importFile(EngineCore& core, const QString& fileName, const Output& output, const Output& errors);
// Writes the named tasks (all of them when none is named) into the file, which is replaced only by a complete one.
int exportFile(EngineCore& core, const QString& fileName, const QStringList& names, const Output& output,
               const Output& errors);

} // namespace TaskFileCommand
