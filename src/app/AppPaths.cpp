#include "AppPaths.h"

#include "InstallationCopy.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace AppPaths {

namespace {

QString g_dataFolder;

} // namespace

QString computeProgramDataFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Rendal");
}

QString programDataFolder()
{
    // Empty means not computed yet, so setting an empty folder makes the next call compute the
    // default again.
    if (g_dataFolder.isEmpty())
        g_dataFolder = computeProgramDataFolder();
    return g_dataFolder;
}

void setProgramDataFolder(const QString& folder)
{
    g_dataFolder = folder;
}

namespace {

QString g_programFolder;

QString canonical(const QString& folder)
{
    // Symbolic links are resolved here, and a folder that does not exist gives an empty string.
    return QFileInfo(folder).canonicalFilePath();
}

// The working folder counts as the program's own only when it is the executable's folder.
bool isProgramsOwnFolder(const QString& workingFolder, const QString& programFolder)
{
    const QString working = canonical(workingFolder);
    // Two missing folders would both come out empty and compare equal, hence the emptiness test.
    return !working.isEmpty() && working == canonical(programFolder);
}

// The build tree the program was built in, when the executable lies in it; empty otherwise.
QString buildTreeOf(const QString& programFolder)
{
    const QString buildTree = canonical(QStringLiteral(RENDAL_BUILD_TREE));
    const QString program = canonical(programFolder);
    if (buildTree.isEmpty() || program.isEmpty())
        return QString();
    // The slash keeps a sibling out: with a build tree /w/build, /w/build/bin matches but
    // /w/build2 does not.
    return program == buildTree || program.startsWith(buildTree + QLatin1Char('/')) ? buildTree : QString();
}

} // namespace

QStringList installationCopyCandidates(const QString& workingFolder, const QString& programFolder)
{
    QStringList candidates;
    if (isProgramsOwnFolder(workingFolder, programFolder))
        candidates << QDir::cleanPath(QDir(workingFolder).absoluteFilePath(QStringLiteral("app_data")));
    const QString buildTree = buildTreeOf(programFolder);
    if (!buildTree.isEmpty())
        candidates << buildTree + QStringLiteral("/app_data");
    const QStringList others{programFolder + QStringLiteral("/app_data"),
                             programFolder + QStringLiteral("/../share/rendal/app_data"),
                             QStringLiteral(RENDAL_INSTALL_APP_DATA)};
    for (const QString& c : others) {
        // Cleaning turns /usr/bin/../share into /usr/share, so that the comparison by text
        // recognises a folder already listed.
        const QString clean = QDir::cleanPath(c);
        if (!candidates.contains(clean))
            candidates << clean;
    }
    return candidates;
}

QString programFolder()
{
    return g_programFolder.isEmpty() ? QCoreApplication::applicationDirPath() : g_programFolder;
}

void setProgramFolder(const QString& folder)
{
    g_programFolder = folder;
}

QString installationCopy()
{
    return InstallationCopy::firstComplete(installationCopyCandidates(QDir::currentPath(), programFolder()));
}

} // namespace AppPaths
