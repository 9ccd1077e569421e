/*
 * Builds the argument lists for gbak and gfix, runs them one after another through FirebirdTool
 * and turns their results into message boxes. Both jobs share one log file in the data folder,
 * which has to be gone before a gbak run that names it. A backup is a single gbak run. A restore
 * saves the current database, shuts it down and replaces it; if that fails, it loads the saved
 * copy and brings the database online again. prepareRestore goes first, since restore does not
 * look for the tools itself.
 */
#include "DatabaseMaintenance.h"

#include "FirebirdTool.h"
#include "platform/Clock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace {

QString native(const QString& path)
{
    return QDir::toNativeSeparators(path);
}

// A file argument is handed on as an absolute path, so that no name can be taken for one of the tool's switches.
QString absolute(const QString& path)
{
    return QFileInfo(path).absoluteFilePath();
}

} // namespace

DatabaseMaintenance::DatabaseMaintenance(const QString& dataFolder, const ConnectionSettings& connection,
                                         const Clock& clock)
    : m_dataFolder(dataFolder)
    , m_connection(connection)
    , m_clock(clock)
{
}

QString DatabaseMaintenance::gbakPath() const
{
    return m_dataFolder + QStringLiteral("/gbak");
}

QString DatabaseMaintenance::gfixPath() const
{
    return m_dataFolder + QStringLiteral("/gfix");
}

QString DatabaseMaintenance::backupFolder() const
{
    return m_dataFolder + QStringLiteral("/Backup");
}

QString DatabaseMaintenance::logPath() const
{
    return m_dataFolder + QStringLiteral("/log.txt");
}

// The name is exact to the second, so two calls within one second give the same name. The day
// comes first, so sorting by name does not sort by age.
QString DatabaseMaintenance::backupFileName() const
{
    return QStringLiteral("RUZU.FDB_") + m_clock.currentDateTime().toString(QStringLiteral("dd_MM_yyyy_HH_mm_ss"));
}

// Without a host the name is a local file and is resolved against the current folder. With a host
// the path belongs to the server, so it must not be made absolute here: host "srv" and name
// "/db/a.fdb" give "srv:/db/a.fdb".
QString DatabaseMaintenance::toolDatabaseName() const
{
    if (m_connection.host.isEmpty())
        return native(absolute(m_connection.databaseName));
    return m_connection.host + QLatin1Char(':') + native(m_connection.databaseName);
}

// The source database comes before the target file. The log is always named, so removeLog has to
// succeed before each run with these arguments.
QStringList DatabaseMaintenance::backupArguments(const QString& file, bool verbose) const
{
    QStringList arguments{QStringLiteral("-backup_database")};
    if (verbose)
        arguments << QStringLiteral("-verbose");
    return arguments << toolDatabaseName() << native(absolute(file)) << QStringLiteral("-y") << native(logPath());
}

// Here the backup file comes first and the database second, the reverse of a backup. Without
// withLog no log is named, so gbak can run while an earlier log is still in place.
QStringList DatabaseMaintenance::restoreArguments(const QString& file, bool withLog) const
{
    QStringList arguments{QStringLiteral("-rep"), QStringLiteral("-verbose"), native(absolute(file)),
                          toolDatabaseName()};
    if (withLog)
        arguments << QStringLiteral("-y") << native(logPath());
    return arguments;
}

// Full shutdown admits no connections, and a force time of 0 drops the existing ones without
// waiting for them to finish.
QStringList DatabaseMaintenance::shutdownArguments() const
{
    return {QStringLiteral("-shut"), QStringLiteral("full"), QStringLiteral("-force"), QStringLiteral("0"),
            toolDatabaseName()};
}

QStringList DatabaseMaintenance::onlineArguments() const
{
    return {QStringLiteral("-online"), toolDatabaseName()};
}

bool DatabaseMaintenance::removeLog(MaintenanceMessage* failure) const
{
    // exists() follows a link and is false when its target is missing, so a dangling link is
    // tested for separately and removed like a file. No log at all counts as success, and failure
    // is written only when false is returned.
    if (!QFileInfo::exists(logPath()) && !QFileInfo(logPath()).isSymLink())
        return true;
    if (QFile::remove(logPath()))
        return true;
    *failure = MaintenanceMessage::warning(QStringLiteral("Невозможно удалить лог файл ") + logPath());
    return false;
}

MaintenanceMessage DatabaseMaintenance::backup(const Progress& progress)
{
    const QString fileName = backupFileName();
    if (!QDir().mkpath(backupFolder()))
        return MaintenanceMessage::warning(QStringLiteral("Невозможно создать каталог для хранения архивов ")
                                           + backupFolder());
    const QString file = backupFolder() + QLatin1Char('/') + fileName;
    // The callback may be empty, and calling an empty std::function would throw.
    if (progress)
        progress(QStringLiteral("Создание копии..."));
    MaintenanceMessage failure;
    if (!removeLog(&failure))
        return failure;

    // A backup of the same second finds the earlier file there; that one is never taken away below.
    const bool existedBefore = QFileInfo::exists(file);
    const FirebirdTool gbak(gbakPath(), m_connection.userName, m_connection.password);
    const int code = gbak.run(backupArguments(file, true));
    if (code < 0)
        return MaintenanceMessage::warning(QStringLiteral("Невозможно запустить ") + gbakPath());
    // A gbak that failed may have left part of a backup behind, which must never pass for a good one.
    if (code != 0 && !existedBefore)
        QFile::remove(file);
    // An exit code of 0 is not enough: the backup counts as made only when the file is really
    // there.
    if (code != 0 || !QFileInfo(file).isFile())
        return MaintenanceMessage::warning(QStringLiteral("Произошла ошибка при создании ") + native(file)
                                           + QStringLiteral("\nПроверьте лог файл: ") + native(logPath()));
    return MaintenanceMessage::information(QStringLiteral("Резервная копия БД создана:\n") + native(file));
}

bool DatabaseMaintenance::prepareRestore(MaintenanceMessage* refusal)
{
    if (!QFileInfo::exists(gfixPath()) || !QFileInfo::exists(gbakPath())) {
        *refusal = MaintenanceMessage::warning(
            QStringLiteral("Не найдены утилиты администрирования БД - gfix.exe, gbak.exe"));
        return false;
    }
    return removeLog(refusal);
}

QString DatabaseMaintenance::restoreStartFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/Rendal/Backup/");
}

QList<MaintenanceMessage> DatabaseMaintenance::restore(const QString& backupFile)
{
    const FirebirdTool gbak(gbakPath(), m_connection.userName, m_connection.password);
    const FirebirdTool gfix(gfixPath(), m_connection.userName, m_connection.password);

    // The database as it is now, to be put back if the restore fails.
    if (!QDir().mkpath(backupFolder()))
        return {MaintenanceMessage::warning(QStringLiteral("Невозможно создать каталог для хранения архивов ")
                                            + backupFolder())};
    // The suffix keeps this copy apart from an ordinary backup made in the same second.
    const QString safety = backupFolder() + QLatin1Char('/') + backupFileName() + QStringLiteral(".before_restore");
    QFile::remove(safety);
    // gbak writes no log file over an existing one.
    MaintenanceMessage failure;
    if (!removeLog(&failure))
        return {failure};
    // The copy is taken before the shutdown, because gbak needs a connection to the database to
    // read it.
    const int saved = gbak.run(backupArguments(safety, false));
    if (saved < 0)
        return {MaintenanceMessage::warning(QStringLiteral("Невозможно запустить ") + gbakPath())};
    // Up to here the database itself is untouched, so giving up only means dropping the incomplete
    // copy.
    if (saved != 0 || !QFileInfo(safety).isFile()) {
        QFile::remove(safety);
        return {MaintenanceMessage::warning(
            QStringLiteral("Невозможно сохранить текущую базу перед восстановлением, восстановление отменено.\n"
                           "Проверьте лог файл: ")
            + native(logPath()))};
    }
    // The run that saved the copy has written the log, so it is removed again before the restore
    // names the same file.
    if (!removeLog(&failure)) {
        QFile::remove(safety);
        return {failure};
    }

    if (gfix.run(shutdownArguments()) < 0) {
        QFile::remove(safety);
        return {MaintenanceMessage::warning(QStringLiteral("Невозможно запустить ") + gfixPath())};
    }
    if (gbak.run(restoreArguments(backupFile, true)) == 0) {
        QFile::remove(safety);
        return {MaintenanceMessage::information(QStringLiteral("Восстановление завершено. Перезапустите программу !"))};
    }

    QList<MaintenanceMessage> messages{MaintenanceMessage::warning(
        QStringLiteral("Произошла ошибка при выполнении ") + gbakPath() + QStringLiteral("\nПроверьте лог файл: ")
        + native(logPath() + QStringLiteral("\nПереводим в online старую базу..")))};
    // The log keeps what the failed restore said; the put-back's own output is not needed.
    const bool putBack = gbak.run(restoreArguments(safety, false)) == 0;
    // Runs whether or not the put-back worked, because a gbak that failed before replacing the
    // database leaves it shut down.
    gfix.run(onlineArguments());
    if (putBack)
        QFile::remove(safety);
    else
        messages << MaintenanceMessage::warning(QStringLiteral("Невозможно вернуть старую базу, её копия сохранена: ")
                                                + native(safety));
    return messages;
}
