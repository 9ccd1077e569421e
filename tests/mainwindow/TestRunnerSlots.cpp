// The window's runner slots, tool bar and table menu over real jobs, headless.
#include "RecordingDialogs.h"
#include "TestSupport.h"
#include "WindowJobs.h"
#include "copyjob/ThreadCopy.h"
#include "db/ScheduleParams.h"
#include "db/ScheduleRecords.h"
#include "mainwindow/SplashWaitDisplay.h"
#include "mainwindow/new_scheduller.h"
#include "scheduler/TaskRunner.h"

#include "mainwindow/TaskTableView.h"
#include <QAction>
#include <QMenu>
#include <QTimer>
#include <QtTest>

#include <atomic>

namespace {

// Compares what the two icons render at 16 pixels, because QIcon has no equality operator. A null
// action counts as not showing the icon.
bool showsIcon(const QAction* action, const QString& file)
{
    return action && action->icon().pixmap(16).toImage() == QIcon(file).pixmap(16).toImage();
}

// Looks only at the menu's own entries, not into submenus, and needs the exact text. The tests
// call trigger() on the result directly, so a renamed entry has to be renamed here as well.
QAction* menuEntry(QMenu* menu, const QString& text)
{
    for (QAction* a : menu->actions()) {
        if (a->text() == text)
            return a;
    }
    return nullptr;
}

} // namespace

class TestRunnerSlots : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void schedulerSwitchWarnsTheOtherCommands();
    void runNowStartsEnabledTasksAndEndsWhenIdle();
    void schedulerTickStartsADueTask();
    void tableMenuRunsAndStopsTheCurrentTaskBehindThePaintedSplash();
    void closingStopsTheRunningJobAndStartsNothing();

private:
    void addTasks();
    void start();
    // Finds the action by its object name, not by its text. An unknown name gives null, which
    // showsIcon() tolerates but trigger() does not.
    QAction* action(const char* name) const { return m_window->findChild<QAction*>(QLatin1String(name)); }
    void selectTask(qint64 taskId);
    // Lets the task's copy job into its first chunk and holds it there until a stop request, then a while
    // longer, so that the stop wait lasts.
    void holdInFirstChunk(qint64 taskId);

    // Members are destroyed in reverse order, so even without cleanup() the window would go before
    // the jobs, the dialogs and the data folder.
    std::unique_ptr<TestSupport::DataHome> m_home;
    std::unique_ptr<RecordingDialogs> m_dialogs;
    std::unique_ptr<WindowJobs> m_jobs;
    std::unique_ptr<new_scheduller> m_window;
    // Set in the thread that emits the copy's progress and polled by the test's thread, hence
    // atomic.
    std::atomic_bool m_inChunk{false};
    qint64 m_running = 0; // a gated copy task
    qint64 m_quick = 0; // a script that ends at once
};

void TestRunnerSlots::initTestCase()
{
    TestSupport::prepareEmbeddedEngine();
    QVERIFY(QDir::setCurrent(QStringLiteral(RENDAL_BUILD_DIR)));
}

// Every test gets its own data folder, database and window. The tasks have to be stored before
// start(), which expects to find both in the window's table.
void TestRunnerSlots::init()
{
    m_home = std::make_unique<TestSupport::DataHome>();
    m_dialogs = std::make_unique<RecordingDialogs>();
    m_jobs = std::make_unique<WindowJobs>();
    QVERIFY(TestSupport::installAppData(m_home->dataFolder()));
    const QString db = m_home->dataFolder() + QStringLiteral("/RUZU.FDB");
    QCOMPARE(TestSupport::createDatabase(db), QString());
    QVERIFY(TestSupport::openDefault(db));
    addTasks();
    // The connection used to fill the database is closed before the window is created.
    TestSupport::closeDefault();
    start();
}

void TestRunnerSlots::addTasks()
{
    m_running = m_jobs->addRunningTask(WindowJobs::Kind::Copy, QStringLiteral("Долгое"));
    m_quick = m_jobs->addQuickTask(WindowJobs::Kind::Script, QStringLiteral("Быстрое"));
    QVERIFY(m_running > 0 && m_quick > 0);
    for (qint64 id : {m_running, m_quick}) {
        // Due at every tick: an interval of no minutes.
        ScheduleParams s;
        // Ties the schedule to its task. Both tasks get one, which is why a single tick or a
        // run-now is expected to start 2 jobs.
        s.index = id;
        s.enable_scheduler = 1;
        s.repeat_type = 4;
        s.repeat_min = 0;
        QString error;
        QVERIFY2(ScheduleRecords().write(s, &error), qPrintable(error));
    }
}

void TestRunnerSlots::cleanup()
{
    // The gate is opened first, so that a copy still waiting at it can move on before the window
    // is destroyed. The pointer is null when init() gave up early.
    if (m_jobs)
        m_jobs->release();
    // The window goes before the things it works with; the folder holding the database goes last.
    m_window.reset();
    m_jobs.reset();
    m_dialogs.reset();
    m_home.reset();
}

void TestRunnerSlots::start()
{
    m_window = std::make_unique<new_scheduller>();
    // The tests call update_interface() themselves, so the moment at which run-now mode ends is
    // theirs to choose.
    m_window->interfaceTimer()->stop();
    QCOMPARE(m_window->taskTable()->rowCount(), 2);
    QVERIFY(!m_window->schedulerTimer()->isActive());
    // Drops whatever was shown during construction, so each test counts its dialogs from zero.
    m_dialogs->shown.clear();
}

void TestRunnerSlots::selectTask(qint64 taskId)
{
    TaskTableView* table = m_window->taskTable();
    for (int row = 0; row < table->rowCount(); ++row) {
        // Column 0 holds the task id, so the row is found whatever the order of the table.
        if (table->cellData(row, 0, Qt::DisplayRole).toLongLong() == taskId) {
            table->setCurrentCell(row, 1);
            table->selectRow(row);
            return;
        }
    }
    // Leaves only this helper: the calling test goes on, though it is already marked as failed.
    QFAIL("no row");
}

// The job must be started and still waiting at its gate, so that the handler is connected before
// any progress is reported.
void TestRunnerSlots::holdInFirstChunk(qint64 taskId)
{
    ThreadCopy* job = nullptr;
    for (ThreadCopy* listed : m_window->runner().copyJobs()) {
        if (listed->taskId() == taskId)
            job = listed;
    }
    QVERIFY(job);
    // Cleared before connecting, or the wait at the end could succeed on an old value.
    m_inChunk = false;
    connect(
        job, &ThreadCopy::setPercent, job,
        [this, job](qint64, double) {
            // exchange() returns the previous value: the first report gets false and stays to hold
            // the job, later ones get true and leave at once.
            if (m_inChunk.exchange(true))
                return;
            while (!job->isStopRequested())
                QThread::msleep(5);
            // Gives the splash time for the more than 3 paints that the stopping tests demand.
            QThread::msleep(300);
        },
        Qt::DirectConnection);
    // A direct connection runs the handler in the emitting thread, so its sleeping holds the copy
    // and not the test. Opening the gate only after connecting makes sure the first report is
    // caught.
    m_jobs->release();
    QTRY_VERIFY(m_inChunk.load());
}

void TestRunnerSlots::schedulerSwitchWarnsTheOtherCommands()
{
    QSignalSpy blocked(m_window.get(), &new_scheduller::writeBlocked);
    m_window->disable_write();
    QCOMPARE(blocked.size(), 1);
    // takeFirst() also empties the spy, so the next disable_write() is again expected to bring the
    // count to 1.
    QCOMPARE(blocked.takeFirst().at(0).toBool(), false);
    QVERIFY(m_dialogs->shown.isEmpty());

    action("pause_action")->trigger();
    QVERIFY(m_window->schedulerTimer()->isActive());
    QCOMPARE(m_window->schedulerTimer()->interval(), 5000);
    QVERIFY(showsIcon(action("pause_action"), QStringLiteral(":/icons/pause.png")));

    // With the scheduler on, three commands are refused in turn: run-now, the menu's run entry and
    // disable_write(). The expected texts below follow that order.
    action("startnow_action")->trigger();
    QVERIFY(!m_window->runNowMode());
    selectTask(m_quick);
    std::unique_ptr<QMenu> menu(m_window->createTableMenu());
    menuEntry(menu.get(), QStringLiteral("Выполнить текущее задание"))->trigger();
    m_window->disable_write();
    QCOMPARE(blocked.size(), 1);
    QCOMPARE(blocked.takeFirst().at(0).toBool(), true);
    QCOMPARE(m_dialogs->shown.size(), 3);
    const QStringList expected{QStringLiteral("Отключите планировщик !"),
                               QStringLiteral("Для выполенний заданий по одному отключите планировщик!"),
                               QStringLiteral("Для изменения параметров отключите планировщик !")};
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(m_dialogs->shown.at(i).kind, QStringLiteral("warning"));
        QCOMPARE(m_dialogs->shown.at(i).title, QStringLiteral("Внимание!"));
        QCOMPARE(m_dialogs->shown.at(i).text, expected.at(i));
    }
    QVERIFY(!m_window->hasJobs());

    action("pause_action")->trigger();
    QVERIFY(!m_window->schedulerTimer()->isActive());
    QVERIFY(showsIcon(action("pause_action"), QStringLiteral(":/icons/play.png")));
    // Still the 3 earlier warnings: switching the scheduler off raises none.
    QCOMPARE(m_dialogs->shown.size(), 3);
}

void TestRunnerSlots::runNowStartsEnabledTasksAndEndsWhenIdle()
{
    QSignalSpy started(&m_window->runner(), &TaskRunner::jobStarted);
    action("startnow_action")->trigger();
    QVERIFY(m_window->runNowMode());
    QVERIFY(showsIcon(action("startnow_action"), QStringLiteral(":/icons/stop.png")));
    QCOMPARE(started.size(), 2);
    QVERIFY(m_window->runner().isRunning(m_running));
    // While run-now mode is on the scheduler cannot be switched on.
    action("pause_action")->trigger();
    QVERIFY(!m_window->schedulerTimer()->isActive());
    QCOMPARE(m_dialogs->shown.size(), 1);
    QCOMPARE(m_dialogs->shown.first().text, QStringLiteral("Задания уже выполняются !"));

    // The script has ended by itself; the copy waits at its gate until it opens.
    QTRY_COMPARE(m_window->runner().scriptJobs().size(), 0);
    // The copy is still held, so this refresh must keep run-now mode. Only the one after the last
    // job has gone may end it.
    m_window->update_interface();
    QVERIFY(m_window->runNowMode());
    m_jobs->release();
    QTRY_VERIFY(!m_window->hasJobs());
    m_window->update_interface();
    QVERIFY(!m_window->runNowMode());
    QVERIFY(showsIcon(action("startnow_action"), QStringLiteral(":/icons/play_one.png")));
}

void TestRunnerSlots::schedulerTickStartsADueTask()
{
    QSignalSpy started(&m_window->runner(), &TaskRunner::jobStarted);
    // A tick with the scheduler off starts nothing.
    m_window->do_all_tsks();
    QCOMPARE(started.size(), 0);
    action("pause_action")->trigger();
    m_window->schedulerTimer()->stop(); // the test ticks by hand
    // do_all_tsks() needs the scheduler on, so the timer stays active, but with an hour's interval
    // instead of 5000 ms it cannot tick during the test.
    m_window->schedulerTimer()->start(3600 * 1000);
    m_window->do_all_tsks();
    QCOMPARE(started.size(), 2);
    QTRY_COMPARE(TestSupport::storedStatus(m_quick), QStringLiteral("Завершено без ошибок"));
    QVERIFY(!TestSupport::storedLog(m_quick).isEmpty());
    // The running copy is listed, so the next tick leaves it alone.
    m_window->do_all_tsks();
    // Counts copy jobs rather than starts, since the finished script is due again at this tick and
    // may start once more.
    QCOMPARE(m_window->runner().copyJobs().size(), 1);
    QVERIFY(m_window->runner().isRunning(m_running));
}

void TestRunnerSlots::tableMenuRunsAndStopsTheCurrentTaskBehindThePaintedSplash()
{
    selectTask(m_running);
    std::unique_ptr<QMenu> menu(m_window->createTableMenu());
    menuEntry(menu.get(), QStringLiteral("Выполнить текущее задание"))->trigger();
    QVERIFY(m_window->runner().isRunning(m_running));
    QVERIFY(!m_window->runner().isRunning(m_quick));
    // The stop blocks until the job has ended; the splash is repainted meanwhile.
    holdInFirstChunk(m_running);
    menuEntry(menu.get(), QStringLiteral("Остановить текущее задание"))->trigger();
    QVERIFY(!m_window->runner().isRunning(m_running));
    QVERIFY(m_window->waitDisplay().paints() > 3);
    QVERIFY(m_dialogs->shown.isEmpty());
    // The runner no longer reports the task as running, but the job may leave the window's list a
    // little later, so this waits.
    QTRY_VERIFY(!m_window->hasJobs());
}

void TestRunnerSlots::closingStopsTheRunningJobAndStartsNothing()
{
    selectTask(m_running);
    m_window->runtsk();
    QVERIFY(m_window->runner().isRunning(m_running));
    holdInFirstChunk(m_running);
    m_window->close_app();
    QVERIFY(!m_window->runner().isRunning(m_running));
    QVERIFY(m_window->waitDisplay().paints() > 3);
    // Nothing starts after the close, whichever way it is asked for.
    QSignalSpy started(&m_window->runner(), &TaskRunner::jobStarted);
    // An inactive scheduler would by itself make the tick start nothing. With the timer running,
    // and the copy's row still selected for runtsk(), only the close can be what prevents a start.
    m_window->schedulerTimer()->start(3600 * 1000);
    m_window->do_all_tsks();
    m_window->runtsk();
    QCOMPARE(started.size(), 0);
}

QTEST_MAIN(TestRunnerSlots)
#include "TestRunnerSlots.moc"
