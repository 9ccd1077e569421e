/*
 * Works out the per-user data folder and finds the installation copy to restore from. The data
 * folder is kept in one file-wide variable, filled on the first read or set from outside. The
 * search builds an ordered list of candidate folders and takes the first complete one.
 */
#include "AppPaths.h"

#include "InstallationCopy.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace AppPaths {

namespace {

// Empty means not yet known, so setting an empty folder makes the next read compute it again. No
// lock guards it.
QString g_dataFolder;

} // namespace

QString computeProgramDataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Rendal");
}

QString programDataFolder()
{
    if (g_dataFolder.isEmpty())
        g_dataFolder = computeProgramDataFolder();
    return g_dataFolder;
}

void setProgramDataFolder(const QString& folder)
{
    g_dataFolder = folder;
}

namespace {

QString canonical(const QString& folder)
{
    // Links and ".." are resolved, and a folder that does not exist gives an empty string, which
    // the caller takes as no match.
    return QFileInfo(folder).canonicalFilePath();
}

// The working folder counts as the program's own when it is the executable's folder, or the build tree that
// the executable was built in and runs from.
bool isProgramsOwnFolder(const QString& workingFolder, const QString& programFolder)
{
    const QString working = canonical(workingFolder);
    const QString program = canonical(programFolder);
    if (working.isEmpty() || program.isEmpty())
        return false;
    if (working == program)
        return true;
    const QString buildTree = canonical(QStringLiteral(RENDAL_BUILD_TREE));
    // The added slash keeps a sibling out: with the tree /w/build, /w/build/bin matches but
    // /w/build2 does not.
    return !buildTree.isEmpty() && working == buildTree
        && (program == buildTree || program.startsWith(buildTree + QLatin1Char('/')));
}

} // namespace

QStringList installationCopyCandidates(const QString& workingFolder, const QString& programFolder)
{
    QStringList candidates;
    if (isProgramsOwnFolder(workingFolder, programFolder))
        candidates << QDir::cleanPath(QDir(workingFolder).absoluteFilePath(QStringLiteral("app_data")));
    const QStringList others{programFolder + QStringLiteral("/app_data"),
                             programFolder + QStringLiteral("/../share/rendal/app_data"),
                             QStringLiteral(RENDAL_INSTALL_APP_DATA)};
    // Paths are cleaned before they are compared: a program in /usr/bin gives
    // /usr/share/rendal/app_data, listed once even if the installed path is the same.
    for (const QString& c : others) {
        const QString clean = QDir::cleanPath(c);
        if (!candidates.contains(clean))
            candidates << clean;
    }
    return candidates;
}

QString installationCopy()
{
    return InstallationCopy::firstComplete(
        installationCopyCandidates(QDir::currentPath(), QCoreApplication::applicationDirPath()));
}

} // namespace AppPaths
