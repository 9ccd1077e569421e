#pragma once

#include <QString>

// One task's run across every Rendal process of the user (the window, the service, a command line): an exclusive
// flock on a file of the task in the runtime folder of the single-start socket, named after the database and the
// TaskId, so that a task never runs twice at once and the tasks of two databases never meet. The kernel lets the
// lock go with its process, so a killed run leaves nothing held.
class TaskRunLock
{
public:
    enum class Outcome
    {
        Taken,
        // Another process (or another lock of this one) holds it.
        HeldElsewhere,
        // No runtime folder or no lock file: the run goes on without a lock, as the program does without its socket.
        Unavailable
    };

    // `scope` names the database (see scopeOf); an empty one takes no lock at all.
    TaskRunLock(const QString& scope, qint64 taskId);
    // Lets the lock go and removes its file.
    ~TaskRunLock();
    TaskRunLock(const TaskRunLock&) = delete;
    TaskRunLock& operator=(const TaskRunLock&) = delete;

    // Takes the lock without waiting.
    Outcome take();
    bool isTaken() const { return m_fd >= 0; }

    // Whether a run of the task holds the lock right now.
    static bool isHeld(const QString& scope, qint64 taskId);
    // The lock file, empty without a runtime folder or scope.
    static QString path(const QString& scope, qint64 taskId);
    // A short name of a database: its host and its file (links resolved) for the embedded engine, or the name the
    // server knows it by.
    static QString scopeOf(const QString& host, const QString& databaseName);
    // The scope of the program's default connection, empty without one.
    static QString defaultConnectionScope();

private:
    QString m_path;
    int m_fd = -1;
};
