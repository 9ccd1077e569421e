// The task runner on a real embedded database with real copy and script jobs over files in temporary folders.
#include "TestSupport.h"
#include "app/ProgramSettings.h"
#include "copyjob/ThreadCopy.h"
#include "db/ScheduleParams.h"
#include "db/ScheduleRecords.h"
#include "db/Sql.h"
#include "db/TaskRecords.h"
#include "job/TimeText.h"
#include "platform/Clock.h"
#include "scheduler/DatabaseRunnerRecords.h"
#include "scheduler/JobWaitDisplay.h"
#include "scheduler/ProgressRelay.h"
#include "scheduler/TaskRunner.h"
#include "scriptjob/ThreadScript.h"

#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QStandardItemModel>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <memory>

namespace {

// Time stands still at `now`, so stamps and log lines can be compared as exact text and a due rule
// cannot change its answer while a test runs.
class FixedClock : public Clock
{
public:
    QDateTime currentDateTime() const override { return now; }
    QDateTime now;
};

// Records what the splash would show; the waits call keepPainted while they block.
class RecordingDisplay : public JobWaitDisplay
{
public:
    // Messages are appended, not replaced, so a test that compares the whole list also notices a
    // second splash it did not expect.
    void show(const QString& message) override
    {
        shown.append(message);
        visible = true;
    }
    void keepPainted() override { ++paints; }
    void hide() override { visible = false; }
    QStringList shown;
    bool visible = false;
    int paints = 0;
};

// The same format writes the last-run times that tests set up and the ones they expect back, so
// both sides compare as plain strings.
const QString lastRunFormat = QLatin1String(TimeText::LastRunFormat);

// A database that answers each copy record only after a while, as a loaded machine does.
class SlowRecords : public DatabaseRunnerRecords
{
public:
    // The delay is spent on the calling thread, before the real read. Eight copy tasks read once
    // each make a pass last at least 8 * 30 = 240 ms, enough for a 10 ms timer to fire in between
    // if the pass handles events.
    bool copyTask(qint64 taskId, CopyTaskParams& task, QString* error) override
    {
        QThread::msleep(30);
        return DatabaseRunnerRecords::copyTask(taskId, task, error);
    }
};

} // namespace

// Each test adds tasks to a fresh database, drives `m_runner` by direct calls and then compares
// what the runner's signals left in the recording members. Qt Test calls init and cleanup around
// every test function and every data row, so no row sees the tasks or records of another.
class TestTaskRunner : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void copyStartedByHandCopiesReportsAndStamps();
    void scriptStartedByHandReachesTheConsole();
    void runTaskSkipsARunningJobOnly();
    void duePassStartsWhatIsDue_data();
    void duePassStartsWhatIsDue();
    void runNowStartsEveryEnabledTask();
    void runNowOutlastsTheEmptyListsOfAWaitingPass();
    void longPassLetsTheEventLoopRun();
    void limitBlocksThePassButNotForScripts_data();
    void limitBlocksThePassButNotForScripts();
    void waitingPassStartsNothingAfterTheSchedulerStops_data();
    void waitingPassStartsNothingAfterTheSchedulerStops();
    void stopPathsWaitAndLeaveNoPartialFile_data();
    void stopPathsWaitAndLeaveNoPartialFile();
    void closingStopsBehindTheSplashAndStartsNothing();
    void deletedTaskStartsNothing();
    void unreadableRecordGoesToConsoleAndLog();
    void warnings_data();
    void warnings();

private:
    qint64 addCopy(const QString& name, const QString& source, const QString& dest, const QString& gateFlag = {});
    qint64 addScript(const QString& name, const QString& script);
    // "Первое" and "Второе", each copying f.txt to a folder of its own; the first is held until `gateFlag` exists.
    void addTwoCopies(const QString& gateFlag, qint64* first, qint64* second);
    // A task just inserted: listed in the table with a due schedule of type 4; an insert error goes to the console.
    qint64 listed(qint64 id, const QString& name, const QString& error);
    void setSchedule(qint64 taskId, int enable, int repeatType, int repeatMinutes = 0, const QString& date = {},
                     const QString& time = {});
    void setLastRun(qint64 taskId, const QString& text);
    QString storedLastRun(qint64 taskId);
    QString gateScript();
    QString path(const QString& name) const { return m_dir->path() + QLatin1Char('/') + name; }
    // Creates the file that the gate script polls for, which lets the held job go on. A failed
    // QVERIFY here returns only from this helper; the calling test continues, though it is already
    // marked as failed.
    void open(const QString& flag) { QVERIFY(TestSupport::writeFile(flag, "open")); }
    void makeRunner(std::unique_ptr<DatabaseRunnerRecords> records = nullptr);

    std::unique_ptr<QTemporaryDir> m_dir;
    ProgramSettings m_settings;
    FixedClock m_clock;
    std::unique_ptr<ProgressRelay> m_relay;
    std::unique_ptr<DatabaseRunnerRecords> m_records;
    std::unique_ptr<QTimer> m_schedulerTimer;
    // Built from the settings, clock, relay, records and timer above, so makeRunner and cleanup
    // release it before they release the relay, the records and the timer.
    std::unique_ptr<TaskRunner> m_runner;
    RecordingDisplay m_display;
    // Stands in for the window's task table: the index is the row and the value is the task id. A
    // due pass is expected to start tasks in this order.
    QVector<qint64> m_rows;
    QHash<qint64, QString> m_names;
    bool m_editorOpen = false;
    QStringList m_console;
    // A status reported with the error flag is kept as "<error>" and its text is dropped, so tests
    // can look for any error without knowing its wording.
    QList<QPair<qint64, QString>> m_statuses;
    // Holds the latest log per task; a second run of the same task overwrites the first one's
    // lines.
    QHash<qint64, QStringList> m_logs;
    // Ids in the order of their starts, with repeats kept, so a task started twice shows up twice.
    QList<qint64> m_started;
    QList<QDateTime> m_commonRuns;
};

void TestTaskRunner::initTestCase()
{
    TestSupport::prepareEmbeddedEngine();
}

// The order matters: the database must exist and be open before the runner is built, and the
// recording members are emptied before the new runner can emit into them.
void TestTaskRunner::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    const QString db = path(QStringLiteral("RUZU.FDB"));
    const QString error = TestSupport::createDatabase(db);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY(TestSupport::openDefault(db));
    m_settings = ProgramSettings();
    // With this on, each task follows its own schedule. duePassStartsWhatIsDue switches it off to
    // test the common mode.
    m_settings.concurrent_execution = true;
    m_settings.stream_waiting = true;
    // A Tuesday, 15 seconds into the minute 10:30. A last run 120 seconds ago is therefore
    // 10:28:15, and one 30 seconds ago is 10:29:45, already in the minute before.
    m_clock.now = QDateTime(QDate(2026, 3, 10), QTime(10, 30, 15));
    m_rows.clear();
    m_names.clear();
    m_editorOpen = false;
    m_console.clear();
    m_statuses.clear();
    m_logs.clear();
    m_started.clear();
    m_commonRuns.clear();
    m_display = RecordingDisplay();
    makeRunner();
}

// May be called again within a test to swap the records class. The database, the task rows and the
// recordings stay; the old runner's connections end with it, so no signal is recorded twice.
void TestTaskRunner::makeRunner(std::unique_ptr<DatabaseRunnerRecords> records)
{
    // The old runner goes first, because the relay, records and timer it was given are replaced in
    // the next lines.
    m_runner.reset();
    m_relay = std::make_unique<ProgressRelay>();
    m_records = records ? std::move(records) : std::make_unique<DatabaseRunnerRecords>();
    m_schedulerTimer = std::make_unique<QTimer>();
    m_runner = std::make_unique<TaskRunner>(*m_records, m_settings, *m_relay, m_clock);
    m_runner->setSchedulerTimer(m_schedulerTimer.get());
    m_runner->setWaitDisplay(&m_display);
    // The callbacks read the members at each call, so tasks added later and a changed
    // `m_editorOpen` take effect without building a new runner. An id without a name gives an
    // empty string.
    m_runner->setSurroundings({[this] { return m_rows.size(); }, [this](int row) { return m_rows.at(row); },
                               [this](qint64 id) { return m_names.value(id); }, [this] { return m_editorOpen; }});
    TaskRunner* runner = m_runner.get();
    // As the window connects them: the receivers of status, log and console, and delete_thread.
    connect(runner, &TaskRunner::setTaskStatus, runner, [this](qint64 id, const QString& status, bool error) {
        m_statuses.append({id, error ? QStringLiteral("<error>") : status});
    });
    connect(runner, &TaskRunner::save_thread_log, runner,
            [this](qint64 id, const QStringList& lines) { m_logs[id] = lines; });
    connect(runner, &TaskRunner::WriteLnConsole, runner, [this](const QString& line) { m_console.append(line); });
    // This connection takes an ended job out of the runner's lists. Without it, hasJobs would stay
    // true after the job's end and the QTRY_VERIFY waits on it would time out.
    connect(runner, &TaskRunner::thread_stopped, runner, &TaskRunner::deleteThread);
    connect(runner, &TaskRunner::jobStarted, runner, [this](qint64 id) { m_started.append(id); });
    connect(runner, &TaskRunner::commonRunStarted, runner,
            [this](const QDateTime& when) { m_commonRuns.append(when); });
}

// The teardown runs against the order of construction: the jobs are asked to stop, the runner goes
// before the objects it was built from, the database is closed, and only then is the folder that
// holds its file removed.
void TestTaskRunner::cleanup()
{
    // There is no runner if a failed check made init return before makeRunner.
    if (m_runner) {
        // Nothing of a test may keep running into the next one.
        for (ThreadCopy* job : m_runner->copyJobs())
            job->requestStop();
        for (ThreadScript* job : m_runner->scriptJobs())
            job->requestStop();
    }
    m_runner.reset();
    m_schedulerTimer.reset();
    m_relay.reset();
    m_records.reset();
    TestSupport::closeDefault();
    m_dir.reset();
}

QString TestTaskRunner::gateScript()
{
    const QString script = path(QStringLiteral("gate.sh"));
    // Written once per test folder; later calls in the same test reuse the file, which a running
    // job may be executing.
    if (!QFile::exists(script)) {
        // It also ends when the test's folder is gone, so that a gate left shut by a stopped job ends with the test.
        TestSupport::writeFile(script,
                               "#!/bin/sh\n"
                               "while [ ! -e \"$1\" ] && [ -d \"${1%/*}\" ]; do sleep 0.02; done\n");
        // The jobs start the script as a program, so it needs the execute permission that a newly
        // written file lacks.
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    return script;
}

// Inserts a copy task and makes it due at once through listed. A non-empty `gateFlag` names the
// file that must appear before the copying begins; without it the job runs straight through.
qint64 TestTaskRunner::addCopy(const QString& name, const QString& source, const QString& dest, const QString& gateFlag)
{
    // The task holds plain pointers to these models, so they must live until insertCopyTask has
    // returned. They stay empty: the source is given by `sourcefilesnames` alone.
    QStandardItemModel ext, files, dirs;
    CopyTaskParams task;
    task.taskname = name;
    task.sourcefilesnames = QStringList{source};
    task.destdir = dest;
    task.ext = &ext;
    task.files = &files;
    task.dirs = &dirs;
    if (!gateFlag.isEmpty()) {
        // The program before the copy holds the job until the test opens its gate.
        task.do_before = 1;
        task.execute_before = gateScript();
        task.execute_before_cmd = gateFlag;
        task.execute_before_dir = m_dir->path();
    }
    QString error;
    const qint64 id = TaskRecords().insertCopyTask(task, &error);
    return listed(id, name, error);
}

// Makes the task due by default: an interval of 1 minute with a last run 120 seconds ago. Tests
// that want another state overwrite the schedule or the last run afterwards. An id of zero or less
// is not listed and is returned unchanged, so the caller's check can fail on it.
qint64 TestTaskRunner::listed(qint64 id, const QString& name, const QString& error)
{
    if (!error.isEmpty())
        m_console.append(error);
    if (id > 0) {
        m_rows.append(id);
        m_names.insert(id, name);
        setSchedule(id, 1, 4, 1);
        setLastRun(id, m_clock.now.addSecs(-120).toString(lastRunFormat));
    }
    return id;
}

// The ids come back through pointers because QVERIFY contains a plain `return;` and so needs a
// void function. Callers preset them to -1, which stays in place if the file cannot be written.
void TestTaskRunner::addTwoCopies(const QString& gateFlag, qint64* first, qint64* second)
{
    QVERIFY(TestSupport::writeFile(path(QStringLiteral("f.txt")), "f"));
    *first = addCopy(QStringLiteral("Первое"), path(QStringLiteral("f.txt")), path(QStringLiteral("d1")), gateFlag);
    *second = addCopy(QStringLiteral("Второе"), path(QStringLiteral("f.txt")), path(QStringLiteral("d2")));
}

// There is no gate parameter as in addCopy; a script that has to be held runs the gate script
// itself through `engine.executeFile`.
qint64 TestTaskRunner::addScript(const QString& name, const QString& script)
{
    QString error;
    const qint64 id = TaskRecords().insertScript(name, script, 2, &error);
    return listed(id, name, error);
}

// Replaces the schedule that listed gave the task. In these tests repeat type 4 is used with
// `repeatMinutes`, and type 1 with a start `time` for a daily run.
void TestTaskRunner::setSchedule(qint64 taskId, int enable, int repeatType, int repeatMinutes, const QString& date,
                                 const QString& time)
{
    ScheduleParams s;
    s.index = taskId;
    s.enable_scheduler = enable;
    s.repeat_type = repeatType;
    s.day_2 = 1; // Tuesday, the weekday of the test's now
    s.month_3 = 1;
    s.repeat_min = repeatMinutes;
    s.start_date = date;
    s.start_time = time;
    QString error;
    QVERIFY2(ScheduleRecords().write(s, &error), qPrintable(error));
}

void TestTaskRunner::setLastRun(qint64 taskId, const QString& text)
{
    QVERIFY(TestSupport::executeProcedure(QStringLiteral("SET_LAST_RUN_TIME"), {taskId, text}));
}

// Returns "<failed>" when the query fails or gives no row. That text equals neither an empty last
// run nor a formatted time, so a failed read cannot pass as a stored value.
QString TestTaskRunner::storedLastRun(qint64 taskId)
{
    QSqlQuery q;
    if (!Sql::run(q, Sql::selectProcedure(QStringLiteral("GET_SCHEDULER_DATA"), 1), {taskId}) || !q.first())
        return QStringLiteral("<failed>");
    const QString text = Sql::text(q, 24);
    // Releases the result set once the text has been taken out of it.
    q.clear();
    return text;
}

void TestTaskRunner::copyStartedByHandCopiesReportsAndStamps()
{
    QVERIFY(QDir().mkpath(path(QStringLiteral("src/sub"))));
    QVERIFY(TestSupport::writeFile(path(QStringLiteral("src/a.txt")), "alpha"));
    QVERIFY(TestSupport::writeFile(path(QStringLiteral("src/sub/b.txt")), "beta"));
    QVERIFY(QDir().mkpath(path(QStringLiteral("dst"))));
    const qint64 id = addCopy(QStringLiteral("Копия"), path(QStringLiteral("src")), path(QStringLiteral("dst")));
    QVERIFY(id > 0);
    // An empty string means that there was no warning; the same return value carries the refusals
    // tested in warnings.
    QCOMPARE(m_runner->runTask(id), QString());
    // Checked before the event loop runs again. The QTRY_VERIFY below then handles events until
    // deleteThread has removed the job, so everything after it sees the finished state.
    QCOMPARE(m_runner->copyJobs().size(), 1);
    QCOMPARE(m_started, QList<qint64>{id});
    QTRY_VERIFY(!m_runner->hasJobs());

    // The contents of the source folder land directly in the destination: src/a.txt becomes
    // dst/a.txt, not dst/src/a.txt.
    QCOMPARE(TestSupport::readFile(path(QStringLiteral("dst/a.txt"))), QByteArray("alpha"));
    QCOMPARE(TestSupport::readFile(path(QStringLiteral("dst/sub/b.txt"))), QByteArray("beta"));
    QVERIFY(!m_statuses.isEmpty());
    QCOMPARE(m_statuses.first(), qMakePair(id, QStringLiteral("Работа")));
    QVERIFY(!m_statuses.contains(qMakePair(id, QStringLiteral("<error>"))));
    QVERIFY(m_logs.contains(id));
    QCOMPARE(m_logs.value(id).first(),
             QStringLiteral("Задание Копия Начало работы: ")
                 + m_clock.now.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")));
    // The last run has moved from the 10:28:15 written by listed to the clock's 10:30:15.
    QCOMPARE(storedLastRun(id), m_clock.now.toString(lastRunFormat));
}

void TestTaskRunner::scriptStartedByHandReachesTheConsole()
{
    const qint64 id = addScript(QStringLiteral("Скрипт"), QStringLiteral("engine.writeLn('строка из скрипта');"));
    QVERIFY(id > 0);
    QCOMPARE(m_runner->runTask(id), QString());
    QCOMPARE(m_runner->scriptJobs().size(), 1);
    QVERIFY(m_runner->copyJobs().isEmpty());
    QTRY_VERIFY(!m_runner->hasJobs());
    // The console line carries the task's name in front of the text the script wrote.
    QVERIFY(m_console.contains(QStringLiteral("Скрипт: строка из скрипта")));
    QVERIFY(m_logs.contains(id));
    QVERIFY(!m_statuses.isEmpty());
    QCOMPARE(m_statuses.first(), qMakePair(id, QStringLiteral("Работа")));
    QCOMPARE(storedLastRun(id), m_clock.now.toString(lastRunFormat));
}

void TestTaskRunner::runTaskSkipsARunningJobOnly()
{
    const QString flag = path(QStringLiteral("gate"));
    // The source does not exist, so the job has nothing to copy; what counts is that the gate
    // keeps its thread running.
    const qint64 id
        = addCopy(QStringLiteral("Ждущее"), path(QStringLiteral("none")), path(QStringLiteral("dst")), flag);
    // delete_thread is held back, so that the ended job stays listed as it does until its report is handled.
    QVERIFY(disconnect(m_runner.get(), &TaskRunner::thread_stopped, m_runner.get(), &TaskRunner::deleteThread));
    QList<qint64> stopped;
    connect(m_runner.get(), &TaskRunner::thread_stopped, this, [&stopped](qint64 taskId) { stopped.append(taskId); });
    m_runner->runTask(id);
    m_runner->runTask(id);
    // The second call found the job still running behind its gate and added nothing.
    QCOMPARE(m_runner->copyJobs().size(), 1);
    ThreadCopy* older = m_runner->copyJobs().first();
    open(flag);
    QTRY_COMPARE(stopped, QList<qint64>{id});

    // The due-task pass skips a listed task; runtsk starts it again.
    m_schedulerTimer->start(3600 * 1000);
    // The timer's interval of 3600 * 1000 ms is one hour. It makes the scheduler count as on
    // without firing during a test, so passes come only from direct tick calls.
    m_runner->tick();
    QCOMPARE(m_started.size(), 1);
    // runTask refuses to start a single task while the scheduler is on, so the timer has to stop
    // first.
    m_schedulerTimer->stop();
    m_runner->runTask(id);
    QCOMPARE(m_started.size(), 2);
    QCOMPARE(m_runner->copyJobs().size(), 2);
    ThreadCopy* newer = m_runner->copyJobs().at(1);
    // Two jobs now share one task id: the ended one and the new one. Removing by id has to take
    // the ended one and leave the newer in the list.
    m_runner->deleteThread(id);
    QCOMPARE(m_runner->copyJobs(), QList<ThreadCopy*>{newer});
    QVERIFY(older != newer);
    // The gate file still exists, so the newer job passes it without waiting. Its report is only
    // counted here, and the removal is again done by hand because the connection was cut above.
    QTRY_COMPARE(stopped.size(), 2);
    m_runner->deleteThread(id);
    QVERIFY(!m_runner->hasJobs());
}

void TestTaskRunner::duePassStartsWhatIsDue_data()
{
    QTest::addColumn<bool>("commonMode");
    QTest::addColumn<bool>("schedulerOn");
    QTest::addColumn<int>("enable");
    QTest::addColumn<int>("repeatType");
    QTest::addColumn<int>("repeatMinutes");
    QTest::addColumn<QString>("startTime");
    QTest::addColumn<int>("lastRunSecondsAgo"); // -1: an empty last-run time
    QTest::addColumn<bool>("starts");

    // 120 seconds have passed since the last run, more than the interval of 1 minute; the next row
    // has the same 120 seconds against 5 minutes.
    QTest::newRow("interval passed") << false << true << 1 << 4 << 1 << QString() << 120 << true;
    QTest::newRow("interval not passed") << false << true << 1 << 4 << 5 << QString() << 120 << false;
    // The clock's 10:30:15 lies in the start minute 10:30 and the last run was at 10:28:15. In the
    // next row the last run is only 30 seconds old, and that alone holds the task back.
    QTest::newRow("daily in its minute") << false << true << 1 << 1 << 0 << QStringLiteral("10:30") << 120 << true;
    QTest::newRow("daily within the guard") << false << true << 1 << 1 << 0 << QStringLiteral("10:30") << 30 << false;
    QTest::newRow("daily other minute") << false << true << 1 << 1 << 0 << QStringLiteral("10:31") << 120 << false;
    // The start time 03:00 is not the current minute, yet the task starts: an empty last run makes
    // it due.
    QTest::newRow("empty last run") << false << true << 1 << 1 << 0 << QStringLiteral("03:00") << -1 << true;
    QTest::newRow("switched off") << false << true << 0 << 4 << 1 << QString() << 120 << false;
    QTest::newRow("scheduler off") << false << false << 1 << 4 << 1 << QString() << 120 << false;
    // By its own schedule the task would wait, with a start time of 03:00 and a last run 5 seconds
    // ago. Common mode ignores both, but the row below shows that it still respects the task's own
    // switch.
    QTest::newRow("common mode") << true << true << 1 << 1 << 0 << QStringLiteral("03:00") << 5 << true;
    QTest::newRow("common mode switched off") << true << true << 0 << 4 << 1 << QString() << 120 << false;
}

void TestTaskRunner::duePassStartsWhatIsDue()
{
    QFETCH(bool, commonMode);
    QFETCH(bool, schedulerOn);
    QFETCH(int, enable);
    QFETCH(int, repeatType);
    QFETCH(int, repeatMinutes);
    QFETCH(QString, startTime);
    QFETCH(int, lastRunSecondsAgo);
    QFETCH(bool, starts);
    m_settings.concurrent_execution = !commonMode;
    QVERIFY(TestSupport::writeFile(path(QStringLiteral("src.txt")), "data"));
    const qint64 id = addCopy(QStringLiteral("План"), path(QStringLiteral("src.txt")), path(QStringLiteral("dst")));
    // Replaces the due schedule from listed. The start date is the clock's own day, so the date
    // keeps no row from starting.
    setSchedule(id, enable, repeatType, repeatMinutes, QStringLiteral("10.03.2026"), startTime);
    setLastRun(id, lastRunSecondsAgo < 0 ? QString() : m_clock.now.addSecs(-lastRunSecondsAgo).toString(lastRunFormat));
    if (schedulerOn)
        m_schedulerTimer->start(3600 * 1000);

    m_runner->tick();
    // The starts are counted directly after tick, before the event loop runs again, because the
    // pass starts its jobs before it returns.
    QCOMPARE(m_started.size(), starts ? 1 : 0);
    QCOMPARE(m_commonRuns.size(), starts && commonMode ? 1 : 0);
    QTRY_VERIFY(!m_runner->hasJobs());
    if (starts) {
        QCOMPARE(TestSupport::readFile(path(QStringLiteral("dst/src.txt"))), QByteArray("data"));
        QVERIFY(m_logs.contains(id));
        // Stamped when it stopped, the task is not due again in the same minute by its own schedule; in common
        // mode the common last run, which the window stores on commonRunStarted, is what holds it back.
        m_runner->tick();
        // This fixture only records commonRunStarted and stores no common last run, so nothing
        // holds back the second tick and the count goes from 1 to 2. In the other mode the new
        // stamp is 0 seconds old and the count stays at 1.
        QCOMPARE(m_started.size(), commonMode ? 2 : 1);
    } else {
        QVERIFY(!QFile::exists(path(QStringLiteral("dst/src.txt"))));
    }
    QTRY_VERIFY(!m_runner->hasJobs());
}

void TestTaskRunner::runNowStartsEveryEnabledTask()
{
    QVERIFY(TestSupport::writeFile(path(QStringLiteral("one.txt")), "1"));
    const qint64 copy = addCopy(QStringLiteral("Один"), path(QStringLiteral("one.txt")), path(QStringLiteral("d1")));
    const qint64 off = addCopy(QStringLiteral("Выкл"), path(QStringLiteral("one.txt")), path(QStringLiteral("d2")));
    const qint64 script = addScript(QStringLiteral("Скрипт"), QStringLiteral("engine.writeLn('сейчас');"));
    setSchedule(off, 0, 4, 1);
    // Their schedules would not start them now: run-now mode starts them anyway.
    for (qint64 id : {copy, script})
        setLastRun(id, m_clock.now.toString(lastRunFormat));
    // Daily at 02:00, which is not the current minute of 10:30, while the script keeps its
    // 1-minute interval with a last run of 0 seconds ago. Neither would be due in an ordinary
    // pass.
    setSchedule(copy, 1, 1, 0, QStringLiteral("10.03.2026"), QStringLiteral("02:00"));

    QString warning;
    QCOMPARE(m_runner->startNow(&warning), TaskRunner::Switch::On);
    QVERIFY(m_runner->runNowMode());
    // The tasks start in table order, without the disabled one that stands between them.
    QCOMPARE(m_started, (QList<qint64>{copy, script}));
    QTRY_VERIFY(!m_runner->hasJobs());
    QCOMPARE(TestSupport::readFile(path(QStringLiteral("d1/one.txt"))), QByteArray("1"));
    QVERIFY(!QFile::exists(path(QStringLiteral("d2/one.txt"))));
    // Run-now mode is still on after the last job has gone; it ends at this call, once there are
    // no jobs and no waiting pass.
    m_runner->endRunNowIfIdle();
    QVERIFY(!m_runner->runNowMode());
}

void TestTaskRunner::runNowOutlastsTheEmptyListsOfAWaitingPass()
{
    m_settings.do_limited_threds = true;
    // With one slot and the first copy held at its gate, the pass has to wait before it can start
    // the second, and that wait is the moment this test needs.
    m_settings.count_limited_threads = 1;
    const QString flag = path(QStringLiteral("gate"));
    qint64 first = -1;
    qint64 second = -1;
    addTwoCopies(flag, &first, &second);

    bool refreshed = false;
    bool stillOn = false;
    QTimer observer;
    // This fires inside startNow, because the waiting pass lets the event loop run. It acts once,
    // and only while the first job is the sole one listed.
    connect(&observer, &QTimer::timeout, this, [&] {
        if (refreshed || !m_runner->isPassWaiting() || m_runner->copyJobs().size() != 1)
            return;
        refreshed = true;
        // The only job ends and is removed before the pass polls again; the interface refresh comes in between.
        open(flag);
        ThreadCopy* job = m_runner->copyJobs().first();
        // Blocks the event loop on purpose, so the pass cannot poll before the list is empty. The
        // gate must already be open here, or the job would never end.
        job->wait();
        m_runner->deleteThread(job->taskId());
        QVERIFY(!m_runner->hasJobs());
        // No job is listed now, but the second task has not started yet. Ending the mode at this
        // point would lose it, so the waiting pass must keep the mode on.
        m_runner->endRunNowIfIdle();
        stillOn = m_runner->runNowMode();
    });
    observer.start(10);
    QString warning;
    // Returns after the waiting pass has finished, so both starts are already recorded when the
    // checks below run.
    QCOMPARE(m_runner->startNow(&warning), TaskRunner::Switch::On);
    observer.stop();

    QVERIFY(refreshed);
    QVERIFY(stillOn);
    QCOMPARE(m_started, (QList<qint64>{first, second}));
    QTRY_VERIFY(!m_runner->hasJobs());
    QCOMPARE(TestSupport::readFile(path(QStringLiteral("d2/f.txt"))), QByteArray("f"));
    m_runner->endRunNowIfIdle();
    QVERIFY(!m_runner->runNowMode());
}

void TestTaskRunner::longPassLetsTheEventLoopRun()
{
    QVERIFY(TestSupport::writeFile(path(QStringLiteral("f.txt")), "f"));
    QList<qint64> ids;
    for (int i = 0; i < 8; ++i)
        ids.append(addCopy(QStringLiteral("Задание %1").arg(i), path(QStringLiteral("f.txt")),
                           path(QStringLiteral("d%1").arg(i))));
    // The eight tasks stay listed and stored; only the runner and its records are replaced.
    makeRunner(std::make_unique<SlowRecords>());
    m_schedulerTimer->start(3600 * 1000);

    bool inPass = false;
    int ticksInPass = 0;
    int startsInTicks = 0;
    QTimer window;
    // Plays the part of a window's own events. Its ticks count only between the two changes of
    // `inPass`, that is, while the outer tick is on the stack.
    connect(&window, &QTimer::timeout, this, [&] {
        if (!inPass)
            return;
        ++ticksInPass;
        // A scheduler tick that comes meanwhile stacks no second pass.
        const int before = m_started.size();
        m_runner->tick();
        startsInTicks += m_started.size() - before;
    });
    window.start(10);
    inPass = true;
    m_runner->tick();
    inPass = false;
    window.stop();

    // Each task started exactly once and in table order, so the nested ticks neither repeated nor
    // reordered the pass.
    QCOMPARE(m_started, ids);
    // The exact number depends on the machine's speed; a single tick is enough to show that the
    // pass handles events.
    QVERIFY(ticksInPass > 0);
    QCOMPARE(startsInTicks, 0);
    QTRY_VERIFY(!m_runner->hasJobs());
    for (int i = 0; i < ids.size(); ++i)
        QCOMPARE(TestSupport::readFile(path(QStringLiteral("d%1/f.txt").arg(i))), QByteArray("f"));
}

void TestTaskRunner::limitBlocksThePassButNotForScripts_data()
{
    QTest::addColumn<int>("limit");
    // Both rows must behave the same: a limit of 0 still lets one copy job run and does not block
    // the pass for good.
    QTest::newRow("1") << 1;
    QTest::newRow("0 counts as 1") << 0;
}

void TestTaskRunner::limitBlocksThePassButNotForScripts()
{
    QFETCH(int, limit);
    m_settings.do_limited_threds = true;
    m_settings.count_limited_threads = limit;
    const QString scriptFlag = path(QStringLiteral("script-gate"));
    const QString copyFlag = path(QStringLiteral("copy-gate"));
    // The script holds itself at a gate of its own, so it can still be running when the second
    // copy starts.
    const qint64 script = addScript(
        QStringLiteral("Скрипт"),
        QStringLiteral("engine.executeFile('%1', '%2', '%3', true);").arg(gateScript(), scriptFlag, m_dir->path()));
    qint64 first = -1;
    qint64 second = -1;
    addTwoCopies(copyFlag, &first, &second);
    m_schedulerTimer->start(3600 * 1000);

    bool sawWait = false;
    // Starts at -1 so that an observer that did not run is not mistaken for the expected 0.
    int nestedStarts = -1;
    bool secondStartedAlone = false;
    // When the second job is announced it is already listed. A size of 1 therefore means that the
    // first job had been removed, not merely that it had ended.
    connect(m_runner.get(), &TaskRunner::jobStarted, this, [&](qint64 id) {
        if (id == second)
            secondStartedAlone = m_runner->copyJobs().size() == 1;
    });
    QTimer observer;
    connect(&observer, &QTimer::timeout, this, [&] {
        if (sawWait || !m_runner->isPassWaiting())
            return;
        sawWait = true;
        // A tick during the wait returns at once and starts nothing: it does not stack another pass.
        const int before = m_started.size();
        m_runner->tick();
        m_runner->duePass();
        nestedStarts = m_started.size() - before;
        // Opened only after the nested calls, so that the pass is certainly still waiting while
        // they are made.
        open(copyFlag);
    });
    observer.start(10);
    m_runner->tick();
    observer.stop();

    QVERIFY(sawWait);
    QCOMPARE(nestedStarts, 0);
    // The script job ran on while the first copy job filled the only slot; the second waited for its removal.
    QCOMPARE(m_started, (QList<qint64>{script, first, second}));
    QVERIFY(secondStartedAlone);
    // Its gate is still shut, so the script was running through both copy starts and did not take
    // up the single slot.
    QVERIFY(m_runner->scriptJobs().size() == 1 && m_runner->scriptJobs().first()->isRunning());
    open(scriptFlag);
    QTRY_VERIFY(!m_runner->hasJobs());
    QCOMPARE(TestSupport::readFile(path(QStringLiteral("d2/f.txt"))), QByteArray("f"));
}

void TestTaskRunner::waitingPassStartsNothingAfterTheSchedulerStops_data()
{
    QTest::addColumn<bool>("onAgainAndTicked");
    QTest::newRow("switched off") << false;
    // The tick that came while the pass waited is not lost: the pass starts over under the new scheduler run.
    QTest::newRow("switched on again, ticked") << true;
}

void TestTaskRunner::waitingPassStartsNothingAfterTheSchedulerStops()
{
    QFETCH(bool, onAgainAndTicked);
    m_settings.do_limited_threds = true;
    m_settings.count_limited_threads = 1;
    const QString flag = path(QStringLiteral("gate"));
    qint64 first = -1;
    qint64 second = -1;
    addTwoCopies(flag, &first, &second);
    m_schedulerTimer->start(3600 * 1000);

    // Refused serves as the mark for "not switched yet"; once stopStart has answered, the observer
    // does nothing more.
    TaskRunner::Switch switched = TaskRunner::Switch::Refused;
    QTimer observer;
    connect(&observer, &QTimer::timeout, this, [&] {
        if (switched != TaskRunner::Switch::Refused || !m_runner->isPassWaiting())
            return;
        QString warning;
        // Called from within the waiting pass. It stops the gated first job and waits for it, so
        // the pass finds its slot free but the scheduler run it belonged to is over.
        switched = m_runner->stopStart(&warning);
        if (onAgainAndTicked) {
            QCOMPARE(m_runner->stopStart(&warning), TaskRunner::Switch::On);
            // The first pass is still on the stack, so this tick cannot start one of its own. The
            // waiting pass takes it up: the first task was stamped 10:30:15 and is no longer due,
            // while the second still has 10:28:15 and starts.
            m_runner->tick();
        }
    });
    observer.start(10);
    m_runner->tick();
    observer.stop();

    QCOMPARE(switched, TaskRunner::Switch::Off);
    QCOMPARE(m_runner->schedulerOn(), onAgainAndTicked);
    // The first task was stamped when its stopped job was removed, so only the second can start anew.
    QCOMPARE(m_started, onAgainAndTicked ? (QList<qint64>{first, second}) : QList<qint64>{first});
    // One splash in both rows: switching the scheduler on again stops no job and shows nothing.
    QCOMPARE(m_display.shown, QStringList{QStringLiteral("завершение потока(ов)...")});
    m_schedulerTimer->stop();
    QTRY_VERIFY(!m_runner->hasJobs());
    QCOMPARE(QFile::exists(path(QStringLiteral("d2/f.txt"))), onAgainAndTicked);
}

void TestTaskRunner::stopPathsWaitAndLeaveNoPartialFile_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("message");
    // The three messages differ slightly, in the plural form and in the dots at the end, and are
    // compared as exact text.
    QTest::newRow("stoptsk") << QStringLiteral("stoptsk") << QStringLiteral("завершение потока...");
    QTest::newRow("stop_start") << QStringLiteral("stop_start") << QStringLiteral("завершение потока(ов)...");
    QTest::newRow("startnow") << QStringLiteral("startnow") << QStringLiteral("завершение потока(ов)");
}

// The column variable `path` hides the method of that name, hence the `this->path` calls.
void TestTaskRunner::stopPathsWaitAndLeaveNoPartialFile()
{
    QFETCH(QString, path);
    QFETCH(QString, message);
    const QString flag = this->path(QStringLiteral("gate"));
    // 8 MiB, meant to be far more than one chunk, so that the first progress report arrives with
    // most of the file still to be copied.
    QByteArray big(8 * 1024 * 1024, 'x');
    QVERIFY(TestSupport::writeFile(this->path(QStringLiteral("big.bin")), big));
    QVERIFY(QDir().mkpath(this->path(QStringLiteral("dst"))));
    const qint64 id = addCopy(QStringLiteral("Большое"), this->path(QStringLiteral("big.bin")),
                              this->path(QStringLiteral("dst")), flag);
    QString warning;
    // Stopping by startNow means calling it a second time, so in that row the job has to be
    // started by run-now mode as well.
    if (path == QLatin1String("startnow"))
        QCOMPARE(m_runner->startNow(&warning), TaskRunner::Switch::On);
    else
        QCOMPARE(m_runner->runTask(id), QString());
    QCOMPARE(m_runner->copyJobs().size(), 1);
    ThreadCopy* job = m_runner->copyJobs().first();
    // The job holds in its first chunk until the stop request arrives, so the stop lands in the middle of the file.
    std::atomic_bool inChunk{false};
    // The direct connection runs the lambda on the copying thread that emits the signal, and so
    // really holds the copy. Queued delivery would run it on the thread that owns `job` while the
    // copy went on.
    connect(
        job, &ThreadCopy::setPercent, job,
        [&inChunk, job](qint64, double) {
            // `exchange` returns the previous value, so only the first report holds the job; later
            // ones return at once.
            if (inChunk.exchange(true))
                return;
            while (!job->isStopRequested())
                QThread::msleep(5);
            // A job slow to stop: the waiting side keeps the splash painted meanwhile.
            QThread::msleep(100);
        },
        Qt::DirectConnection);
    // The gate opens only after the lambda is connected, otherwise the first report could be
    // missed.
    open(flag);
    QTRY_VERIFY(inChunk.load());

    if (path == QLatin1String("stoptsk")) {
        m_runner->stopTask(id);
    } else if (path == QLatin1String("stop_start")) {
        // The scheduler is switched on only now, because runTask above would have refused to start
        // the job with it on.
        m_schedulerTimer->start(3600 * 1000);
        QCOMPARE(m_runner->stopStart(&warning), TaskRunner::Switch::Off);
        QVERIFY(!m_schedulerTimer->isActive());
    } else {
        QCOMPARE(m_runner->startNow(&warning), TaskRunner::Switch::Off);
        QVERIFY(!m_runner->runNowMode());
    }
    // The stop path has waited: the job's thread has ended when it returns.
    QVERIFY(job->isFinished());
    QCOMPARE(m_display.shown, QStringList{message});
    QVERIFY(m_display.paints > 0);
    QVERIFY(!m_display.visible);
    // Hidden entries are listed too, so a leftover temporary file under a hidden name would also
    // fail the check.
    QCOMPARE(QDir(this->path(QStringLiteral("dst"))).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList());
    QTRY_VERIFY(!m_runner->hasJobs());
    // A stopped run is stamped like a completed one, once the job has been removed.
    QCOMPARE(storedLastRun(id), m_clock.now.toString(lastRunFormat));
}

void TestTaskRunner::closingStopsBehindTheSplashAndStartsNothing()
{
    const QString flag = path(QStringLiteral("gate"));
    const qint64 id
        = addCopy(QStringLiteral("Ждущее"), path(QStringLiteral("none")), path(QStringLiteral("dst")), flag);
    const qint64 other = addScript(QStringLiteral("Скрипт"), QStringLiteral("engine.writeLn('нет');"));
    m_runner->runTask(id);
    QCOMPARE(m_runner->copyJobs().size(), 1);
    ThreadCopy* job = m_runner->copyJobs().first();
    QVERIFY(job->isRunning());

    // The gate is never opened in this test: the stop has to end the job while its program before
    // the copy is still waiting.
    m_runner->stopAllAtClose();
    QVERIFY(job->isFinished());
    QCOMPARE(m_display.shown, QStringList{QStringLiteral("завершение потока...")});
    QVERIFY(!m_display.visible);
    // Read directly from the job, which still exists because no events have been handled since it
    // ended.
    QVERIFY(job->logLines().contains(QStringLiteral("Задание Ждущее попытка принудительного останова")));

    m_runner->runTask(other);
    m_schedulerTimer->start(3600 * 1000);
    m_runner->tick();
    // Neither the start by hand nor the scheduler's tick added anything after closing, although
    // the script task was due.
    QCOMPARE(m_started, QList<qint64>{id});
    QVERIFY(m_runner->scriptJobs().isEmpty());
}

void TestTaskRunner::deletedTaskStartsNothing()
{
    const qint64 id = addCopy(QStringLiteral("Удалённое"), path(QStringLiteral("none")), path(QStringLiteral("dst")));
    // Only the database record goes; `m_rows` and `m_names` still list the task, like a table not
    // yet refreshed. The message below can name the task for that reason.
    QVERIFY(TestSupport::executeProcedure(QStringLiteral("DEL_REC"), {id}));
    QCOMPARE(m_runner->runTask(id), QString());
    QVERIFY(!m_runner->hasJobs());
    QVERIFY(m_console.contains(QStringLiteral("Задание Удалённое не найдено в базе данных и не запущено")));
    // Emptied so that the second check can require exactly one line from the pass, apart from the
    // one runTask wrote.
    m_console.clear();
    m_schedulerTimer->start(3600 * 1000);
    m_runner->tick();
    QVERIFY(m_started.isEmpty());
    QCOMPARE(m_console, QStringList{QStringLiteral("Задание Удалённое не найдено в базе данных и не запущено")});
}

// The procedure is dropped from this test's own database, so the other tests still find it in
// theirs.
void TestTaskRunner::unreadableRecordGoesToConsoleAndLog()
{
    const qint64 id = addScript(QStringLiteral("Скрипт"), QStringLiteral("engine.writeLn('нет');"));
    // A real failure of the read: the procedure is gone.
    QCOMPARE(TestSupport::exec(QStringLiteral("DROP PROCEDURE GET_SCRIPT")), QString());
    m_schedulerTimer->start(3600 * 1000);
    m_runner->tick();
    QVERIFY(m_started.isEmpty());
    QVERIFY(!m_runner->hasJobs());
    const QString error = QStringLiteral("Ошибка выборки данных (Хранимая процедура GET_SCRIPT)");
    QCOMPARE(m_console, QStringList{error});
    QCOMPARE(m_logs.value(id),
             QStringList{QStringLiteral("Задание Скрипт не запущено: ") + error + QLatin1Char(' ')
                         + m_clock.now.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"))});
    // Stamped like a run, the failing record is not read again at the next tick.
    QCOMPARE(storedLastRun(id), m_clock.now.toString(lastRunFormat));
    // The stamp is 0 seconds old against an interval of 1 minute, so the task is not due and the
    // console keeps its single line.
    m_runner->tick();
    QCOMPARE(m_console.size(), 1);
}

// Each row brings the runner into `state`, performs `action` and expects `warning`. An empty
// warning means that the action has to go through.
void TestTaskRunner::warnings_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("warning");

    const QString closeWindows = QStringLiteral("Закройте все дочерние окна программы !");
    QTest::newRow("runtsk, scheduler on")
        << "runtsk"
        << "scheduler" << QStringLiteral("Для выполенний заданий по одному отключите планировщик!");
    QTest::newRow("runtsk, editor open") << "runtsk"
                                         << "editor" << closeWindows;
    QTest::newRow("runtsk, idle") << "runtsk"
                                  << "idle" << QString();
    QTest::newRow("startnow, scheduler on") << "startnow"
                                            << "scheduler" << QStringLiteral("Отключите планировщик !");
    QTest::newRow("startnow, editor open") << "startnow"
                                           << "editor" << closeWindows;
    QTest::newRow("stop_start, run-now on") << "stop_start"
                                            << "runnow" << QStringLiteral("Задания уже выполняются !");
    QTest::newRow("stop_start, editor open") << "stop_start"
                                             << "editor" << closeWindows;
    QTest::newRow("stop_start, idle") << "stop_start"
                                      << "idle" << QString();
    QTest::newRow("edit lock, scheduler on")
        << "editlock"
        << "scheduler" << QStringLiteral("Для изменения параметров отключите планировщик !");
    QTest::newRow("edit lock, job running")
        << "editlock"
        << "running" << QStringLiteral("Обнаружены активные задания, изменение параметров невозможно!");
    QTest::newRow("edit lock, idle") << "editlock"
                                     << "idle" << QString();
}

void TestTaskRunner::warnings()
{
    QFETCH(QString, action);
    QFETCH(QString, state);
    QFETCH(QString, warning);
    const QString flag = path(QStringLiteral("gate"));
    const qint64 id
        = addCopy(QStringLiteral("Ждущее"), path(QStringLiteral("none")), path(QStringLiteral("dst")), flag);
    QString answered;
    // The state "idle" matches no branch and leaves the runner as init made it. In the states
    // "runnow" and "running" the gated job stays alive while the action is tried.
    if (state == QLatin1String("scheduler"))
        m_schedulerTimer->start(3600 * 1000);
    else if (state == QLatin1String("editor"))
        m_editorOpen = true;
    else if (state == QLatin1String("runnow"))
        QCOMPARE(m_runner->startNow(&answered), TaskRunner::Switch::On);
    else if (state == QLatin1String("running"))
        QCOMPARE(m_runner->runTask(id), QString());
    // Taken after the state is set up, because startNow and runTask above may already have
    // recorded a start.
    const int startedBefore = m_started.size();
    const bool schedulerBefore = m_runner->schedulerOn();
    const bool runNowBefore = m_runner->runNowMode();

    if (action == QLatin1String("runtsk")) {
        answered = m_runner->runTask(id);
        QCOMPARE(m_started.size() - startedBefore, warning.isEmpty() ? 1 : 0);
    } else if (action == QLatin1String("startnow")) {
        // Compares two truths: the call is refused exactly when the row expects a warning.
        QCOMPARE(m_runner->startNow(&answered) == TaskRunner::Switch::Refused, !warning.isEmpty());
    } else if (action == QLatin1String("stop_start")) {
        const TaskRunner::Switch switched = m_runner->stopStart(&answered);
        QCOMPARE(switched, warning.isEmpty() ? TaskRunner::Switch::On : TaskRunner::Switch::Refused);
    } else {
        QCOMPARE(m_runner->editLocked(&answered), !warning.isEmpty());
    }
    QCOMPARE(answered, warning);
    if (!warning.isEmpty()) {
        // A warning changes no state.
        QCOMPARE(m_runner->schedulerOn(), schedulerBefore);
        QCOMPARE(m_runner->runNowMode(), runNowBefore);
    }
    // With the scheduler off no new pass begins, and the opened gate lets a held job end, so the
    // lists can become empty.
    m_schedulerTimer->stop();
    open(flag);
    QTRY_VERIFY(!m_runner->hasJobs());
}

// Generates main with the Qt application object that the event loop needs. The .moc file is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestTaskRunner)
#include "TestTaskRunner.moc"
