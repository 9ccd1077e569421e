/*
 * Runs the named tasks through the core's runner and waits until the last job is gone. start()
 * checks all the tasks first, then creates the runner, connects the core's signals and leaves the
 * launch to startPass() in the event loop. Each ended run leaves its state in m_ended, and
 * finishWhenDone() is tried after the pass, after each stopped job and after an interruption. Once
 * the pass is done and no job remains, it emits finished() with a code drawn from m_signal,
 * m_notStarted and m_ended.
 */
#include "headless/RunCommand.h"

#include "core/EngineCore.h"
#include "db/MachineRecords.h"
#include "headless/CommandLine.h"
#include "headless/ConsoleOutput.h"
#include "headless/TaskSelection.h"
#include "scheduler/TaskRunLock.h"
#include "scheduler/TaskRunner.h"

#include <csignal>

RunCommand::RunCommand(EngineCore& core, Output output, Output errors, QObject* parent)
    : QObject(parent)
    , m_core(core)
    , m_output(std::move(output))
    , m_errors(std::move(errors))
{
}

QString RunCommand::nameOf(qint64 taskId) const
{
    return m_names.value(taskId);
}

bool RunCommand::start(const QStringList& names, QString* error)
{
    if (!TaskSelection::resolve(m_core.tasks(), names, &m_taskIds, error))
        return false;
    const QString scope = TaskRunLock::defaultConnectionScope();
    // On a shared database a run that another computer holds now refuses the command as one held here does.
    const bool shared = MachineRecords::isShared();
    QHash<qint64, QString> liveClaims;
    if (shared) {
        QVector<TaskClaim> claims;
        QString claimError;
        if (!MachineRecords::readClaims(m_core.programSettings().claim_expiry_seconds, claims, &claimError)) {
            *error = claimError;
            return false;
        }
        for (const TaskClaim& claim : qAsConst(claims)) {
            // A claim that is no longer live is left out, so it does not keep the task from
            // running here.
            if (claim.live)
                liveClaims.insert(claim.taskId, claim.machine);
        }
    }
    QStringList foreign;
    // The checks of all the tasks come before any start: if the third of three tasks is refused,
    // the first two do not run either.
    for (qint64 taskId : qAsConst(m_taskIds)) {
        const QString name = m_core.tasks().nameOf(taskId);
        m_names.insert(taskId, name);
        const QString named = QStringLiteral("Задание «") + name + QStringLiteral("» (номер ") + QString::number(taskId)
            + QStringLiteral(")");
        QString readError;
        const TaskKind kind = m_core.taskRecords().readTaskKind(taskId, &readError);
        if (kind == TaskKind::Unreadable) {
            *error = named + QStringLiteral(": тип задания не прочитан: ") + readError;
            return false;
        }
        if (kind != TaskKind::Copy && kind != TaskKind::Script) {
            *error = named + QStringLiteral(" не найдено в базе данных и не запущено");
            return false;
        }
        if (TaskRunLock::isHeld(scope, taskId)) {
            *error = named
                + QStringLiteral(" уже выполняется другим процессом Rendal (окном, службой или командой rendal --run): "
                                 "ни одно задание не запущено");
            return false;
        }
        if (liveClaims.contains(taskId)) {
            *error = named + QStringLiteral(" уже выполняется на компьютере ") + liveClaims.value(taskId)
                + QStringLiteral(": ни одно задание не запущено");
            return false;
        }
        QString machine;
        // A failed read of the task's machine is passed over, since it decides only about the
        // notice and not about the run.
        if (shared && MachineRecords::taskMachine(taskId, &machine, nullptr)
            && !MachineRecords::runsOn(machine, m_core.programSettings().machine_name))
            foreign.append(named + QStringLiteral(" закреплено за компьютером ") + machine
                           + QStringLiteral(" и запускается на этом компьютере (")
                           + m_core.programSettings().machine_name + QStringLiteral(")"));
    }
    // The command names the tasks to run, so another computer's task runs here too, and it is said.
    for (const QString& line : qAsConst(foreign))
        m_output(line);

    // The runner is created only after every check has passed, so a refused command leaves none
    // behind.
    m_core.createRunner();
    EngineCore* core = &m_core;
    connect(core, &EngineCore::consoleLine, this, [this](const QString& line) { m_output(line); });
    connect(core, &EngineCore::consoleText, this, [](const QString& text) { ConsoleOutput::textTo(false, text); });
    connect(core, &EngineCore::noteRequested, this, [this](const QString& text) { m_output(text); });
    connect(core, &EngineCore::warningRaised, this,
            [this](const QString& text) { m_errors(QStringLiteral("Внимание: ") + text); });
    connect(core, &EngineCore::runEnded, this, &RunCommand::runEnded);
    connect(core, &EngineCore::jobStopped, this, &RunCommand::finishWhenDone);
    // The window's connection watch: a database that went away is opened again, and the run ends kept meanwhile
    // are stored then.
    connect(&m_connectionTimer, &QTimer::timeout, core, &EngineCore::checkConnection);
    m_connectionTimer.start(700);
    // The pass waits for the event loop, so start() returns first and the caller can connect to
    // finished() before it is emitted. Even a pass that starts nothing then still ends the command
    // properly.
    QTimer::singleShot(0, this, &RunCommand::startPass);
    return true;
}

void RunCommand::startPass()
{
    // A signal that came before the pass leaves nothing to start.
    if (m_signal == 0)
        m_notStarted = m_core.runner().startTasksNow(m_taskIds);
    else
        m_notStarted = m_taskIds;
    for (qint64 taskId : qAsConst(m_notStarted)) {
        m_errors(
            QStringLiteral("Задание «") + nameOf(taskId) + QStringLiteral("» (номер ") + QString::number(taskId)
            + (m_signal != 0 ? QStringLiteral(") не запущено: выполнение прервано") : QStringLiteral(") не запущено")));
    }
    // Until this is set, finishWhenDone() does nothing. Otherwise a job that stopped while the
    // pass was still starting tasks could end the command before the next one began. The call
    // below covers a pass that leaves no job running, for which no jobStopped would come.
    m_passDone = true;
    finishWhenDone();
}

void RunCommand::runEnded(qint64 taskId, RunState state, const QStringList& lines)
{
    for (const QString& line : lines)
        m_output(line);
    m_output(QStringLiteral("Задание «") + nameOf(taskId) + QStringLiteral("»: ")
             + (state == RunState::Other ? QStringLiteral("завершено") : RunStates::text(state)));
    // Only the state is kept here; the command ends through jobStopped, once the core has no jobs
    // left.
    m_ended.insert(taskId, state);
}

void RunCommand::interrupt(int signalNumber)
{
    // Only the first signal counts: a later one changes neither the exit code nor the stopping
    // under way.
    if (m_signal != 0 || m_finished)
        return;
    m_signal = signalNumber > 0 ? signalNumber : SIGTERM;
    m_errors(QStringLiteral("Выполнение прервано: задания останавливаются"));
    if (m_core.hasRunner())
        m_core.runner().stopAllAtClose();
    // This ends the command at once if no job is left. With jobs still running, the last
    // jobStopped does it; before the pass, startPass() does, after listing all the tasks as not
    // started.
    finishWhenDone();
}

void RunCommand::finishWhenDone()
{
    if (m_finished || !m_passDone || m_core.hasJobs())
        return;
    // Set before the signal is emitted, so that finished() goes out once although several paths
    // lead here.
    m_finished = true;
    m_connectionTimer.stop();
    emit finished(exitCode());
}

int RunCommand::exitCode() const
{
    // The signal is looked at first, because an interruption before the pass also fills
    // m_notStarted, which would otherwise give 2 instead of 130 or 143.
    if (m_signal == SIGINT)
        return CommandLine::exitInterrupted;
    if (m_signal != 0)
        return m_signal == SIGTERM ? CommandLine::exitTerminated : 128 + m_signal;
    if (!m_notStarted.isEmpty())
        return CommandLine::exitBadInput;
    for (qint64 taskId : m_taskIds) {
        // A task with no recorded end counts as RunState::Other and so as a failure. With two
        // tasks, one finished without errors and one without a recorded state, the code is 1.
        if (m_ended.value(taskId, RunState::Other) != RunState::FinishedWithoutErrors)
            return CommandLine::exitFailure;
    }
    return CommandLine::exitSuccess;
}
