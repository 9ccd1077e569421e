#pragma once

#include "app/ProgramSettings.h"
#include "app/Startup.h"
#include "core/TaskTableModel.h"
#include "db/ConnectionWatch.h"
#include "db/ScheduleRecords.h"
#include "db/TaskRecords.h"
#include "db/UnsavedRunEnds.h"
#include "job/RunState.h"
#include "scheduler/MissedStarts.h"
#include "scheduler/ProgressRelay.h"

#include <QHash>
#include <QObject>
#include <QStringList>
#include <QTimer>
#include <QVector>

#include <functional>
#include <memory>

class Clock;
class DatabaseRunnerRecords;
class EnginePreload;
class JobWaitDisplay;
class PowerEvents;
class QTimer;
class TaskRunner;

// The engine as one object, under whichever face the program shows: the start-up steps, the connection and its
// watch, the task, schedule and status records, the task list, the runner with its job lists and the scheduler
// timer, the ends of runs the database could not take yet, and the decision of each run's final state. It opens
// no window and no box: what a face has to show comes out of its signals and answers.
class EngineCore : public QObject
{
    Q_OBJECT

public:
    // `preload` is the engine's early attachment, let go once the core's own connection is made.
    explicit EngineCore(const Clock& clock, EnginePreload* preload = nullptr, QObject* parent = nullptr);
    // Stops the scheduler, stops and awaits every job, and closes the connection.
    ~EngineCore() override;

    const Clock& clock() const { return m_clock; }
    // The start-up steps, which a face calls in its own order to show what each reports at its place.
    Startup& startup() { return m_startup; }
    QSettings* settings() const { return m_startup.settings(); }

    // The program options as last read from the settings file; the runner reads them whenever a job starts.
    const ProgramSettings& programSettings() const { return m_program; }
    void readProgramSettings();
    void saveProgramSettings(const SaveSetupValues& values);
    void savePowerSetup(const PowerSetupValues& values);

    TaskRecords& taskRecords() { return m_taskRecords; }
    ScheduleRecords& scheduleRecords() { return m_scheduleRecords; }
    // The scheduler's records with its kept plan of every task; null until the runner is made.
    DatabaseRunnerRecords* runnerRecords() { return m_runnerRecords.get(); }
    TaskTableModel& tasks() { return m_tasks; }
    const TaskTableModel& tasks() const { return m_tasks; }
    ProgressRelay& progressRelay() { return m_progressRelay; }

    // The task list read while the face was built when the start-up went as usual, else read now.
    bool loadFirstTaskList();
    // Reads the task list again; a failed read leaves the rows and sends its line to the console.
    bool reloadTasks();

    // Builds the runner on the opened database. `editorOpen` answers whether a task editor is open, which
    // holds back starting by hand; `display` shows the runner's stop waits (none: they are not shown).
    void createRunner(JobWaitDisplay* display = nullptr, std::function<bool()> editorOpen = {});
    bool hasRunner() const { return m_runner != nullptr; }
    TaskRunner& runner() { return *m_runner; }
    const TaskRunner& runner() const { return *m_runner; }
    // The scheduler is on exactly while this timer runs; its tick is the runner's.
    QTimer* schedulerTimer() const { return m_schedulerTimer.get(); }
    void startScheduler();
    // Stops the scheduler, then stops and awaits every job: the runner is gone afterwards.
    void stopRunner();
    bool hasJobs() const;

    // The start-up stamp of every task's and the common last run, once; what it reports. The starts missed while
    // the program was not running are looked for first, as the stamp overwrites the last runs that show them.
    QList<StartupMessage> stampStart();
    // Looks for starts missed until now: with catch-up on, each task that missed one runs once after the delay of
    // the options, else a console line names each miss.
    void noteMissedStarts(MissedStarts::Occasion occasion);
    // The missed starts waiting for the catch-up delay to pass.
    int pendingCatchUps() const { return m_pendingCatchUp.size(); }
    // The face's view of sleep, wake and battery: nothing starts while the computer goes to sleep, a wake looks for
    // missed starts, starts are held back on battery where the options say so and caught up when power returns,
    // and sleep is held off while jobs run. The core does not own it.
    void attachPower(PowerEvents* power);
    // The scheduler's tick: the start-up stamp when it is still due, then the runner's tick.
    void tick();
    // The connection check of every interface tick: a failed probe rebuilds the connection from the settings
    // file, refills the task list and stores the run ends kept meanwhile.
    void checkConnection();

    // A job's report of its status: the task's shown state follows it; a run that starts clears the log first
    // where the options say so.
    void writeTaskStatus(qint64 taskId, const QString& status, bool error);
    // A run's end: its final state from what the run reported, stored with its log (or kept until the database
    // is back); answers the state, Other for a task without a row, whose stored status stays as it is.
    RunState saveRunEnd(qint64 taskId, const QStringList& lines);
    // The percent of a running copy job.
    void setProgress(qint64 taskId, double percent);
    // The event viewer's lines: the running job's, else the stored log.
    bool readLogLines(qint64 taskId, QStringList& lines, QString* error);
    // The same as UTF-8 text, one line per "\n", which the viewer keeps without splitting it.
    bool readLogText(qint64 taskId, QByteArray& utf8, QString* error);
    // Empties the task's status and log unless it runs; false with the error when the database refused.
    bool clearErrors(qint64 taskId, QString* error);
    // Empties the status and log of every task and reads the list again.
    bool clearAll(QString* error);
    // After a task was stored: a new one counts its schedule from now; the list is read again.
    qint64 taskInserted(qint64 taskId);
    // Asked before "run now" starts a task given to another computer: true runs it here. Without a question the run
    // goes ahead with a console line that says so.
    void setForeignRunQuestion(std::function<bool(qint64 taskId, const QString& machine)> question)
    {
        m_foreignRunQuestion = std::move(question);
    }
    void stampLastRun(qint64 taskId);

signals:
    void consoleLine(const QString& text);
    void consoleText(const QString& text);
    void consoleCleared();
    // A script's note to show the user.
    void noteRequested(const QString& text);
    // A failure during a run that the user must see ("Внимание").
    void warningRaised(const QString& text);
    // The connection was configured anew: the title that names it.
    void titleChanged(const QString& title);
    // A run of the task ended in `state` (see saveRunEnd) with its log.
    void runEnded(qint64 taskId, RunState state, const QStringList& lines);
    // The runner's thread_stopped: the face removes the job through the runner (delete_thread).
    void jobStopped(qint64 taskId);
    // The settings file holds a new common last run.
    void programSettingsChanged();

private:
    const Clock& m_clock;
    Startup m_startup;
    ConnectionWatch m_connection;
    ProgramSettings m_program;
    TaskRecords m_taskRecords;
    ScheduleRecords m_scheduleRecords;
    ProgressRelay m_progressRelay;
    TaskTableModel m_tasks;
    UnsavedRunEnds m_unsavedEnds;
    std::unique_ptr<QTimer> m_schedulerTimer;
    std::unique_ptr<DatabaseRunnerRecords> m_runnerRecords;
    std::unique_ptr<TaskRunner> m_runner;
    // Starts the missed starts once the catch-up delay has passed.
    void runCaughtUp();
    bool holdsBack(qint64 taskId) const;
    void jobStartedElsewhere(qint64 taskId);
    void startHeldBack(qint64 taskId);
    void powerReturned();
    // The listed jobs changed: sleep is held off while there are any.
    void jobsChanged();
    PowerEvents* m_power = nullptr;
    bool m_sleeping = false;
    bool m_sleepErrorShown = false;
    // Due starts held back on battery, with the moment each was held back.
    QHash<qint64, QDateTime> m_heldOnBattery;
    QVector<MissedStart> m_pendingCatchUp;
    MissedStarts::Occasion m_catchUpOccasion = MissedStarts::Occasion::AtStart;
    QTimer m_catchUpTimer;
    // The first line of the log of a run that catches up a missed start, until that run ends.
    QHash<qint64, QString> m_catchUpLogLines;
    std::function<bool(qint64 taskId, const QString& machine)> m_foreignRunQuestion;
    bool confirmForeignRun(qint64 taskId, const QString& machine);
    // When each running copy job's percent last went to a shared database, and what it was.
    struct PercentWrite
    {
        qint64 atMs = 0;
        int percent = -1;
    };
    QHash<qint64, PercentWrite> m_percentWrites;
    void writePercentAtRate(qint64 taskId, int percent);
};
