#include "scriptjob/ThreadScript.h"

#include "job/RunState.h"
#include "scriptjob/ScriptWrapper.h"

#include <QScriptEngine>
#include <QScriptValue>

ThreadScript::ThreadScript()
{
    m_host = new ScriptWrapper;
    m_engine = new QScriptEngine;
    const QScriptValue imported = m_engine->importExtension(QStringLiteral("qt.core"));
    if (imported.isError()) {
        m_engine->clearExceptions();
        appendLog(QStringLiteral("Ошибка загрузки плагина qtscript_core.dll"));
    }
    // Without QObject's own members a script cannot delete the host or rename it under the job.
    const QScriptValue host
        = m_engine->newQObject(m_host, QScriptEngine::QtOwnership,
                               QScriptEngine::ExcludeSuperClassContents | QScriptEngine::ExcludeDeleteLater);
    m_engine->globalObject().setProperty(QStringLiteral("engine"), host);
    // The engine takes in events on the evaluating thread at this interval; the stop request's abort is one.
    m_engine->setProcessEventsInterval(stopCheckIntervalMs);
    m_abortRelay = new QObject;
    m_abortRelay->moveToThread(this);
    connect(this, &QThread::finished, this, &ThreadScript::do_stopped_);
}

ThreadScript::~ThreadScript()
{
    if (isRunning()) {
        // Destroying a QThread whose run() is still going would abort the program.
        requestStop();
        wait();
    }
    delete m_abortRelay;
    delete m_host;
    delete m_engine;
}

void ThreadScript::setJob(const QString& script, qint64 taskId)
{
    m_script = script;
    m_taskId = taskId;
}

QStringList ThreadScript::logLines() const
{
    return m_log.lines();
}

void ThreadScript::requestStop()
{
    // Marked before the host's flags are set, so that a run beginning right now, which clears the host's flags
    // first and then looks at the mark, sets them again.
    m_stopRequested.store(true);
    m_host->quit();
    m_host->requestStop();
    // QScriptEngine is not safe to touch from two threads at once, so the abort is handed to the job thread,
    // where the engine runs it at its next check.
    QMetaObject::invokeMethod(
        m_abortRelay,
        [engine = m_engine] {
            if (engine->isEvaluating())
                engine->abortEvaluation(QScriptValue());
        },
        Qt::QueuedConnection);
    appendLog(QStringLiteral("Скрипт принудительно остановлен"));
}

void ThreadScript::setClock(const Clock* clock)
{
    m_log.setClock(clock);
    m_host->setClock(clock);
}

void ThreadScript::run()
{
    m_host->resetStopFlag();
    // A stop that came before the run began still counts.
    if (m_stopRequested.load())
        m_host->requestStop();
    m_log.startRun();
    emit setTaskStatus(m_taskId, RunStates::text(RunState::Running), false);
    appendLog(QStringLiteral("Начало работы скрипта в ") + timeStamp());
    if (!m_stopRequested.load()) {
        const QScriptValue result = m_engine->evaluate(m_script, QString(), 1);
        if (result.isError()) {
            emit setTaskStatus(m_taskId, QString(), true);
            appendLog(QStringLiteral("Ошибка выполнения скрипта: ") + result.toString() + QLatin1Char(' ')
                      + m_engine->uncaughtExceptionBacktrace().join(QLatin1Char('\n')));
        }
    }
    appendLog(QStringLiteral("Время работы скрипта: ") + JobLog::durationText(m_log.elapsedMs())
              + QStringLiteral(" Завершен: ") + timeStamp());
    emit save_thread_log(m_taskId, logLines());
}

void ThreadScript::do_stopped_()
{
    emit thread_stopped(m_taskId);
}

void ThreadScript::appendLog(const QString& line)
{
    m_log.append(line);
}

QString ThreadScript::timeStamp() const
{
    return m_log.timeStamp();
}
