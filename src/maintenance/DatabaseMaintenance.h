#pragma once

#include "MaintenanceMessage.h"
#include "db/DatabaseLink.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class Clock;

// Backup and restore of the task database with the gbak and gfix of the data folder. Both run on the caller's
// thread and wait for each tool; what the user has to be told comes back as boxes for the window to show, and
// `progress` is called with the text of the wait splash before the first tool starts.
class DatabaseMaintenance
{
public:
    using Progress = std::function<void(const QString& text)>;

    // `connection` is the open connection's: host, database name as the driver opens it, user and password.
    DatabaseMaintenance(const QString& dataFolder, const ConnectionSettings& connection, const Clock& clock);

    QString gbakPath() const;
    QString gfixPath() const;
    QString backupFolder() const;
    QString logPath() const;
    // "RUZU.FDB_" and the local date-time as dd_MM_yyyy_HH_mm_ss.
    QString backupFileName() const;
    // The database as the tools reach it: the file itself, or "host:name" on a server.
    QString toolDatabaseName() const;

    // Writes a new backup file into the backup folder; answers the one box to show.
    MaintenanceMessage backup(const Progress& progress);

    // The checks before the backup file is asked for: the tools are there and the log file is gone. False with
    // the box to show when the restore must not go on.
    bool prepareRestore(MaintenanceMessage* refusal);
    // Where the file dialog of the restore opens.
    static QString restoreStartFolder();
    // Replaces the database by the backup file. The current database is saved first and put back when gbak
    // fails, since a failed gbak -rep may already have deleted it; answers the boxes to show, in order.
    QList<MaintenanceMessage> restore(const QString& backupFile);

private:
    bool removeLog(MaintenanceMessage* failure) const;
    QStringList backupArguments(const QString& file, bool verbose) const;
    QStringList restoreArguments(const QString& file, bool withLog) const;
    QStringList shutdownArguments() const;
    QStringList onlineArguments() const;

    QString m_dataFolder;
    ConnectionSettings m_connection;
    const Clock& m_clock;
};
