#include "EngineCore.h"

#include "copyjob/ThreadCopy.h"
#include "core/EmptySourceRule.h"
#include "db/MachineRecords.h"
#include "db/Sql.h"
#include "db/TaskList.h"
#include "db/TaskStatusLog.h"
#include "platform/Clock.h"
#include "platform/PowerEvents.h"
#include "scheduler/DatabaseRunnerRecords.h"
#include "scheduler/TaskRunner.h"
#include "scriptjob/ThreadScript.h"

#include <QTimer>

#include <algorithm>
#include <utility>

EngineCore::EngineCore(const Clock& clock, EnginePreload* preload, QObject* parent)
    : QObject(parent)
    , m_clock(clock)
    , m_startup(clock)
    , m_connection(m_startup.database(), clock)
    , m_unsavedEnds(clock)
{
    m_startup.setEnginePreload(preload);
    connect(&m_progressRelay, &ProgressRelay::progress, this, &EngineCore::setProgress);
    m_progressRelay.setClock(&m_clock);
    // A delivery that comes after its run's end is dropped, so that an ended task's row never tells a current file.
    connect(&m_progressRelay, &ProgressRelay::activity, this, [this](const JobActivity& activity) {
        if (m_runner && m_runner->isRunning(activity.taskId))
            m_tasks.setActivity(activity);
    });
    m_catchUpTimer.setSingleShot(true);
    connect(&m_catchUpTimer, &QTimer::timeout, this, &EngineCore::runCaughtUp);
}

EngineCore::~EngineCore()
{
    // The runner stops and waits for what still runs, and its jobs go before the connection they reported to.
    stopRunner();
    m_startup.database().closeAndRemove();
}

void EngineCore::readProgramSettings()
{
    m_program = m_startup.readProgramSettings();
    m_taskRecords.setNewTaskMachine(m_program.machine_name);
}

void EngineCore::saveProgramSettings(const SaveSetupValues& values)
{
    m_startup.saveProgramSettings(values);
    readProgramSettings();
}

void EngineCore::savePowerSetup(const PowerSetupValues& values)
{
    m_startup.savePowerSetup(values);
    readProgramSettings();
}

bool EngineCore::loadFirstTaskList()
{
    TaskListContent content;
    if (!m_startup.takeFirstTaskList(content))
        return reloadTasks();
    m_tasks.setContent(content);
    return true;
}

bool EngineCore::reloadTasks()
{
    TaskListContent content;
    QString error;
    if (!TaskList::read(content, &error)) {
        emit consoleLine(error);
        return false;
    }
    m_tasks.setContent(content);
    return true;
}

void EngineCore::createRunner(JobWaitDisplay* display, std::function<bool()> editorOpen)
{
    m_schedulerTimer = std::make_unique<QTimer>();
    connect(m_schedulerTimer.get(), &QTimer::timeout, this, &EngineCore::tick);
    m_runnerRecords = std::make_unique<DatabaseRunnerRecords>(m_clock);
    m_runner = std::make_unique<TaskRunner>(*m_runnerRecords, m_program, m_progressRelay, m_clock);
    TaskRunner::Surroundings around;
    around.rowCount = [this] { return m_tasks.rowCount(); };
    around.taskIdAt = [this](int row) { return m_tasks.taskIdAt(row); };
    around.taskName = [this](qint64 taskId) { return m_tasks.nameOf(taskId); };
    around.editorOpen = std::move(editorOpen);
    around.holdBack = [this](qint64 taskId) { return holdsBack(taskId); };
    around.confirmForeignRun
        = [this](qint64 taskId, const QString& machine) { return confirmForeignRun(taskId, machine); };
    m_runner->setSurroundings(around);
    m_runner->setSchedulerTimer(m_schedulerTimer.get());
    m_runner->setWaitDisplay(display);

    TaskRunner* runner = m_runner.get();
    connect(runner, &TaskRunner::setTaskStatus, this, &EngineCore::writeTaskStatus);
    connect(runner, &TaskRunner::save_thread_log, this, &EngineCore::saveRunEnd);
    connect(runner, &TaskRunner::thread_stopped, this, [this](qint64 taskId) {
        m_runner->deleteThread(taskId);
        emit jobStopped(taskId);
    });
    connect(runner, &TaskRunner::WriteLnConsole, this, &EngineCore::consoleLine);
    connect(runner, &TaskRunner::WriteConsole, this, &EngineCore::consoleText);
    connect(runner, &TaskRunner::clearMyConsole, this, &EngineCore::consoleCleared);
    connect(runner, &TaskRunner::showMyMessage, this, &EngineCore::noteRequested);
    connect(runner, &TaskRunner::startHeldBack, this, &EngineCore::startHeldBack);
    connect(runner, &TaskRunner::jobStarted, this, &EngineCore::jobsChanged);
    connect(runner, &TaskRunner::jobStarted, this, &EngineCore::jobStartedElsewhere);
    connect(this, &EngineCore::jobStopped, this, &EngineCore::jobsChanged);
    // Every computer that opened a shared database is offered as a machine for its tasks.
    if (MachineRecords::isShared()) {
        QString error;
        if (!MachineRecords::noteMachine(m_program.machine_name, m_clock.currentDateTime(), &error))
            emit consoleLine(error);
    }
    connect(runner, &TaskRunner::commonRunStarted, this, [this](const QDateTime& when) {
        m_startup.stampCommonRun(when);
        readProgramSettings();
        emit programSettingsChanged();
    });
}

void EngineCore::startScheduler()
{
    m_schedulerTimer->start(TaskRunner::schedulerIntervalMs);
}

void EngineCore::stopRunner()
{
    if (m_schedulerTimer)
        m_schedulerTimer->stop();
    m_runner.reset();
}

bool EngineCore::hasJobs() const
{
    return m_runner && m_runner->hasJobs();
}

QList<StartupMessage> EngineCore::stampStart()
{
    if (!m_startup.startStampPending())
        return {};
    noteMissedStarts(MissedStarts::Occasion::AtStart);
    const QList<StartupMessage> shown = m_startup.stampLastRuns(m_scheduleRecords);
    readProgramSettings();
    emit programSettingsChanged();
    return shown;
}

void EngineCore::noteMissedStarts(MissedStarts::Occasion occasion)
{
    if (!m_runnerRecords)
        return;
    QVector<qint64> taskIds;
    taskIds.reserve(m_tasks.rowCount());
    // Another computer's missed starts are that computer's to catch up. Inside a reading the runner answers each
    // task's machine from one read of them all instead of a statement per task.
    m_runnerRecords->beginReading();
    for (int row = 0; row < m_tasks.rowCount(); ++row) {
        const qint64 taskId = m_tasks.taskIdAt(row);
        if (!m_runner || m_runner->runsHere(taskId))
            taskIds.append(taskId);
    }
    m_runnerRecords->endReading();
    QStringList errors;
    const QVector<MissedStart> missed
        = MissedStarts::find(*m_runnerRecords, taskIds, m_program, m_clock.currentDateTime(), &errors);
    for (const QString& error : errors)
        emit consoleLine(error);
    if (!m_program.catch_up_missed) {
        for (const MissedStart& m : missed)
            emit consoleLine(MissedStarts::missedLine(m_tasks.nameOf(m.taskId), m.missed));
        return;
    }
    if (missed.isEmpty())
        return;
    // A later look (a wake during the delay) adds its misses to those still waiting, each task once.
    for (const MissedStart& m : missed) {
        auto same = std::find_if(m_pendingCatchUp.begin(), m_pendingCatchUp.end(),
                                 [&m](const MissedStart& p) { return p.taskId == m.taskId; });
        if (same != m_pendingCatchUp.end())
            *same = m;
        else
            m_pendingCatchUp.append(m);
    }
    m_catchUpOccasion = occasion;
    m_catchUpTimer.start(m_program.catch_up_delay * 60 * 1000);
}

void EngineCore::runCaughtUp()
{
    if (!m_runner || m_pendingCatchUp.isEmpty())
        return;
    const QVector<MissedStart> due = std::exchange(m_pendingCatchUp, {});
    // With the scheduler switched off nothing runs by its schedule, a missed start neither: it is only named.
    if (!m_runner->schedulerOn()) {
        for (const MissedStart& m : due)
            emit consoleLine(MissedStarts::missedLine(m_tasks.nameOf(m.taskId), m.missed));
        return;
    }
    // On battery, with starts held back there, the missed starts wait for power as the scheduler's do.
    if (m_program.no_start_on_battery && m_power && m_power->onBattery()) {
        for (const MissedStart& m : due) {
            if (!m_heldOnBattery.contains(m.taskId)) {
                m_heldOnBattery.insert(m.taskId, m.missed);
                emit consoleLine(QStringLiteral("Задание ") + m_tasks.nameOf(m.taskId)
                                 + QStringLiteral(" не запущено: компьютер работает от батареи"));
            }
        }
        return;
    }
    QVector<qint64> taskIds;
    for (const MissedStart& m : due) {
        taskIds.append(m.taskId);
        m_catchUpLogLines.insert(m.taskId, MissedStarts::logLine(m.missed, m_catchUpOccasion));
    }
    // A task that could not start now (running already, gone) keeps no line for a later run's log, and the console
    // names only the starts that were made.
    const QVector<qint64> notStarted = m_runner->startTasksNow(taskIds);
    for (qint64 taskId : notStarted)
        m_catchUpLogLines.remove(taskId);
    for (const MissedStart& m : due)
        if (!notStarted.contains(m.taskId))
            emit consoleLine(MissedStarts::caughtUpLine(m_tasks.nameOf(m.taskId), m.missed));
}

void EngineCore::jobStartedElsewhere(qint64 taskId)
{
    // A start by the schedule or by hand runs what a waiting catch-up would have run: the catch-up is dropped, so
    // that one missed start never runs twice.
    m_pendingCatchUp.erase(std::remove_if(m_pendingCatchUp.begin(), m_pendingCatchUp.end(),
                                          [taskId](const MissedStart& m) { return m.taskId == taskId; }),
                           m_pendingCatchUp.end());
}

void EngineCore::attachPower(PowerEvents* power)
{
    m_power = power;
    if (!power)
        return;
    connect(power, &PowerEvents::aboutToSleep, this, [this] { m_sleeping = true; });
    connect(power, &PowerEvents::wokeUp, this, [this] {
        m_sleeping = false;
        noteMissedStarts(MissedStarts::Occasion::AfterWake);
    });
    connect(power, &PowerEvents::batteryChanged, this, [this](bool onBattery) {
        if (!onBattery)
            powerReturned();
    });
}

bool EngineCore::holdsBack(qint64 taskId) const
{
    Q_UNUSED(taskId)
    if (m_sleeping)
        return true;
    return m_program.no_start_on_battery && m_power && m_power->onBattery();
}

void EngineCore::startHeldBack(qint64 taskId)
{
    // Going to sleep holds every start back quietly: the wake looks for what was missed.
    if (m_sleeping || m_heldOnBattery.contains(taskId))
        return;
    m_heldOnBattery.insert(taskId, m_clock.currentDateTime());
    emit consoleLine(QStringLiteral("Задание ") + m_tasks.nameOf(taskId)
                     + QStringLiteral(" не запущено: компьютер работает от батареи"));
}

void EngineCore::powerReturned()
{
    const QHash<qint64, QDateTime> held = std::exchange(m_heldOnBattery, {});
    if (held.isEmpty() || !m_program.catch_up_missed)
        return;
    for (auto it = held.cbegin(); it != held.cend(); ++it) {
        if (std::none_of(m_pendingCatchUp.cbegin(), m_pendingCatchUp.cend(),
                         [&it](const MissedStart& p) { return p.taskId == it.key(); }))
            m_pendingCatchUp.append({it.key(), it.value()});
    }
    m_catchUpOccasion = MissedStarts::Occasion::AfterPower;
    m_catchUpTimer.start(m_program.catch_up_delay * 60 * 1000);
}

void EngineCore::jobsChanged()
{
    if (!m_power || !m_runner)
        return;
    const int jobs = m_runner->copyJobs().size() + m_runner->scriptJobs().size();
    qint64 first = 0;
    if (!m_runner->copyJobs().isEmpty())
        first = m_runner->copyJobs().first()->taskId();
    else if (!m_runner->scriptJobs().isEmpty())
        first = m_runner->scriptJobs().first()->taskId();
    m_power->jobsChanged(jobs, m_tasks.nameOf(first));
    // A computer that cannot be held awake is said once, not at every job.
    if (jobs > 0 && !m_power->holdsSleep() && !m_power->lastError().isEmpty() && !m_sleepErrorShown) {
        m_sleepErrorShown = true;
        emit consoleLine(m_power->lastError());
    }
}

void EngineCore::tick()
{
    for (const StartupMessage& m : stampStart())
        emit consoleLine(m.text);
    m_runner->tick();
}

void EngineCore::checkConnection()
{
    if (!m_connection.needsRebuild())
        return;
    emit titleChanged(m_connection.reconfigure(*settings()));
    QString error;
    if (m_connection.reopen(&error)) {
        reloadTasks();
        if (!m_unsavedEnds.flush(&error))
            emit consoleLine(error);
    } else {
        emit consoleLine(error);
    }
    const QString restored = m_connection.restoredLine();
    if (!restored.isEmpty())
        emit consoleLine(restored);
}

void EngineCore::writeTaskStatus(qint64 taskId, const QString& status, bool error)
{
    const RunState state = RunStates::reported(status, error);
    if (state == RunState::Other)
        return;
    QString failure;
    if (state == RunState::Running && m_program.clear_log && !TaskStatusLog::clearLog(taskId, &failure))
        emit warningRaised(failure);
    m_tasks.setReportedState(taskId, state);
}

RunState EngineCore::saveRunEnd(qint64 taskId, const QStringList& reportedLines)
{
    QStringList lines = reportedLines;
    m_percentWrites.remove(taskId);
    const auto catchUp = m_catchUpLogLines.constFind(taskId);
    if (catchUp != m_catchUpLogLines.cend()) {
        lines.prepend(catchUp.value());
        m_catchUpLogLines.erase(catchUp);
    }
    // The run's own reports say whether it had errors; the shown status only for a run that reported nothing.
    const RunState current = m_tasks.shownState(taskId);
    m_tasks.takeReportedState(taskId);
    m_tasks.clearActivity(taskId);
    m_progressRelay.forgetActivity(taskId);
    RunState state = RunState::Other;
    if (m_tasks.rowOf(taskId) >= 0) {
        state = RunStates::finished(current);
        m_tasks.setShownState(taskId, state);
    }
    // The dated folder of a copy run, asked while its job is still listed, goes with the end as the task's version.
    const QString version = m_runner ? m_runner->versionMadeBy(taskId) : QString();
    // A copy run's percent is kept with its end, so that the row shows it after a restart beside the stored status.
    const int percent = m_tasks.kindOf(taskId) == TaskKind::Copy ? m_tasks.percentOf(taskId) : -1;
    RunEnd end;
    end.taskId = taskId;
    end.lines = lines;
    end.state = state;
    end.version = version;
    end.percent = percent;
    // What the run counted goes with its end too; a stop asked for is a result of its own, whatever it reported.
    end.counts = m_runner ? m_runner->countsOf(taskId) : RunCounts();
    if (end.counts.result != RunCounts::Result::Stopped)
        end.counts.result
            = state == RunState::FinishedWithoutErrors ? RunCounts::Result::Clean : RunCounts::Result::WithErrors;
    // Only the core knows the task's earlier runs, which tell an emptied source from one with nothing new.
    if (state == RunState::FinishedWithoutErrors && end.counts.result == RunCounts::Result::Clean && m_runner
        && m_runner->sourceEmptyIn(taskId)) {
        QVector<RunRecord> earlier;
        QString readError;
        if (RunRecords::readRuns(taskId, earlier, &readError) && EmptySourceRule::applies(true, earlier)) {
            const QString line = EmptySourceRule::line(m_tasks.nameOf(taskId));
            EmptySourceRule::insertLine(lines, line);
            end.lines = lines;
            state = RunState::FinishedWithErrors;
            end.state = state;
            m_tasks.setShownState(taskId, state);
            end.counts.result = RunCounts::Result::WithErrors;
            if (end.counts.firstError.isEmpty())
                end.counts.firstError = line;
        }
    }
    end.counts.ended = m_clock.currentDateTime();
    end.recorded = true;
    QString error;
    if (!m_unsavedEnds.store(end, &error)) {
        emit consoleLine(UnsavedRunEnds::keptLine(taskId, m_tasks.nameOf(taskId)));
        emit consoleLine(error);
    }
    emit runEnded(taskId, state, lines);
    return state;
}

void EngineCore::setProgress(qint64 taskId, double percent)
{
    const int rounded = qRound(percent);
    if (rounded > 100)
        return;
    m_tasks.setPercent(taskId, rounded);
    writePercentAtRate(taskId, rounded);
}

void EngineCore::writePercentAtRate(qint64 taskId, int percent)
{
    // Only other computers read a running job's percent from the database, and at most once a second is enough.
    if (!MachineRecords::isShared())
        return;
    PercentWrite& last = m_percentWrites[taskId];
    const qint64 nowMs = m_clock.monotonicMs();
    if (last.percent == percent || (last.percent >= 0 && nowMs - last.atMs < 1000))
        return;
    last.atMs = nowMs;
    last.percent = percent;
    QSqlQuery query;
    if (!Sql::run(query, Sql::executeProcedure(QStringLiteral("SET_TASK_PERCENT"), 2), {taskId, percent}))
        emit consoleLine(Sql::procedureError(QStringLiteral("записи данных"), QStringLiteral("SET_TASK_PERCENT")));
}

bool EngineCore::confirmForeignRun(qint64 taskId, const QString& machine)
{
    if (m_foreignRunQuestion)
        return m_foreignRunQuestion(taskId, machine);
    emit consoleLine(QStringLiteral("Задание ") + m_tasks.nameOf(taskId) + QStringLiteral(" закреплено за компьютером ")
                     + machine + QStringLiteral(" и запускается на этом компьютере (") + m_program.machine_name
                     + QStringLiteral(")"));
    return true;
}

bool EngineCore::readLogLines(qint64 taskId, QStringList& lines, QString* error)
{
    // A running job's log is newer than the stored one, so the job is asked and the database is not.
    if (m_runner && m_runner->runningLog(taskId, &lines))
        return true;
    return TaskStatusLog::read(taskId, lines, error);
}

bool EngineCore::readLogText(qint64 taskId, QByteArray& utf8, QString* error)
{
    QStringList lines;
    if (m_runner && m_runner->runningLog(taskId, &lines)) {
        utf8 = lines.join(QLatin1Char('\n')).toUtf8();
        return true;
    }
    return TaskStatusLog::readText(taskId, utf8, error);
}

bool EngineCore::clearErrors(qint64 taskId, QString* error)
{
    if (m_runner && m_runner->isRunning(taskId))
        return true;
    if (!TaskStatusLog::clearErrors(taskId, error))
        return false;
    m_tasks.setShownState(taskId, RunState::None);
    return true;
}

bool EngineCore::clearAll(QString* error)
{
    if (!TaskStatusLog::clearAll(error))
        return false;
    reloadTasks();
    return true;
}

qint64 EngineCore::taskInserted(qint64 taskId)
{
    if (taskId == -1)
        return -1;
    // A new task counts its schedule intervals from its creation.
    stampLastRun(taskId);
    reloadTasks();
    return taskId;
}

void EngineCore::stampLastRun(qint64 taskId)
{
    QString error;
    if (!m_scheduleRecords.stampLastRun(taskId, m_clock.currentDateTime(), &error))
        emit consoleLine(error);
}
