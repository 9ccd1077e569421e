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
// folder, but only when that is the executable's folder, so that a folder someone else prepared is never
// installed; then the build tree's own, wherever the program is started from, when the executable lies in that
// build tree; then the one next to the program; then share/rendal/app_data beside its folder; then the installed
// one.
QStringList installationCopyCandidates(const QString& workingFolder, const QString& programFolder);

// The folder of the executable, for the lookup above; a test stands another one in to play a program that lies
// elsewhere, and an empty folder brings the executable's own back.
QString programFolder();
void setProgramFolder(const QString& folder);

// The first candidate that holds every file the start-up check looks for; empty when none does.
QString installationCopy();

} // namespace AppPaths
