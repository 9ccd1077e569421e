#pragma once

#include "job/RunState.h"

#include <QHash>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <QVector>

#include <functional>

class EngineCore;

// `rendal --run`: the named tasks run now through the runner and its job limit, their console lines and each one's
// log printed as it ends; the exit code tells how they ended (see CommandLine).
class RunCommand : public QObject
{
    Q_OBJECT

public:
    using Output = std::function<void(const QString&)>;

    // `core` is open with its task list; the runner is made at start().
    RunCommand(EngineCore& core, Output output, Output errors, QObject* parent = nullptr);

    // Checks every named task and starts them all; false with the message when one is unknown, ambiguous, of no
    // kind that runs or running in another process: then nothing has been started.
    bool start(const QStringList& names, QString* error);
    // A termination signal: the jobs are stopped as the window's close stops them; the exit code names the signal.
    void interrupt(int signalNumber);

signals:
    // Every job has ended and its end is stored.
    void finished(int exitCode);

private:
    void startPass();
    void runEnded(qint64 taskId, RunState state, const QStringList& lines);
    void finishWhenDone();
    int exitCode() const;
    QString nameOf(qint64 taskId) const;

    EngineCore& m_core;
    Output m_output;
    Output m_errors;
    QVector<qint64> m_taskIds;
    QHash<qint64, QString> m_names;
    QHash<qint64, RunState> m_ended;
    QVector<qint64> m_notStarted;
    QTimer m_connectionTimer;
    bool m_passDone = false;
    bool m_finished = false;
    int m_signal = 0;
};
