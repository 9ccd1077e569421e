#pragma once

#include <QString>

// Where the program keeps its files.
namespace AppPaths {

// The per-user data location followed by "/Rendal", computed once at start-up and read everywhere else.
QString programDataFolder();
QString computeProgramDataFolder();
void setProgramDataFolder(const QString& folder);

// The installation copy: "./app_data" of the working folder, else the one next to the program,
// else the installed one.
QString installationCopy();

} // namespace AppPaths
