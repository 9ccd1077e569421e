#pragma once

#include <QMutex>
#include <QString>
#include <QStringList>
#include <QThread>

#include <atomic>
#include <memory>

class QScriptEngine;
class ScriptClock;
class ScriptWrapper;

// One run of a script task: evaluates the task's script once on its own thread against the host object,
// which the script sees as the global `engine`. Only the stop request and the log lines cross threads.
class ThreadScript : public QThread
{
    Q_OBJECT

public:
    // The milliseconds between two moments at which a running script takes in a stop request.
    static constexpr int stopCheckIntervalMs = 50;

    ThreadScript();
    ~ThreadScript() override;

    void setJob(const QString& script, qint64 taskId);
    qint64 taskId() const { return m_taskId; }
    // A copy of the log so far, safe to call from the GUI thread while the job runs.
    QStringList logLines() const;
    // Sets the host's stop flag, ends the evaluation at its next check and logs the stop.
    void requestStop();
    // The host object, whose four output signals the task runner connects.
    ScriptWrapper* scriptWrapper() const { return m_host; }
    // Replaces the source of time stamps and run time; takes ownership. Call before start().
    void setClock(std::unique_ptr<ScriptClock> clock);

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
    QStringList m_logLines;
    qint64 m_taskId = 0;
    QScriptEngine* m_engine = nullptr;
    QString m_script;
    mutable QMutex m_logLock;
    std::unique_ptr<ScriptClock> m_clock;
    // Lives on the job thread, so that the abort it carries runs there, between two script statements.
    QObject* m_abortRelay = nullptr;
    std::atomic_bool m_stopRequested{false};
};
