// The scheduler's kept plan on a real embedded database: a change of a task's kind, schedule or last run, made by
// this program or over a second attachment as another program would, is what the next tick reads, and the plan reads
// only the tasks that changed. A tick's large read runs in the background, and the pass waits for it without losing a
// start or a commit made meanwhile.
#include "TestSupport.h"
#include "app/ProgramSettings.h"
#include "db/DatabaseLink.h"
#include "db/ScheduleParams.h"
#include "db/ScheduleRecords.h"
#include "db/SchemaUpgrade.h"
#include "job/TimeText.h"
#include "platform/Clock.h"
#include "scheduler/DatabaseRunnerRecords.h"
#include "scheduler/ProgressRelay.h"
#include "scheduler/TaskPlanCache.h"
#include "scheduler/TaskRunner.h"
#include "scriptjob/ThreadScript.h"

#include <QSemaphore>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Stands at a given moment; the run-time clock moves only when the test moves it.
class SteppedClock : public Clock
{
public:
    QDateTime currentDateTime() const override { return now; }
    qint64 monotonicMs() const override { return ms; }
    QDateTime now;
    qint64 ms = 0;
};

const QString otherConnection = QStringLiteral("other program");

} // namespace

class TestTaskPlanCache : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void changeIsReadAlone_data();
    void changeIsReadAlone();
    void uncommittedChangeWaitsForItsCommit();
    void manyChangesReadEveryTask();
    void unchangedPlanReadsNothing();
    void commitSeenLateIsStillRead();
    void tickSeesAnotherProgramsRun();
    void tickSeesAScheduleSwitchedOn_data();
    void tickSeesAScheduleSwitchedOn();
    void olderDatabaseGetsTheNotes();
    void dueTaskStartsWhenTheFirstReadArrivesLate_data();
    void dueTaskStartsWhenTheFirstReadArrivesLate();
    void commitDuringTheBackgroundReadIsSeen_data();
    void commitDuringTheBackgroundReadIsSeen();
    void bulkChangeIsReadInTheBackground_data();
    void bulkChangeIsReadInTheBackground();
    void backgroundReadOverTheServer();
    void failedBackgroundReadIsMadeInPlace();
    void settlingReadLeavesThePlanInUse();

private:
    QString path(const QString& name) const { return m_dir->path() + QLatin1Char('/') + name; }
    // A second attachment to the same database file, as another program of the user has.
    QSqlDatabase other() const { return QSqlDatabase::database(otherConnection, false); }
    QString execOther(const QString& statement) const;
    ScheduleParams everyMinutes(qint64 taskId, int minutes) const;
    void makeRunner();
    // Every read of the runner's plan goes to the background and holds its result until the test releases it.
    void holdBackgroundReads();

    std::unique_ptr<QTemporaryDir> m_dir;
    QSemaphore m_gate;
    bool m_failBackgroundReads = false;
    // The server's database of the test that made one, removed after it.
    QString m_serverPath;
    SteppedClock m_clock;
    ProgramSettings m_settings;
    std::unique_ptr<ProgressRelay> m_relay;
    std::unique_ptr<DatabaseRunnerRecords> m_records;
    std::unique_ptr<QTimer> m_schedulerTimer;
    std::unique_ptr<TaskRunner> m_runner;
    QVector<qint64> m_rows;
    QList<qint64> m_started;
};

void TestTaskPlanCache::initTestCase()
{
    TestSupport::prepareEmbeddedEngine();
}

void TestTaskPlanCache::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    const QString db = path(QStringLiteral("RUZU.FDB"));
    const QString error = TestSupport::createDatabase(db);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY(TestSupport::openDefault(db));
    {
        QSqlDatabase second = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), otherConnection);
        DatabaseLink::applySettings(second, {QString(), db, QStringLiteral("SYSDBA"), QString()});
        QVERIFY2(second.open(), qPrintable(second.lastError().text()));
    }
    m_clock.now = QDateTime(QDate(2026, 3, 10), QTime(10, 30, 15));
    m_clock.ms = 0;
    m_settings = ProgramSettings();
    m_settings.concurrent_execution = true;
    m_rows.clear();
    m_started.clear();
    m_gate.acquire(m_gate.available());
    m_failBackgroundReads = false;
}

void TestTaskPlanCache::cleanup()
{
    // A read still held would keep the plan's destruction waiting for it.
    m_gate.release(1000);
    if (m_runner) {
        for (ThreadScript* job : m_runner->scriptJobs())
            job->requestStop();
        QTRY_VERIFY(!m_runner->hasJobs());
    }
    m_runner.reset();
    m_schedulerTimer.reset();
    m_records.reset();
    m_relay.reset();
    {
        QSqlDatabase second = other();
        second.close();
    }
    QSqlDatabase::removeDatabase(otherConnection);
    TestSupport::closeDefault();
    if (!m_serverPath.isEmpty())
        QFile::remove(m_serverPath);
    m_serverPath.clear();
    m_dir.reset();
}

QString TestTaskPlanCache::execOther(const QString& statement) const
{
    QSqlQuery query(other());
    return query.exec(statement) ? QString() : query.lastError().text();
}

ScheduleParams TestTaskPlanCache::everyMinutes(qint64 taskId, int minutes) const
{
    ScheduleParams s;
    s.index = taskId;
    s.enable_scheduler = 1;
    s.repeat_type = 4;
    s.repeat_min = minutes;
    return s;
}

void TestTaskPlanCache::makeRunner()
{
    m_relay = std::make_unique<ProgressRelay>();
    m_records = std::make_unique<DatabaseRunnerRecords>(m_clock);
    m_schedulerTimer = std::make_unique<QTimer>();
    m_runner = std::make_unique<TaskRunner>(*m_records, m_settings, *m_relay, m_clock);
    m_runner->setSchedulerTimer(m_schedulerTimer.get());
    m_runner->setSurroundings({[this] { return m_rows.size(); }, [this](int row) { return m_rows.at(row); },
                               [](qint64) { return QString(); }, [] { return false; }});
    connect(m_runner.get(), &TaskRunner::thread_stopped, m_runner.get(), &TaskRunner::deleteThread);
    connect(m_runner.get(), &TaskRunner::jobStarted, m_runner.get(), [this](qint64 id) { m_started.append(id); });
    m_schedulerTimer->start(3600 * 1000);
}

void TestTaskPlanCache::holdBackgroundReads()
{
    m_records->plan().setBackgroundFrom(0, 1);
    m_records->plan().setBeforeBackgroundResult([this] {
        m_gate.acquire();
        return !m_failBackgroundReads;
    });
}

void TestTaskPlanCache::changeIsReadAlone_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("schedule saved here") << QStringLiteral("saved here");
    QTest::newRow("schedule changed by another program") << QStringLiteral("schedule elsewhere");
    QTest::newRow("last run stamped by another program") << QStringLiteral("stamp elsewhere");
    QTest::newRow("kind changed by another program") << QStringLiteral("kind elsewhere");
    QTest::newRow("task deleted by another program") << QStringLiteral("delete elsewhere");
    QTest::newRow("task added by another program") << QStringLiteral("add elsewhere");
}

void TestTaskPlanCache::changeIsReadAlone()
{
    QFETCH(QString, change);
    const qint64 kept = TestSupport::addCopyTask(QStringLiteral("Остаётся"));
    const qint64 id = TestSupport::addCopyTask(QStringLiteral("Меняется"));
    QVERIFY(kept > 0 && id > 0);
    TaskPlanCache plan(m_clock);
    QVERIFY(plan.refresh());
    QCOMPARE(plan.fullReads(), 1);
    QVERIFY(plan.find(id));
    QCOMPARE(plan.find(id)->record.schedule.repeat_type, 0);

    qint64 added = 0;
    if (change == QLatin1String("saved here")) {
        QString error;
        QVERIFY2(ScheduleRecords().write(everyMinutes(id, 7), &error), qPrintable(error));
    } else if (change == QLatin1String("schedule elsewhere")) {
        QCOMPARE(execOther(QStringLiteral("UPDATE TASKS SET REPEAT_TYPE = 4, REPEAT_MIN = 7 WHERE ID = %1").arg(id)),
                 QString());
    } else if (change == QLatin1String("stamp elsewhere")) {
        QCOMPARE(execOther(QStringLiteral("EXECUTE PROCEDURE SET_LAST_RUN_TIME(%1, '10:03:2026:10:29:00')").arg(id)),
                 QString());
    } else if (change == QLatin1String("kind elsewhere")) {
        QCOMPARE(execOther(QStringLiteral("UPDATE TASKS SET TASK_TYPE = 2 WHERE ID = %1").arg(id)), QString());
    } else if (change == QLatin1String("delete elsewhere")) {
        QCOMPARE(execOther(QStringLiteral("DELETE FROM TASKS WHERE ID = %1").arg(id)), QString());
    } else {
        QSqlQuery query(other());
        QVERIFY2(query.exec(QStringLiteral("INSERT INTO TASKS (NAME, REPEAT_TYPE, REPEAT_MIN) VALUES ('Новое', 4, 7) "
                                           "RETURNING ID")),
                 qPrintable(query.lastError().text()));
        QVERIFY(query.next());
        added = query.value(0).toLongLong();
        query.clear();
    }
    QVERIFY(plan.refresh());
    // Only the changed task was read again, at once.
    QCOMPARE(plan.fullReads(), 1);
    QCOMPARE(plan.rowReads(), 1);
    QVERIFY(plan.find(kept));
    if (change == QLatin1String("delete elsewhere")) {
        QVERIFY(!plan.find(id));
    } else if (change == QLatin1String("add elsewhere")) {
        QVERIFY(plan.find(added));
        QCOMPARE(plan.find(added)->record.schedule.repeat_min, 7);
    } else if (change == QLatin1String("stamp elsewhere")) {
        QCOMPARE(plan.find(id)->record.lastRun, QDateTime(QDate(2026, 3, 10), QTime(10, 29)));
    } else if (change == QLatin1String("kind elsewhere")) {
        QCOMPARE(plan.find(id)->record.kind, TaskKind::Script);
    } else {
        QCOMPARE(plan.find(id)->record.schedule.repeat_type, 4);
        QCOMPARE(plan.find(id)->record.schedule.repeat_min, 7);
    }
}

void TestTaskPlanCache::uncommittedChangeWaitsForItsCommit()
{
    const qint64 id = TestSupport::addCopyTask(QStringLiteral("Задание"));
    TaskPlanCache plan(m_clock);
    QVERIFY(plan.refresh());
    QSqlDatabase second = other();
    QVERIFY(second.transaction());
    QCOMPARE(execOther(QStringLiteral("UPDATE TASKS SET REPEAT_TYPE = 4, REPEAT_MIN = 3 WHERE ID = %1").arg(id)),
             QString());
    QVERIFY(plan.refresh());
    QCOMPARE(plan.find(id)->record.schedule.repeat_type, 0);
    QVERIFY(second.commit());
    QVERIFY(plan.refresh());
    QCOMPARE(plan.find(id)->record.schedule.repeat_type, 4);
    QCOMPARE(plan.find(id)->record.schedule.repeat_min, 3);
    QCOMPARE(plan.fullReads(), 1);
}

void TestTaskPlanCache::manyChangesReadEveryTask()
{
    // More tasks than the notes name one by one, added in one transaction by another program.
    QCOMPARE(execOther(QStringLiteral("EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < 1200) DO BEGIN "
                                      "INSERT INTO TASKS (NAME, REPEAT_TYPE, REPEAT_MIN) VALUES ('Много', 4, 9); "
                                      "I = I + 1; END END")),
             QString());
    TaskPlanCache plan(m_clock);
    QVERIFY(plan.refresh());
    QCOMPARE(plan.fullReads(), 1);
    QCOMPARE(execOther(QStringLiteral("UPDATE TASKS SET REPEAT_MIN = 11")), QString());
    QVERIFY(plan.refresh());
    QCOMPARE(plan.fullReads(), 2);
    QSqlQuery query;
    QVERIFY(query.exec(QStringLiteral("SELECT MIN(ID), MAX(ID) FROM TASKS")) && query.next());
    const qint64 first = query.value(0).toLongLong();
    const qint64 last = query.value(1).toLongLong();
    query.clear();
    QCOMPARE(plan.find(first)->record.schedule.repeat_min, 11);
    QCOMPARE(plan.find(last)->record.schedule.repeat_min, 11);
    // The change is read once more to confirm it, and then not again while its note stays in view.
    m_clock.ms += TaskPlanCache::confirmMs;
    QVERIFY(plan.refresh());
    QCOMPARE(plan.fullReads(), 3);
    for (int i = 0; i < 4; ++i) {
        m_clock.ms += 5000;
        QVERIFY(plan.refresh());
    }
    QCOMPARE(plan.fullReads(), 3);
    QCOMPARE(plan.rowReads(), 0);
}

void TestTaskPlanCache::unchangedPlanReadsNothing()
{
    const qint64 id = TestSupport::addCopyTask(QStringLiteral("Задание"));
    TaskPlanCache plan(m_clock);
    QVERIFY(plan.refresh());
    // The read of every task is made once more a moment later, for commits that were being made meanwhile.
    m_clock.ms += TaskPlanCache::confirmMs;
    QVERIFY(plan.refresh());
    QCOMPARE(plan.fullReads(), 2);
    QString error;
    QVERIFY2(ScheduleRecords().stampLastRun(id, m_clock.now, &error), qPrintable(error));
    QVERIFY(plan.refresh());
    QCOMPARE(plan.rowReads(), 1);
    // A change is read once: neither before it has settled nor after is the task read again for it.
    m_clock.ms += TaskPlanCache::settleMs / 2;
    QVERIFY(plan.refresh());
    QCOMPARE(plan.rowReads(), 1);
    m_clock.ms += TaskPlanCache::settleMs;
    QVERIFY(plan.refresh());
    const int settled = plan.rowReads();
    for (int i = 0; i < 3; ++i) {
        m_clock.ms += 5000;
        QVERIFY(plan.refresh());
    }
    QCOMPARE(plan.rowReads(), settled);
    QCOMPARE(plan.fullReads(), 2);
    QCOMPARE(plan.find(id)->record.lastRun, m_clock.now);
}

void TestTaskPlanCache::commitSeenLateIsStillRead()
{
    const qint64 first = TestSupport::addCopyTask(QStringLiteral("Первое"));
    const qint64 late = TestSupport::addCopyTask(QStringLiteral("Позднее"));
    TaskPlanCache plan(m_clock);
    QVERIFY(plan.refresh());
    m_clock.ms += TaskPlanCache::confirmMs;
    QVERIFY(plan.refresh());
    QString error;
    QVERIFY2(ScheduleRecords().write(everyMinutes(first, 3), &error), qPrintable(error));
    QVERIFY(plan.refresh());
    QCOMPARE(plan.rowReads(), 1);
    // Another program's commit that took its number before the one just read, and whose rows only now became
    // visible: its note carries that older number. The task is read for it, once.
    QCOMPARE(execOther(QStringLiteral("ALTER TRIGGER TASKS_PLAN_CHANGED INACTIVE")), QString());
    QCOMPARE(execOther(QStringLiteral("UPDATE TASKS SET REPEAT_TYPE = 4, REPEAT_MIN = 9 WHERE ID = %1").arg(late)),
             QString());
    QCOMPARE(execOther(QStringLiteral("INSERT INTO TASK_PLAN_CHANGES (TASK_ID, TX, COMMIT_NO) "
                                      "VALUES (%1, 0, GEN_ID(TASK_PLAN_COMMITS, 0))")
                           .arg(late)),
             QString());
    QCOMPARE(execOther(QStringLiteral("ALTER TRIGGER TASKS_PLAN_CHANGED ACTIVE")), QString());
    m_clock.ms += 5000;
    QVERIFY(plan.refresh());
    QCOMPARE(plan.rowReads(), 2);
    QCOMPARE(plan.find(late)->record.schedule.repeat_min, 9);
    QCOMPARE(plan.find(first)->record.schedule.repeat_min, 3);
    m_clock.ms += 5000;
    QVERIFY(plan.refresh());
    QCOMPARE(plan.rowReads(), 2);
}

void TestTaskPlanCache::tickSeesAnotherProgramsRun()
{
    // Due every minute; another program runs it first and stamps its last run, so this one does not run it as well.
    const qint64 id = TestSupport::addScriptTask(QStringLiteral("Скрипт"));
    QString error;
    QVERIFY2(ScheduleRecords().write(everyMinutes(id, 1), &error), qPrintable(error));
    QVERIFY2(ScheduleRecords().stampLastRun(id, m_clock.now.addSecs(-30), &error), qPrintable(error));
    m_rows = {id};
    makeRunner();
    m_runner->tick();
    QVERIFY(m_started.isEmpty());
    m_clock.now = m_clock.now.addSecs(45);
    m_clock.ms += 45000;
    QCOMPARE(execOther(QStringLiteral("EXECUTE PROCEDURE SET_LAST_RUN_TIME(%1, '%2')")
                           .arg(id)
                           .arg(m_clock.now.addSecs(-5).toString(QLatin1String(TimeText::LastRunFormat)))),
             QString());
    m_runner->tick();
    QVERIFY(m_started.isEmpty());
    // A minute after the other program's run it is due here, once.
    m_clock.now = m_clock.now.addSecs(60);
    m_clock.ms += 60000;
    m_runner->tick();
    QCOMPARE(m_started, QList<qint64>{id});
    QTRY_VERIFY(!m_runner->hasJobs());
    m_runner->tick();
    QCOMPARE(m_started, QList<qint64>{id});
}

void TestTaskPlanCache::tickSeesAScheduleSwitchedOn_data()
{
    QTest::addColumn<bool>("elsewhere");
    QTest::newRow("by this program") << false;
    QTest::newRow("by another program") << true;
}

void TestTaskPlanCache::tickSeesAScheduleSwitchedOn()
{
    QFETCH(bool, elsewhere);
    const qint64 id = TestSupport::addScriptTask(QStringLiteral("Скрипт"), 0);
    QString error;
    ScheduleParams schedule = everyMinutes(id, 1);
    schedule.enable_scheduler = 0;
    QVERIFY2(ScheduleRecords().write(schedule, &error), qPrintable(error));
    QVERIFY2(ScheduleRecords().stampLastRun(id, m_clock.now.addSecs(-120), &error), qPrintable(error));
    m_rows = {id};
    makeRunner();
    m_runner->tick();
    QVERIFY(m_started.isEmpty());
    if (elsewhere) {
        QCOMPARE(execOther(QStringLiteral("UPDATE TASKS SET ENABLE_SCHEDULER = 1 WHERE ID = %1").arg(id)), QString());
    } else {
        schedule.enable_scheduler = 1;
        QVERIFY2(ScheduleRecords().write(schedule, &error), qPrintable(error));
    }
    m_clock.ms += 5000;
    m_runner->tick();
    QCOMPARE(m_started, QList<qint64>{id});
    QTRY_VERIFY(!m_runner->hasJobs());
}

void TestTaskPlanCache::olderDatabaseGetsTheNotes()
{
    const qint64 id = TestSupport::addCopyTask(QStringLiteral("Задание"));
    {
        QSqlDatabase second = other();
        second.close();
    }
    for (const char* statement : {"DROP TRIGGER TASK_PLAN_COMMITTED", "DROP TRIGGER TASKS_PLAN_CHANGED",
                                  "DROP TABLE TASK_PLAN_CHANGES", "DROP SEQUENCE TASK_PLAN_COMMITS"})
        QCOMPARE(TestSupport::exec(QLatin1String(statement)), QString());
    TaskPlanCache plan(m_clock);
    // Without the notes the plan cannot be kept, and the runner reads each task by itself.
    QVERIFY(!plan.refresh());
    QSqlDatabase db = QSqlDatabase::database();
    QString error;
    QStringList changes;
    QCOMPARE(SchemaUpgrade::run(db, &error, &changes), SchemaUpgrade::Outcome::Upgraded);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QCOMPARE(changes, QStringList{QStringLiteral("планировщик читает только изменённые расписания")});
    changes.clear();
    QCOMPARE(SchemaUpgrade::run(db, &error, &changes), SchemaUpgrade::Outcome::NothingToDo);
    QVERIFY(plan.refresh());
    QVERIFY2(ScheduleRecords().write(everyMinutes(id, 5), &error), qPrintable(error));
    QVERIFY(plan.refresh());
    QCOMPARE(plan.find(id)->record.schedule.repeat_min, 5);
    QCOMPARE(plan.fullReads(), 1);
}

void TestTaskPlanCache::dueTaskStartsWhenTheFirstReadArrivesLate_data()
{
    QTest::addColumn<int>("repeatType");
    QTest::addColumn<int>("secondsUntilTheRead");
    // A reading that must see the plan at once (the look for missed starts) takes the read in meanwhile.
    QTest::addColumn<bool>("readingMeanwhile");
    QTest::newRow("every minute, read within the minute") << 4 << 20 << false;
    QTest::newRow("daily at 10:30, read in the next minute") << 1 << 50 << false;
    QTest::newRow("daily at 10:30, taken in by a reading") << 1 << 50 << true;
}

void TestTaskPlanCache::dueTaskStartsWhenTheFirstReadArrivesLate()
{
    QFETCH(int, repeatType);
    QFETCH(int, secondsUntilTheRead);
    QFETCH(bool, readingMeanwhile);
    const qint64 id = TestSupport::addScriptTask(QStringLiteral("Скрипт"));
    const qint64 off = TestSupport::addScriptTask(QStringLiteral("Выключенное"), 0);
    QString error;
    ScheduleParams schedule = everyMinutes(id, 1);
    schedule.repeat_type = repeatType;
    schedule.start_time = QStringLiteral("10:30");
    for (int* day : {&schedule.day_1, &schedule.day_2, &schedule.day_3, &schedule.day_4, &schedule.day_5,
                     &schedule.day_6, &schedule.day_7})
        *day = 1;
    QVERIFY2(ScheduleRecords().write(schedule, &error), qPrintable(error));
    QVERIFY2(ScheduleRecords().stampLastRun(id, m_clock.now.addDays(-1), &error), qPrintable(error));
    QVERIFY2(ScheduleRecords().stampLastRun(off, m_clock.now.addDays(-1), &error), qPrintable(error));
    m_rows = {off, id};
    makeRunner();
    holdBackgroundReads();
    // The first tick finds no plan yet: it starts nothing and puts its pass off, as does the next one.
    m_runner->tick();
    QVERIFY(m_runner->isPassPutOff());
    QVERIFY(m_records->plan().isReading());
    m_clock.now = m_clock.now.addSecs(secondsUntilTheRead);
    m_clock.ms += secondsUntilTheRead * 1000;
    m_runner->tick();
    QVERIFY(m_started.isEmpty());
    QCOMPARE(m_records->plan().backgroundReads(), 1);
    // Once the plan is in, the due task starts at once, though its start minute may have passed meanwhile.
    m_gate.release();
    if (readingMeanwhile) {
        m_records->beginReading();
        ScheduleParams read;
        QDateTime lastRun;
        QVERIFY(m_records->schedule(id, read, &lastRun, &error));
        m_records->endReading();
        QCOMPARE(read.repeat_type, repeatType);
        QCOMPARE(lastRun, m_clock.now.addSecs(-secondsUntilTheRead).addDays(-1));
        QVERIFY(!m_records->plan().isReading());
        QVERIFY(m_started.isEmpty());
    }
    QTRY_COMPARE(m_started, QList<qint64>{id});
    QVERIFY(!m_runner->isPassPutOff());
    QTRY_VERIFY(!m_runner->hasJobs());
    QCOMPARE(m_started, QList<qint64>{id});
}

void TestTaskPlanCache::commitDuringTheBackgroundReadIsSeen_data()
{
    QTest::addColumn<bool>("switchedOn");
    QTest::newRow("switched off meanwhile: not started") << false;
    QTest::newRow("switched on meanwhile: started") << true;
}

void TestTaskPlanCache::commitDuringTheBackgroundReadIsSeen()
{
    QFETCH(bool, switchedOn);
    const qint64 id = TestSupport::addScriptTask(QStringLiteral("Скрипт"), 0);
    QString error;
    ScheduleParams schedule = everyMinutes(id, 1);
    schedule.enable_scheduler = switchedOn ? 0 : 1;
    QVERIFY2(ScheduleRecords().write(schedule, &error), qPrintable(error));
    QVERIFY2(ScheduleRecords().stampLastRun(id, m_clock.now.addSecs(-120), &error), qPrintable(error));
    m_rows = {id};
    makeRunner();
    holdBackgroundReads();
    m_runner->tick();
    QVERIFY(m_runner->isPassPutOff());
    // The read has made its select; another program's commit now is not in its result.
    QCOMPARE(
        execOther(QStringLiteral("UPDATE TASKS SET ENABLE_SCHEDULER = %1 WHERE ID = %2").arg(int(switchedOn)).arg(id)),
        QString());
    m_gate.release(1000);
    QTRY_VERIFY(!m_runner->isPassPutOff());
    QCOMPARE(m_records->plan().find(id)->record.schedule.enable_scheduler, int(switchedOn));
    QCOMPARE(m_started, switchedOn ? QList<qint64>{id} : QList<qint64>{});
    QTRY_VERIFY(!m_runner->hasJobs());
    // The next ticks start nothing more: the run stamped the task, or it stays off.
    m_clock.ms += 5000;
    m_runner->tick();
    QTRY_VERIFY(!m_runner->isPassPutOff());
    QCOMPARE(m_started, switchedOn ? QList<qint64>{id} : QList<qint64>{});
}

void TestTaskPlanCache::bulkChangeIsReadInTheBackground_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<bool>("everyTask");
    QTest::newRow("500 schedules in one commit")
        << QStringLiteral("WHERE ID IN (SELECT FIRST 500 ID FROM TASKS)") << false;
    QTest::newRow("every schedule in one commit") << QString() << true;
}

void TestTaskPlanCache::bulkChangeIsReadInTheBackground()
{
    QFETCH(QString, change);
    QFETCH(bool, everyTask);
    // More tasks than a tick reads on its own thread, by the sizes the program uses; daily at 03:00 and run a minute
    // ago, so none is due.
    QCOMPARE(
        execOther(QStringLiteral("EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < 1200) DO BEGIN "
                                 "INSERT INTO TASKS (NAME, TASK_TYPE, ENABLE_SCHEDULER, REPEAT_TYPE, DAY_1, DAY_2, "
                                 "DAY_3, DAY_4, DAY_5, DAY_6, DAY_7, START_TIME, LAST_RUN) VALUES ('Много', 1, 1, 1, "
                                 "1, 1, 1, 1, 1, 1, 1, '03:00', '10:03:2026:10:29:00'); I = I + 1; END END")),
        QString());
    QSqlQuery ids;
    QVERIFY(ids.exec(QStringLiteral("SELECT ID FROM TASKS ORDER BY ID")));
    while (ids.next())
        m_rows.append(ids.value(0).toLongLong());
    ids.clear();
    makeRunner();
    m_runner->tick();
    QVERIFY(m_runner->isPassPutOff());
    QTRY_VERIFY(!m_runner->isPassPutOff());
    QCOMPARE(m_records->plan().fullReads(), 1);
    QCOMPARE(m_records->plan().backgroundReads(), 1);
    QCOMPARE(execOther(QStringLiteral("UPDATE TASKS SET START_TIME = '04:00' ") + change), QString());
    // Sooner than the first read's confirmation, so that the reads counted are the change's alone.
    m_clock.ms += TaskPlanCache::confirmMs / 2;
    m_runner->tick();
    // The tick read nothing of the change itself: the read runs in the background and the pass waits for it.
    QVERIFY(m_runner->isPassPutOff());
    QCOMPARE(m_records->plan().backgroundReads(), 2);
    QCOMPARE(m_records->plan().rowReads(), 0);
    QCOMPARE(m_records->plan().fullReads(), 1);
    QCOMPARE(m_records->plan().find(m_rows.first())->record.schedule.start_time, QStringLiteral("03:00"));
    QTRY_VERIFY(!m_runner->isPassPutOff());
    QCOMPARE(m_records->plan().fullReads(), everyTask ? 2 : 1);
    QCOMPARE(m_records->plan().rowReads(), everyTask ? 0 : 500);
    QCOMPARE(m_records->plan().find(m_rows.first())->record.schedule.start_time, QStringLiteral("04:00"));
    QCOMPARE(m_records->plan().find(m_rows.last())->record.schedule.start_time,
             everyTask ? QStringLiteral("04:00") : QStringLiteral("03:00"));
    QVERIFY(m_started.isEmpty());
}

void TestTaskPlanCache::backgroundReadOverTheServer()
{
    QString password;
    const QString missing = TestSupport::serverMissing(&password);
    if (!missing.isEmpty()) {
        if (TestSupport::serverRequired())
            QFAIL(qPrintable(missing));
        QSKIP(qPrintable(missing));
    }
    const QString host = QStringLiteral("127.0.0.1");
    TestSupport::closeDefault();
    const QString created = TestSupport::makeServerTestDatabase(host, QStringLiteral("rendal-plan"), &m_serverPath);
    QVERIFY2(created.isEmpty(), qPrintable(created));
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"));
        DatabaseLink::applySettings(db, {host, m_serverPath, QStringLiteral("SYSDBA"), password});
        QVERIFY2(db.open(), qPrintable(db.lastError().text()));
    }
    const qint64 id = TestSupport::addScriptTask(QStringLiteral("Скрипт"));
    QString error;
    QVERIFY2(ScheduleRecords().write(everyMinutes(id, 1), &error), qPrintable(error));
    QVERIFY2(ScheduleRecords().stampLastRun(id, m_clock.now.addSecs(-120), &error), qPrintable(error));
    m_rows = {id};
    // A run on a shared database claims its task under this computer's name.
    m_settings.machine_name = QStringLiteral("ПК-1");
    makeRunner();
    holdBackgroundReads();
    m_runner->tick();
    QVERIFY(m_runner->isPassPutOff());
    // The background connection reaches the same server database, with the program's own user and password.
    m_gate.release(1000);
    QTRY_COMPARE(m_started, QList<qint64>{id});
    QVERIFY(m_records->plan().isValid());
    QCOMPARE(m_records->plan().find(id)->record.schedule.repeat_min, 1);
    QTRY_VERIFY(!m_runner->hasJobs());
}

void TestTaskPlanCache::failedBackgroundReadIsMadeInPlace()
{
    const qint64 id = TestSupport::addScriptTask(QStringLiteral("Скрипт"));
    QString error;
    QVERIFY2(ScheduleRecords().write(everyMinutes(id, 1), &error), qPrintable(error));
    QVERIFY2(ScheduleRecords().stampLastRun(id, m_clock.now.addSecs(-120), &error), qPrintable(error));
    m_rows = {id};
    makeRunner();
    holdBackgroundReads();
    m_failBackgroundReads = true;
    m_runner->tick();
    QVERIFY(m_runner->isPassPutOff());
    m_gate.release(1000);
    // The plan is then read on the runner's thread, and the pass put off still starts the due task.
    QTRY_COMPARE(m_started, QList<qint64>{id});
    QCOMPARE(m_records->plan().backgroundReads(), 1);
    QCOMPARE(m_records->plan().fullReads(), 1);
    QVERIFY(m_records->plan().isValid());
    QTRY_VERIFY(!m_runner->hasJobs());
}

void TestTaskPlanCache::settlingReadLeavesThePlanInUse()
{
    QCOMPARE(
        execOther(QStringLiteral("EXECUTE BLOCK AS DECLARE I INTEGER = 0; BEGIN WHILE (I < 600) DO BEGIN "
                                 "INSERT INTO TASKS (NAME, TASK_TYPE, ENABLE_SCHEDULER, REPEAT_TYPE, DAY_1, DAY_2, "
                                 "DAY_3, DAY_4, DAY_5, DAY_6, DAY_7, START_TIME, LAST_RUN) VALUES ('Много', 1, 1, 1, "
                                 "1, 1, 1, 1, 1, 1, 1, '03:00', '10:03:2026:10:29:00'); I = I + 1; END END")),
        QString());
    QSqlQuery ids;
    QVERIFY(ids.exec(QStringLiteral("SELECT ID FROM TASKS ORDER BY ID")));
    while (ids.next())
        m_rows.append(ids.value(0).toLongLong());
    ids.clear();
    makeRunner();
    m_runner->tick();
    QTRY_VERIFY(!m_runner->isPassPutOff());
    // A change at the moment the first read is confirmed: the tick waits for the confirmation, which sees it.
    QCOMPARE(execOther(QStringLiteral("UPDATE TASKS SET START_TIME = '04:00' WHERE ID IN (SELECT FIRST 500 ID FROM "
                                      "TASKS)")),
             QString());
    m_clock.ms += TaskPlanCache::confirmMs;
    m_runner->tick();
    QVERIFY(m_runner->isPassPutOff());
    QTRY_VERIFY(!m_runner->isPassPutOff());
    QCOMPARE(m_records->plan().fullReads(), 2);
    QCOMPARE(m_records->plan().find(m_rows.first())->record.schedule.start_time, QStringLiteral("04:00"));
    // The changed tasks are read once more as they settle, in the background, while the plan stays in use.
    QCOMPARE(m_records->plan().rowReads(), 0);
    QCOMPARE(m_records->plan().backgroundReads(), 3);
    QTRY_VERIFY(!m_records->plan().isReading());
    m_clock.ms += 5000;
    m_runner->tick();
    QVERIFY(!m_runner->isPassPutOff());
    QCOMPARE(m_records->plan().rowReads(), 500);
    QCOMPARE(m_records->plan().fullReads(), 2);
    QCOMPARE(m_records->plan().find(m_rows.first())->record.schedule.start_time, QStringLiteral("04:00"));
    QVERIFY(m_started.isEmpty());
}

QTEST_GUILESS_MAIN(TestTaskPlanCache)
#include "TestTaskPlanCache.moc"
