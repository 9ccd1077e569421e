#pragma once

#include <QString>

// One thing start-up has to tell the user: a line for the console, or a box with its title and text. The window
// shows them in the order they are given.
struct StartupMessage
{
    enum class Kind
    {
        ConsoleLine,
        Information,
        Warning,
    };
    Kind kind = Kind::ConsoleLine;
    // Whether the box opens over the main window; otherwise it has no parent.
    bool overWindow = false;
    QString title;
    QString text;
};
