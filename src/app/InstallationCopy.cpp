/*
 * Finds gaps in a folder by a short list of required paths and fills them from another folder. The
 * same test, firstMissing, judges the data folder and each candidate source, so a source that
 * passes can supply every path on the list.
 */
#include "InstallationCopy.h"

#include "ProgramSettings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace InstallationCopy {

QStringList requiredFiles()
{
    // Each entry starts with a slash because firstMissing appends it directly to the folder name.
    return {QStringLiteral("/setup.ini"), QStringLiteral("/plugins/script/librendal_qtcore.so"),
            QStringLiteral("/gbak"), QStringLiteral("/gfix")};
}

QString firstMissing(const QString& dataFolder)
{
    for (const QString& f : requiredFiles()) {
        if (!QFileInfo::exists(dataFolder + f))
            return f;
    }
    return QString();
}

QString firstComplete(const QStringList& candidates)
{
    for (const QString& c : candidates) {
        if (QFileInfo(c).isDir() && firstMissing(c).isEmpty())
            return c;
    }
    return QString();
}

void restore(const QString& source, const QString& destination,
             const std::function<void(const QString&)>& reportFailure)
{
    const QDir from(source);
    // Linux names such as "gbak" have no extension, so every plain file of the copy counts.
    const QStringList files = from.entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : files) {
        // Made only once there is a file to copy, so a source folder without any files below it
        // leaves no empty folder behind.
        QDir().mkpath(destination);
        const QString target = destination + QLatin1Char('/') + name;
        // exists() follows links and is false for a dangling one; the second test keeps such a
        // link too.
        if (QFileInfo::exists(target) || QFileInfo(target).isSymLink())
            continue;
        if (!QFile::copy(from.absolutePath() + QLatin1Char('/') + name, target)) {
            // One failure does not stop the rest of the copy.
            reportFailure(target);
            continue;
        }
        if (name == QLatin1String("setup.ini"))
            SettingsFile::restrictToOwner(target);
    }
    const QStringList folders = from.entryList(QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : folders)
        restore(source + QDir::separator() + name, destination + QDir::separator() + name, reportFailure);
}

} // namespace InstallationCopy
