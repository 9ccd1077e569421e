#pragma once

#include <QString>
#include <QStringList>

// Where the program keeps its files.
namespace AppPaths {

// The per-user data location followed by "/Rendal", computed once at start-up and read everywhere else.
QString programDataFolder();
QString computeProgramDataFolder();
void setProgramDataFolder(const QString& folder);

// The folders that may hold the installation copy, in the order they are tried: "app_data" of the working
// folder, but only when that is the program's own folder (the executable's, or the build tree the executable
// runs from), so that a folder someone else prepared is never installed; then the one next to the program; then
// the installed one.
QStringList installationCopyCandidates(const QString& workingFolder, const QString& programFolder);

// The first candidate that holds every file the start-up check looks for; empty when none does.
QString installationCopy();

} // namespace AppPaths
