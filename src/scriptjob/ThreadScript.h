#pragma once

#include "job/TaskJob.h"
#include "platform/JobLog.h"

#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>

class Clock;
class QScriptEngine;
class ScriptWrapper;

// One run of a script task: evaluates the task's script once on its own thread against the host object,
// which the script sees as the global `engine`. Only the stop request and the log lines cross threads.
class ThreadScript : public QThread, public TaskJob
{
    Q_OBJECT

public:
    // The milliseconds between two moments at which a running script takes in a stop request.
    static constexpr int stopCheckIntervalMs = 50;

    ThreadScript();
    ~ThreadScript() override;

    void setJob(const QString& script, qint64 taskId);
    qint64 taskId() const override { return m_taskId; }
    bool isThreadRunning() const override { return isRunning(); }
    // A copy of the log so far, safe to call from the GUI thread while the job runs.
    QStringList logLines() const override;
    // Sets the host's stop flag, ends the evaluation at its next check and logs the stop.
    void requestStop();
    bool isStopRequested() const { return m_stopRequested.load(); }
    // The host object, whose four output signals the task runner connects.
    ScriptWrapper* scriptWrapper() const { return m_host; }
    // The clock of the time stamps, the run time and the host's dates and pauses; null gives back the system
    // clock. The job does not own it. Call before start().
    void setClock(const Clock* clock);

signals:
    void setTaskStatus(qint64 taskId, QString status, bool error);
    void save_thread_log(qint64 indextable, QStringList text_log);
    void thread_stopped(qint64 taskId);

protected:
    void run() override;

private slots:
    void do_stopped_();

private:
    void appendLog(const QString& line);
    QString timeStamp() const;

    ScriptWrapper* m_host = nullptr;
    JobLog m_log;
    qint64 m_taskId = 0;
    QScriptEngine* m_engine = nullptr;
    QString m_script;
    // Lives on the job thread, so that the abort it carries runs there, between two script statements.
    QObject* m_abortRelay = nullptr;
    std::atomic_bool m_stopRequested{false};
};
