#include "AppPaths.h"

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
    if (g_dataFolder.isEmpty())
        g_dataFolder = computeProgramDataFolder();
    return g_dataFolder;
}

void setProgramDataFolder(const QString& folder)
{
    g_dataFolder = folder;
}

QString installationCopy()
{
    const QString inWorkingFolder = QStringLiteral("./app_data");
    if (QFileInfo(inWorkingFolder).isDir())
        return inWorkingFolder;
    const QString programFolder = QCoreApplication::applicationDirPath();
    const QStringList candidates{programFolder + QStringLiteral("/app_data"),
                                 programFolder + QStringLiteral("/../share/rendal/app_data"),
                                 QStringLiteral(RENDAL_INSTALL_APP_DATA)};
    for (const QString& c : candidates) {
        if (QFileInfo(c).isDir())
            return QDir::cleanPath(c);
    }
    return inWorkingFolder;
}

} // namespace AppPaths
