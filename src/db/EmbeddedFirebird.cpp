/*
 * Builds a private Firebird root under the given folder: a configuration file and lock folder of
 * its own, plus links to the plug-ins and message files of an installed Firebird. The environment
 * variables are set only after these steps succeed, so a failed call selects nothing and a later
 * one can try again. The selection is kept in process-wide state and made once.
 */
#include "EmbeddedFirebird.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

namespace {

bool g_selected = false;
QString g_lockFolder;

// Leaves a file with the right content untouched; otherwise rewrites it whole. Answers true only
// if the content was already there or the full length was written. The close is needed because an
// open QFile cannot be opened again in another mode.
bool writeIfDifferent(const QString& path, const QByteArray& content)
{
    QFile file(path);
    if (file.open(QIODevice::ReadOnly) && file.readAll() == content)
        return true;
    file.close();
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write(content) == content.size();
}

} // namespace

QString EmbeddedFirebird::systemRoot()
{
    const QStringList candidates{QStringLiteral(RENDAL_FIREBIRD_ROOT),
                                 QStringLiteral("/usr/lib/x86_64-linux-gnu/firebird/3.0"),
                                 QStringLiteral("/usr/lib/aarch64-linux-gnu/firebird/3.0"),
                                 QStringLiteral("/usr/lib/firebird/3.0"), QStringLiteral("/opt/firebird")};
    // The first candidate that holds the engine plug-in wins, so the root set at build time goes
    // before the usual system folders. An empty answer means none has it.
    for (const QString& c : candidates) {
        if (QFileInfo::exists(c + QStringLiteral("/plugins/libEngine12.so")))
            return c;
    }
    return QString();
}

QString EmbeddedFirebird::rootFolder(const QString& folder)
{
    return folder + QStringLiteral("/firebird");
}

bool EmbeddedFirebird::prepare(const QString& folder, QString* error)
{
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    const QString system = systemRoot();
    if (system.isEmpty())
        return fail(QStringLiteral("Не найден встроенный сервер Firebird (plugins/libEngine12.so)"));

    const QString root = rootFolder(folder);
    const QString lock = root + QStringLiteral("/lock");
    if (!QDir().mkpath(lock))
        return fail(QStringLiteral("Невозможно создать каталог ") + lock);
    ::chmod(QFile::encodeName(lock).constData(), 0700);

    // The client reads the same file: a server that takes the connection and never answers would otherwise hold
    // the window for Firebird's default of 180 seconds at every attempt. Each attachment of the shared mode keeps a
    // page cache of its own for its life, 256 pages (4 MB) by default, while reads of many rows go through the
    // system's file cache anyway.
    const QByteArray conf = QByteArrayLiteral("ServerMode = SuperClassic\nConnectionTimeout = ")
        + QByteArray::number(connectionTimeoutSeconds()) + QByteArrayLiteral("\nDefaultDbCachePages = ")
        + QByteArray::number(cachePages()) + QByteArrayLiteral("\n");
    if (!writeIfDifferent(root + QStringLiteral("/firebird.conf"), conf))
        return fail(QStringLiteral("Невозможно создать ") + root + QStringLiteral("/firebird.conf"));

    for (const char* name : {"plugins", "intl", "firebird.msg", "plugins.conf"}) {
        const QString link = root + QLatin1Char('/') + QLatin1String(name);
        const QString target = system + QLatin1Char('/') + QLatin1String(name);
        const QFileInfo info(link);
        // A link that already points to the chosen installation is kept, which makes repeated
        // calls cheap; one left from another installation is replaced.
        if (info.isSymLink() && info.symLinkTarget() == target)
            continue;
        // exists() is false for a link whose target is gone, yet such a link would still block the
        // creation of a new one. Removing a link leaves its target alone.
        if (info.exists() || info.isSymLink())
            QFile::remove(link);
        if (!QFile::link(target, link))
            return fail(QStringLiteral("Невозможно создать ссылку ") + link);
    }

    // A later call with another folder still prepares that folder, but the variables and the
    // reported lock folder stay with the first.
    if (!g_selected) {
        qputenv("FIREBIRD", QFile::encodeName(root));
        qputenv("FIREBIRD_LOCK", QFile::encodeName(lock));
        g_selected = true;
        g_lockFolder = lock;
    }
    return true;
}

QString EmbeddedFirebird::selectedLockFolder()
{
    return g_lockFolder;
}

int EmbeddedFirebird::connectionTimeoutSeconds()
{
    return 5;
}

int EmbeddedFirebird::cachePages()
{
    return 64;
}
