#pragma once

#include "copyjob/VersionPolicy.h"
#include "db/CopyTaskParams.h"
#include "db/ScheduleParams.h"

#include <QString>
#include <QVector>

// One entry of a filter list as the task file carries it: the entry text and its mark as text.
struct FilterEntry
{
    QString text;
    QString mark;
};

using FilterEntries = QVector<FilterEntry>;

// One task of the XML task file: a copy task's fields, or a script task's name, text and index, with its schedule,
// its watch for clean ends and the rules of its dated versions.
// The copy fields' list models are not used here; the lists are held as entries in the models' row order.
struct ExchangedTask
{
    CopyTaskParams copy;
    FilterEntries ext;
    FilterEntries files;
    FilterEntries dirs;
    bool isScript = false;
    QString script;
    ScheduleParams schedule;
    // Whole days without a clean end after which the task is flagged; 0: not watched.
    int staleDays = 0;
    // How a copy task with a dated sub-folder keeps its versions; every version by default.
    VersionPolicy versions;
    // The computer the task is given to, empty for every computer; `hasMachine` is false for a task of a database
    // no other computer shares and for a file without the element.
    QString machine;
    bool hasMachine = false;
};
