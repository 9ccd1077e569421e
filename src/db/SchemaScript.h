#pragma once

#include <QString>
#include <QStringList>

// Splits an isql script into the statements a driver can execute one by one. It understands
// "SET TERM", comments and quoted texts, and drops COMMIT, which each execution does by itself.
class SchemaScript
{
public:
    static QStringList statements(const QString& script);
    // The schema of the task database, as compiled into the program.
    static QString taskDatabaseSchema();
};
