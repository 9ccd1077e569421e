#pragma once

#include <QString>
#include <QStringList>

// The options of the program started without its window: one action with what it takes. With no argument at all the
// program shows its window, which takes none.
struct CommandLine
{
    enum class Action
    {
        // The arguments do not make a command: `error` says why.
        Invalid,
        Help,
        Version,
        List,
        Run,
        Service,
        Import,
        Export,
        Preview,
        Verify,
        Restore
    };

    Action action = Action::Invalid;
    // The tasks named for --run, --export, --preview and --verify, each a TaskId or an exact task name, in their order.
    QStringList tasks;
    // The task file of --import and --export.
    QString file;
    // --restore: the folder given with --to, and the dated sub-folder given with --version (empty: the default one).
    QString target;
    QString version;
    QString error;

    // The arguments after the program's name.
    static CommandLine parse(const QStringList& arguments);
    // The usage text of --help.
    static QString helpText();

    // The exit codes of a command.
    static constexpr int exitSuccess = 0;
    // A run ended with errors, or the work failed (database, file).
    static constexpr int exitFailure = 1;
    // Bad input: an unknown option, a missing value, a task that is unknown, ambiguous or cannot start, a damaged
    // task file, a scheduler that runs already.
    static constexpr int exitBadInput = 2;
    // 128 and the signal's number: a run stopped by SIGINT or SIGTERM.
    static constexpr int exitInterrupted = 130;
    static constexpr int exitTerminated = 143;
};
