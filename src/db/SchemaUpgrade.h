#pragma once

#include <QString>
#include <QStringList>

class QSqlDatabase;

// Brings a database made by an earlier version of the program up to the schema: the way of keeping logs (one row
// per run, the newest runs kept), the table that watches for tasks without a clean end, and the tables of the
// version rules of copy tasks and of the versions their runs made. Its data stay: the log it kept in one text reads
// as older than every new run, its tasks start unwatched and keep every version.
class SchemaUpgrade
{
public:
    enum class Outcome
    {
        NothingToDo,
        Upgraded,
        Failed
    };

    // On failure `error` tells why; the database then works on as before, with its earlier procedures. `changes`
    // gets a line for each part that was brought up to date, in the words of the start-up's console line.
    static Outcome run(QSqlDatabase& db, QString* error, QStringList* changes = nullptr);

    // The procedures of the watch for tasks without a clean end, which run() adds to a database that lacks them.
    static QStringList addedProcedures();
    // Every procedure that run() adds to a database that lacks it, so that such a database is not taken for one
    // whose creation was cut off.
    static QStringList allAddedProcedures();
};
