// A task's lock across the user's Rendal processes, and the runner that takes it for every job it starts.
#include "TestSupport.h"
#include "app/ProgramSettings.h"
#include "app/SingleInstance.h"
#include "db/ScheduleParams.h"
#include "db/ScheduleRecords.h"
#include "db/TaskRecords.h"
#include "platform/Clock.h"
#include "scheduler/DatabaseRunnerRecords.h"
#include "scheduler/ProgressRelay.h"
#include "scheduler/TaskRunLock.h"
#include "scheduler/TaskRunner.h"
#include "scriptjob/ThreadScript.h"

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

#include <memory>

// Tests TaskRunLock alone first, then through a TaskRunner working on a real database. The lock
// tests use made-up scopes and need just the runtime folder that init() makes, where the lock
// files go. The runner tests call addGatedScript() before makeRunner(), because the default
// connection it opens gives the lock its scope. Their script runs until the file "go" appears in
// the test's folder, so a test can look at the lock while the job is held open. cleanup() stops
// jobs left over and takes the objects down in order.
class TestTaskRunLock : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void lockIsPerDatabaseAndTask_data();
    void lockIsPerDatabaseAndTask();
    void scopeFollowsTheDatabaseFile();
    void anotherProcessHoldsTheLock();
    void runnerHoldsTheLockWhileItsJobIsListed();
    void taskRunningElsewhereIsRefusedByHandAndSkippedByThePass();

private:
    QString path(const QString& name) const { return m_dir->path() + QLatin1Char('/') + name; }
    void makeRunner();
    // Answers the new TaskId, or -1 when the database, the script or its schedule could not be set
    // up.
    qint64 addGatedScript(const QString& name);

    std::unique_ptr<QTemporaryDir> m_dir;
    QByteArray m_oldRuntime;
    ProgramSettings m_settings;
    std::unique_ptr<ProgressRelay> m_relay;
    std::unique_ptr<DatabaseRunnerRecords> m_records;
    std::unique_ptr<QTimer> m_schedulerTimer;
    // Works with the objects declared above, so cleanup() resets it before them; the order of
    // declaration gives the same order on destruction.
    std::unique_ptr<TaskRunner> m_runner;
    // The task ids by row, which the runner reads through its callbacks as the list of tasks.
    QVector<qint64> m_rows;
    QStringList m_console;
};

void TestTaskRunLock::initTestCase()
{
    TestSupport::prepareEmbeddedEngine();
    m_oldRuntime = qgetenv("XDG_RUNTIME_DIR");
}

void TestTaskRunLock::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // A runtime folder of the test's own, where the locks are made.
    QVERIFY(QDir().mkdir(path(QStringLiteral("runtime"))));
    // Mode 0700, as the XDG base directory specification asks of a runtime folder, whatever the
    // umask gave mkdir.
    QVERIFY(
        QFile::setPermissions(path(QStringLiteral("runtime")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(path(QStringLiteral("runtime"))));
    m_rows.clear();
    m_console.clear();
}

void TestTaskRunLock::cleanup()
{
    // A test that failed before writing "go" leaves a script that would wait without end, so the
    // jobs are asked to stop before the runner goes.
    if (m_runner) {
        for (ThreadScript* job : m_runner->scriptJobs())
            job->requestStop();
    }
    m_runner.reset();
    m_schedulerTimer.reset();
    m_relay.reset();
    m_records.reset();
    TestSupport::closeDefault();
    if (m_oldRuntime.isEmpty())
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", m_oldRuntime);
    // Last, since the folder holds the database and the lock files used by everything reset above.
    m_dir.reset();
}

void TestTaskRunLock::lockIsPerDatabaseAndTask_data()
{
    QTest::addColumn<QString>("secondScope");
    QTest::addColumn<qint64>("secondTask");
    QTest::addColumn<bool>("held");
    QTest::newRow("same database, same task: held") << QStringLiteral("aaaa") << qint64(7) << true;
    QTest::newRow("same database, another task: free") << QStringLiteral("aaaa") << qint64(8) << false;
    QTest::newRow("another database, same task: free") << QStringLiteral("bbbb") << qint64(7) << false;
}

void TestTaskRunLock::lockIsPerDatabaseAndTask()
{
    QFETCH(QString, secondScope);
    QFETCH(qint64, secondTask);
    QFETCH(bool, held);
    // Held by pointer so that the lock can be let go in the middle of the test.
    auto first = std::make_unique<TaskRunLock>(QStringLiteral("aaaa"), 7);
    QCOMPARE(first->take(), TaskRunLock::Outcome::Taken);
    const QString file = TaskRunLock::path(QStringLiteral("aaaa"), 7);
    QVERIFY(file.startsWith(path(QStringLiteral("runtime/"))));
    QVERIFY(QFile::exists(file));

    TaskRunLock second(secondScope, secondTask);
    // Both locks belong to this process, so two holders must exclude each other even without a
    // second process.
    QCOMPARE(second.take(), held ? TaskRunLock::Outcome::HeldElsewhere : TaskRunLock::Outcome::Taken);
    // True in every row: the first lock holds this scope and task in the held row, the second one
    // in the free rows.
    QCOMPARE(TaskRunLock::isHeld(secondScope, secondTask), true);
    // Let go with its holder, file and all; the other one then takes it.
    first.reset();
    // Asks for the file's removal in the held row alone; there the refused second lock must not
    // have kept it.
    QVERIFY(!QFile::exists(file) || !held);
    if (held) {
        QCOMPARE(second.take(), TaskRunLock::Outcome::Taken);
        QVERIFY(QFile::exists(file));
    }
    // An empty scope takes no lock.
    QCOMPARE(TaskRunLock(QString(), 7).take(), TaskRunLock::Outcome::Unavailable);
}

void TestTaskRunLock::scopeFollowsTheDatabaseFile()
{
    const QString db = path(QStringLiteral("RUZU.FDB"));
    QVERIFY(TestSupport::writeFile(db, "x"));
    QVERIFY(QFile::link(db, path(QStringLiteral("link.fdb"))));
    const QString scope = TaskRunLock::scopeOf(QString(), db);
    QCOMPARE(scope.size(), 16);
    QCOMPARE(TaskRunLock::scopeOf(QString(), path(QStringLiteral("link.fdb"))), scope);
    // The folder "sub" is never made, so the ".." has to be resolved without it.
    QCOMPARE(TaskRunLock::scopeOf(QString(), path(QStringLiteral("sub/../RUZU.FDB"))), scope);
    QVERIFY(TaskRunLock::scopeOf(QStringLiteral("server"), db) != scope);
    QVERIFY(TaskRunLock::scopeOf(QString(), path(QStringLiteral("other.fdb"))) != scope);
    // An empty scope in turn makes take() answer Unavailable, as the test above shows.
    QCOMPARE(TaskRunLock::scopeOf(QString(), QString()), QString());
}

void TestTaskRunLock::anotherProcessHoldsTheLock()
{
    const QString file = TaskRunLock::path(QStringLiteral("cccc"), 3);
    const QString ready = path(QStringLiteral("ready"));
    const QString go = path(QStringLiteral("go"));
    // flock(1) holds the lock on the same file until the test lets it end.
    QProcess holder;
    // flock(1) creates the file if needed and runs the shell once it has the lock. So "ready"
    // appears with the lock already held, and waiting for it rules out a race with the checks
    // below.
    holder.start(QStringLiteral("flock"),
                 {file, QStringLiteral("sh"), QStringLiteral("-c"),
                  QStringLiteral("touch '%1'; while [ ! -e '%2' ]; do sleep 0.02; done").arg(ready, go)});
    QVERIFY(holder.waitForStarted());
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(ready), 60000);
    QVERIFY(TaskRunLock::isHeld(QStringLiteral("cccc"), 3));
    {
        // In a block of its own, so that the refused lock is gone before the other process lets
        // go.
        TaskRunLock mine(QStringLiteral("cccc"), 3);
        QCOMPARE(mine.take(), TaskRunLock::Outcome::HeldElsewhere);
        QVERIFY(!mine.isTaken());
    }
    QVERIFY(TestSupport::writeFile(go, "go"));
    QVERIFY(holder.waitForFinished(60000));
    QCOMPARE(holder.exitCode(), 0);
    // The lock ended with the process that held it. Whether the file is still there does not
    // matter, as the lock on it is what counts.
    QVERIFY(!TaskRunLock::isHeld(QStringLiteral("cccc"), 3));
    TaskRunLock mine(QStringLiteral("cccc"), 3);
    QCOMPARE(mine.take(), TaskRunLock::Outcome::Taken);
}

void TestTaskRunLock::makeRunner()
{
    m_settings = ProgramSettings();
    // With this on, the runner goes by the tasks' own schedules, such as the one addGatedScript()
    // writes, and not by the common one.
    m_settings.concurrent_execution = true;
    m_relay = std::make_unique<ProgressRelay>();
    m_records = std::make_unique<DatabaseRunnerRecords>();
    m_schedulerTimer = std::make_unique<QTimer>();
    m_runner = std::make_unique<TaskRunner>(*m_records, m_settings, *m_relay, Clock::system());
    m_runner->setSchedulerTimer(m_schedulerTimer.get());
    // Stands in for the task list: the number of rows, the id in a row and the name of a task. The
    // name is fixed, and the warning about a task running elsewhere is checked for it.
    m_runner->setSurroundings({[this] { return m_rows.size(); }, [this](int row) { return m_rows.at(row); },
                               [](qint64) { return QStringLiteral("Ждущий скрипт"); }, [] { return false; }});
    TaskRunner* runner = m_runner.get();
    connect(runner, &TaskRunner::WriteLnConsole, runner, [this](const QString& line) { m_console.append(line); });
    // Takes an ended job off the runner's list; the waits for hasJobs() to turn false rely on
    // this.
    connect(runner, &TaskRunner::thread_stopped, runner, &TaskRunner::deleteThread);
}

qint64 TestTaskRunLock::addGatedScript(const QString& name)
{
    const QString db = path(QStringLiteral("RUZU.FDB"));
    if (!QFile::exists(db) && !TestSupport::createDatabase(db).isEmpty())
        return -1;
    if (!TestSupport::openDefault(db))
        return -1;
    const QString script = QStringLiteral("while (isNaN(engine.getFileDateTime('%1').getTime())) engine.pause(20);")
                               .arg(path(QStringLiteral("go")));
    QString error;
    const qint64 id = TaskRecords().insertScript(name, script, 2, &error);
    ScheduleParams schedule;
    schedule.index = id;
    schedule.enable_scheduler = 1;
    schedule.repeat_type = 4;
    // A last run in the year 2000 makes the task due at the first pass, as this runner goes by the
    // system clock.
    if (id <= 0 || !ScheduleRecords().write(schedule, &error)
        || !TestSupport::executeProcedure(QStringLiteral("SET_LAST_RUN_TIME"),
                                          {id, QStringLiteral("01:01:2000:00:00:00")}))
        return -1;
    m_rows.append(id);
    return id;
}

void TestTaskRunLock::runnerHoldsTheLockWhileItsJobIsListed()
{
    const qint64 id = addGatedScript(QStringLiteral("Ждущий скрипт"));
    QVERIFY(id > 0);
    makeRunner();
    const QString scope = TaskRunLock::defaultConnectionScope();
    // The scope comes from the open connection and must equal the one worked out from the file's
    // path, or two processes on one database would use different locks.
    QCOMPARE(scope, TaskRunLock::scopeOf(QString(), path(QStringLiteral("RUZU.FDB"))));
    QSignalSpy stopped(m_runner.get(), &TaskRunner::thread_stopped);
    // An empty answer means there is nothing to warn about; a refusal comes back as text.
    QCOMPARE(m_runner->runTask(id), QString());
    QVERIFY(m_runner->isRunning(id));
    QVERIFY(TaskRunLock::isHeld(scope, id));
    QVERIFY(QFile::exists(TaskRunLock::path(scope, id)));
    // A second start here while the job runs is the runner's own business, not the lock's.
    QCOMPARE(m_runner->runTask(id), QString());
    QCOMPARE(m_runner->scriptJobs().size(), 1);

    QVERIFY(TestSupport::writeFile(path(QStringLiteral("go")), "go"));
    QTRY_COMPARE_WITH_TIMEOUT(stopped.count(), 1, 60000);
    QVERIFY(!m_runner->hasJobs());
    // The lock is let go with the job's entry, not with the runner, which still exists here.
    QVERIFY(!TaskRunLock::isHeld(scope, id));
    QVERIFY(!QFile::exists(TaskRunLock::path(scope, id)));
}

void TestTaskRunLock::taskRunningElsewhereIsRefusedByHandAndSkippedByThePass()
{
    const qint64 id = addGatedScript(QStringLiteral("Ждущий скрипт"));
    QVERIFY(id > 0);
    makeRunner();
    QSignalSpy started(m_runner.get(), &TaskRunner::jobStarted);
    // Plays the other process: a lock held by any other holder is refused to the runner in the
    // same way.
    auto elsewhere = std::make_unique<TaskRunLock>(TaskRunLock::defaultConnectionScope(), id);
    QCOMPARE(elsewhere->take(), TaskRunLock::Outcome::Taken);

    const QString warning = m_runner->runTask(id);
    QVERIFY2(warning.contains(QStringLiteral("Ждущий скрипт")) && warning.contains(QStringLiteral("другим процессом")),
             qPrintable(warning));
    QCOMPARE(started.count(), 0);
    // The scheduled pass passes it over without a word, as a task whose job is listed.
    m_schedulerTimer->start(3600000);
    m_runner->duePass();
    QCOMPARE(started.count(), 0);
    QVERIFY(!m_runner->hasJobs());
    QCOMPARE(m_console, QStringList());
    // The answer lists the ids that were not started, here the one task that is locked.
    QCOMPARE(m_runner->startTasksNow({id}), QVector<qint64>{id});
    QCOMPARE(started.count(), 0);

    // Once the other run let go, the next pass starts it.
    elsewhere.reset();
    m_runner->duePass();
    QCOMPARE(started.count(), 1);
    QVERIFY(m_runner->isRunning(id));
    m_schedulerTimer->stop();
    QVERIFY(TestSupport::writeFile(path(QStringLiteral("go")), "go"));
    // Lets the script reach its own end, so cleanup() finds no job to stop.
    QTRY_VERIFY_WITH_TIMEOUT(!m_runner->hasJobs(), 60000);
}

QTEST_GUILESS_MAIN(TestTaskRunLock)
#include "TestTaskRunLock.moc"
