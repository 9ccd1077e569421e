#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// The start-up check of the program data folder and its restore from the installation copy.
namespace InstallationCopy {

// The files the check looks for, in its order, relative to the data folder.
QStringList requiredFiles();
// The first required file that is missing, empty when all are there.
QString firstMissing(const QString& dataFolder);

// The first folder that holds every required file, empty when none does: a copy that lacks one (the
// repository's own source folder, which has no built files) would be restored again at every start.
QString firstComplete(const QStringList& candidates);

// Copies the installation copy into the data folder, recursively; files already there are kept, so that
// the user's settings and database survive a restore. Each file that cannot be copied is reported with
// its destination path. A restored setup.ini is made readable by its owner only.
void restore(const QString& source, const QString& destination,
             const std::function<void(const QString& destinationFile)>& reportFailure);

} // namespace InstallationCopy
