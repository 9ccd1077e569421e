#pragma once

#include "scheduler/ConsoleRelay.h"

#include "job/RunCounts.h"

#include <QDateTime>
#include <QEventLoop>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <QVector>

#include <functional>
#include <memory>

class Clock;
class JobWaitDisplay;
class ProgressRelay;
class RunnerRecords;
class TaskRunLock;
class ThreadCopy;
class ThreadScript;
struct ProgramSettings;

// Turns task records into running copy and script jobs and back: the two job lists, the due-task pass with
// its job limit, starting by hand and in run-now mode, stopping and waiting, and the edit lock. It lives on the
// GUI thread; the window forwards its runner slots here and shows the warnings it answers (title "Внимание!").
class TaskRunner : public QObject
{
    Q_OBJECT

public:
    // What the runner asks of the window, afresh each time: the task table's rows and whether the editor is open.
    struct Surroundings
    {
        std::function<int()> rowCount;
        std::function<qint64(int row)> taskIdAt;
        std::function<QString(qint64 taskId)> taskName;
        std::function<bool()> editorOpen;
        // Whether the scheduler's start of a due task is held back now (the computer goes to sleep, or runs on
        // battery where the options say so); none: never.
        std::function<bool(qint64 taskId)> holdBack;
        // Asked before a start by hand of a task given to another computer (`machine`): true runs it here; none runs
        // it.
        std::function<bool(qint64 taskId, const QString& machine)> confirmForeignRun;
    };

    enum class Switch
    {
        Refused,
        On,
        Off
    };

    static constexpr int pollIntervalMs = 50;
    static constexpr int schedulerIntervalMs = 5000;
    // A pass that has been starting jobs for this long lets the event loop run once before it goes on, so that
    // the window keeps answering while many tasks start at once.
    static constexpr int passSliceMs = 100;

    // `settings` is the window's copy of the program options, read whenever a job starts.
    TaskRunner(RunnerRecords& records, const ProgramSettings& settings, ProgressRelay& relay, const Clock& clock,
               QObject* parent = nullptr);
    // Stops and waits for every job still running, then deletes every job still listed.
    ~TaskRunner() override;

    void setSurroundings(Surroundings surroundings) { m_surroundings = std::move(surroundings); }
    // The scheduler is on exactly while this timer is active; the runner starts and stops it in stopStart().
    void setSchedulerTimer(QTimer* timer) { m_schedulerTimer = timer; }
    void setWaitDisplay(JobWaitDisplay* display) { m_waitDisplay = display; }

    // Where the jobs' console texts go on their way to WriteLnConsole, WriteConsole and clearMyConsole.
    ConsoleRelay& consoleRelay() { return m_console; }
    const QList<ThreadCopy*>& copyJobs() const { return m_copyJobs; }
    const QList<ThreadScript*>& scriptJobs() const { return m_scriptJobs; }
    bool hasJobs() const { return !m_copyJobs.isEmpty() || !m_scriptJobs.isEmpty(); }
    bool anyRunning() const;
    bool isRunning(qint64 taskId) const;
    // The log so far of the first running job of the task; false when none runs.
    bool runningLog(qint64 taskId, QStringList* lines) const;
    // The dated folder that the task's first listed copy job wrote into (ThreadCopy::versionMade); empty when none is
    // listed. A run's save_thread_log comes while its job is still listed.
    QString versionMadeBy(qint64 taskId) const;
    // What the task's first listed job counted (TaskJob::runCounts), with the time the runner started it and, when
    // it was asked to stop, the stopped result.
    RunCounts countsOf(qint64 taskId) const;
    // Whether the task's first listed copy job found no file in its sources (ThreadCopy::sourceWasEmpty).
    bool sourceEmptyIn(qint64 taskId) const;
    bool schedulerOn() const;
    // Whether the task is this computer's to run by schedule: its own, or given to none.
    bool runsHere(qint64 taskId);
    // How often the claims of running tasks are renewed: a quarter of their expiry.
    int heartbeatIntervalMs() const;
    bool runNowMode() const { return m_runNow; }
    // The interface refresh ends run-now mode once no job is listed and no pass waits to start more.
    void endRunNowIfIdle();
    // Whether a due-task pass waits for a free job slot right now.
    bool isPassWaiting() const { return m_passWaiting; }

    // The scheduler tick: the common schedule test, then the due-task pass.
    void tick();
    void duePass();
    // The plan a pass waited for is in: the passes put off meanwhile run now.
    void planArrived();
    // Whether a pass waits for the plan to be read.
    bool isPassPutOff() const { return !m_putOff.isEmpty(); }
    // runtsk for the current row's task (-1 when there is no current row); answers the warning to show.
    QString runTask(qint64 taskId);
    // Starts the given tasks now, in their order, whatever the scheduler and the editor do, under the job limit as
    // a pass (a wait for a free slot runs the event loop); not while a pass waits. Answers the tasks that did not
    // start: unknown, unreadable, already listed here, running in another process, or left when the program closed.
    QVector<qint64> startTasksNow(const QVector<qint64>& taskIds);
    // stoptsk: stops the task's running jobs one after the other and waits for each.
    void stopTask(qint64 taskId);
    // startnow and stop_start; on Refused the warning to show is in `warning`.
    Switch startNow(QString* warning);
    Switch stopStart(QString* warning);
    // delete_thread: unlists the task's first job of each kind, stamps its last run, deletes it later.
    void deleteThread(qint64 taskId);
    // The edit lock check: true when changes must be refused, with the warning to show.
    bool editLocked(QString* warning) const;
    // The job part of the shut-down: nothing starts any more, every running job is stopped and awaited.
    void stopAllAtClose();

signals:
    void setTaskStatus(qint64 taskId, QString status, bool error);
    void save_thread_log(qint64 indextable, QStringList text_log);
    void thread_stopped(qint64 taskId);
    void WriteLnConsole(QString text);
    void WriteConsole(QString text);
    void clearMyConsole();
    void showMyMessage(QString text);
    // A pass in common schedule mode started jobs: the window stores `when` as the common last run.
    void commonRunStarted(QDateTime when);
    // A job of the task has been listed, connected and started.
    void jobStarted(qint64 taskId);
    // A due task was not started because its start is held back (see Surroundings::holdBack).
    void startHeldBack(qint64 taskId);

private:
    enum class Kind
    {
        Copy = 1,
        Script = 2
    };

    bool isListed(Kind kind, qint64 taskId) const;
    // Reads the record and starts a job of the kind; a record that cannot be read starts nothing.
    bool startJob(Kind kind, qint64 taskId);
    bool startCopyJob(qint64 taskId);
    bool startScriptJob(qint64 taskId);
    // The error goes to the console and, as the run's log, to the task.
    void reportStartFailure(qint64 taskId, const QString& error);
    QString nameOf(qint64 taskId) const;
    // After a start: whether the pass may not simply go on, because the copy jobs fill the limit or the
    // program closes.
    bool mustWaitForSlot() const;
    // Then: waits while the copy jobs fill the limit, after one round of the event loop with `yieldOnce`. False
    // when the pass must start nothing more; `epoch` and `row` are reset when the pass must start over under modes
    // switched on anew.
    bool waitForSlot(quint64& epoch, int& row, bool yieldOnce = false);
    int jobLimit() const;
    // Keeps the moment of a pass that waits for the plan, once for each minute.
    void putOff(const QDateTime& at);
    // Ends whatever pass waits now or later under the modes in force: the scheduler or run-now mode went off.
    void modesSwitchedOff() { ++m_epoch; }
    // A job object has been deleted, its log with it.
    void jobDeleted();
    template <typename Job> void waitFor(Job* job, const QString& message);
    void stopAllAndWait(const QString& message);
    // The task's lock across processes, held from the start of its first listed job to the unlisting of its last:
    // false when another process runs the task.
    bool holdRunLock(qint64 taskId);
    void releaseRunLock(qint64 taskId);
    // The claim in the records, for a task whose lock this process has just taken: false when another computer's
    // live claim keeps it, whose machine is then in m_claimHolder.
    bool claimRun(qint64 taskId);
    void beatClaims();

    RunnerRecords& m_records;
    const ProgramSettings& m_settings;
    ProgressRelay& m_relay;
    // The jobs' console texts, taken in batches on the runner's thread.
    ConsoleRelay m_console;
    const Clock& m_clock;
    Surroundings m_surroundings;
    QPointer<QTimer> m_schedulerTimer;
    JobWaitDisplay* m_waitDisplay = nullptr;
    QList<ThreadCopy*> m_copyJobs;
    QList<ThreadScript*> m_scriptJobs;
    bool m_runNow = false;
    bool m_closing = false;
    bool m_passWaiting = false;
    // A pass was asked for while another waited.
    bool m_passAsked = false;
    // The moments of the passes put off while the plan was read in the background, one for each minute: the pass
    // that runs once it is in tests every task at each of them too, so that a start in one of those minutes is not
    // lost.
    QVector<QDateTime> m_putOff;
    quint64 m_epoch = 0;
    QTimer m_pollTimer;
    QEventLoop m_pollLoop;
    struct RunLockHold
    {
        std::shared_ptr<TaskRunLock> lock;
        int jobs = 0;
    };
    QHash<qint64, RunLockHold> m_runLocks;
    // When each task's latest job was started.
    QHash<qint64, QDateTime> m_startedAt;
    // The last start was refused because another process runs the task.
    bool m_runningElsewhere = false;
    // The machine whose claim refused the last start, empty when none did.
    QString m_claimHolder;
    // The last claim could not be asked for: the records answered an error.
    bool m_claimFailed = false;
    // The tasks this process holds a claim of in the records.
    QSet<qint64> m_claimed;
    QTimer m_heartbeatTimer;
};
