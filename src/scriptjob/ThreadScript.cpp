#include "scriptjob/ThreadScript.h"

#include "scriptjob/ScriptClock.h"
#include "scriptjob/ScriptWrapper.h"

#include <QMutexLocker>
#include <QScriptEngine>
#include <QScriptValue>

ThreadScript::ThreadScript()
    : m_clock(std::make_unique<ScriptClock>())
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
    QMutexLocker lock(&m_logLock);
    return m_logLines;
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

void ThreadScript::setClock(std::unique_ptr<ScriptClock> clock)
{
    if (clock)
        m_clock = std::move(clock);
}

void ThreadScript::run()
{
    m_host->resetStopFlag();
    // A stop that came before the run began still counts.
    if (m_stopRequested.load())
        m_host->requestStop();
    m_clock->start();
    emit setTaskStatus(m_taskId, QStringLiteral("Работа"), false);
    appendLog(QStringLiteral("Начало работы скрипта в ") + timeStamp());
    if (!m_stopRequested.load()) {
        const QScriptValue result = m_engine->evaluate(m_script, QString(), 1);
        if (result.isError()) {
            emit setTaskStatus(m_taskId, QString(), true);
            appendLog(QStringLiteral("Ошибка выполнения скрипта: ") + result.toString() + QLatin1Char(' ')
                      + m_engine->uncaughtExceptionBacktrace().join(QLatin1Char('\n')));
        }
    }
    const qint64 seconds = m_clock->elapsedMs() / 1000;
    appendLog(QStringLiteral("Время работы скрипта: ") + QString::number(seconds / 3600) + QStringLiteral(" час., ")
              + QString::number((seconds % 3600) / 60) + QStringLiteral(" мин., ") + QString::number(seconds % 60)
              + QStringLiteral(" сек.") + QStringLiteral(" Завершен: ") + timeStamp());
    emit save_thread_log(m_taskId, logLines());
}

void ThreadScript::do_stopped_()
{
    emit thread_stopped(m_taskId);
}

void ThreadScript::appendLog(const QString& line)
{
    QMutexLocker lock(&m_logLock);
    m_logLines.append(line);
}

QString ThreadScript::timeStamp() const
{
    return m_clock->currentDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
}
