#pragma once

#include <QString>
#include <QStringList>

class QSqlDatabase;

// Creates a new, empty task database with the whole schema. The Qt driver cannot create a database,
// so the file is made through the Firebird client library and the schema then runs statement by
// statement over an ordinary connection.
class DatabaseCreator
{
public:
    // `host` empty: `path` is a file opened by the embedded engine; otherwise the server's path or alias.
    static bool create(const QString& host, const QString& path, const QString& user, const QString& password,
                       QString* error);

    // Whether the open database holds every procedure the schema creates; an engine that shuts down while the
    // last statements run can lose their commit without reporting an error. The procedures named in `addedLater`
    // are not asked for: an upgrade adds them to a database made before them.
    static bool hasCompleteSchema(QSqlDatabase& db, QString* error, const QStringList& addedLater = {});

private:
    static bool createFile(const QString& target, const QString& user, const QString& password, QString* error);
    static bool installSchema(const QString& host, const QString& path, const QString& user, const QString& password,
                              QString* error);
};
