#pragma once

#include "RebuildPacing.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QString>

class QSettings;

// The four keys of group Main of setup.ini.
struct ConnectionSettings
{
    QString host;
    QString databaseName;
    QString userName;
    QString password;
};

// The program's one database connection: Qt's default connection with the Firebird driver,
// configured from the settings file.
class DatabaseLink
{
public:
    explicit DatabaseLink(const QString& dataFolder);
    ~DatabaseLink();
    DatabaseLink(const DatabaseLink&) = delete;
    DatabaseLink& operator=(const DatabaseLink&) = delete;

    static ConnectionSettings readSettings(QSettings& settings);
    // With no host the file is opened by the embedded engine, and a relative name lies in the data folder.
    static QString driverDatabaseName(const ConnectionSettings& settings, const QString& dataFolder);
    // Host, database name, user and password, and UTF-8 as the connection's character set.
    static void applySettings(QSqlDatabase& db, const ConnectionSettings& settings);
    // "Сервер: <host>, база: <name>" after the given prefix; the password never appears.
    static QString title(const QString& prefix, const ConnectionSettings& settings);
    static QString startTitlePrefix();
    static QString rebuiltTitlePrefix();

    // Registers a new driver connection under the default name from group Main.
    void configure(QSettings& settings);
    // With the embedded engine, first makes sure that its disks have room for it (see FreeSpaceCheck).
    bool open();
    // Whether the disks of the embedded engine's lock folder and of the database have that room.
    bool engineHasRoom(QSqlError* error) const;
    static bool engineHasRoom(const QString& databasePath, QSqlError* error);
    // The reason of the last failed open: the driver's, or the program's own check before it.
    QSqlError lastError() const;
    void closeAndRemove();
    const ConnectionSettings& settings() const { return m_settings; }
    QString databasePath() const;

    // The connection probe: one select on table TASKS.
    static bool probe();

    // With no host and no file yet at the default database's place in the data folder, creates it with the
    // whole schema. Answers the console line that tells what happened, empty when nothing had to be done. Any
    // other missing name is left for the open to report; a link whose target is missing is reported and kept.
    QString createEmbeddedDatabaseIfMissing();
    static QString defaultDatabaseName();
    // The embedded database "RUZU.FDB" of the data folder, however the settings spell it.
    bool isDefaultDatabase() const;
    QSqlDatabase& database() { return m_db; }
    // Kept across rebuilds, which replace the driver connection but not this object.
    RebuildPacing& rebuildPacing() { return m_pacing; }

private:
    QString m_dataFolder;
    ConnectionSettings m_settings;
    QSqlDatabase m_db;
    QSqlError m_openError;
    RebuildPacing m_pacing;
};
