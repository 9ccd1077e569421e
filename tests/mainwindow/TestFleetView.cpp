// The window as the console of the computers sharing one server database: the machine column, the filter between
// this computer's tasks and all of them, another computer's run shown from the database, and the question before
// another computer's task runs here; and nothing of it on a database the embedded engine opens.
#include "RecordingDialogs.h"
#include "TestSupport.h"
#include "core/EngineCore.h"
#include "db/DatabaseLink.h"
#include "db/MachineRecords.h"
#include "db/ScheduleRecords.h"
#include "db/Sql.h"
#include "db/TaskRecords.h"
#include "job/RunState.h"
#include "mainwindow/FleetView.h"
#include "mainwindow/TaskFileCommands.h"
#include "mainwindow/TaskTableView.h"
#include "mainwindow/new_scheduller.h"
#include "platform/Clock.h"

#include <QComboBox>
#include <QSettings>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

namespace {

// serverWindow writes the same address as plain text into setup.ini, and the skip messages name it
// too, so a change here has to be made there as well.
const QString host = QStringLiteral("127.0.0.1");

// Makes table content without a database. Only the id and the name differ between rows; the status
// in the third cell stays empty.
TaskListContent content(const QVector<QPair<qint64, QString>>& tasks)
{
    TaskListContent c;
    // Has to match the number of cells put in each row below. The machine column is not part of
    // it: the model adds that one itself as the seventh.
    c.columns = 6;
    for (const auto& task : tasks) {
        TaskListRow row;
        row.cells = {task.first, task.second, QString(), 0, 1, 1};
        c.rows.append(row);
    }
    return c;
}

// The filter hides rows in the view and leaves them in the model, so the names are gathered by
// asking the view about each row. They come in the order shown.
QStringList shownNames(const TaskTableView& view)
{
    QStringList names;
    for (int row = 0; row < view.rowCount(); ++row) {
        if (!view.isRowHidden(row))
            names << view.cellText(row, TaskTableModel::NameColumn);
    }
    return names;
}

} // namespace

// The filter and column tests work on a bare model and view. The window tests open either an
// embedded database or one on a local Firebird server, and those that need the server are skipped
// without one. The import test drives TaskFileCommands directly. Each window is a local variable
// of its test, so it is gone before cleanup takes away the dialogs and the data folder.
class TestFleetView : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void filterShowsThisMachinesTasks_data();
    void filterShowsThisMachinesTasks();
    void filterFollowsSortsRefillsAndNewMachines();
    void machineColumnShowsTheMachine();
    void embeddedWindowHasNoMachineColumnOrFilter();
    void serverWindowShowsMachinesAndTheFilter();
    void otherComputersRunIsShownFromTheDatabase();
    void runNowOfAnotherComputersTaskAsksFirst();
    void importAsksWhetherTasksKeepTheirComputers_data();
    void importAsksWhetherTasksKeepTheirComputers();

private:
    // A window on a new server database as `machine`, with the tasks `tasks` (name, machine) stored before it opens.
    std::unique_ptr<new_scheduller> serverWindow(const QString& machine, const QVector<QPair<QString, QString>>& tasks,
                                                 QHash<QString, qint64>* ids);
    // Filled by serverMissing; the seeding connection and the setup.ini of the window both use it.
    QString m_password;
    // The server database of the current test, removed in cleanup. It also tells a test why it got
    // no window: empty means that there is no server and the test may be skipped, anything else
    // means a failure.
    QString m_path;
    std::unique_ptr<TestSupport::DataHome> m_home;
    std::unique_ptr<RecordingDialogs> m_dialogs;
};

void TestFleetView::initTestCase()
{
    TestSupport::prepareEmbeddedEngine();
    QVERIFY(QDir::setCurrent(QStringLiteral(RENDAL_BUILD_DIR)));
}

void TestFleetView::cleanup()
{
    // The default connection goes first, so that nothing holds the database open when its folder
    // or file is removed.
    TestSupport::closeDefault();
    m_dialogs.reset();
    m_home.reset();
    if (!m_path.isEmpty())
        QFile::remove(m_path);
    // The next test must start with an empty path, or a missing server would be taken for a
    // failure.
    m_path.clear();
}

void TestFleetView::filterShowsThisMachinesTasks_data()
{
    QTest::addColumn<QString>("thisMachine");
    QTest::addColumn<QStringList>("shown");
    // Tasks: "а" on here, "б" on there, "в" on no computer, "г" on " HERE " (the same computer, written otherwise).
    QTest::newRow("here") << QStringLiteral("here")
                          << QStringList{QStringLiteral("а"), QStringLiteral("в"), QStringLiteral("г")};
    // The capital letter differs from the "there" stored with task 2 and must not matter. "в"
    // shows up in each row of this table because a task without a computer belongs to all of them.
    QTest::newRow("there") << QStringLiteral("There") << QStringList{QStringLiteral("б"), QStringLiteral("в")};
    QTest::newRow("a third computer") << QStringLiteral("third") << QStringList{QStringLiteral("в")};
}

void TestFleetView::filterShowsThisMachinesTasks()
{
    QFETCH(QString, thisMachine);
    QFETCH(QStringList, shown);
    TaskTableModel model;
    model.setContent(content(
        {{1, QStringLiteral("а")}, {2, QStringLiteral("б")}, {3, QStringLiteral("в")}, {4, QStringLiteral("г")}}));
    model.setThisMachine(thisMachine);
    model.setMachineColumn(true);
    // Task 3 is left out of the map, which is how the model learns that it has no computer.
    model.setMachines({{1, QStringLiteral("here")}, {2, QStringLiteral("there")}, {4, QStringLiteral(" HERE ")}});
    TaskTableView view;
    view.setTaskModel(&model);
    const QStringList all{QStringLiteral("а"), QStringLiteral("б"), QStringLiteral("в"), QStringLiteral("г")};
    QCOMPARE(shownNames(view), all);
    // For "here": task 1 matches, task 2 is on "there" and is hidden, task 3 has no computer and
    // stays, and " HERE " matches once blanks and case are ignored. That leaves "а", "в", "г".
    view.setOnlyThisMachine(true);
    QCOMPARE(shownNames(view), shown);
    // The rows stay in the model: the helpers that find a task's row answer as before.
    QCOMPARE(view.rowCount(), 4);
    // Task 2 still answers with row 1, although that row is hidden when the filter is set to
    // "here".
    QCOMPARE(model.rowOf(2), 1);
    view.setOnlyThisMachine(false);
    QCOMPARE(shownNames(view), all);
}

void TestFleetView::filterFollowsSortsRefillsAndNewMachines()
{
    TaskTableModel model;
    model.setContent(content({{1, QStringLiteral("а")}, {2, QStringLiteral("б")}, {3, QStringLiteral("в")}}));
    model.setThisMachine(QStringLiteral("here"));
    model.setMachineColumn(true);
    model.setMachines({{1, QStringLiteral("here")}, {2, QStringLiteral("there")}, {3, QStringLiteral("there")}});
    TaskTableView view;
    view.setTaskModel(&model);
    view.setOnlyThisMachine(true);
    QCOMPARE(shownNames(view), QStringList{QStringLiteral("а")});
    // The descending sort moves "а" from row 0 to row 2. Hidden rows are a matter of row numbers
    // in the view, so the filter has to be applied again after a sort; otherwise "в" would now be
    // shown in row 0.
    model.sort(TaskTableModel::NameColumn, Qt::DescendingOrder);
    QCOMPARE(model.taskIdAt(0), qint64(3));
    QCOMPARE(shownNames(view), QStringList{QStringLiteral("а")});
    // A task given to this computer elsewhere shows up; one given away goes.
    model.setMachines({{1, QStringLiteral("there")}, {2, QStringLiteral("here")}, {3, QStringLiteral("there")}});
    QCOMPARE(shownNames(view), QStringList{QStringLiteral("б")});
    // A refill keeps the machines read, and the filter.
    model.setContent(content(
        {{1, QStringLiteral("а")}, {2, QStringLiteral("б")}, {3, QStringLiteral("в")}, {4, QStringLiteral("г")}}));
    // "б" is shown because the map set before the refill gives it to this computer. The new task 4
    // is not in that map, so it counts as a task without a computer and is shown too.
    QCOMPARE(shownNames(view), (QStringList{QStringLiteral("б"), QStringLiteral("г")}));
    // The refill brings content with 6 columns, yet the machine column stays switched on and makes
    // it 7.
    QCOMPARE(model.columnCount(), 7);
}

void TestFleetView::machineColumnShowsTheMachine()
{
    TaskTableModel model;
    model.setContent(content({{1, QStringLiteral("а")}, {2, QStringLiteral("б")}}));
    QCOMPARE(model.columnCount(), 6);
    QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
    model.setMachineColumn(true);
    // A change in the number of columns is announced by a model reset, while new machine names
    // below only emit dataChanged.
    QCOMPARE(reset.count(), 1);
    QCOMPARE(model.columnCount(), 7);
    QCOMPARE(model.headerData(TaskTableModel::MachineColumn, Qt::Horizontal).toString(), QStringLiteral("Компьютер"));
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    model.setMachines({{2, QStringLiteral("склад")}});
    QCOMPARE(changed.count(), 1);
    QCOMPARE(model.index(1, TaskTableModel::MachineColumn).data().toString(), QStringLiteral("склад"));
    // Task 1 is not in the map: its cell is empty, and only the tooltip says what an empty cell
    // means.
    QCOMPARE(model.index(0, TaskTableModel::MachineColumn).data().toString(), QString());
    QCOMPARE(model.index(0, TaskTableModel::MachineColumn).data(Qt::ToolTipRole).toString(),
             TaskTableModel::anyMachineText());
    // Sorted by the machine, the task without one comes first.
    model.sort(TaskTableModel::MachineColumn, Qt::DescendingOrder);
    // The order here is descending, so the empty name goes last and task 2 with "склад" moves to
    // row 0.
    QCOMPARE(model.taskIdAt(0), qint64(2));
    model.setMachineColumn(false);
    QCOMPARE(model.columnCount(), 6);
}

void TestFleetView::embeddedWindowHasNoMachineColumnOrFilter()
{
    m_home = std::make_unique<TestSupport::DataHome>();
    m_dialogs = std::make_unique<RecordingDialogs>();
    QVERIFY(TestSupport::installAppData(m_home->dataFolder()));
    const QString db = m_home->dataFolder() + QStringLiteral("/RUZU.FDB");
    QCOMPARE(TestSupport::createDatabase(db), QString());
    QVERIFY(TestSupport::openDefault(db));
    TestSupport::addCopyTask(QStringLiteral("Своё"), 1);
    TestSupport::closeDefault();
    new_scheduller w;
    w.interfaceTimer()->stop();
    // The whole feature depends on this answer. For a database the embedded engine opens it is
    // false, and then neither the combo box nor the FleetView object is created at all.
    QVERIFY(!MachineRecords::isShared());
    QCOMPARE(w.taskTable()->columnCount(), 6);
    QVERIFY(!w.taskTable()->taskModel()->hasMachineColumn());
    QVERIFY(!w.findChild<QComboBox*>(QStringLiteral("machineFilter")));
    QVERIFY(!w.findChild<FleetView*>());
}

// Creates a database on the server, stores the tasks over a connection of its own, writes a
// setup.ini that leads to that database and only then builds the window, which finds all of it in
// place. The ids of the stored tasks are returned in ids by name, so names must differ. On failure
// the result is null, and m_path tells the caller whether to skip or to fail.
std::unique_ptr<new_scheduller> TestFleetView::serverWindow(const QString& machine,
                                                            const QVector<QPair<QString, QString>>& tasks,
                                                            QHash<QString, qint64>* ids)
{
    // An empty answer means that the server can be used. The password is filled by the same call,
    // so this has to come before anything that connects.
    const QString missing = TestSupport::serverMissing(&m_password);
    if (!missing.isEmpty()) {
        // Only a run that needs the server fails without one.
        if (TestSupport::serverRequired())
            m_path = missing;
        // With m_path still empty the calling test is skipped. When the server is required, m_path
        // holds the reason, the skip does not apply, and the test fails at QVERIFY(w).
        return nullptr;
    }
    const QString created = TestSupport::makeServerTestDatabase(host, QStringLiteral("rendal-fleetview"), &m_path);
    if (!created.isEmpty()) {
        // The caller only sees a null pointer, so the reason is written to the test log here.
        qWarning("%s", qPrintable(created));
        return nullptr;
    }
    {
        // The inner block ends the life of the connection object and its queries before
        // removeDatabase is called below. Qt warns that the connection is still in use if a copy
        // of it is left.
        QSqlDatabase seed = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), QStringLiteral("seed"));
        DatabaseLink::applySettings(seed, {host, m_path, QStringLiteral("SYSDBA"), m_password});
        if (!seed.open())
            return nullptr;
        for (const auto& task : tasks) {
            QSqlQuery q(seed);
            // The procedure is read like a table: the new id comes back as a row, so the call has
            // succeeded only if first() finds one.
            if (!Sql::run(q, Sql::selectProcedure(QStringLiteral("INSERT_NEW_SCRIPT"), 3),
                          {task.first, QStringLiteral("quit();"), 2})
                || !q.first())
                return nullptr;
            const qint64 id = Sql::int64(q, 0);
            // The id has been read by now. Clearing ends the statement, so that the same query
            // object can run the next procedure.
            q.clear();
            ids->insert(task.first, id);
            // A task with an empty machine name gets no entry at all. That is the case of a task
            // any computer may run.
            if (!task.second.isEmpty()
                && !Sql::run(q, Sql::executeProcedure(QStringLiteral("SET_TASK_MACHINE"), 2), {id, task.second}))
                return nullptr;
        }
        seed.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("seed"));
    m_home = std::make_unique<TestSupport::DataHome>();
    m_dialogs = std::make_unique<RecordingDialogs>();
    if (!TestSupport::installAppData(m_home->dataFolder()))
        return nullptr;
    // Opened with Truncate, so nothing remains of a setup.ini that was there before. It must be
    // complete before the window is built.
    QFile ini(m_home->dataFolder() + QStringLiteral("/setup.ini"));
    if (!ini.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return nullptr;
    // The first section leads the window to the server database, and machine_name decides which
    // computer the window takes itself for. Two computers sharing one database are imitated by
    // that name alone.
    ini.write("[Main]\nHOST=127.0.0.1\nDatabaseName=" + m_path.toUtf8() + "\nUserName=SYSDBA\nPassword="
              + m_password.toUtf8() + "\n[MainSetup]\nmachine_name=" + machine.toUtf8() + "\n");
    ini.close();
    auto w = std::make_unique<new_scheduller>();
    // Stops the refresh of the interface only. The window goes on reading the state of the shared
    // database, which the tests wait for with QTRY checks.
    w->interfaceTimer()->stop();
    return w;
}

void TestFleetView::serverWindowShowsMachinesAndTheFilter()
{
    QHash<QString, qint64> ids;
    auto w = serverWindow(QStringLiteral("этот"),
                          {{QStringLiteral("Моё"), QStringLiteral("этот")},
                           {QStringLiteral("Чужое"), QStringLiteral("другой")},
                           {QStringLiteral("Общее"), QString()}},
                          &ids);
    // Only a missing server leads to a skip. Any later failure has already set m_path and is
    // caught by the check of w.
    if (!w && m_path.isEmpty())
        QSKIP("no Firebird server on 127.0.0.1");
    QVERIFY(w);
    QVERIFY(MachineRecords::isShared());
    TaskTableView* table = w->taskTable();
    TaskTableModel* model = table->taskModel();
    QCOMPARE(table->columnCount(), 7);
    QVERIFY(!table->isColumnHidden(TaskTableModel::MachineColumn));
    QCOMPARE(table->cellText(model->rowOf(ids.value(QStringLiteral("Чужое"))), TaskTableModel::MachineColumn),
             QStringLiteral("другой"));
    QCOMPARE(table->cellText(model->rowOf(ids.value(QStringLiteral("Общее"))), TaskTableModel::MachineColumn),
             QString());
    auto* filter = w->findChild<QComboBox*>(QStringLiteral("machineFilter"));
    QVERIFY(filter);
    QCOMPARE(filter->currentText(), FleetView::allMachinesText());
    QVERIFY(!filter->toolTip().isEmpty());
    QCOMPARE(shownNames(*table).size(), 3);
    // Choosing the entry applies the filter at once and stores the choice in the settings as
    // "this". The entry is looked up by its text, so its position in the list does not matter.
    filter->setCurrentIndex(filter->findText(FleetView::thisMachineText()));
    QCOMPARE(shownNames(*table), (QStringList{QStringLiteral("Моё"), QStringLiteral("Общее")}));
    QCOMPARE(w->settings()->value(QStringLiteral("MainSetup/machine_filter")).toString(), QStringLiteral("this"));
    // Every computer a task is given to is among the names the editor offers.
    QStringList names;
    QVERIFY(MachineRecords::machineNames(names, nullptr));
    QVERIFY2(names.contains(QStringLiteral("другой")), qPrintable(names.join(QLatin1Char(','))));
    // A task given to this computer by another one's window shows up at the next reading.
    QVERIFY(MachineRecords::setTaskMachine(ids.value(QStringLiteral("Чужое")), QStringLiteral("ЭТОТ"), nullptr));
    // The filter still stands at this computer, so three names mean that the task given over has
    // joined the other two. The name was stored as "ЭТОТ" while the window calls itself "этот":
    // the case is ignored here as well.
    QTRY_COMPARE(shownNames(*table).size(), 3);
}

void TestFleetView::otherComputersRunIsShownFromTheDatabase()
{
    QHash<QString, qint64> ids;
    auto w = serverWindow(QStringLiteral("этот"), {{QStringLiteral("Чужое"), QStringLiteral("другой")}}, &ids);
    if (!w && m_path.isEmpty())
        QSKIP("no Firebird server on 127.0.0.1");
    QVERIFY(w);
    const qint64 taskId = ids.value(QStringLiteral("Чужое"));
    TaskTableModel* model = w->taskTable()->taskModel();
    // The other computer claims the task, then stores its status and percent as its run goes.
    ClaimOutcome outcome;
    // The name and the number 4242 identify the holder of the claim; releaseClaim below is given
    // the same pair.
    QVERIFY(MachineRecords::claimTask(taskId, QStringLiteral("другой"), 4242, 180, &outcome, nullptr));
    QVERIFY(outcome.won);
    // The test has written no status of its own so far: after the claim alone the row shows the
    // task as running.
    QTRY_COMPARE(model->statusText(taskId), RunStates::text(RunState::Running));
    const int row = model->rowOf(taskId);
    QVERIFY(model->index(row, TaskTableModel::StatusColumn)
                .data(Qt::ToolTipRole)
                .toString()
                .contains(TaskTableModel::runningElsewhereText(QStringLiteral("другой"))));
    QCOMPARE(model->runningElsewhere(taskId), QStringLiteral("другой"));
    QSqlQuery q;
    QVERIFY(Sql::run(q, Sql::executeProcedure(QStringLiteral("SET_TASK_PERCENT"), 2), {taskId, 40}));
    // The statement's transaction ends with the query.
    q.clear();
    // The value arrives with one of the window's readings of the database, so the check has to
    // wait for it.
    QTRY_COMPARE(model->percentOf(taskId), 40);
    QVERIFY(Sql::run(q, QStringLiteral("update TASKS set STATUS = ? where ID = ?"),
                     {RunStates::text(RunState::RunningWithErrors), taskId}));
    // Ends the transaction of the update; until then the window's own connection would not see the
    // new status.
    q.clear();
    QTRY_COMPARE(model->statusText(taskId), RunStates::text(RunState::RunningWithErrors));
    // The run ends there: the row shows what that computer stored, and no longer names it.
    QVERIFY(Sql::run(q, QStringLiteral("update TASKS set STATUS = ?, PERCENT = 100 where ID = ?"),
                     {RunStates::text(RunState::FinishedWithErrors), taskId}));
    q.clear();
    // Released only after the final status and percent are stored. A window that finds the claim
    // gone then already finds the end of the run in the row, and not a state from its middle.
    QVERIFY(MachineRecords::releaseClaim(taskId, QStringLiteral("другой"), 4242, nullptr));
    QTRY_COMPARE(model->statusText(taskId), RunStates::text(RunState::FinishedWithErrors));
    QCOMPARE(model->percentOf(taskId), 100);
    // An empty name means that no other computer runs the task any more.
    QCOMPARE(model->runningElsewhere(taskId), QString());
    QVERIFY(!model->index(model->rowOf(taskId), TaskTableModel::StatusColumn)
                 .data(Qt::ToolTipRole)
                 .toString()
                 .contains(QStringLiteral("другой")));
}

void TestFleetView::runNowOfAnotherComputersTaskAsksFirst()
{
    QHash<QString, qint64> ids;
    auto w = serverWindow(QStringLiteral("этот"), {{QStringLiteral("Чужое"), QStringLiteral("другой")}}, &ids);
    if (!w && m_path.isEmpty())
        QSKIP("no Firebird server on 127.0.0.1");
    QVERIFY(w);
    const qint64 taskId = ids.value(QStringLiteral("Чужое"));
    // runtsk works on the current row, so the task has to be made current first.
    w->taskTable()->setCurrentCell(w->taskTable()->taskModel()->rowOf(taskId), TaskTableModel::NameColumn);
    // The answer is queued beforehand because the question is asked and answered inside runtsk,
    // before that call returns.
    m_dialogs->choices.enqueue(QStringLiteral("Отмена"));
    w->runtsk();
    const QList<RecordingDialogs::Shown> asked = m_dialogs->shownOf(QStringLiteral("choice"));
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked.first().text, FleetView::runHereQuestion(QStringLiteral("Чужое"), QStringLiteral("другой")));
    QCOMPARE(m_dialogs->choiceButtons.last(),
             (QStringList{QStringLiteral("Выполнить здесь"), QStringLiteral("Отмена")}));
    // The cancelled question must leave no job behind, not even one that waits to start.
    QVERIFY(!w->hasJobs());
}

void TestFleetView::importAsksWhetherTasksKeepTheirComputers_data()
{
    QTest::addColumn<bool>("shared");
    QTest::addColumn<QByteArray>("machineElement");
    QTest::addColumn<QString>("choice");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<int>("stored");
    QTest::addColumn<QString>("machine");
    // The file names "склад", while the test tells the commands that this computer is "здесь", so
    // the question is due in the rows that share a database.
    const QByteArray other("<machine>склад</machine>");
    QTest::newRow("keep") << true << other << QStringLiteral("Оставить компьютеры файла") << true << 1
                          << QStringLiteral("склад");
    QTest::newRow("give") << true << other << QStringLiteral("Передать этому компьютеру") << true << 1
                          << QStringLiteral("здесь");
    QTest::newRow("cancel") << true << other << QStringLiteral("Отмена") << true << 0 << QString();
    // The names differ only in case, so there is nothing to ask. The name is stored as the file
    // writes it, not as this computer does.
    QTest::newRow("this computer's own") << true << QByteArray("<machine>ЗДЕСЬ</machine>") << QString() << false << 1
                                         << QStringLiteral("ЗДЕСЬ");
    QTest::newRow("older file") << true << QByteArray() << QString() << false << 1 << QString();
    // Without a shared database the computer named in the file is dropped: no question is asked
    // and the task is stored without one.
    QTest::newRow("embedded database") << false << other << QString() << false << 1 << QString();
}

void TestFleetView::importAsksWhetherTasksKeepTheirComputers()
{
    QFETCH(bool, shared);
    QFETCH(QByteArray, machineElement);
    QFETCH(QString, choice);
    QFETCH(bool, asked);
    QFETCH(int, stored);
    QFETCH(QString, machine);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString db = dir.filePath(QStringLiteral("RUZU.FDB"));
    QCOMPARE(TestSupport::createDatabase(db), QString());
    QVERIFY(TestSupport::openDefault(db));
    QFile file(dir.filePath(QStringLiteral("tasks.xml")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The smallest file the import takes here: one task with a name, the machine element of the
    // data row and an empty plan.
    file.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<TASKS><TASK_DATA><taskname>Привезённое</taskname>"
               + machineElement + "</TASK_DATA><TASK_PLAN></TASK_PLAN></TASKS>\n");
    file.close();
    m_dialogs = std::make_unique<RecordingDialogs>();
    m_dialogs->picks.enqueue({file.fileName()});
    // An empty choice marks a row in which no question is expected, so no answer is queued for it.
    if (!choice.isEmpty())
        m_dialogs->choices.enqueue(choice);
    TaskRecords tasks;
    ScheduleRecords schedules;
    QStringList console;
    // The wait splash shows over the window.
    QWidget window;
    TaskFileCommands commands(&window, tasks, schedules, Clock::system(),
                              [&console](const QString& line) { console << line; });
    // "shared" is handed over as a plain flag, so the question can be tested on an embedded
    // database and needs no server.
    commands.setMachine(shared, QStringLiteral("здесь"));
    // The import gives true in the row "cancel" too: turning the question down is not an error, it
    // just stores nothing.
    QVERIFY(commands.importTasks());
    const QList<RecordingDialogs::Shown> questions = m_dialogs->shownOf(QStringLiteral("choice"));
    QCOMPARE(questions.size(), asked ? 1 : 0);
    if (asked)
        QCOMPARE(questions.first().text,
                 TaskFileCommands::machineQuestion({QStringLiteral("склад")}, QStringLiteral("здесь")));
    QVector<PlanItem> items;
    QVERIFY(schedules.planItems(items, nullptr));
    QCOMPARE(items.size(), stored);
    // With nothing stored there is no first item to look at. Otherwise it is the only one, and its
    // computer is compared with the expected name.
    if (stored == 1) {
        QString given;
        QVERIFY(MachineRecords::taskMachine(items.first().taskId, &given, nullptr));
        QCOMPARE(given, machine);
    }
    // Complaints of the import would go to the console function given above, so each row has to
    // end with no line written.
    QVERIFY2(console.isEmpty(), qPrintable(console.join(QLatin1Char('\n'))));
}

QTEST_MAIN(TestFleetView)
#include "TestFleetView.moc"
