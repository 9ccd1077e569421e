#pragma once

#include <QString>
#include <QStringList>

class DatabaseLink;

// Opening the task database when the program starts: the default database made when it is missing, the
// open itself, a look at whether the schema is whole, and the update of a database made by an earlier
// version. The window shows what this answers.
class DatabaseStartUp
{
public:
    struct Report
    {
        bool opened = false;
        // Lines for the console: a database made or brought up to date, or why that failed.
        QStringList consoleLines;
        // Whether an information box without parent is to be shown, and what it says.
        bool box = false;
        QString boxTitle;
        QString boxText;
    };

    static Report open(DatabaseLink& link);
};
