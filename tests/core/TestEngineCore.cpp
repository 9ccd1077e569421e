#include "TestClock.h"
#include "TestSupport.h"
#include "core/EngineCore.h"
#include "core/TaskTableModel.h"
#include "db/ScheduleRecords.h"
#include "db/TaskRecords.h"
#include "headless/HeadlessStartup.h"
#include "job/RunState.h"
#include "platform/Clock.h"
#include "scheduler/TaskRunner.h"

#include <QCoreApplication>
#include <QDir>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

Q_DECLARE_METATYPE(RunState)

// The engine core without any widget: its start-up on a data folder, the task list it keeps, the run states it
// decides and a whole run through its runner.
class TestEngineCore : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void startsAndListsTasksByName();
    void finalState_data();
    void finalState();
    void refillKeepsWhatARunReported();
    void lastPercentShownAfterRestart();
    void runsAScriptTaskToItsStoredEnd();
    void sortsIdsAsNumbers();
    void missedStartAtStartUp_data();
    void missedStartAtStartUp();

private:
    // The core through every start-up step, with its runner; nullptr (and a failure) when a step reported an error.
    std::unique_ptr<EngineCore> start(const Clock& clock = Clock::system());

    std::unique_ptr<TestSupport::DataHome> m_home;
    qint64 m_copy = -1;
    qint64 m_script = -1;
};

void TestEngineCore::initTestCase()
{
    qRegisterMetaType<RunState>();
    TestSupport::prepareEmbeddedEngine();
    QVERIFY(QDir::setCurrent(QStringLiteral(RENDAL_BUILD_DIR)));
}

void TestEngineCore::init()
{
    m_home = std::make_unique<TestSupport::DataHome>();
    QVERIFY(TestSupport::installAppData(m_home->dataFolder()));
    const QString db = m_home->dataFolder() + QStringLiteral("/RUZU.FDB");
    QCOMPARE(TestSupport::createDatabase(db), QString());
    QVERIFY(TestSupport::openDefault(db));
    // Stored in the opposite order of their names, so that the list's order is seen to be its own.
    m_script = TestSupport::addScriptTask(QStringLiteral("Яблоко"));
    m_copy = TestSupport::addCopyTask(QStringLiteral("Абрикос"), 0);
    QVERIFY(m_copy > 0 && m_script > 0);
    TestSupport::closeDefault();
}

void TestEngineCore::cleanup()
{
    m_home.reset();
}

std::unique_ptr<EngineCore> TestEngineCore::start(const Clock& clock)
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
    return core;
}

void TestEngineCore::startsAndListsTasksByName()
{
    auto core = start();
    QVERIFY(core);
    const TaskTableModel& tasks = core->tasks();
    QCOMPARE(tasks.rowCount(), 2);
    QCOMPARE(tasks.columnCount(), 6);
    QCOMPARE(tasks.taskIdAt(0), m_copy);
    QCOMPARE(tasks.taskIdAt(1), m_script);
    QCOMPARE(tasks.rowOf(m_script), 1);
    QCOMPARE(tasks.rowOf(-5), -1);
    QCOMPARE(tasks.nameOf(m_copy), QStringLiteral("Абрикос"));
    QCOMPARE(tasks.kindOf(m_copy), TaskKind::Copy);
    QCOMPARE(tasks.kindOf(m_script), TaskKind::Script);
    QVERIFY(!tasks.scheduleOn(m_copy));
    QVERIFY(tasks.scheduleOn(m_script));
    // The name of a task whose schedule is off says so; the window dims it in a colour of its palette.
    QCOMPARE(tasks.data(tasks.index(0, TaskTableModel::NameColumn), Qt::ToolTipRole).toString(),
             TaskTableModel::scheduleOffText());
    QVERIFY(!tasks.data(tasks.index(1, TaskTableModel::NameColumn), Qt::ToolTipRole).isValid());
    QVERIFY(!core->hasJobs());
    QVERIFY(!core->schedulerTimer()->isActive());
}

void TestEngineCore::finalState_data()
{
    // Each report is a status text and an error flag, in the order a job sends them.
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QList<bool>>("errors");
    QTest::addColumn<QString>("stored");
    const QString work = QStringLiteral("Работа");
    const QString clean = QStringLiteral("Завершено без ошибок");
    const QString failed = QStringLiteral("Завершено с ошибками");
    QTest::newRow("a run that saw no error") << QStringList{work} << QList<bool>{false} << clean;
    QTest::newRow("an error during the run") << QStringList{work, QString()} << QList<bool>{false, true} << failed;
    QTest::newRow("an error report starts it") << QStringList{QString()} << QList<bool>{true} << failed;
    // A run that reported nothing ends on the stored status: a finished one is not running, so it ended with
    // errors.
    QTest::newRow("nothing reported") << QStringList{} << QList<bool>{} << failed;
    QTest::newRow("a text the program does not write")
        << QStringList{QStringLiteral("Работа ")} << QList<bool>{false} << failed;
}

void TestEngineCore::finalState()
{
    QFETCH(QStringList, texts);
    QFETCH(QList<bool>, errors);
    QFETCH(QString, stored);
    auto core = start();
    QVERIFY(core);
    QSignalSpy ended(core.get(), &EngineCore::runEnded);
    for (int i = 0; i < texts.size(); ++i)
        core->writeTaskStatus(m_script, texts.at(i), errors.at(i));
    const RunState state = core->saveRunEnd(m_script, {QStringLiteral("строка журнала")});
    QCOMPARE(RunStates::text(state), stored);
    QCOMPARE(core->tasks().statusText(m_script), stored);
    QCOMPARE(ended.size(), 1);
    QCOMPARE(ended.first().at(0).toLongLong(), m_script);
    QCOMPARE(ended.first().at(1).value<RunState>(), state);
    // The core's own connection is the default one.
    QCOMPARE(TestSupport::storedStatus(m_script), stored);
    QCOMPARE(TestSupport::storedLog(m_script), QStringLiteral("строка журнала"));
    // The other task's row and record are left alone.
    QCOMPARE(core->tasks().statusText(m_copy), QString());
}

void TestEngineCore::refillKeepsWhatARunReported()
{
    auto core = start();
    QVERIFY(core);
    core->writeTaskStatus(m_script, QStringLiteral("Работа"), false);
    core->writeTaskStatus(m_script, QString(), true);
    QVERIFY(core->reloadTasks());
    QCOMPARE(core->tasks().statusText(m_script), QStringLiteral("Работа, возникли ошибки"));
    QCOMPARE(core->tasks().shownState(m_script), RunState::RunningWithErrors);
    // A task the list no longer holds ends without a state, and its stored status stays as it was.
    QCOMPARE(core->saveRunEnd(987654, {QStringLiteral("x")}), RunState::Other);
    QCOMPARE(core->saveRunEnd(m_script, {}), RunState::FinishedWithErrors);
    QVERIFY(!core->tasks().hasReportedState(m_script));
}

void TestEngineCore::lastPercentShownAfterRestart()
{
    {
        auto core = start();
        QVERIFY(core);
        core->writeTaskStatus(m_copy, QStringLiteral("Работа"), false);
        core->setProgress(m_copy, 37.5);
        core->writeTaskStatus(m_copy, QString(), true);
        QCOMPARE(core->saveRunEnd(m_copy, {QStringLiteral("остановлено")}), RunState::FinishedWithErrors);
        // A script's row shows its symbol, whatever percent its cell holds, and keeps what was stored.
        core->setProgress(m_script, 60);
        core->saveRunEnd(m_script, {QStringLiteral("скрипт")});
    }
    auto core = start();
    QVERIFY(core);
    QCOMPARE(core->tasks().statusText(m_copy), QStringLiteral("Завершено с ошибками"));
    QCOMPARE(core->tasks().percentOf(m_copy), 38);
    QCOMPARE(core->tasks().percentOf(m_script), 0);
}

void TestEngineCore::runsAScriptTaskToItsStoredEnd()
{
    QVERIFY(TestSupport::openDefault(m_home->dataFolder() + QStringLiteral("/RUZU.FDB")));
    QString error;
    const qint64 task
        = TaskRecords().insertScript(QStringLiteral("Привет"), QStringLiteral("engine.writeLn('готово');"), 2, &error);
    QVERIFY2(task > 0, qPrintable(error));
    TestSupport::closeDefault();
    auto core = start();
    QVERIFY(core);
    QSignalSpy ended(core.get(), &EngineCore::runEnded);
    QSignalSpy lines(core.get(), &EngineCore::consoleLine);
    QCOMPARE(core->runner().runTask(task), QString());
    QVERIFY(core->runner().isRunning(task) || !ended.isEmpty() || core->hasJobs());
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 60000);
    QCOMPARE(ended.first().at(1).value<RunState>(), RunState::FinishedWithoutErrors);
    QVERIFY(
        ended.first().at(2).toStringList().join(QLatin1Char('\n')).contains(QStringLiteral("Начало работы скрипта")));
    // The script's own line went to the console through the core, named by its task.
    QCOMPARE(lines.count(), 1);
    QCOMPARE(lines.first().first().toString(), QStringLiteral("Привет: готово"));
    // The job is unlisted once its thread has stopped.
    QTRY_VERIFY_WITH_TIMEOUT(!core->hasJobs(), 60000);
    QCOMPARE(core->tasks().statusText(task), QStringLiteral("Завершено без ошибок"));
    QCOMPARE(TestSupport::storedStatus(task), QStringLiteral("Завершено без ошибок"));
}

void TestEngineCore::sortsIdsAsNumbers()
{
    QVERIFY(TestSupport::openDefault(m_home->dataFolder() + QStringLiteral("/RUZU.FDB")));
    for (int i = 0; i < 10; ++i)
        QVERIFY(TestSupport::addCopyTask(QStringLiteral("Задание")) > 0);
    TestSupport::closeDefault();
    auto core = start();
    QVERIFY(core);
    TaskTableModel& tasks = core->tasks();
    const QPersistentModelIndex followed = tasks.index(tasks.rowOf(m_script), TaskTableModel::NameColumn);
    tasks.sort(TaskTableModel::IdColumn, Qt::AscendingOrder);
    QList<qint64> ids;
    for (int r = 0; r < tasks.rowCount(); ++r) {
        ids << tasks.taskIdAt(r);
        QCOMPARE(tasks.rowOf(tasks.taskIdAt(r)), r);
    }
    QList<qint64> sorted = ids;
    std::sort(sorted.begin(), sorted.end());
    QCOMPARE(ids, sorted);
    // A view's current cell follows its task through the sort.
    QCOMPARE(followed.row(), tasks.rowOf(m_script));
    QCOMPARE(followed.data().toString(), QStringLiteral("Яблоко"));
}

void TestEngineCore::missedStartAtStartUp_data()
{
    QTest::addColumn<bool>("catchUp");
    QTest::addColumn<int>("hoursSinceLastRun");
    QTest::addColumn<bool>("missed");
    QTest::addColumn<bool>("schedulerOn");
    // The task starts every day at 21:30; the program comes up on Tuesday at 08:00.
    QTest::newRow("caught up after a night off") << true << 14 << true << true;
    QTest::newRow("a night off without catch-up is named") << false << 14 << true << true;
    QTest::newRow("ran at its start: nothing missed") << true << 10 << false << true;
    QTest::newRow("scheduler off: named, not run") << true << 14 << true << false;
}

void TestEngineCore::missedStartAtStartUp()
{
    QFETCH(bool, catchUp);
    QFETCH(int, hoursSinceLastRun);
    QFETCH(bool, missed);
    QFETCH(bool, schedulerOn);
    const QDateTime now(QDate(2026, 12, 22), QTime(8, 0));
    QVERIFY(TestSupport::openDefault(m_home->dataFolder() + QStringLiteral("/RUZU.FDB")));
    QString error;
    const qint64 task
        = TaskRecords().insertScript(QStringLiteral("Вечернее"), QStringLiteral("engine.writeLn('вечер');"), 2, &error);
    QVERIFY2(task > 0, qPrintable(error));
    ScheduleParams daily;
    daily.index = task;
    daily.enable_scheduler = 1;
    daily.repeat_type = 1;
    daily.day_1 = daily.day_2 = daily.day_3 = daily.day_4 = daily.day_5 = daily.day_6 = daily.day_7 = 1;
    daily.start_date = QStringLiteral("01.12.2026");
    daily.start_time = QStringLiteral("21:30");
    ScheduleRecords schedules;
    QVERIFY2(schedules.write(daily, &error), qPrintable(error));
    QVERIFY2(schedules.stampLastRun(task, now.addSecs(-3600 * hoursSinceLastRun), &error), qPrintable(error));
    // Per-task mode, catch-up as the row says, no delay.
    TestSupport::closeDefault();
    TestClock clock(now);
    auto core = start(clock);
    QVERIFY(core);
    SaveSetupValues values;
    values.concurrent_execution = 1;
    core->saveProgramSettings(values);
    core->savePowerSetup({catchUp ? 1 : 0, 0, 0});
    QSignalSpy lines(core.get(), &EngineCore::consoleLine);
    QSignalSpy ended(core.get(), &EngineCore::runEnded);
    if (schedulerOn)
        core->startScheduler();
    core->stampStart();
    const QString missedLine = QStringLiteral("Задание Вечернее: пропущен запуск 21.12.2026 21:30");
    QStringList console;
    for (const QList<QVariant>& line : lines)
        console << line.first().toString();
    if (!missed) {
        QVERIFY2(console.filter(QStringLiteral("пропущен")).isEmpty(), qPrintable(console.join(QLatin1Char('\n'))));
        QCOMPARE(core->pendingCatchUps(), 0);
        return;
    }
    if (!catchUp) {
        QVERIFY2(console.contains(missedLine), qPrintable(console.join(QLatin1Char('\n'))));
        QCOMPARE(core->pendingCatchUps(), 0);
        QVERIFY(!core->hasJobs());
        return;
    }
    QCOMPARE(core->pendingCatchUps(), 1);
    if (!schedulerOn) {
        QTRY_COMPARE(core->pendingCatchUps(), 0);
        console.clear();
        for (const QList<QVariant>& line : lines)
            console << line.first().toString();
        QCOMPARE(console.filter(QStringLiteral("пропущен запуск")), QStringList{missedLine});
        QVERIFY(!core->hasJobs());
        QVERIFY(ended.isEmpty());
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(ended.size(), 1, 60000);
    QCOMPARE(ended.first().at(0).toLongLong(), task);
    const QStringList log = ended.first().at(2).toStringList();
    QVERIFY(!log.isEmpty());
    QCOMPARE(log.first(),
             QStringLiteral("Пропущен запуск 21.12.2026 21:30: задание выполнено после запуска программы"));
    console.clear();
    for (const QList<QVariant>& line : lines)
        console << line.first().toString();
    QCOMPARE(console.filter(QStringLiteral("пропущен запуск")),
             QStringList{missedLine + QStringLiteral(", задание запущено сейчас")});
    // The stored log begins with the same line.
    QVERIFY(TestSupport::storedLog(task).startsWith(log.first()));
}

QTEST_GUILESS_MAIN(TestEngineCore)
#include "TestEngineCore.moc"
