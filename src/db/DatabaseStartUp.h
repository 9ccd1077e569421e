#pragma once

#include <QString>

class DatabaseLink;

// Opening the task database when the program starts: the default database made when it is missing, the
// open itself, and a look at whether the schema is whole. The window shows what this answers.
class DatabaseStartUp
{
public:
    struct Report
    {
        bool opened = false;
        // A line for the console, empty when there is nothing to say.
        QString consoleLine;
        // Whether an information box without parent is to be shown, and what it says.
        bool box = false;
        QString boxTitle;
        QString boxText;
    };

    static Report open(DatabaseLink& link);
};
