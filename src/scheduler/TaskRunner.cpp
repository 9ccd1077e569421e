#include "scheduler/TaskRunner.h"

#include "app/ProgramSettings.h"
#include "copyjob/ThreadCopy.h"
#include "db/ScheduleParams.h"
#include "platform/Clock.h"
#include "platform/FreeMemory.h"
#include "scheduler/JobList.h"
#include "scheduler/JobWaitDisplay.h"
#include "scheduler/ProgressRelay.h"
#include "scheduler/RunnerRecords.h"
#include "scheduler/ScheduleRule.h"
#include "scheduler/TaskRunLock.h"
#include "scriptjob/ScriptWrapper.h"
#include "scriptjob/ThreadScript.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <memory>
#include <vector>

TaskRunner::TaskRunner(RunnerRecords& records, const ProgramSettings& settings, ProgressRelay& relay,
                       const Clock& clock, QObject* parent)
    : QObject(parent)
    , m_records(records)
    , m_settings(settings)
    , m_relay(relay)
    , m_clock(clock)
{
    connect(&m_pollTimer, &QTimer::timeout, &m_pollLoop, &QEventLoop::quit);
    connect(&m_console, &ConsoleRelay::line, this, &TaskRunner::WriteLnConsole);
    connect(&m_console, &ConsoleRelay::text, this, &TaskRunner::WriteConsole);
    connect(&m_console, &ConsoleRelay::cleared, this, &TaskRunner::clearMyConsole);
    connect(&m_heartbeatTimer, &QTimer::timeout, this, &TaskRunner::beatClaims);
    m_records.setPlanArrival([this] { planArrived(); });
}

TaskRunner::~TaskRunner()
{
    m_records.setPlanArrival(nullptr);
    m_closing = true;
    modesSwitchedOff();
    // The window that showed the splash may be gone by now: these waits show nothing.
    m_waitDisplay = nullptr;
    for (ThreadCopy* job : qAsConst(m_copyJobs)) {
        if (job->isRunning()) {
            job->requestStop();
            job->wait();
        }
    }
    for (ThreadScript* job : qAsConst(m_scriptJobs)) {
        if (job->isRunning()) {
            job->requestStop();
            job->wait();
        }
    }
    // Runs that ended without their removal let their claims go here rather than leave them to expire.
    for (qint64 taskId : qAsConst(m_claimed))
        m_records.releaseClaim(taskId, m_settings.machine_name, QCoreApplication::applicationPid(), nullptr);
    // No event loop will run the deferred deletions any more.
    qDeleteAll(m_copyJobs);
    qDeleteAll(m_scriptJobs);
}

bool TaskRunner::anyRunning() const
{
    return JobList::anyRunning(m_copyJobs) || JobList::anyRunning(m_scriptJobs);
}

bool TaskRunner::isRunning(qint64 taskId) const
{
    return JobList::runningJob(m_copyJobs, taskId) || JobList::runningJob(m_scriptJobs, taskId);
}

bool TaskRunner::runningLog(qint64 taskId, QStringList* lines) const
{
    if (ThreadCopy* job = JobList::runningJob(m_copyJobs, taskId)) {
        *lines = job->logLines();
        return true;
    }
    if (ThreadScript* job = JobList::runningJob(m_scriptJobs, taskId)) {
        *lines = job->logLines();
        return true;
    }
    return false;
}

QString TaskRunner::versionMadeBy(qint64 taskId) const
{
    const ThreadCopy* job = JobList::listedJob(m_copyJobs, taskId);
    return job ? job->versionMade() : QString();
}

bool TaskRunner::sourceEmptyIn(qint64 taskId) const
{
    const ThreadCopy* job = JobList::listedJob(m_copyJobs, taskId);
    return job && job->sourceWasEmpty();
}

RunCounts TaskRunner::countsOf(qint64 taskId) const
{
    RunCounts counts;
    bool stopped = false;
    if (const ThreadCopy* copy = JobList::listedJob(m_copyJobs, taskId)) {
        counts = copy->runCounts();
        stopped = copy->isStopRequested();
    } else if (const ThreadScript* script = JobList::listedJob(m_scriptJobs, taskId)) {
        counts = script->runCounts();
        stopped = script->isStopRequested();
    }
    if (!counts.started.isValid())
        counts.started = m_startedAt.value(taskId);
    if (stopped)
        counts.result = RunCounts::Result::Stopped;
    return counts;
}

bool TaskRunner::schedulerOn() const
{
    return m_schedulerTimer && m_schedulerTimer->isActive();
}

void TaskRunner::endRunNowIfIdle()
{
    // A pass that waits for a free slot has tasks still to start: the lists may run empty for a moment between
    // the removal of the last jobs and the pass going on, and ending the mode then would drop the rest.
    if (m_runNow && !hasJobs() && !m_passWaiting) {
        m_runNow = false;
        modesSwitchedOff();
    }
}

QString TaskRunner::nameOf(qint64 taskId) const
{
    return m_surroundings.taskName ? m_surroundings.taskName(taskId) : QString();
}

bool TaskRunner::isListed(Kind kind, qint64 taskId) const
{
    return kind == Kind::Copy ? JobList::listedJob(m_copyJobs, taskId) != nullptr
                              : JobList::listedJob(m_scriptJobs, taskId) != nullptr;
}

void TaskRunner::tick()
{
    // A pass that waits for a free slot goes on by itself; a second one would only stack another event loop.
    if (m_passWaiting) {
        m_passAsked = true;
        return;
    }
    if (ScheduleTest::commonPasses(m_settings, m_clock.currentDateTime()))
        duePass();
}

void TaskRunner::duePass()
{
    if (m_passWaiting) {
        m_passAsked = true;
        return;
    }
    if (m_closing || !m_surroundings.rowCount || m_surroundings.rowCount() == 0)
        return;
    const QDateTime now = m_clock.currentDateTime();
    // A plan that is still being read in the background answers nothing yet: the pass runs once it is in.
    if (!m_records.beginPassReading(m_surroundings.rowCount())) {
        putOff(now);
        return;
    }
    quint64 epoch = m_epoch;
    int started = 0;
    // How long the pass has held the GUI thread since it began or last let the event loop run.
    QElapsedTimer held;
    held.start();
    // The rows are tested at the moment the pass began, or last went on after a wait: all of them see the
    // same minute, and reading the clock once spares a local-time conversion per row. The passes put off are
    // tested first, at their own moments.
    std::vector<ScheduleMoment> moments;
    for (const QDateTime& at : qAsConst(m_putOff))
        moments.emplace_back(at);
    m_putOff.clear();
    moments.emplace_back(now);
    // The rows are read together once; a wait for a slot runs the event loop, after which they are read anew.
    for (int row = 0; row < m_surroundings.rowCount(); ++row) {
        const qint64 taskId = m_surroundings.taskIdAt(row);
        QString error;
        const int kind = m_records.taskKind(taskId, &error);
        if (kind < 0) {
            emit WriteLnConsole(error);
            continue;
        }
        if (kind == 0) {
            emit WriteLnConsole(QStringLiteral("Задание ") + nameOf(taskId)
                                + QStringLiteral(" не найдено в базе данных и не запущено"));
            continue;
        }
        if (kind != int(Kind::Copy) && kind != int(Kind::Script))
            continue;
        if (isListed(Kind(kind), taskId))
            continue;
        // Another computer's task is that computer's to start; a run by hand may still take it here.
        if (!runsHere(taskId))
            continue;
        int passes = 0;
        for (const ScheduleMoment& moment : moments) {
            passes = m_records.schedulePasses(taskId, !m_settings.concurrent_execution, m_runNow, moment, &error);
            if (passes != 0)
                break;
        }
        if (passes < 0) {
            emit WriteLnConsole(error);
            continue;
        }
        if (passes == 0)
            continue;
        if (!schedulerOn() && !m_runNow)
            continue;
        if (m_surroundings.holdBack && m_surroundings.holdBack(taskId)) {
            emit startHeldBack(taskId);
            continue;
        }
        if (!startJob(Kind(kind), taskId))
            continue;
        ++started;
        const bool full = mustWaitForSlot();
        if (!full && held.elapsed() < passSliceMs)
            continue;
        m_records.endReading();
        if (!waitForSlot(epoch, row, !full))
            break;
        held.restart();
        moments.assign(1, ScheduleMoment(m_clock.currentDateTime()));
        if (!m_records.beginPassReading(m_surroundings.rowCount())) {
            // The rest waits for the plan; the tasks started so far are listed, so the pass put off passes them.
            putOff(moments.front().now);
            break;
        }
    }
    m_records.endReading();
    if (!m_settings.concurrent_execution && started > 0)
        emit commonRunStarted(m_clock.currentDateTime());
}

void TaskRunner::putOff(const QDateTime& at)
{
    const auto minute = [](const QDateTime& t) { return t.toMSecsSinceEpoch() / 60000; };
    if (m_putOff.isEmpty() || minute(m_putOff.last()) != minute(at))
        m_putOff.append(at);
}

void TaskRunner::planArrived()
{
    // While a pass waits for a slot, the passes put off run with the next tick's pass.
    if (!m_putOff.isEmpty() && !m_passWaiting && !m_closing)
        duePass();
}

int TaskRunner::jobLimit() const
{
    // The settings page offers 1 and up, but a missing key reads as 0, with which no slot would ever be free.
    return qMax(1, m_settings.count_limited_threads);
}

bool TaskRunner::mustWaitForSlot() const
{
    return m_closing || (m_settings.do_limited_threds && m_copyJobs.size() >= jobLimit());
}

bool TaskRunner::waitForSlot(quint64& epoch, int& row, bool yieldOnce)
{
    if (m_closing)
        return false;
    m_passWaiting = true;
    m_passAsked = false;
    bool quitting = false;
    if (yieldOnce) {
        // One round of the event loop: what the window has waiting, its timers among it, runs now.
        m_pollTimer.start(0);
        quitting = m_pollLoop.exec() < 0;
    }
    while (!quitting && m_settings.do_limited_threds && m_copyJobs.size() >= jobLimit() && !m_closing) {
        m_pollTimer.start(pollIntervalMs);
        // The application's quit ends every loop at once and lets none run again.
        if (m_pollLoop.exec() < 0) {
            quitting = true;
            break;
        }
    }
    m_pollTimer.stop();
    m_passWaiting = false;
    if (m_closing || quitting)
        return false;
    if (epoch == m_epoch)
        return true;
    // The modes the pass began under were switched off meanwhile; a pass asked for under the modes on now
    // starts over from the top instead.
    if (m_passAsked && (schedulerOn() || m_runNow)) {
        m_passAsked = false;
        epoch = m_epoch;
        row = -1;
        return true;
    }
    return false;
}

bool TaskRunner::startJob(Kind kind, qint64 taskId)
{
    // A task that another process runs is passed over as one whose job is listed here.
    m_runningElsewhere = !holdRunLock(taskId);
    if (m_runningElsewhere)
        return false;
    const bool started = kind == Kind::Copy ? startCopyJob(taskId) : startScriptJob(taskId);
    if (!started)
        releaseRunLock(taskId);
    return started;
}

void TaskRunner::reportStartFailure(qint64 taskId, const QString& error)
{
    emit WriteLnConsole(error);
    emit save_thread_log(taskId,
                         {QStringLiteral("Задание ") + nameOf(taskId) + QStringLiteral(" не запущено: ") + error
                          + QLatin1Char(' ')
                          + m_clock.currentDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"))});
    // Stamped like a run that ended, so that the schedule does not retry the unreadable record at every tick.
    QString stampError;
    if (!m_records.stampLastRun(taskId, m_clock.currentDateTime(), &stampError))
        emit WriteLnConsole(stampError);
}

bool TaskRunner::startCopyJob(qint64 taskId)
{
    CopyJobOptions options;
    QString error;
    QString warning;
    if (!CopyJobOptions::fromRecords(m_records, taskId, m_settings, &options, &error, &warning)) {
        reportStartFailure(taskId, error);
        return false;
    }
    if (!warning.isEmpty())
        emit WriteLnConsole(QStringLiteral("Задание ") + nameOf(taskId) + QStringLiteral(": ") + warning);
    auto* job = new ThreadCopy;
    job->setClock(&m_clock);
    job->setOptions(options);
    m_copyJobs.append(job);
    m_startedAt.insert(taskId, m_clock.currentDateTime());
    connect(job, &QObject::destroyed, this, &TaskRunner::jobDeleted);
    connect(job, &ThreadCopy::setTaskStatus, this, &TaskRunner::setTaskStatus);
    // The job's console lines are handed on before its end, in the order the job sent them.
    connect(job, &ThreadCopy::save_thread_log, &m_console, &ConsoleRelay::flush, Qt::QueuedConnection);
    connect(job, &ThreadCopy::save_thread_log, this, &TaskRunner::save_thread_log);
    m_relay.follow(job);
    job->setActivitySink(&m_relay);
    connect(job, &ThreadCopy::thread_stopped, this, &TaskRunner::thread_stopped);
    connect(job, &ThreadCopy::WriteLnConsole, &m_console, &ConsoleRelay::postLine, Qt::DirectConnection);
    if (!job->isRunning())
        job->start(QThread::InheritPriority);
    emit jobStarted(taskId);
    return true;
}

bool TaskRunner::startScriptJob(qint64 taskId)
{
    QString script;
    QString error;
    if (!m_records.scriptText(taskId, &script, &error)) {
        reportStartFailure(taskId, error);
        return false;
    }
    auto* job = new ThreadScript;
    job->setClock(&m_clock);
    job->setJob(script, taskId);
    m_scriptJobs.append(job);
    m_startedAt.insert(taskId, m_clock.currentDateTime());
    connect(job, &QObject::destroyed, this, &TaskRunner::jobDeleted);
    connect(job, &ThreadScript::setTaskStatus, this, &TaskRunner::setTaskStatus);
    connect(job, &ThreadScript::save_thread_log, &m_console, &ConsoleRelay::flush, Qt::QueuedConnection);
    connect(job, &ThreadScript::save_thread_log, this, &TaskRunner::save_thread_log);
    connect(job, &ThreadScript::thread_stopped, this, &TaskRunner::thread_stopped);
    ScriptWrapper* host = job->scriptWrapper();
    host->setConsoleName(nameOf(taskId));
    connect(host, &ScriptWrapper::clearMyConsole, &m_console, &ConsoleRelay::postClear, Qt::DirectConnection);
    connect(host, &ScriptWrapper::WriteLnConsole, &m_console, &ConsoleRelay::postLine, Qt::DirectConnection);
    // A script's row tells its last console line while it runs, crossing threads the way a copy's progress does.
    ProgressRelay* relay = &m_relay;
    connect(
        host, &ScriptWrapper::WriteLnConsole, relay,
        [relay, taskId](const QString& line) {
            JobActivity activity;
            activity.taskId = taskId;
            activity.consoleLine = line.isEmpty() ? QStringLiteral(" ") : line;
            relay->postActivity(activity);
        },
        Qt::DirectConnection);
    connect(host, &ScriptWrapper::WriteConsole, &m_console, &ConsoleRelay::postText, Qt::DirectConnection);
    connect(host, &ScriptWrapper::showMyMessage, this, &TaskRunner::showMyMessage);
    if (!job->isRunning())
        job->start(QThread::InheritPriority);
    emit jobStarted(taskId);
    return true;
}

QString TaskRunner::runTask(qint64 taskId)
{
    if (!m_surroundings.rowCount || m_surroundings.rowCount() == 0)
        return QString();
    if (schedulerOn())
        return QStringLiteral("Для выполенний заданий по одному отключите планировщик!");
    if (m_surroundings.editorOpen && m_surroundings.editorOpen())
        return QStringLiteral("Закройте все дочерние окна программы !");
    if (taskId < 0 || m_closing)
        return QString();
    QString error;
    const int kind = m_records.taskKind(taskId, &error);
    if (kind < 0) {
        emit WriteLnConsole(error);
        emit WriteLnConsole(QStringLiteral("Задание ") + nameOf(taskId)
                            + QStringLiteral(" не запущено: тип задания не прочитан"));
        return QString();
    }
    if (kind == 0) {
        emit WriteLnConsole(QStringLiteral("Задание ") + nameOf(taskId)
                            + QStringLiteral(" не найдено в базе данных и не запущено"));
        return QString();
    }
    const QString machine = m_records.taskMachine(taskId);
    if (!MachineRecords::runsOn(machine, m_settings.machine_name) && m_surroundings.confirmForeignRun
        && !m_surroundings.confirmForeignRun(taskId, machine))
        return QString();
    m_claimHolder.clear();
    bool refused = false;
    if (kind == int(Kind::Copy)) {
        if (!JobList::runningJob(m_copyJobs, taskId))
            refused = !startJob(Kind::Copy, taskId);
    } else if (kind == int(Kind::Script)) {
        if (!JobList::runningJob(m_scriptJobs, taskId))
            refused = !startJob(Kind::Script, taskId);
    }
    if (refused && m_claimFailed)
        return QString();
    if (refused && m_runningElsewhere && !m_claimHolder.isEmpty())
        return QStringLiteral("Задание ") + nameOf(taskId) + QStringLiteral(" уже выполняется на компьютере ")
            + m_claimHolder + QStringLiteral(" и не запущено");
    if (refused && m_runningElsewhere)
        return QStringLiteral("Задание ") + nameOf(taskId)
            + QStringLiteral(" уже выполняется другим процессом Rendal (окном, службой или командой rendal --run) и "
                             "не запущено");
    return QString();
}

template <typename Job> void TaskRunner::waitFor(Job* job, const QString& message)
{
    if (m_waitDisplay)
        m_waitDisplay->show(message);
    // Blocking, so that no tick and no click runs meanwhile; the splash is repainted between short waits.
    while (!job->wait(20)) {
        if (m_waitDisplay)
            m_waitDisplay->keepPainted();
    }
    if (m_waitDisplay)
        m_waitDisplay->hide();
}

void TaskRunner::stopTask(qint64 taskId)
{
    if (ThreadCopy* job = JobList::runningJob(m_copyJobs, taskId)) {
        job->requestStop();
        waitFor(job, QStringLiteral("завершение потока..."));
    }
    for (ThreadScript* job : qAsConst(m_scriptJobs)) {
        if (job->taskId() == taskId && job->isRunning()) {
            job->requestStop();
            waitFor(job, QStringLiteral("завершение потока..."));
        }
    }
}

void TaskRunner::stopAllAndWait(const QString& message)
{
    for (ThreadCopy* job : qAsConst(m_copyJobs))
        job->requestStop();
    for (ThreadScript* job : qAsConst(m_scriptJobs))
        job->requestStop();
    if (m_waitDisplay)
        m_waitDisplay->show(message);
    const auto waitAll = [this](auto& jobs) {
        for (auto* job : jobs) {
            while (!job->wait(20)) {
                if (m_waitDisplay)
                    m_waitDisplay->keepPainted();
            }
        }
    };
    waitAll(m_copyJobs);
    waitAll(m_scriptJobs);
    if (m_waitDisplay)
        m_waitDisplay->hide();
}

TaskRunner::Switch TaskRunner::startNow(QString* warning)
{
    if (schedulerOn()) {
        *warning = QStringLiteral("Отключите планировщик !");
        return Switch::Refused;
    }
    if (m_surroundings.editorOpen && m_surroundings.editorOpen()) {
        *warning = QStringLiteral("Закройте все дочерние окна программы !");
        return Switch::Refused;
    }
    m_runNow = !m_runNow;
    if (m_runNow) {
        duePass();
        // The pass may have waited; the mode it ran under may have ended meanwhile.
        return m_runNow ? Switch::On : Switch::Off;
    }
    modesSwitchedOff();
    stopAllAndWait(QStringLiteral("завершение потока(ов)"));
    return Switch::Off;
}

TaskRunner::Switch TaskRunner::stopStart(QString* warning)
{
    if (m_runNow) {
        *warning = QStringLiteral("Задания уже выполняются !");
        return Switch::Refused;
    }
    if (schedulerOn()) {
        m_schedulerTimer->stop();
        modesSwitchedOff();
        stopAllAndWait(QStringLiteral("завершение потока(ов)..."));
        return Switch::Off;
    }
    if (m_surroundings.editorOpen && m_surroundings.editorOpen()) {
        *warning = QStringLiteral("Закройте все дочерние окна программы !");
        return Switch::Refused;
    }
    if (!m_schedulerTimer)
        return Switch::Refused;
    m_schedulerTimer->start(schedulerIntervalMs);
    return Switch::On;
}

void TaskRunner::deleteThread(qint64 taskId)
{
    const auto unlist = [this, taskId](auto& jobs) {
        for (int i = 0; i < jobs.size(); ++i) {
            if (jobs.at(i)->taskId() != taskId)
                continue;
            jobs.at(i)->deleteLater();
            jobs.removeAt(i);
            QString error;
            if (!m_records.stampLastRun(taskId, m_clock.currentDateTime(), &error))
                emit WriteLnConsole(error);
            // After the stamp, so that another process's schedule sees this run once it may start the task.
            releaseRunLock(taskId);
            return;
        }
    };
    unlist(m_copyJobs);
    unlist(m_scriptJobs);
}

void TaskRunner::jobDeleted()
{
    // Once the last job and its log are gone, what they held goes back to the system; while jobs are listed,
    // their memory is reused by the next ones anyway.
    if (!hasJobs())
        FreeMemory::giveBack();
}

bool TaskRunner::editLocked(QString* warning) const
{
    if (schedulerOn()) {
        *warning = QStringLiteral("Для изменения параметров отключите планировщик !");
        return true;
    }
    if (anyRunning()) {
        *warning = QStringLiteral("Обнаружены активные задания, изменение параметров невозможно!");
        return true;
    }
    return false;
}

void TaskRunner::stopAllAtClose()
{
    m_closing = true;
    modesSwitchedOff();
    for (ThreadCopy* job : qAsConst(m_copyJobs)) {
        if (job->isRunning()) {
            job->requestStop();
            waitFor(job, QStringLiteral("завершение потока..."));
        }
    }
    for (ThreadScript* job : qAsConst(m_scriptJobs)) {
        if (job->isRunning()) {
            job->requestStop();
            waitFor(job, QStringLiteral("завершение потока..."));
        }
    }
}

QVector<qint64> TaskRunner::startTasksNow(const QVector<qint64>& taskIds)
{
    if (m_passWaiting)
        return taskIds;
    QVector<qint64> refused;
    quint64 epoch = m_epoch;
    for (int i = 0; i < taskIds.size(); ++i) {
        const qint64 taskId = taskIds.at(i);
        if (m_closing) {
            refused += taskIds.mid(i);
            break;
        }
        QString error;
        const int kind = m_records.taskKind(taskId, &error);
        if (kind < 0)
            emit WriteLnConsole(error);
        if ((kind != int(Kind::Copy) && kind != int(Kind::Script)) || isListed(Kind(kind), taskId)
            || !startJob(Kind(kind), taskId)) {
            refused.append(taskId);
            continue;
        }
        int row = i;
        if (mustWaitForSlot() && !waitForSlot(epoch, row)) {
            refused += taskIds.mid(i + 1);
            break;
        }
    }
    return refused;
}

bool TaskRunner::holdRunLock(qint64 taskId)
{
    auto held = m_runLocks.find(taskId);
    if (held != m_runLocks.end()) {
        ++held->jobs;
        return true;
    }
    auto lock = std::make_shared<TaskRunLock>(m_records.runLockScope(), taskId);
    if (lock->take() == TaskRunLock::Outcome::HeldElsewhere)
        return false;
    if (!claimRun(taskId))
        return false;
    m_runLocks.insert(taskId, {std::move(lock), 1});
    return true;
}

bool TaskRunner::runsHere(qint64 taskId)
{
    return MachineRecords::runsOn(m_records.taskMachine(taskId), m_settings.machine_name);
}

int TaskRunner::heartbeatIntervalMs() const
{
    return qMax(1000, m_settings.claim_expiry_seconds * 1000 / 4);
}

bool TaskRunner::claimRun(qint64 taskId)
{
    m_claimHolder.clear();
    m_claimFailed = false;
    if (!m_records.claimsRuns())
        return true;
    ClaimOutcome outcome;
    QString error;
    const qint64 pid = QCoreApplication::applicationPid();
    if (!m_records.claimTask(taskId, m_settings.machine_name, pid, m_settings.claim_expiry_seconds, &outcome, &error)) {
        // Without the records no other computer can be asked either: the task is not started, as with an unread one.
        emit WriteLnConsole(error);
        emit WriteLnConsole(QStringLiteral("Задание ") + nameOf(taskId)
                            + QStringLiteral(" не запущено: его запуск не удалось отметить в базе данных"));
        m_claimFailed = true;
        return false;
    }
    const QString heartbeat = outcome.holderHeartbeat.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"));
    if (!outcome.won) {
        m_claimHolder = outcome.holderMachine.isEmpty() ? QStringLiteral("?") : outcome.holderMachine;
        emit WriteLnConsole(QStringLiteral("Задание ") + nameOf(taskId)
                            + QStringLiteral(" не запущено: его выполняет компьютер ") + m_claimHolder
                            + QStringLiteral(" (процесс ") + QString::number(outcome.holderProcess)
                            + QStringLiteral(")"));
        return false;
    }
    if (outcome.takenOver)
        emit WriteLnConsole(QStringLiteral("Задание ") + nameOf(taskId) + QStringLiteral(": запуск компьютера ")
                            + outcome.holderMachine + QStringLiteral(" (процесс ")
                            + QString::number(outcome.holderProcess) + QStringLiteral(") не отвечает с ") + heartbeat
                            + QStringLiteral(", задание перенято компьютером ") + m_settings.machine_name);
    m_claimed.insert(taskId);
    if (!m_heartbeatTimer.isActive())
        m_heartbeatTimer.start(heartbeatIntervalMs());
    return true;
}

void TaskRunner::beatClaims()
{
    if (m_claimed.isEmpty()) {
        m_heartbeatTimer.stop();
        return;
    }
    QString error;
    // A database that is away misses a beat; the claims expire only after several.
    if (!m_records.beatClaims(m_settings.machine_name, QCoreApplication::applicationPid(), &error))
        emit WriteLnConsole(error);
}

void TaskRunner::releaseRunLock(qint64 taskId)
{
    auto held = m_runLocks.find(taskId);
    if (held == m_runLocks.end() || --held->jobs > 0)
        return;
    if (m_claimed.remove(taskId)) {
        QString error;
        // A claim that cannot be let go now (the database is away) expires by itself.
        if (!m_records.releaseClaim(taskId, m_settings.machine_name, QCoreApplication::applicationPid(), &error))
            emit WriteLnConsole(error);
        if (m_claimed.isEmpty())
            m_heartbeatTimer.stop();
    }
    m_runLocks.erase(held);
}
