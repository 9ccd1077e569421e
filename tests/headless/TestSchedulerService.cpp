// The service's scheduler in this process, under a test clock: what it starts, how it stops and how it hands over.
#include "TestClock.h"
#include "TestSupport.h"
#include "app/SingleInstance.h"
#include "core/EngineCore.h"
#include "db/CopyTaskParams.h"
#include "db/ScheduleParams.h"
#include "db/ScheduleRecords.h"
#include "db/TaskRecords.h"
#include "headless/SchedulerService.h"
#include "job/RunState.h"
#include "scheduler/TaskRunner.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QtTest>

#include <memory>

// Runs a SchedulerService inside the test process and drives it by calling tick() directly instead
// of waiting for its timer. Before each test a fresh home folder, runtime folder and database are
// made. A test adds its task over the default connection, closes that connection, then builds the
// service on a TestClock, opens it and starts it. Results are read from signal spies, the
// collected journal lines and the stored records. Jobs end through the event loop, so waits for
// them use the QTRY macros.
Q_DECLARE_METATYPE(RunState)

namespace {

// Each read of the time of day moves an hour on, each read of the run-time clock 5 ms: a schedule of minutes comes
// round within a few ticks and a script's pause ends, while the wall clock hardly moves.
QDateTime testMoment()
{
    // The log check in scheduleFollowsTheClock() looks for the year 2031, so this date and that
    // check change together.
    return QDateTime(QDate(2031, 5, 12), QTime(9, 0));
}

} // namespace

class TestSchedulerService : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void scheduleFollowsTheClock_data();
    void scheduleFollowsTheClock();
    void stopStopsTheRunningJobAndStoresItsEnd();
    void handOverLetsTheRunningJobEndThenLetsTheSocketGo();

private:
    // Usable between init() and cleanup() only, since m_home is null outside them.
    QString path(const QString& name) const { return m_home->home() + QLatin1Char('/') + name; }
    bool editSetup(const QByteArray& from, const QByteArray& to);
    // A task whose schedule of every `minutes` minutes is switched on; answers its TaskId or -1.
    qint64 addCopy(const QString& name, int minutes);
    // Adds a script that waits until <home>/go exists, so a test decides when the job may end.
    // Answers the TaskId, or -1 when the script or its schedule was not stored.
    qint64 addGatedScript(const QString& name);

    std::unique_ptr<TestSupport::DataHome> m_home;
    // The XDG_RUNTIME_DIR the process began with; empty also stands for a variable that was not
    // set.
    QByteArray m_oldRuntime;
};

void TestSchedulerService::initTestCase()
{
    // Lets QSignalSpy keep the RunState argument of runEnded, which is read back with
    // value<RunState>().
    qRegisterMetaType<RunState>();
    TestSupport::prepareEmbeddedEngine();
    QVERIFY(QDir::setCurrent(QStringLiteral(RENDAL_BUILD_DIR)));
    m_oldRuntime = qgetenv("XDG_RUNTIME_DIR");
}

void TestSchedulerService::init()
{
    m_home = std::make_unique<TestSupport::DataHome>();
    QVERIFY(m_home->isValid());
    QVERIFY(TestSupport::installAppData(m_home->dataFolder()));
    QVERIFY(QDir().mkdir(path(QStringLiteral("runtime"))));
    // Owner-only access, mode 0700, is what the XDG base directory specification asks of a runtime
    // folder; mkdir alone would leave the mode to the umask.
    QVERIFY(
        QFile::setPermissions(path(QStringLiteral("runtime")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(path(QStringLiteral("runtime"))));
    const QString db = m_home->dataFolder() + QStringLiteral("/RUZU.FDB");
    QCOMPARE(TestSupport::createDatabase(db), QString());
    QVERIFY(TestSupport::openDefault(db));
}

void TestSchedulerService::cleanup()
{
    // The connection goes before m_home, whose folder holds the database file.
    TestSupport::closeDefault();
    if (m_oldRuntime.isEmpty())
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", m_oldRuntime);
    m_home.reset();
}

bool TestSchedulerService::editSetup(const QByteArray& from, const QByteArray& to)
{
    const QString setup = m_home->dataFolder() + QStringLiteral("/setup.ini");
    QByteArray ini = TestSupport::readFile(setup);
    // QByteArray::replace() does nothing when the text is absent, and the test would then run on
    // unchanged settings. Answering false makes the caller's QVERIFY fail instead.
    if (!ini.contains(from))
        return false;
    // Replaces every occurrence, so the text given must not also match part of another entry in
    // setup.ini.
    ini.replace(from, to);
    return TestSupport::writeFile(setup, ini);
}

qint64 TestSchedulerService::addCopy(const QString& name, int minutes)
{
    // The task keeps pointers to these models, so they must live until insertCopyTask() has
    // returned. They stay empty.
    QStandardItemModel ext, files, dirs;
    CopyTaskParams task;
    task.taskname = name;
    task.sourcefilesnames = QStringList{path(QStringLiteral("источник"))};
    task.destdir = path(QStringLiteral("копия"));
    task.ext = &ext;
    task.files = &files;
    task.dirs = &dirs;
    QString error;
    const qint64 id = TaskRecords().insertCopyTask(task, &error);
    ScheduleParams schedule;
    schedule.index = id;
    schedule.enable_scheduler = 1;
    // Type 4 repeats at an interval of repeat_min minutes; "repeat=4" in setup.ini is its
    // counterpart for the common schedule.
    schedule.repeat_type = 4;
    schedule.repeat_min = minutes;
    // The id is tested first, so a failed insert never reaches the write of a schedule for a task
    // that does not exist.
    if (id <= 0 || !ScheduleRecords().write(schedule, &error))
        return -1;
    return id;
}

qint64 TestSchedulerService::addGatedScript(const QString& name)
{
    // A missing file gives a date whose getTime() is NaN, which keeps the loop going. The line
    // written after the loop shows that the wait ended normally: the stop test wants it absent,
    // the handover test wants it present.
    const QString script = QStringLiteral("while (isNaN(engine.getFileDateTime('%1').getTime())) engine.pause(20);\n"
                                          "engine.writeLn('дождался');")
                               .arg(path(QStringLiteral("go")));
    QString error;
    const qint64 id = TaskRecords().insertScript(name, script, 2, &error);
    ScheduleParams schedule;
    schedule.index = id;
    schedule.enable_scheduler = 1;
    schedule.repeat_type = 4;
    if (id <= 0 || !ScheduleRecords().write(schedule, &error))
        return -1;
    return id;
}

void TestSchedulerService::scheduleFollowsTheClock_data()
{
    QTest::addColumn<bool>("perTask");
    QTest::addColumn<int>("minutes");
    QTest::addColumn<bool>("due");
    // The start stamps every last run at the test clock's moment; the ticks read it hours later.
    QTest::newRow("per task, every 30 minutes: due") << true << 30 << true;
    // 100000 minutes are about 69 days, or some 1667 clock reads of one hour each, while a single
    // read already passes 30 minutes.
    QTest::newRow("per task, every 100000 minutes: not due") << true << 100000 << false;
    QTest::newRow("common schedule, every 30 minutes: due") << false << 30 << true;
    QTest::newRow("common schedule, every 100000 minutes: not due") << false << 100000 << false;
}

void TestSchedulerService::scheduleFollowsTheClock()
{
    QFETCH(bool, perTask);
    QFETCH(int, minutes);
    QFETCH(bool, due);
    QVERIFY(QDir().mkpath(path(QStringLiteral("источник"))));
    QVERIFY(QDir().mkpath(path(QStringLiteral("копия"))));
    QVERIFY(TestSupport::writeFile(path(QStringLiteral("источник/файл.txt")), "данные"));
    // In common mode the task's own schedule is not asked; the common one decides.
    const qint64 id = addCopy(QStringLiteral("Копия по часам"), perTask ? minutes : 0);
    QVERIFY(id > 0);
    // The test gives up its own connection before the service opens the database; below, the
    // schedule is read through service.core().
    TestSupport::closeDefault();
    if (!perTask) {
        QVERIFY(editSetup("concurrent_execution=1", "concurrent_execution=0"));
        QVERIFY(editSetup("repeat=0", "repeat=4"));
        QVERIFY(editSetup("repeat_min=60", "repeat_min=" + QByteArray::number(minutes)));
    }

    // 5 is the run-time step in milliseconds, 3600 the time-of-day step in seconds. The clock is
    // declared before the service so that it outlives it.
    TestClock clock(testMoment(), 5, 3600);
    SchedulerService service(clock);
    QStringList journal;
    // Connected before open(), so that lines written while opening and starting are caught too.
    connect(&service, &SchedulerService::journalLine, this, [&journal](const QString& line) { journal.append(line); });
    QVERIFY(service.open());
    service.start();
    // The service runs its scheduler whatever autostart_planner (0 here) says.
    QVERIFY(service.core().schedulerTimer()->isActive());
    QSignalSpy started(&service.core().runner(), &TaskRunner::jobStarted);
    QSignalSpy ended(&service.core(), &EngineCore::runEnded);
    // Stops at the first start: with the clock moving an hour per read, a 30-minute schedule could
    // be due again at the next tick and spoil the count of one.
    for (int tick = 0; tick < 3 && started.isEmpty(); ++tick)
        service.core().tick();
    if (!due) {
        QCOMPARE(started.count(), 0);
        QVERIFY(!service.core().hasJobs());
    } else {
        QCOMPARE(started.count(), 1);
        QTRY_COMPARE_WITH_TIMEOUT(ended.count(), 1, 60000);
        QCOMPARE(ended.at(0).at(1).value<RunState>(), RunState::FinishedWithoutErrors);
        QCOMPARE(TestSupport::readFile(path(QStringLiteral("копия/файл.txt"))), QByteArray("данные"));
        // The log's times and the stored last run are the test clock's.
        const QStringList log = ended.at(0).at(2).toStringList();
        QVERIFY2(log.join(QLatin1Char('\n')).contains(QStringLiteral("2031")), qPrintable(log.join(QLatin1Char('\n'))));
        // The job may still be listed when runEnded arrives, so its leaving the list is awaited
        // separately.
        QTRY_VERIFY_WITH_TIMEOUT(!service.core().hasJobs(), 60000);
        ScheduleParams schedule;
        QDateTime lastRun;
        QString error;
        QVERIFY2(service.core().scheduleRecords().read(id, schedule, &lastRun, &error), qPrintable(error));
        // A stamp taken from a wall clock that has not reached 2031 would fail here.
        QVERIFY2(lastRun > testMoment(), qPrintable(lastRun.toString()));
        QVERIFY2(journal.contains(QStringLiteral("Задание «Копия по часам» (номер ") + QString::number(id)
                                  + QStringLiteral("): Завершено без ошибок")),
                 qPrintable(journal.join(QLatin1Char('\n'))));
    }
    QVERIFY2(journal.join(QLatin1Char('\n'))
                 .contains(perTask ? QStringLiteral("по своим расписаниям") : QStringLiteral("по общему расписанию")),
             qPrintable(journal.join(QLatin1Char('\n'))));
    // The spy must exist before stop(): with no job left, finished is emitted within that call,
    // which is why the count is compared without waiting.
    QSignalSpy finished(&service, &SchedulerService::finished);
    service.stop();
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.at(0).at(0).toInt(), 0);
    QVERIFY(!service.core().schedulerTimer()->isActive());
}

void TestSchedulerService::stopStopsTheRunningJobAndStoresItsEnd()
{
    // No go file is made in this test, so the script cannot end by itself and its end must come
    // from stop().
    const qint64 id = addGatedScript(QStringLiteral("Долгий скрипт"));
    QVERIFY(id > 0);
    TestSupport::closeDefault();
    TestClock clock(testMoment(), 5, 3600);
    SchedulerService service(clock);
    QStringList journal;
    connect(&service, &SchedulerService::journalLine, this, [&journal](const QString& line) { journal.append(line); });
    QVERIFY(service.open());
    service.start();
    QSignalSpy ended(&service.core(), &EngineCore::runEnded);
    QSignalSpy finished(&service, &SchedulerService::finished);
    service.core().tick();
    QVERIFY(service.core().runner().isRunning(id));

    service.stop();
    // Stopped and awaited: the run's end is stored before the service says it is done.
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 60000);
    QCOMPARE(finished.at(0).at(0).toInt(), 0);
    QCOMPARE(ended.count(), 1);
    QVERIFY(!service.core().hasJobs());
    // Read from the stored record rather than from the signal, which shows that the end reached
    // the database.
    const QString log = TestSupport::storedLog(id);
    QVERIFY2(log.contains(QStringLiteral("Скрипт принудительно остановлен")), qPrintable(log));
    QVERIFY(!journal.contains(QStringLiteral("Долгий скрипт: дождался")));
    QVERIFY(journal.contains(QStringLiteral("Служба Rendal остановлена")));
    // Nothing starts any more.
    service.core().tick();
    QVERIFY(!service.core().hasJobs());
}

void TestSchedulerService::handOverLetsTheRunningJobEndThenLetsTheSocketGo()
{
    const qint64 id = addGatedScript(QStringLiteral("Долгий скрипт"));
    QVERIFY(id > 0);
    TestSupport::closeDefault();
    // The test claims the service's socket itself and passes the instance by pointer. Declared
    // before the service, it outlives it.
    SingleInstance instance(SingleInstance::Role::Service);
    bool answered = false;
    QString error;
    QVERIFY2(instance.claim(&answered, &error), qPrintable(error));
    QVERIFY(QFile::exists(SingleInstance::socketPath()));

    TestClock clock(testMoment(), 5, 3600);
    SchedulerService service(clock, &instance);
    QStringList journal;
    connect(&service, &SchedulerService::journalLine, this, [&journal](const QString& line) { journal.append(line); });
    QVERIFY(service.open());
    service.start();
    QSignalSpy finished(&service, &SchedulerService::finished);
    service.core().tick();
    QVERIFY(service.core().runner().isRunning(id));

    // Two things are told apart here: the timer stops within the call, so no new job is started by
    // it, while finished has to wait for the running job.
    service.handOver();
    QVERIFY(service.isHandingOver());
    QVERIFY(!service.core().schedulerTimer()->isActive());
    // The job goes on: the service waits for it, its socket still taken.
    QVERIFY(finished.isEmpty());
    QVERIFY(service.core().runner().isRunning(id));
    QVERIFY(QFile::exists(SingleInstance::socketPath()));

    // Opens the gate: the script's next look at the file gives a valid date and its loop ends.
    QVERIFY(TestSupport::writeFile(path(QStringLiteral("go")), "go"));
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 1, 60000);
    QCOMPARE(finished.at(0).at(0).toInt(), 0);
    // Checked right after finished was seen, so the socket file has to be gone by then for a
    // window to claim it.
    QVERIFY(!QFile::exists(SingleInstance::socketPath()));
    // The script went on past its wait, to its own end.
    QVERIFY(journal.contains(QStringLiteral("Долгий скрипт: дождался")));
    QVERIFY(journal.contains(QStringLiteral("Планировщик передан окну программы: служба Rendal завершена")));
    QCOMPARE(TestSupport::storedStatus(id), QStringLiteral("Завершено без ошибок"));
}

QTEST_GUILESS_MAIN(TestSchedulerService)
#include "TestSchedulerService.moc"
