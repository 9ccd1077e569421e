#pragma once

#include <QString>

class QSqlDatabase;

// Brings a database made by an earlier version of the program up to the schema's way of keeping logs (one row
// per run, the newest runs kept). Its data stay: the log it kept in one text reads as older than every new run.
class SchemaUpgrade
{
public:
    enum class Outcome
    {
        NothingToDo,
        Upgraded,
        Failed
    };

    // On failure `error` tells why; the database then works on as before, with its earlier procedures.
    static Outcome run(QSqlDatabase& db, QString* error);
};
