#pragma once

#include <QString>
#include <QTemporaryDir>

class new_scheduller;

// Real jobs in the main window's runner for the window's tests: a copy or script task of its own whose job
// keeps running until the test ends, or one that has finished but is still listed because its removal has not
// been handled yet.
class WindowJobs
{
public:
    enum class Kind
    {
        Copy,
        Script
    };
    WindowJobs();
    // Opens every gate, so that the window's destruction can stop and await the copy jobs.
    ~WindowJobs();

    // Lets the gated copy jobs end, so that stopping them can be awaited.
    void release();
    // A task of the kind whose job, once started, runs until it is stopped; -1 on failure.
    qint64 addRunningTask(Kind kind, const QString& name);
    // A task of the kind whose job ends at once; -1 on failure.
    qint64 addQuickTask(Kind kind, const QString& name);
    // Starts the task's job by hand; with `finished` waits until its thread has ended without taking in its
    // removal, so that it stays listed. False when no job of the task was listed.
    bool start(new_scheduller& window, qint64 taskId, bool finished);

private:
    qint64 addCopy(const QString& name, const QString& gateFlag);
    qint64 addScript(const QString& name, const QString& script);

    QTemporaryDir m_dir;
};
