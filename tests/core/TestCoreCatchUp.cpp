// The engine core's catch-up of missed starts under sleep, wake and battery, with logind and UPower stand-ins on a
// private bus, a clock the test moves, and real script jobs, some of which wait at a FIFO until the test lets them go.
#include "PowerBus.h"
#include "TestSupport.h"
#include "core/EngineCore.h"
#include "db/ScheduleParams.h"
#include "db/ScheduleRecords.h"
#include "db/TaskRecords.h"
#include "headless/HeadlessStartup.h"
#include "job/RunState.h"
#include "platform/Clock.h"
#include "platform/PowerEvents.h"
#include "scheduler/TaskRunner.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>

#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

Q_DECLARE_METATYPE(RunState)

namespace {

// A clock whose time of day stands where the test puts it, read by the jobs' threads as well; run times are real, so
// that the waits of the jobs themselves end.
class MovedClock : public Clock
{
public:
    explicit MovedClock(const QDateTime& now)
        : m_now(now)
    {
        m_run.start();
    }
    void set(const QDateTime& now)
    {
        QMutexLocker locker(&m_mutex);
        m_now = now;
    }
    QDateTime currentDateTime() const override
    {
        QMutexLocker locker(&m_mutex);
        return m_now;
    }
    qint64 monotonicMs() const override { return m_run.elapsed(); }

private:
    mutable QMutex m_mutex;
    QDateTime m_now;
    QElapsedTimer m_run;
};

// A FIFO that a script job reads with `cat`: the job runs until the test has opened the FIFO for writing and closed
// it again, so that the test sees what holds while the job surely runs.
class Gate
{
public:
    explicit Gate(const QString& path)
        : m_path(path)
    {
        m_valid = ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
    }
    // A run still waiting, or one a failed test left behind with its `cat`, is let go.
    ~Gate()
    {
        open();
        for (int round = 0; round < 3000; ++round) {
            const int fd = ::open(QFile::encodeName(m_path).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0)
                break;
            ::close(fd);
            QTest::qWait(10);
        }
    }
    Gate(const Gate&) = delete;
    Gate& operator=(const Gate&) = delete;

    bool isValid() const { return m_valid; }
    // The script of a task that waits here.
    QString script() const
    {
        const QFileInfo fifo(m_path);
        return QStringLiteral("engine.executeFile('%1', '%2', '%3', true);")
            .arg(QStandardPaths::findExecutable(QStringLiteral("cat")), fifo.fileName(), fifo.absolutePath());
    }
    // Whether a job waits here: its `cat` has the FIFO open for reading (without a reader the open fails). The write
    // end stays open until open() lets the job go.
    bool reached()
    {
        if (m_fd >= 0)
            return true;
        m_fd = ::open(QFile::encodeName(m_path).constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        return m_fd >= 0;
    }
    // The waiting `cat` reads the end of the FIFO and ends, and the job with it.
    void open()
    {
        if (m_fd < 0)
            return;
        ::close(m_fd);
        m_fd = -1;
    }

private:
    QString m_path;
    bool m_valid = false;
    int m_fd = -1;
};

QStringList texts(const QSignalSpy& spy)
{
    QStringList lines;
    for (const QList<QVariant>& signal : spy)
        lines << signal.first().toString();
    return lines;
}

const QDate day(2026, 12, 22);
const QString taskName = QStringLiteral("Утреннее");
const QString quickScript = QStringLiteral("engine.writeLn('утро');");
const QString missedLine = QStringLiteral("Задание Утреннее: пропущен запуск 22.12.2026 09:00");
const QString caughtUpLine = missedLine + QStringLiteral(", задание запущено сейчас");
const QString batteryLine = QStringLiteral("Задание Утреннее не запущено: компьютер работает от батареи");
const int runTimeoutMs = 60000;

} // namespace

class TestCoreCatchUp : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void missedStartAfterWake_data();
    void missedStartAfterWake();
    void noStartTwiceInTheWakeMinute_data();
    void noStartTwiceInTheWakeMinute();
    void nothingStartsWhileGoingToSleep();
    void startsOnBattery_data();
    void startsOnBattery();
    void sleepIsHeldExactlyWhileJobsRun();
    void catchUpOnBatteryWaitsForPower();

private:
    // A script task with a daily start at 09:00 since the first of the month and the given last run; -1 on failure.
    qint64 addDailyTask(const QString& name, const QString& script, const QDateTime& lastRun);
    // A script task with its schedule switched off; -1 on failure.
    qint64 addTaskByHand(const QString& name, const QString& script);
    // The core through every start-up step in per-task mode with the given power options, its runner built, the
    // start-up stamp done and the power events of a client of the private bus attached; nullptr when a step failed.
    std::unique_ptr<EngineCore> start(const Clock& clock, const PowerSetupValues& setup);
    // Sends PrepareForSleep(start) as logind and waits until the core's power events have passed it on.
    bool prepareForSleep(bool start);

    PowerBus m_bus;
    std::unique_ptr<TestSupport::DataHome> m_home;
    std::unique_ptr<PowerEvents> m_power;
    QString m_database;
};

void TestCoreCatchUp::initTestCase()
{
    qRegisterMetaType<RunState>();
    TestSupport::prepareEmbeddedEngine();
    QVERIFY(QDir::setCurrent(QStringLiteral(RENDAL_BUILD_DIR)));
    const QString failure = m_bus.start();
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

void TestCoreCatchUp::init()
{
    m_home = std::make_unique<TestSupport::DataHome>();
    QVERIFY(m_home->isValid());
    QVERIFY(TestSupport::installAppData(m_home->dataFolder()));
    m_database = m_home->dataFolder() + QStringLiteral("/RUZU.FDB");
    QCOMPARE(TestSupport::createDatabase(m_database), QString());
}

void TestCoreCatchUp::cleanup()
{
    m_power.reset();
    m_bus.reset();
    m_home.reset();
}

qint64 TestCoreCatchUp::addDailyTask(const QString& name, const QString& script, const QDateTime& lastRun)
{
    if (!TestSupport::openDefault(m_database))
        return -1;
    QString error;
    qint64 task = TaskRecords().insertScript(name, script, 2, &error);
    ScheduleParams daily;
    daily.index = task;
    daily.enable_scheduler = 1;
    daily.repeat_type = 1;
    daily.day_1 = daily.day_2 = daily.day_3 = daily.day_4 = daily.day_5 = daily.day_6 = daily.day_7 = 1;
    daily.start_date = QStringLiteral("01.12.2026");
    daily.start_time = QStringLiteral("09:00");
    ScheduleRecords schedules;
    if (task <= 0 || !schedules.write(daily, &error) || !schedules.stampLastRun(task, lastRun, &error)) {
        qWarning("%s", qPrintable(error));
        task = -1;
    }
    TestSupport::closeDefault();
    return task;
}

qint64 TestCoreCatchUp::addTaskByHand(const QString& name, const QString& script)
{
    if (!TestSupport::openDefault(m_database))
        return -1;
    QString error;
    const qint64 task = TaskRecords().insertScript(name, script, 2, &error);
    if (task <= 0)
        qWarning("%s", qPrintable(error));
    TestSupport::closeDefault();
    return task;
}

std::unique_ptr<EngineCore> TestCoreCatchUp::start(const Clock& clock, const PowerSetupValues& setup)
{
    auto core = std::make_unique<EngineCore>(clock);
    // The steps the headless face takes; any report of theirs (a box, a console line) fails the start.
    QStringList reports;
    const bool opened = HeadlessStartup::open(*core, [&reports](const QString& line) { reports << line; });
    for (const QString& line : reports)
        qWarning("start-up: %s", qPrintable(line));
    if (!opened || !reports.isEmpty())
        return nullptr;
    core->createRunner();
    SaveSetupValues values;
    values.concurrent_execution = 1;
    core->saveProgramSettings(values);
    core->savePowerSetup(setup);
    if (!core->stampStart().isEmpty())
        return nullptr;
    m_power = std::make_unique<PowerEvents>(m_bus.client());
    core->attachPower(m_power.get());
    return core;
}

bool TestCoreCatchUp::prepareForSleep(bool start)
{
    QSignalSpy passed(m_power.get(), start ? &PowerEvents::aboutToSleep : &PowerEvents::wokeUp);
    if (!m_bus.sendFromServices(PowerBus::prepareForSleep(start)))
        return false;
    // The core's slots were connected first, so they have run when this spy has seen the event.
    return passed.wait(10000) || passed.size() == 1;
}

void TestCoreCatchUp::missedStartAfterWake_data()
{
    QTest::addColumn<bool>("catchUp");
    QTest::newRow("caught up once after the wake") << true;
    QTest::newRow("without catch-up only named") << false;
}

void TestCoreCatchUp::missedStartAfterWake()
{
    QFETCH(bool, catchUp);
    const qint64 task = addDailyTask(taskName, quickScript, QDateTime(day, QTime(7, 0)));
    QVERIFY(task > 0);
    QVERIFY(m_bus.offer(PowerBus::login1Name));
    MovedClock clock(QDateTime(day, QTime(8, 0)));
    auto core = start(clock, {catchUp ? 1 : 0, 0, 0});
    QVERIFY(core);
    core->startScheduler();
    QSignalSpy lines(core.get(), &EngineCore::consoleLine);
    QSignalSpy ended(core.get(), &EngineCore::runEnded);

    // The computer sleeps from eight till half past nine, over the task's start at nine.
    QVERIFY(prepareForSleep(true));
    clock.set(QDateTime(day, QTime(9, 30)));
    QVERIFY(prepareForSleep(false));

    if (!catchUp) {
        QCOMPARE(texts(lines).filter(QStringLiteral("пропущен")), QStringList{missedLine});
        QCOMPARE(core->pendingCatchUps(), 0);
        QVERIFY(!core->hasJobs());
        core->tick();
        QVERIFY(!core->hasJobs());
        QVERIFY(ended.isEmpty());
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, runTimeoutMs);
    QCOMPARE(ended.first().at(0).toLongLong(), task);
    QCOMPARE(ended.first().at(1).value<RunState>(), RunState::FinishedWithoutErrors);
    const QStringList log = ended.first().at(2).toStringList();
    QVERIFY(!log.isEmpty());
    QCOMPARE(log.first(),
             QStringLiteral("Пропущен запуск 22.12.2026 09:00: задание выполнено после пробуждения компьютера"));
    QVERIFY2(TestSupport::storedLog(task).startsWith(log.first()), qPrintable(TestSupport::storedLog(task)));
    QCOMPARE(texts(lines).filter(QStringLiteral("пропущен")), QStringList{caughtUpLine});
    // Once: neither the scheduler's ticks nor the stored last run bring it back.
    QTRY_VERIFY_WITH_TIMEOUT(!core->hasJobs(), runTimeoutMs);
    core->tick();
    QVERIFY(!core->hasJobs());
    QCOMPARE(ended.size(), 1);
    QCOMPARE(texts(lines).count(taskName + QStringLiteral(": утро")), 1);
    QCOMPARE(core->pendingCatchUps(), 0);
}

void TestCoreCatchUp::noStartTwiceInTheWakeMinute_data()
{
    QTest::addColumn<bool>("tickFirst");
    QTest::addColumn<bool>("runEndsFirst");
    // The task starts at nine and the computer wakes at 09:00:20, so that the catch-up and the scheduler's tick
    // both see the start.
    QTest::newRow("the catch-up, then the ticks of the minute") << false << false;
    QTest::newRow("the tick of the minute before the catch-up") << true << false;
    QTest::newRow("the tick's run ends before the catch-up") << true << true;
}

void TestCoreCatchUp::noStartTwiceInTheWakeMinute()
{
    QFETCH(bool, tickFirst);
    QFETCH(bool, runEndsFirst);
    Gate gate(m_home->home() + QStringLiteral("/gate"));
    QVERIFY(gate.isValid());
    const qint64 task = addDailyTask(taskName, runEndsFirst ? quickScript : gate.script(), QDateTime(day, QTime(7, 0)));
    QVERIFY(task > 0);
    QVERIFY(m_bus.offer(PowerBus::login1Name));
    MovedClock clock(QDateTime(day, QTime(8, 0)));
    auto core = start(clock, {1, 0, 0});
    QVERIFY(core);
    core->startScheduler();
    QSignalSpy ended(core.get(), &EngineCore::runEnded);
    int starts = 0;
    connect(&core->runner(), &TaskRunner::jobStarted, this, [&starts] { ++starts; });
    if (tickFirst) {
        // The scheduler's timer as it may fire right after the wake, before the catch-up's delay has passed.
        connect(m_power.get(), &PowerEvents::wokeUp, this, [&] {
            core->tick();
            if (!runEndsFirst)
                return;
            // The run ends while the catch-up still waits; only what the job's thread sent is delivered meanwhile.
            const QDeadlineTimer deadline(runTimeoutMs);
            while (core->hasJobs() && !deadline.hasExpired()) {
                QCoreApplication::sendPostedEvents();
                QThread::yieldCurrentThread();
            }
        });
    }

    QVERIFY(prepareForSleep(true));
    clock.set(QDateTime(day, QTime(9, 0, 20)));
    QVERIFY(prepareForSleep(false));
    QTRY_COMPARE(core->pendingCatchUps(), 0);
    if (!runEndsFirst) {
        QTRY_VERIFY_WITH_TIMEOUT(gate.reached(), runTimeoutMs);
        // Ticks in the minute while the run goes on start nothing more.
        core->tick();
        core->tick();
        QCOMPARE(core->runner().scriptJobs().size(), 1);
        gate.open();
    }
    QTRY_VERIFY_WITH_TIMEOUT(!core->hasJobs(), runTimeoutMs);
    // And none after it, in the same minute.
    core->tick();
    QVERIFY(!core->hasJobs());
    QCOMPARE(starts, 1);
    QCOMPARE(ended.size(), starts);
    QCOMPARE(ended.first().at(0).toLongLong(), task);
    // The log names a catch-up only when the catch-up started the run.
    const QString first = ended.first().at(2).toStringList().value(0);
    QCOMPARE(first.startsWith(QStringLiteral("Пропущен запуск")), !tickFirst);
}

void TestCoreCatchUp::nothingStartsWhileGoingToSleep()
{
    const qint64 task = addDailyTask(taskName, quickScript, QDateTime(day, QTime(7, 0)));
    QVERIFY(task > 0);
    QVERIFY(m_bus.offer(PowerBus::login1Name));
    MovedClock clock(QDateTime(day, QTime(8, 0)));
    auto core = start(clock, {0, 0, 0});
    QVERIFY(core);
    core->startScheduler();
    QSignalSpy lines(core.get(), &EngineCore::consoleLine);
    QSignalSpy ended(core.get(), &EngineCore::runEnded);

    QVERIFY(prepareForSleep(true));
    // Sleep is slow to come: the start minute arrives while the computer prepares for it.
    clock.set(QDateTime(day, QTime(9, 0, 10)));
    core->tick();
    core->tick();
    QVERIFY(!core->hasJobs());
    // Held back quietly: the wake looks for what was missed.
    QVERIFY2(texts(lines).filter(QStringLiteral("не запущено")).isEmpty(),
             qPrintable(texts(lines).join(QLatin1Char('\n'))));

    // Once awake, a tick of the same minute starts it.
    QVERIFY(prepareForSleep(false));
    core->tick();
    QVERIFY(core->hasJobs() || !ended.isEmpty());
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, runTimeoutMs);
    QCOMPARE(ended.first().at(0).toLongLong(), task);
}

void TestCoreCatchUp::startsOnBattery_data()
{
    QTest::addColumn<bool>("noStartOnBattery");
    QTest::addColumn<bool>("catchUp");
    // "answers", "absent" (not on the bus) or "silent" (on the bus, never answering).
    QTest::addColumn<QString>("upower");
    QTest::addColumn<bool>("refused");
    const QString answers = QStringLiteral("answers");
    QTest::newRow("held back, caught up when power returns") << true << true << answers << true;
    QTest::newRow("held back, only dropped without catch-up") << true << false << answers << true;
    QTest::newRow("option off: the battery changes nothing") << false << true << answers << false;
    QTest::newRow("no UPower: never refused") << true << true << QStringLiteral("absent") << false;
    QTest::newRow("UPower silent: never refused") << true << true << QStringLiteral("silent") << false;
}

void TestCoreCatchUp::startsOnBattery()
{
    QFETCH(bool, noStartOnBattery);
    QFETCH(bool, catchUp);
    QFETCH(QString, upower);
    QFETCH(bool, refused);
    const qint64 task = addDailyTask(taskName, quickScript, QDateTime(day, QTime(7, 0)));
    QVERIFY(task > 0);
    QVERIFY(m_bus.offer(PowerBus::login1Name));
    m_bus.upower().onBattery = true;
    if (upower != QLatin1String("absent"))
        QVERIFY(m_bus.offer(PowerBus::upowerName));
    if (upower == QLatin1String("silent"))
        m_bus.upower().answers = false;
    MovedClock clock(QDateTime(day, QTime(8, 0)));
    auto core = start(clock, {catchUp ? 1 : 0, 0, noStartOnBattery ? 1 : 0});
    QVERIFY(core);
    if (upower == QLatin1String("answers"))
        QTRY_VERIFY_WITH_TIMEOUT(m_power->onBattery(), 10000);
    else if (upower == QLatin1String("silent"))
        QTRY_COMPARE_WITH_TIMEOUT(m_bus.upower().reads.load(), 1, 10000);
    core->startScheduler();
    QSignalSpy lines(core.get(), &EngineCore::consoleLine);
    QSignalSpy ended(core.get(), &EngineCore::runEnded);

    clock.set(QDateTime(day, QTime(9, 0, 10)));
    for (int i = 0; i < 3; ++i)
        core->tick();
    if (!refused) {
        QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, runTimeoutMs);
        QCOMPARE(ended.first().at(0).toLongLong(), task);
        QCOMPARE(ended.first().at(2).toStringList().filter(QStringLiteral("Пропущен запуск")), QStringList());
        QVERIFY2(texts(lines).filter(QStringLiteral("батаре")).isEmpty(),
                 qPrintable(texts(lines).join(QLatin1Char('\n'))));
        return;
    }
    QVERIFY(!core->hasJobs());
    QCOMPARE(texts(lines).filter(QStringLiteral("не запущено")), QStringList{batteryLine});

    // Power returns after the start minute has passed, so that no tick would take the start any more.
    clock.set(QDateTime(day, QTime(9, 5)));
    QSignalSpy battery(m_power.get(), &PowerEvents::batteryChanged);
    m_bus.upower().onBattery = false;
    QVERIFY(m_bus.sendFromServices(
        PowerBus::propertiesChanged(PowerBus::upowerName, {{QStringLiteral("OnBattery"), false}})));
    QTRY_COMPARE_WITH_TIMEOUT(battery.size(), 1, 10000);
    if (!catchUp) {
        QCOMPARE(core->pendingCatchUps(), 0);
        core->tick();
        QVERIFY(!core->hasJobs());
        QVERIFY(ended.isEmpty());
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, runTimeoutMs);
    QCOMPARE(ended.first().at(0).toLongLong(), task);
    const QStringList log = ended.first().at(2).toStringList();
    QVERIFY(!log.isEmpty());
    QCOMPARE(log.first(),
             QStringLiteral("Пропущен запуск 22.12.2026 09:00: задание выполнено после подключения питания"));
    QVERIFY2(TestSupport::storedLog(task).startsWith(log.first()), qPrintable(TestSupport::storedLog(task)));
    QCOMPARE(texts(lines).filter(QStringLiteral("пропущен")), QStringList{caughtUpLine});
    QCOMPARE(texts(lines).filter(QStringLiteral("не запущено")), QStringList{batteryLine});
    QTRY_VERIFY_WITH_TIMEOUT(!core->hasJobs(), runTimeoutMs);
    core->tick();
    QVERIFY(!core->hasJobs());
    QCOMPARE(ended.size(), 1);
}

void TestCoreCatchUp::sleepIsHeldExactlyWhileJobsRun()
{
    Gate first(m_home->home() + QStringLiteral("/first"));
    Gate second(m_home->home() + QStringLiteral("/second"));
    QVERIFY(first.isValid() && second.isValid());
    const qint64 firstTask = addTaskByHand(QStringLiteral("Документы"), first.script());
    const qint64 secondTask = addTaskByHand(QStringLiteral("Почта"), second.script());
    QVERIFY(firstTask > 0 && secondTask > 0);
    QVERIFY(m_bus.offer(PowerBus::login1Name));
    MovedClock clock(QDateTime(day, QTime(8, 0)));
    auto core = start(clock, {0, 0, 0});
    QVERIFY(core);
    QSignalSpy ended(core.get(), &EngineCore::runEnded);
    StandInLogind& logind = m_bus.logind();
    QVERIFY(!m_power->holdsSleep());
    QVERIFY(logind.calls().isEmpty());

    QCOMPARE(core->runner().runTask(firstTask), QString());
    QTRY_VERIFY_WITH_TIMEOUT(first.reached(), runTimeoutMs);
    QVERIFY(m_power->holdsSleep());
    QCOMPARE(logind.calls().size(), 1);
    const InhibitCall call = logind.calls().first();
    QCOMPARE(call.what, QStringLiteral("sleep"));
    QCOMPARE(call.who, QStringLiteral("Rendal"));
    QCOMPARE(call.why, QStringLiteral("Документы копирует файлы"));
    QCOMPARE(call.mode, QStringLiteral("delay"));
    const int farEnd = logind.farEnds().first();
    QVERIFY(!PowerBus::released(farEnd));

    // A second job while the first runs keeps the one lock, and so does the end of the first.
    QCOMPARE(core->runner().runTask(secondTask), QString());
    QTRY_VERIFY_WITH_TIMEOUT(second.reached(), runTimeoutMs);
    first.open();
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, runTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(core->runner().scriptJobs().size(), 1, runTimeoutMs);
    QVERIFY(m_power->holdsSleep());
    QVERIFY(!PowerBus::released(farEnd));
    QCOMPARE(logind.calls().size(), 1);

    second.open();
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 2, runTimeoutMs);
    QTRY_VERIFY_WITH_TIMEOUT(!core->hasJobs(), runTimeoutMs);
    QVERIFY(!m_power->holdsSleep());
    QTRY_VERIFY_WITH_TIMEOUT(PowerBus::released(farEnd), 10000);
    QCOMPARE(logind.calls().size(), 1);
}

void TestCoreCatchUp::catchUpOnBatteryWaitsForPower()
{
    // The computer slept through the 09:00 start and wakes on battery, where starts are held back.
    const qint64 task = addDailyTask(taskName, quickScript, QDateTime(day, QTime(8, 0)));
    QVERIFY(task > 0);
    QVERIFY(m_bus.offer(PowerBus::login1Name));
    m_bus.upower().onBattery = true;
    QVERIFY(m_bus.offer(PowerBus::upowerName));
    MovedClock clock(QDateTime(day, QTime(8, 30)));
    auto core = start(clock, {1, 0, 1});
    QVERIFY(core);
    QTRY_VERIFY_WITH_TIMEOUT(m_power->onBattery(), 10000);
    core->startScheduler();
    QSignalSpy lines(core.get(), &EngineCore::consoleLine);
    QSignalSpy ended(core.get(), &EngineCore::runEnded);
    QVERIFY(prepareForSleep(true));
    clock.set(QDateTime(day, QTime(10, 0)));
    QVERIFY(prepareForSleep(false));
    QTRY_COMPARE(core->pendingCatchUps(), 0);
    QVERIFY(!core->hasJobs());
    QCOMPARE(texts(lines).filter(QStringLiteral("не запущено")), QStringList{batteryLine});

    QSignalSpy battery(m_power.get(), &PowerEvents::batteryChanged);
    m_bus.upower().onBattery = false;
    QVERIFY(m_bus.sendFromServices(
        PowerBus::propertiesChanged(PowerBus::upowerName, {{QStringLiteral("OnBattery"), false}})));
    QTRY_COMPARE_WITH_TIMEOUT(battery.size(), 1, 10000);
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, runTimeoutMs);
    QCOMPARE(ended.first().at(0).toLongLong(), task);
    QCOMPARE(ended.first().at(2).toStringList().value(0),
             QStringLiteral("Пропущен запуск 22.12.2026 09:00: задание выполнено после подключения питания"));
}

QTEST_GUILESS_MAIN(TestCoreCatchUp)
#include "TestCoreCatchUp.moc"
