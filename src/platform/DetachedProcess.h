#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <atomic>

// Starts a program in a session of its own, without a shell, so that it runs on when the job that started it
// or the whole program ends. A waitable start keeps the program as a child until waitForEnd reaps it, so that
// a program that has already ended is still seen as ended; any other start leaves the program to init.
class DetachedProcess
{
public:
    enum class Mode
    {
        Forget,
        Waitable
    };

    // The program is looked up in PATH when it holds no separator, otherwise taken relative to the current
    // folder. False when the program could not be started (no such file, no rights, working folder missing);
    // errno then tells why. `processId` is set for a waitable start only (0 otherwise).
    static bool start(const QString& program, const QStringList& arguments, const QString& workingFolder, Mode mode,
                      qint64* processId);
    enum class End
    {
        Exited,
        Killed,
        NotWaitedFor
    };

    // Blocks until the child started with Mode::Waitable has ended, or until `stop` is set: the program then
    // runs on and is reaped when it ends, and `end` says NotWaitedFor. Killed: the program ended by a signal.
    // False only when the child cannot be waited for.
    static bool waitForEnd(qint64 processId, const std::atomic_bool* stop = nullptr, End* end = nullptr);
};
