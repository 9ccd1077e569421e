#pragma once

#include <QString>

// One of the programs a copy task starts before or after the copy: the task's switch, the program, its
// parameter text and its working folder.
struct ExternalProgram
{
    bool enabled = false;
    QString program;
    QString parameters;
    QString folder;
};
