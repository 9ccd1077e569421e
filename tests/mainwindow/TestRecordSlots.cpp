// The main window's slots that store tasks, schedules, run states and logs, on the database the window
// creates in a fresh data folder for every test.
#include "RecordingDialogs.h"
#include "TestSupport.h"
#include "db/Sql.h"
#include "db/TaskStatusLog.h"
#include "editor/SchedulePage.h"
#include "mainwindow/TaskTable.h"
#include "mainwindow/new_scheduller.h"

#include "mainwindow/TaskTableView.h"
#include <QListWidget>
#include <QSqlQuery>
#include <QStandardItemModel>
#include <QTextBrowser>
#include <QtTest>

#include "WindowJobs.h"
#include "scheduler/TaskRunner.h"

namespace {

// Stands in for the schedule page that plantsk() fills. It hands out a real list widget and logs
// the two page calls in order, so a test can check what was filled and what the list held when the
// editor opened.
class FakeSchedulePage : public SchedulePage
{
public:
    QListWidget* planItems() override { return &list; }
    void switchToSchedulePage() override { calls << QStringLiteral("switch"); }
    void showEditor() override
    {
        calls << QStringLiteral("show");
        // Takes the id of the current item at the moment of the call, so a selection made only
        // after showEditor() would not count. It is -1 when the list has no current item.
        shownWith = list.currentItem() ? list.currentItem()->data(Qt::UserRole).toLongLong() : -1;
    }
    QListWidget list;
    QStringList calls;
    // Starts at -2 to tell a page whose editor was not opened from one opened without a current
    // item, which gives -1.
    qint64 shownWith = -2;
};

// Reads the column straight from the database, past the window, so the window's own reading code
// cannot hide a wrong value. A missing task or a failed query gives an empty string, which differs
// from the times the tests expect.
QString lastRunOf(qint64 id)
{
    QSqlQuery q;
    q.exec(QStringLiteral("SELECT LAST_RUN FROM TASKS WHERE ID = %1").arg(id));
    return q.first() ? Sql::text(q, 0) : QString();
}

// The stored positions of a task's file-mask entries (kind 1 of the list table).
QList<qint64> maskPositions(qint64 id)
{
    // The query sorts ascending, so first() and last() on the result are the lowest and the
    // highest position. The edit test relies on that when it compares old and new positions. An
    // empty list means that the task has no masks or that the query failed.
    QList<qint64> pos;
    QSqlQuery q;
    q.exec(QStringLiteral("SELECT POS FROM TASK_LIST_ITEMS WHERE KIND = 1 AND TASK_ID = %1 ORDER BY POS").arg(id));
    while (q.next())
        pos << Sql::int64(q, 0);
    return pos;
}

// Keeps the order from top to bottom, so comparing the result also checks how the list was sorted.
QStringList itemsOf(const QListWidget& list)
{
    QStringList texts;
    for (int i = 0; i < list.count(); ++i)
        texts << list.item(i)->text();
    return texts;
}

} // namespace

// Each test, and each row of a data-driven test, runs between its own init() and cleanup(), with a
// new folder, database and window. Tests may therefore drop stored procedures to force a failure
// without affecting the next one. A method ending in _data supplies the rows that its namesake
// fetches.
class TestRecordSlots : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void addDataStoresEveryParameterAndSelectsTheRow();
    void editDataWithoutChangesRewritesListsAndKeepsLastRun();
    void scriptSlots();
    void recordBoxes_data();
    void recordBoxes();
    void listFailureWritesTheConsoleBeforeTheBox_data();
    void listFailureWritesTheConsoleBeforeTheBox();
    void readFailuresGoToTheConsole_data();
    void readFailuresGoToTheConsole();
    void scheduleSlots();
    void takenNameAsksBeforeTheAdd_data();
    void takenNameAsksBeforeTheAdd();
    void copyOfATakenNameAsksToo();
    void plantskSelectsTheCurrentTaskAmongSameNames();
    void plantskEdges_data();
    void plantskEdges();
    void writeTaskStatus_data();
    void writeTaskStatus();
    void clearLogFailureWarnsAndGoesOn();
    void saveThreadLog_data();
    void saveThreadLog();
    void saveThreadLogFailureGoesToTheConsole();
    void refillKeepsWhatTheRunReported_data();
    void refillKeepsWhatTheRunReported();
    void megabyteLogStoredAndShownWhole();
    void viewLog_data();
    void viewLog();
    void viewLogFailureKeepsTheList();
    void cleaErrs_data();
    void cleaErrs();
    void cleaErrsFailure();
    void clearAll_data();
    void clearAll();
    void clearAllFailure();

private:
    void start();
    qint64 addTask(const QString& name);
    void setClearLog(bool on);
    QString cellOf(qint64 id) const;
    void setCell(qint64 id, const QString& text);
    // A task of the list's kind with a started job that runs on or has finished but is still listed; its TaskId.
    qint64 addJob(const QString& list, bool running);

    // cleanup() resets these four by hand in the order they need. Plain member destruction runs in
    // reverse order of declaration and would drop m_jobs before the window that awaits those jobs.
    std::unique_ptr<TestSupport::DataHome> m_home;
    std::unique_ptr<RecordingDialogs> m_dialogs;
    std::unique_ptr<new_scheduller> m_window;
    std::unique_ptr<WindowJobs> m_jobs;
};

// Runs once, before the first window is built. The engine has to be prepared before any window
// opens a database, and the current directory is set to the build folder so that relative paths do
// not depend on where the test was started.
void TestRecordSlots::initTestCase()
{
    TestSupport::prepareEmbeddedEngine();
    QVERIFY(QDir::setCurrent(QStringLiteral(RENDAL_BUILD_DIR)));
}

// The order matters. The data folder must be in place before start() builds the window, because
// the window creates its database there. The dialog recorder also exists before the window does.
void TestRecordSlots::init()
{
    m_home = std::make_unique<TestSupport::DataHome>();
    QVERIFY(m_home->isValid());
    QVERIFY(TestSupport::installAppData(m_home->dataFolder()));
    m_dialogs = std::make_unique<RecordingDialogs>();
    m_jobs = std::make_unique<WindowJobs>();
    start();
}

// Undoes init() after each test. A failed check in init() returns at once, so m_jobs can still be
// null here and is tested before use.
void TestRecordSlots::cleanup()
{
    // The gates open before the window stops and awaits its jobs.
    if (m_jobs)
        m_jobs->release();
    // The window goes first, while the jobs it waits for still exist. The data folder goes last,
    // since the window's database lies in it.
    m_window.reset();
    m_jobs.reset();
    m_dialogs.reset();
    m_home.reset();
}

// Builds the window and leaves it idle: its timer is stopped, the database link has been checked,
// and the list of recorded boxes is emptied so that a test counts only the boxes it causes itself.
void TestRecordSlots::start()
{
    m_window = std::make_unique<new_scheduller>();
    m_window->interfaceTimer()->stop(); // ticks are driven by the tests
    QVERIFY(DatabaseLink::probe());
    m_dialogs->shown.clear();
}

// Adds a copy task with fixed paths through the window, so the window's usual rules apply. The new
// row becomes the current one, and a name that is already taken brings up the choice box. If the
// user skips, the result is -1, so a test that adds the same name twice must queue an answer
// first.
qint64 TestRecordSlots::addTask(const QString& name)
{
    CopyTaskParams task;
    task.taskname = name;
    task.sourcefilesnames = QStringList{QStringLiteral("/src")};
    task.destdir = QStringLiteral("/dst");
    return m_window->addCopyTask(task);
}

void TestRecordSlots::setClearLog(bool on)
{
    // save_setup() takes the whole set of settings by position, and only the argument after the
    // two empty strings varies here. The settings are read back at once, so a shifted argument
    // fails in this helper and not later in a log check.
    m_window->save_setup(0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 60, QString(),
                         QString(), on ? 1 : 0, 1, 1, 0, 1, 0, 0);
    QCOMPARE(m_window->programSettings().clear_log, on);
}

QString TestRecordSlots::cellOf(qint64 id) const
{
    // The row is looked up by id because adding tasks and refilling the table can move rows.
    // Column 2 holds the run state. A task without a row gives "<no row>", which cannot be
    // mistaken for an empty state.
    const int row = m_window->taskTable()->taskModel()->rowOf(id);
    if (row < 0)
        return QStringLiteral("<no row>");
    return m_window->taskTable()->cellText(row, 2);
}

// Changes only the table and leaves the database alone. Tests use it to put a task into a run
// state without running it. A later fillTaskTable() may replace the text with the stored state, so
// call this after the refill.
void TestRecordSlots::setCell(qint64 id, const QString& text)
{
    const int row = m_window->taskTable()->taskModel()->rowOf(id);
    QVERIFY(row >= 0);
    m_window->taskTable()->setCellText(row, 2, text);
}

qint64 TestRecordSlots::addJob(const QString& list, bool running)
{
    const WindowJobs::Kind kind = list == QLatin1String("copy") ? WindowJobs::Kind::Copy : WindowJobs::Kind::Script;
    // A running task keeps its job going until m_jobs->release() is called, while a quick task
    // ends by itself.
    const qint64 id = running ? m_jobs->addRunningTask(kind, QStringLiteral("работа"))
                              : m_jobs->addQuickTask(kind, QStringLiteral("быстро"));
    // The runner starts nothing by hand from an empty table.
    m_window->fillTaskTable();
    // The id is checked first, so start() is not called for a task that could not be added. Either
    // failure gives -1, which callers catch by testing for an id above zero.
    if (id <= 0 || !m_jobs->start(*m_window, id, !running))
        return -1;
    return id;
}

// Sends a value through each parameter of add_data() and reads the task back with readCopyTask().
// The arguments are long runs of ints and strings passed by position, so many of the values differ
// to bring out a swap.
void TestRecordSlots::addDataStoresEveryParameterAndSelectsTheRow()
{
    // A second task makes the check of the current row meaningful: with one row in the table, any
    // selection would look right.
    const qint64 other = addTask(QStringLiteral("Другое"));
    QStandardItemModel ext, files, dirs;
    TestSupport::fillModel(&ext, {{QStringLiteral("*.тмп 'a'; \"b\""), 1}, {QStringLiteral("*.bak"), 2}});
    TestSupport::fillModel(&files, {{QStringLiteral("/etc/файл"), 0}});
    TestSupport::fillModel(&dirs, {{QStringLiteral("/var/log"), 2}});
    // Single quotes, double quotes, a semicolon and a line break would damage a statement built by
    // pasting text together. The string is attached to the name, the paths and the commands to
    // show that they are stored unchanged.
    const QString quirky = QStringLiteral("'один'; \"два\"\nтри");
    // The stored time has whole seconds only, so a margin is needed. A stamp taken at 12:00:05.700
    // reads back as 12:00:05.000, which is earlier than the call itself but still later than a
    // start time of 12:00:04.700.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    // The source list holds a text with a line break, an empty entry and a plain path. The exact
    // list that comes back is checked below.
    const qint64 id = m_window->add_data(
        QStringLiteral("Имя ") + quirky, {QStringLiteral("/a ") + quirky, QString(), QStringLiteral("/c")},
        QStringLiteral("/dst ") + quirky, 1, QStringLiteral("yyyy-MM-dd"), 1, 0, 1, 1, QStringLiteral("15"), 3, &ext,
        &files, &dirs, 1, 2, QStringLiteral("123456789012"), 1, 1, QStringLiteral(" before ") + quirky,
        QStringLiteral(" -b "), QStringLiteral(" /b "), 1, QStringLiteral(" after "), QStringLiteral(" -a ") + quirky,
        QStringLiteral(" /a "), 1, true, 1);
    const QDateTime after = QDateTime::currentDateTime().addSecs(1);
    QVERIFY(id > 0 && id != other);
    QVERIFY(m_dialogs->shown.isEmpty());

    // readCopyTask() fills the models these pointers refer to, so they have to be set before the
    // call.
    QStandardItemModel e2, f2, d2;
    CopyTaskParams t;
    t.ext = &e2;
    t.files = &f2;
    t.dirs = &d2;
    QVERIFY(m_window->readCopyTask(id, t));
    QCOMPARE(t.taskname, QStringLiteral("Имя ") + quirky);
    // Three sources went in and four come out. A line break separates entries in the stored list,
    // so the first source, which contains one, returns as two entries. The empty source keeps its
    // place in third position.
    QCOMPARE(
        t.sourcefilesnames,
        (QStringList{QStringLiteral("/a 'один'; \"два\""), QStringLiteral("три"), QString(), QStringLiteral("/c")}));
    QCOMPARE(t.destdir, QStringLiteral("/dst ") + quirky);
    QCOMPARE(t.create_add_dir, 1);
    QCOMPARE(t.name_add_dir, QStringLiteral("yyyy-MM-dd"));
    QCOMPARE(t.docleardest, 1);
    QCOMPARE(t.notrewrite, 0);
    QCOMPARE(t.reWrite, 1);
    QCOMPARE(t.exDate, 1);
    QCOMPARE(t.ex_Date_Copy, QStringLiteral("15"));
    QCOMPARE(t.condition, 3);
    QCOMPARE(t.exSize, 1);
    QCOMPARE(t.condition_2, 2);
    QCOMPARE(t.ex_Size_Copy, QStringLiteral("123456789012"));
    QCOMPARE(t.sizeCombo, 1);
    QCOMPARE(t.do_before, 1);
    QCOMPARE(t.execute_before, QStringLiteral(" before ") + quirky);
    QCOMPARE(t.execute_before_cmd, QStringLiteral(" -b "));
    QCOMPARE(t.execute_before_dir, QStringLiteral(" /b "));
    QCOMPARE(t.do_after, 1);
    QCOMPARE(t.execute_after, QStringLiteral(" after "));
    QCOMPARE(t.execute_after_cmd, QStringLiteral(" -a ") + quirky);
    QCOMPARE(t.execute_after_dir, QStringLiteral(" /a "));
    QCOMPARE(t.cmp_md5, 1);
    QCOMPARE(t.noRecursive, true);
    QCOMPARE(t.index, 1);
    QCOMPARE(e2.rowCount(), 2);
    // Lists come back in reverse order: "*.bak" was written second and is read first. Column 1
    // carries the number stored with each entry, and it must travel with its text, so the mask now
    // in row 1 still has its 1.
    QCOMPARE(e2.index(0, 0).data().toString(), QStringLiteral("*.bak"));
    QCOMPARE(e2.index(1, 0).data().toString(), QStringLiteral("*.тмп 'a'; \"b\""));
    QCOMPARE(e2.index(1, 1).data().toInt(), 1);
    QCOMPARE(f2.rowCount(), 1);
    QCOMPARE(d2.index(0, 1).data().toInt(), 2);

    // The stored text has colons between all its parts, as in 01:01:2000:00:00:00, and the format
    // here must match it. A text that does not parse gives an invalid date.
    const QDateTime stamped = QDateTime::fromString(lastRunOf(id), QStringLiteral("dd:MM:yyyy:HH:mm:ss"));
    QVERIFY2(stamped >= before && stamped <= after, qPrintable(lastRunOf(id)));
    TaskTableView* table = m_window->taskTable();
    QCOMPARE(table->rowCount(), 2);
    // The expected row is found by id, not by position, since the table decides where the new task
    // goes.
    QCOMPARE(table->currentRow(), table->taskModel()->rowOf(id));
    QCOMPARE(table->currentColumn(), 1);
    QCOMPARE(table->cellText(table->currentRow(), 1), QStringLiteral("Имя ") + quirky);
}

// Saves a task exactly as it was read. The lists must be written anew even though nothing changed,
// while the last-run time must stay, because an edit is not a run.
void TestRecordSlots::editDataWithoutChangesRewritesListsAndKeepsLastRun()
{
    QStandardItemModel ext, files, dirs;
    TestSupport::fillModel(&ext, {{QStringLiteral("x"), 0}, {QStringLiteral("y"), 1}, {QStringLiteral("z"), 2}});
    TestSupport::fillModel(&dirs, {{QStringLiteral("/d"), 1}});
    CopyTaskParams task;
    task.taskname = QStringLiteral("Правка");
    task.ext = &ext;
    task.files = &files;
    task.dirs = &dirs;
    const qint64 id = m_window->addCopyTask(task);
    const qint64 other = addTask(QStringLiteral("А первое"));
    QVERIFY(id > 0 && other > 0);
    // A fixed time far in the past makes a new stamp visible. Had edit_data() written the current
    // time, the comparison below would fail.
    QVERIFY(TestSupport::executeProcedure(QStringLiteral("SET_LAST_RUN_TIME"),
                                          {id, QStringLiteral("01:01:2000:00:00:00")}));
    // The positions are the trace that tells a rewrite from no write at all, because the texts are
    // the same before and after.
    const QList<qint64> oldPositions = maskPositions(id);
    QCOMPARE(oldPositions.size(), 3);

    // What the editor shows after reading the task: the lists reversed.
    QStandardItemModel e2, f2, d2;
    CopyTaskParams shown;
    shown.ext = &e2;
    shown.files = &f2;
    shown.dirs = &d2;
    QVERIFY(m_window->readCopyTask(id, shown));
    // The other task is made current first, so the final check proves that edit_data() itself
    // moves the selection to the edited row.
    m_window->taskTable()->setCurrentCell(m_window->taskTable()->taskModel()->rowOf(other), 1);
    m_window->edit_data(id, shown.taskname, shown.sourcefilesnames, shown.destdir, shown.create_add_dir,
                        shown.name_add_dir, shown.docleardest, shown.notrewrite, shown.reWrite, shown.exDate,
                        shown.ex_Date_Copy, shown.condition, shown.ext, shown.files, shown.dirs, shown.exSize,
                        shown.condition_2, shown.ex_Size_Copy, shown.sizeCombo, shown.do_before, shown.execute_before,
                        shown.execute_before_cmd, shown.execute_before_dir, shown.do_after, shown.execute_after,
                        shown.execute_after_cmd, shown.execute_after_dir, shown.cmp_md5, shown.noRecursive,
                        shown.index);
    QVERIFY(m_dialogs->shown.isEmpty());
    QCOMPARE(lastRunOf(id), QStringLiteral("01:01:2000:00:00:00"));
    const QList<qint64> newPositions = maskPositions(id);
    QCOMPARE(newPositions.size(), 3);
    // Comparing the lowest new position with the highest old one shows that no old entry was kept.
    // Had one survived, its position would still lie within the old range.
    QVERIFY(newPositions.first() > oldPositions.last()); // cleared and written again

    QStandardItemModel e3;
    CopyTaskParams again;
    again.ext = &e3;
    QVERIFY(m_window->readCopyTask(id, again));
    // Saved as shown (z, y, x), so the next read shows x, y, z.
    QCOMPARE(e3.index(0, 0).data().toString(), QStringLiteral("x"));
    QCOMPARE(e3.index(2, 0).data().toString(), QStringLiteral("z"));
    QCOMPARE(again.taskname, QStringLiteral("Правка"));
    QCOMPARE(m_window->taskTable()->currentRow(), m_window->taskTable()->taskModel()->rowOf(id));
}

// Follows a script through add, read and edit. The text contains quotes, semicolons and a line
// break and must come back unchanged, unlike the source paths of a copy task, which a line break
// splits.
void TestRecordSlots::scriptSlots()
{
    const QString script = QStringLiteral("engine.output('Привет; \"мир\"');\nquit();");
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    const qint64 id = m_window->add_script(QStringLiteral("Скрипт 'x'; \"y\""), script, 2);
    QVERIFY(id > 0);
    const QDateTime stamped = QDateTime::fromString(lastRunOf(id), QStringLiteral("dd:MM:yyyy:HH:mm:ss"));
    QVERIFY(stamped >= before);
    QCOMPARE(m_window->readTaskKind(id), 2);
    QCOMPARE(m_window->readScript(id), script);
    QCOMPARE(m_window->taskTable()->currentRow(), m_window->taskTable()->taskModel()->rowOf(id));

    // Adding another task moves the selection away from the script, so edit_script() has to bring
    // it back. The short Latin name also lets the row order change, which is why rows are looked
    // up by id again.
    const qint64 other = addTask(QStringLiteral("A"));
    QVERIFY(other > 0);
    m_window->edit_script(id, QStringLiteral("Новое"), QStringLiteral("// другое"), 2);
    QCOMPARE(m_window->readScript(id), QStringLiteral("// другое"));
    const int row = m_window->taskTable()->currentRow();
    QCOMPARE(row, m_window->taskTable()->taskModel()->rowOf(id));
    QCOMPARE(m_window->taskTable()->cellText(row, 1), QStringLiteral("Новое"));
    QVERIFY(m_dialogs->shown.isEmpty());
}

// Each row names a procedure to drop and the exact text of the box that follows. The texts differ
// in their dots and blanks, the one for UPDATE_DATA ending in a dot and a blank, and they are
// compared character by character.
void TestRecordSlots::recordBoxes_data()
{
    QTest::addColumn<QString>("procedure");
    QTest::addColumn<QString>("text");
    QTest::newRow("add_data") << QStringLiteral("INSERT_NEW_RECORD")
                              << QStringLiteral("Ошибка добавления данных. (Хранимая процедура INSERT_NEW_RECORD)");
    QTest::newRow("edit_data") << QStringLiteral("UPDATE_DATA")
                               << QStringLiteral("Ошибка обновления данных (Хранимая процедура UPDATE_DATA). ");
    QTest::newRow("add_script") << QStringLiteral("INSERT_NEW_SCRIPT")
                                << QStringLiteral("Ошибка обновления данных (Хранимая процедура INSERT_NEW_SCRIPT).");
    QTest::newRow("edit_script") << QStringLiteral("EDIT_SCRIPT")
                                 << QStringLiteral("Ошибка обновления данных (Хранимая процедура EDIT_SCRIPT).");
    QTest::newRow("setup_scheduler") << QStringLiteral(
        "SETUP_SCHEDULER") << QStringLiteral("Ошибка обновления данных (Хранимая процедура SETUP_SCHEDULER).");
    QTest::newRow("replace_all_param") << QStringLiteral(
        "REPLACE_ALL_PARAM") << QStringLiteral("Ошибка обновления данных (Хранимая процедура REPLACE_ALL_PARAM).");
}

// Forces the failure of one write slot by dropping its procedure. It then checks that a single box
// appears, that the console stays as it was and that the stored task is untouched.
void TestRecordSlots::recordBoxes()
{
    QFETCH(QString, procedure);
    QFETCH(QString, text);
    QStandardItemModel ext;
    TestSupport::fillModel(&ext, {{QStringLiteral("*.keep"), 1}});
    CopyTaskParams task;
    task.taskname = QStringLiteral("kept");
    task.ext = &ext;
    const qint64 id = m_window->addCopyTask(task);
    QVERIFY(id > 0);
    // With -1 in place of a task id the procedure stamps the stored task without naming it. The
    // MAX(LAST_RUN) check below depends on this fixed value.
    QVERIFY(TestSupport::executeProcedure(QStringLiteral("SET_LAST_RUN_TIME"),
                                          {qint64(-1), QStringLiteral("01:01:2000:00:00:00")}));
    // TestSupport::exec() returns the error text, so an empty string means that the statement went
    // through. Without this check a failed DROP would leave the slot working and the test would
    // fail further down for a reason hard to see.
    QCOMPARE(TestSupport::exec(QStringLiteral("DROP PROCEDURE ") + procedure), QString());
    QStandardItemModel none;
    const QString consoleBefore = m_window->console()->toPlainText();

    if (procedure == QLatin1String("INSERT_NEW_RECORD")) {
        // The task to be added has a mask of its own. A list entry or a task left behind by the
        // failed add would show up in the counts below.
        QCOMPARE(m_window->add_data(QStringLiteral("new"), {}, QString(), 0, QString(), 0, 0, 0, 0, QString(), 0, &ext,
                                    &none, &none, 0, 0, QString(), 0, 0, QString(), QString(), QString(), 0, QString(),
                                    QString(), QString(), 0, false, 1),
                 qint64(-1));
    } else if (procedure == QLatin1String("UPDATE_DATA")) {
        // All three lists are passed empty while the stored task has one mask. If the slot removed
        // the old lists and kept that change in spite of the failure, the last check would find 0
        // masks instead of 1.
        m_window->edit_data(id, QStringLiteral("changed"), {}, QString(), 0, QString(), 0, 0, 0, 0, QString(), 0, &none,
                            &none, &none, 0, 0, QString(), 0, 0, QString(), QString(), QString(), 0, QString(),
                            QString(), QString(), 0, false, 1);
    } else if (procedure == QLatin1String("INSERT_NEW_SCRIPT")) {
        QCOMPARE(m_window->add_script(QStringLiteral("s"), QStringLiteral("x"), 2), qint64(-1));
    } else if (procedure == QLatin1String("EDIT_SCRIPT")) {
        m_window->edit_script(id, QStringLiteral("changed"), QStringLiteral("x"), 2);
    } else if (procedure == QLatin1String("SETUP_SCHEDULER")) {
        // The schedule is sent switched on, so a partial write would turn ENABLE_SCHEDULER from 0
        // to 1 in the query below.
        m_window->setup_scheduler(id, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 5,
                                  QStringLiteral("01.01.2026"), QStringLiteral("10:00"));
    } else {
        // Reached for REPLACE_ALL_PARAM, the one row not named in the branches above. A row added
        // to the data method needs its own branch, or it would end up here.
        m_window->replace_all_param(1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 5,
                                    QStringLiteral("01.01.2026"), QStringLiteral("10:00"));
    }
    QCOMPARE(m_dialogs->shown.size(), 1);
    QCOMPARE(m_dialogs->shown.first().kind, QStringLiteral("information"));
    QCOMPARE(m_dialogs->shown.first().title, QStringLiteral("Внимание"));
    QCOMPARE(m_dialogs->shown.first().text, text);
    QVERIFY(m_dialogs->shown.first().hadParent);
    // Nothing else was written: one task, its name, its list, its schedule and every last-run time as before.
    QCOMPARE(m_window->console()->toPlainText(), consoleBefore);
    QSqlQuery q;
    // One query covers several side effects. The count rules out an added task, MIN(NAME) a
    // changed name, MAX(LAST_RUN) a newer stamp, and MAX(ENABLE_SCHEDULER) a schedule that was
    // switched on.
    QVERIFY(q.exec(QStringLiteral("SELECT COUNT(*), MIN(NAME), MAX(LAST_RUN), MAX(ENABLE_SCHEDULER) FROM TASKS")));
    QVERIFY(q.first());
    QCOMPARE(Sql::int32(q, 0), 1);
    QCOMPARE(Sql::text(q, 1), QStringLiteral("kept"));
    QCOMPARE(Sql::text(q, 2), QStringLiteral("01:01:2000:00:00:00"));
    QCOMPARE(Sql::int32(q, 3), 0);
    QCOMPARE(maskPositions(id).size(), 1);
}

void TestRecordSlots::listFailureWritesTheConsoleBeforeTheBox_data()
{
    QTest::addColumn<bool>("editing");
    QTest::newRow("add_data") << false;
    QTest::newRow("edit_data") << true;
}

// Here the procedure for the task record still works and only the one for file entries is missing,
// so the save breaks off half way. The box is the same as for a failed record, with the driver's
// report in the console as the only difference.
void TestRecordSlots::listFailureWritesTheConsoleBeforeTheBox()
{
    QFETCH(bool, editing);
    const qint64 id = addTask(QStringLiteral("kept"));
    QVERIFY(id > 0);
    // ADD_FILES is needed only for the files model, which is why that model has an entry below and
    // the other two are empty.
    QCOMPARE(TestSupport::exec(QStringLiteral("DROP PROCEDURE ADD_FILES")), QString());
    QStandardItemModel none, files;
    TestSupport::fillModel(&files, {{QStringLiteral("/f"), 0}});
    const QString consoleBefore = m_window->console()->toPlainText();
    QString box;
    if (editing) {
        m_window->edit_data(id, QStringLiteral("changed"), {}, QString(), 0, QString(), 0, 0, 0, 0, QString(), 0, &none,
                            &files, &none, 0, 0, QString(), 0, 0, QString(), QString(), QString(), 0, QString(),
                            QString(), QString(), 0, false, 1);
        box = QStringLiteral("Ошибка обновления данных (Хранимая процедура UPDATE_DATA). ");
    } else {
        QCOMPARE(m_window->add_data(QStringLiteral("new"), {}, QString(), 0, QString(), 0, 0, 0, 0, QString(), 0, &none,
                                    &files, &none, 0, 0, QString(), 0, 0, QString(), QString(), QString(), 0, QString(),
                                    QString(), QString(), 0, false, 1),
                 qint64(-1));
        box = QStringLiteral("Ошибка добавления данных. (Хранимая процедура INSERT_NEW_RECORD)");
    }
    // One console line with the driver's report, then the box.
    const QString added = m_window->console()->toPlainText().mid(consoleBefore.size());
    QVERIFY2(added.startsWith(QStringLiteral("Ошибка выполнения запроса. ")) && added.endsWith(QLatin1Char('\n'))
                 && added.count(QLatin1Char('\n')) == 1,
             qPrintable(added));
    QCOMPARE(m_dialogs->shown.size(), 1);
    QCOMPARE(m_dialogs->shown.first().kind, QStringLiteral("information"));
    QCOMPARE(m_dialogs->shown.first().title, QStringLiteral("Внимание"));
    QCOMPARE(m_dialogs->shown.first().text, box);
    QVERIFY(m_dialogs->shown.first().hadParent);
    // The table must show neither the new task nor the changed name, although the record itself
    // could be written before the list failed.
    QCOMPARE(m_window->taskTable()->rowCount(), 1);
    QCOMPARE(m_window->taskTable()->cellText(0, 1), QStringLiteral("kept"));
}

void TestRecordSlots::readFailuresGoToTheConsole_data()
{
    QTest::addColumn<QString>("procedure");
    QTest::newRow("readCopyTask") << QStringLiteral("GET_DATA");
    QTest::newRow("readTaskKind") << QStringLiteral("GET_TASK_TYPE");
    QTest::newRow("readScript") << QStringLiteral("GET_SCRIPT");
    QTest::newRow("readSchedule") << QStringLiteral("GET_SCHEDULER_DATA");
}

// Read failures open no box. The caller learns of them from the return value and the user from a
// console line naming the procedure. Each reader has its own failure value: false for the task and
// the schedule, -1 for the kind, and a message text for the script.
void TestRecordSlots::readFailuresGoToTheConsole()
{
    QFETCH(QString, procedure);
    const qint64 id = m_window->add_script(QStringLiteral("s"), QStringLiteral("quit();"), 2);
    QVERIFY(id > 0);
    QCOMPARE(TestSupport::exec(QStringLiteral("DROP PROCEDURE ") + procedure), QString());
    if (procedure == QLatin1String("GET_DATA")) {
        CopyTaskParams task;
        QVERIFY(!m_window->readCopyTask(id, task));
    } else if (procedure == QLatin1String("GET_TASK_TYPE")) {
        QCOMPARE(m_window->readTaskKind(id), -1);
    } else if (procedure == QLatin1String("GET_SCRIPT")) {
        // The error text is returned in the place of the script, so a caller cannot recognise the
        // failure by an empty string.
        QCOMPARE(m_window->readScript(id), QStringLiteral("Ошибка получения данных из базы"));
    } else {
        ScheduleParams schedule;
        QVERIFY(!m_window->readSchedule(id, schedule));
    }
    QVERIFY(m_dialogs->shown.isEmpty());
    const QString line
        = QStringLiteral("Ошибка выборки данных (Хранимая процедура ") + procedure + QStringLiteral(")\n");
    // Only the end of the console is compared, because the window may have written other lines
    // while it started.
    QVERIFY2(m_window->console()->toPlainText().endsWith(line), qPrintable(m_window->console()->toPlainText()));
}

// Covers the schedule of one task, the same schedule for all tasks, and the last-run stamp. The
// second task shows whether a call reaches further than it should, or not far enough.
void TestRecordSlots::scheduleSlots()
{
    const qint64 a = addTask(QStringLiteral("a"));
    const qint64 b = m_window->add_script(QStringLiteral("b"), QStringLiteral("x"), 2);
    // Ones and zeros alternate, so two neighbouring flags swapped anywhere between the slot, the
    // procedure and the reader change the result. A row of equal values would hide that.
    m_window->setup_scheduler(a, 1, 4, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 10080,
                              QStringLiteral("31.12.2026"), QStringLiteral("23:59"));
    ScheduleParams read;
    QVERIFY(m_window->readSchedule(a, read));
    // The values follow the order of the struct's fields and begin with the task id. A field
    // inserted in the struct shifts those after it, here and in the second list below.
    const ScheduleParams expected{a,
                                  1,
                                  4,
                                  1,
                                  0,
                                  1,
                                  0,
                                  1,
                                  0,
                                  1,
                                  0,
                                  1,
                                  0,
                                  1,
                                  0,
                                  1,
                                  0,
                                  1,
                                  0,
                                  1,
                                  0,
                                  1,
                                  10080,
                                  QStringLiteral("31.12.2026"),
                                  QStringLiteral("23:59")};
    QCOMPARE(ScheduleRecords::scheduleValues(read), ScheduleRecords::scheduleValues(expected));
    // The script task was not named in setup_scheduler(), so its schedule must still be off.
    ScheduleParams untouched;
    QVERIFY(m_window->readSchedule(b, untouched));
    QCOMPARE(untouched.enable_scheduler, 0);

    // No task id is passed: the schedule goes to both tasks and replaces the one just stored for
    // the first.
    m_window->replace_all_param(1, 2, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 30,
                                QStringLiteral("02.03.2027"), QStringLiteral("07:05"));
    // The id is 0 here, yet the result must match both tasks, so the comparison through
    // scheduleValues() covers the schedule alone.
    const ScheduleParams all{0,
                             1,
                             2,
                             0,
                             0,
                             0,
                             0,
                             0,
                             0,
                             1,
                             1,
                             1,
                             1,
                             1,
                             1,
                             1,
                             1,
                             1,
                             1,
                             1,
                             1,
                             0,
                             30,
                             QStringLiteral("02.03.2027"),
                             QStringLiteral("07:05")};
    for (qint64 id : {a, b}) {
        ScheduleParams s;
        QVERIFY(m_window->readSchedule(id, s));
        QCOMPARE(ScheduleRecords::scheduleValues(s), ScheduleRecords::scheduleValues(all));
    }
    QVERIFY(m_dialogs->shown.isEmpty());

    // The stamp, and its failure as one console line.
    QVERIFY(
        TestSupport::executeProcedure(QStringLiteral("SET_LAST_RUN_TIME"), {a, QStringLiteral("01:01:2000:00:00:00")}));
    m_window->stampLastRun(a);
    // Only a difference from the old fixed time is checked, since the new stamp is the current
    // time.
    QVERIFY(lastRunOf(a) != QStringLiteral("01:01:2000:00:00:00"));
    QCOMPARE(TestSupport::exec(QStringLiteral("DROP PROCEDURE SET_LAST_RUN_TIME")), QString());
    m_window->stampLastRun(a);
    QVERIFY(m_window->console()->toPlainText().endsWith(
        QStringLiteral("Ошибка обновления данных (Хранимая процедура SET_LAST_RUN_TIME).\n")));
    QVERIFY(m_dialogs->shown.isEmpty());
}

namespace {

// Reads the names from the database, past the table, in the order of their ids, so a task added
// later comes later in the list.
QStringList storedNames()
{
    QStringList names;
    QSqlQuery q;
    q.exec(QStringLiteral("SELECT NAME FROM TASKS ORDER BY ID"));
    while (q.next())
        names << Sql::text(q, 0);
    return names;
}

} // namespace

// The column asks tells whether the choice box must appear, and stored whether the second task
// must exist afterwards. The first task is named Архив in all rows.
void TestRecordSlots::takenNameAsksBeforeTheAdd_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("asks");
    QTest::addColumn<bool>("stored");
    QTest::newRow("copy task added anyway") << "copy"
                                            << "Архив"
                                            << "Добавить" << true << true;
    QTest::newRow("copy task skipped") << "copy"
                                       << "Архив"
                                       << "Пропустить" << true << false;
    // An empty answer means that nothing is queued, which the recorder reports as a box closed
    // without a choice. Closing must have the same effect as skipping.
    QTest::newRow("box closed skips") << "copy"
                                      << "Архив"
                                      << "" << true << false;
    QTest::newRow("script added anyway") << "script"
                                         << "Архив"
                                         << "Добавить" << true << true;
    QTest::newRow("script skipped") << "script"
                                    << "Архив"
                                    << "Пропустить" << true << false;
    // The name is compared without its outer blanks, so "  Архив " counts as taken.
    QTest::newRow("blanks around the name") << "copy"
                                            << "  Архив "
                                            << "Пропустить" << true << false;
    // Upper and lower case are told apart, so this name is free and is stored without a question.
    QTest::newRow("another letter case is another name") << "copy"
                                                         << "архив"
                                                         << "" << false << true;
}

// Adds a second task to a database that already has one named Архив. It checks the question, the
// returned id and the stored names for both ways of adding, a copy task and a script.
void TestRecordSlots::takenNameAsksBeforeTheAdd()
{
    QFETCH(QString, kind);
    QFETCH(QString, name);
    QFETCH(QString, answer);
    QFETCH(bool, asks);
    QFETCH(bool, stored);
    const qint64 first = addTask(QStringLiteral("Архив"));
    QVERIFY(first > 0);
    m_dialogs->shown.clear();
    const QString console = m_window->console()->toPlainText();
    if (!answer.isEmpty())
        m_dialogs->choices.enqueue(answer);

    const qint64 id
        = kind == QLatin1String("copy") ? addTask(name) : m_window->add_script(name, QStringLiteral("quit();"), 2);
    if (asks) {
        QCOMPARE(m_dialogs->shown.size(), 1);
        const RecordingDialogs::Shown box = m_dialogs->shown.first();
        QCOMPARE(box.kind, QStringLiteral("choice"));
        QCOMPARE(box.title, QStringLiteral("Внимание"));
        QCOMPARE(box.text,
                 QStringLiteral("Задание с именем «Архив» уже есть. Добавить ещё одно задание с этим именем ?"));
        QVERIFY(box.hadParent);
        QCOMPARE(m_dialogs->choiceButtons.last(),
                 (QStringList{QStringLiteral("Добавить"), QStringLiteral("Пропустить")}));
    } else {
        QCOMPARE(m_dialogs->shown.size(), 0);
    }
    if (stored) {
        // The add reports the task it stored, which the table shows as the current row.
        QVERIFY(id > first);
        // The second name is expected trimmed, and the first task must still be there, because
        // adding anyway creates a second task and does not replace the first.
        QCOMPARE(storedNames(), (QStringList{QStringLiteral("Архив"), name.trimmed()}));
        QCOMPARE(m_window->taskTable()->currentRow(), m_window->taskTable()->taskModel()->rowOf(id));
    } else {
        QCOMPARE(id, qint64(-1));
        QCOMPARE(storedNames(), QStringList{QStringLiteral("Архив")});
        QCOMPARE(m_window->taskTable()->rowCount(), 1);
    }
    // A skip is no failure: nothing goes to the console.
    QCOMPARE(m_window->console()->toPlainText(), console);
}

// copytsk() works on the current row and names the copy by adding " копия" to the original name.
// That name is already in use here, so copying has to ask just as adding does.
void TestRecordSlots::copyOfATakenNameAsksToo()
{
    const qint64 original = addTask(QStringLiteral("Архив"));
    QVERIFY(addTask(QStringLiteral("Архив копия")) > 0);
    m_dialogs->shown.clear();
    m_window->taskTable()->setCurrentCell(m_window->taskTable()->taskModel()->rowOf(original), 1);
    m_dialogs->choices.enqueue(QStringLiteral("Пропустить"));
    m_window->copytsk();
    QCOMPARE(m_dialogs->shownOf(QStringLiteral("choice")).size(), 1);
    QCOMPARE(m_dialogs->shown.first().text,
             QStringLiteral("Задание с именем «Архив копия» уже есть. Добавить ещё одно задание с этим именем ?"));
    QCOMPARE(storedNames(), (QStringList{QStringLiteral("Архив"), QStringLiteral("Архив копия")}));

    m_dialogs->shown.clear();
    m_dialogs->choices.enqueue(QStringLiteral("Добавить"));
    // The selection is not set again before this second call. The skipped copy must have left the
    // original as the current row, otherwise the new task would get another name.
    m_window->copytsk();
    QCOMPARE(storedNames(),
             (QStringList{QStringLiteral("Архив"), QStringLiteral("Архив копия"), QStringLiteral("Архив копия")}));
    // The copy got the copied task's schedule, switched off, as every copy does.
    QSqlQuery q;
    // The highest id belongs to the copy just made. It cannot be looked up by name, since two
    // tasks now share it.
    QVERIFY(q.exec(QStringLiteral("SELECT MAX(ID) FROM TASKS")) && q.first());
    ScheduleParams schedule;
    QVERIFY(m_window->readSchedule(Sql::int64(q, 0), schedule));
    QCOMPARE(schedule.enable_scheduler, 0);
}

// Two tasks named "a" make the name useless for finding the current one, so plantsk() has to
// select by the id kept in each item's user data. The loop makes both of them and then a script
// current.
void TestRecordSlots::plantskSelectsTheCurrentTaskAmongSameNames()
{
    FakeSchedulePage page;
    m_window->setSchedulePage(&page);
    // The tasks are added in the order b, a, c, a, so the expected list a, a, b, c shows that the
    // items are sorted by name. The blanks around c must be gone as well.
    const qint64 b = addTask(QStringLiteral("b"));
    const qint64 a1 = addTask(QStringLiteral("a"));
    const qint64 c = m_window->add_script(QStringLiteral("  c  "), QStringLiteral("x"), 2);
    // A second task of a taken name is stored when the user says so.
    m_dialogs->choices.enqueue(QStringLiteral("Добавить"));
    const qint64 a2 = addTask(QStringLiteral("a"));
    QVERIFY(b > 0 && a1 > 0 && c > 0 && a2 > 0);
    QCOMPARE(m_dialogs->shownOf(QStringLiteral("choice")).size(), 1);
    m_dialogs->shown.clear();
    // This leftover must disappear at the first call, and the later passes must likewise not add
    // to what is already in the list.
    page.list.addItem(QStringLiteral("stale"));

    for (qint64 current : {a1, a2, c}) {
        page.calls.clear();
        m_window->taskTable()->setCurrentCell(m_window->taskTable()->taskModel()->rowOf(current), 1);
        m_window->plantsk();
        QCOMPARE(itemsOf(page.list),
                 (QStringList{QStringLiteral("a"), QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
        // The order of the two equal names is left open. A set checks that both ids are present
        // without fixing which comes first.
        QSet<qint64> sameName{page.list.item(0)->data(Qt::UserRole).toLongLong(),
                              page.list.item(1)->data(Qt::UserRole).toLongLong()};
        QCOMPARE(sameName, (QSet<qint64>{a1, a2}));
        QCOMPARE(page.list.item(2)->data(Qt::UserRole).toLongLong(), b);
        // The page is switched to before the editor opens, and the current item is already set
        // when it does, because shownWith is taken inside showEditor().
        QCOMPARE(page.calls, (QStringList{QStringLiteral("switch"), QStringLiteral("show")}));
        QCOMPARE(page.shownWith, current);
        // Guards against a fill that turns off repainting of the list and does not turn it on
        // again.
        QVERIFY(page.list.updatesEnabled());
    }
    QVERIFY(m_dialogs->shown.isEmpty());
}

// The column opens tells whether the page must open at all. Without a task to plan nothing
// happens, whereas an empty or failed plan list still opens the page.
void TestRecordSlots::plantskEdges_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<bool>("opens");
    QTest::addColumn<QString>("box");
    QTest::newRow("empty table") << QStringLiteral("empty table") << false << QString();
    QTest::newRow("no current row") << QStringLiteral("no current row") << false << QString();
    QTest::newRow("empty plan list") << QStringLiteral("empty plan list") << true << QString();
    QTest::newRow("GET_PLAN_ITEM fails") << QStringLiteral("procedure dropped") << true
                                         << QStringLiteral("Ошибка выборки данных (Хранимая процедура GET_PLAN_ITEM)");
}

void TestRecordSlots::plantskEdges()
{
    QFETCH(QString, situation);
    QFETCH(bool, opens);
    QFETCH(QString, box);
    FakeSchedulePage page;
    m_window->setSchedulePage(&page);
    page.list.addItem(QStringLiteral("stale"));
    page.list.setCurrentRow(0);
    if (situation != QLatin1String("empty table")) {
        QVERIFY(addTask(QStringLiteral("t")) > 0);
        if (situation == QLatin1String("no current row"))
            m_window->taskTable()->setCurrentCell(-1, -1);
        // The rows are deleted behind the window's back. The table still has a current task, but
        // the plan query returns nothing.
        if (situation == QLatin1String("empty plan list"))
            QCOMPARE(TestSupport::exec(QStringLiteral("DELETE FROM TASKS")), QString());
        if (situation == QLatin1String("procedure dropped"))
            QCOMPARE(TestSupport::exec(QStringLiteral("DROP PROCEDURE GET_PLAN_ITEM")), QString());
    }
    m_window->plantsk();
    if (!opens) {
        QVERIFY(page.calls.isEmpty());
        // When the page does not open, its list must not be touched either, so the old item is
        // still there.
        QCOMPARE(itemsOf(page.list), QStringList{QStringLiteral("stale")});
        QVERIFY(m_dialogs->shown.isEmpty());
        return;
    }
    QCOMPARE(page.calls, (QStringList{QStringLiteral("switch"), QStringLiteral("show")}));
    // The old item is cleared even when the query fails, so the page does not offer tasks left
    // from an earlier fill.
    QCOMPARE(page.list.count(), 0);
    QCOMPARE(page.list.currentRow(), -1);
    if (box.isEmpty()) {
        QVERIFY(m_dialogs->shown.isEmpty());
    } else {
        QCOMPARE(m_dialogs->shown.size(), 1);
        QCOMPARE(m_dialogs->shown.first().title, QStringLiteral("Внимание"));
        QCOMPARE(m_dialogs->shown.first().text, box);
    }
}

// The error flag takes precedence over the text: with it the cell gets the error state and the log
// is kept. Without the flag only the exact start text Работа has an effect, and that start erases
// the old log when clear_log is on.
void TestRecordSlots::writeTaskStatus_data()
{
    QTest::addColumn<QString>("cell");
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("error");
    QTest::addColumn<bool>("clearLog");
    QTest::addColumn<QString>("expectedCell");
    QTest::addColumn<bool>("logErased");
    const QString work = QStringLiteral("Работа");
    const QString workErr = QStringLiteral("Работа, возникли ошибки");
    const QString done = QStringLiteral("Завершено без ошибок");
    QTest::newRow("error report on a finished task") << done << QString() << true << false << workErr << false;
    // The start text together with the error flag must not count as a start, so the log survives
    // although clear_log is on.
    QTest::newRow("error flag with start text, clear_log on") << work << work << true << true << workErr << false;
    QTest::newRow("start report, clear_log on")
        << QStringLiteral("Завершено с ошибками") << work << false << true << work << true;
    QTest::newRow("start report, clear_log off") << QString() << work << false << false << work << false;
    QTest::newRow("start report after an error") << workErr << work << false << false << work << false;
    // One trailing blank makes this a different text, so neither the cell nor the log changes.
    QTest::newRow("other text without the flag") << done << QStringLiteral("Работа ") << false << true << done << false;
    QTest::newRow("empty text without the flag") << workErr << QString() << false << true << workErr << false;
}

// Reports one state for one task and then checks four things: its cell, its stored log, its stored
// state, and that the second task kept its own.
void TestRecordSlots::writeTaskStatus()
{
    QFETCH(QString, cell);
    QFETCH(QString, status);
    QFETCH(bool, error);
    QFETCH(bool, clearLog);
    QFETCH(QString, expectedCell);
    QFETCH(bool, logErased);
    setClearLog(clearLog);
    const qint64 id = addTask(QStringLiteral("t"));
    const qint64 other = addTask(QStringLiteral("u"));
    QVERIFY(TestSupport::executeProcedure(QStringLiteral("WRITETASKSTATUS"), {id, QStringLiteral("old log"), 0}));
    QVERIFY(TestSupport::executeProcedure(QStringLiteral("WRITETASKSTATUS"), {other, QStringLiteral("other log"), 0}));
    m_window->fillTaskTable();
    // The cells are set after the refill, which would otherwise overwrite them with the stored
    // state.
    setCell(id, cell);
    setCell(other, QStringLiteral("Завершено без ошибок"));

    m_window->writeTaskStatus(id, status, error);
    QCOMPARE(cellOf(id), expectedCell);
    QCOMPARE(cellOf(other), QStringLiteral("Завершено без ошибок"));
    QCOMPARE(TestSupport::storedLog(id), logErased ? QString() : QStringLiteral("old log"));
    QCOMPARE(TestSupport::storedLog(other), QStringLiteral("other log"));
    // A report during a run changes the table only. The database keeps the state written above
    // with code 0 until the run's log is saved.
    QCOMPARE(TestSupport::storedStatus(id), QStringLiteral("Завершено без ошибок"));
    QVERIFY(m_dialogs->shown.isEmpty());
}

// A log that cannot be erased must not hold up the run: the user gets a warning, the cell still
// changes to the start text, and the old log stays as it was.
void TestRecordSlots::clearLogFailureWarnsAndGoesOn()
{
    setClearLog(true);
    const qint64 id = addTask(QStringLiteral("t"));
    QVERIFY(TestSupport::executeProcedure(QStringLiteral("WRITETASKSTATUS"), {id, QStringLiteral("old log"), 0}));
    QCOMPARE(TestSupport::exec(QStringLiteral("DROP PROCEDURE CLEARLOG")), QString());
    m_window->writeTaskStatus(id, QStringLiteral("Работа"), false);
    QCOMPARE(m_dialogs->shown.size(), 1);
    QCOMPARE(m_dialogs->shown.first().kind, QStringLiteral("warning"));
    QCOMPARE(m_dialogs->shown.first().title, QStringLiteral("Внимание"));
    QCOMPARE(m_dialogs->shown.first().text,
             QStringLiteral("Ошибка удаления сообщений задания ID: ") + QString::number(id)
                 + QStringLiteral(" Хранимая процедура CLEARLOG"));
    QCOMPARE(cellOf(id), QStringLiteral("Работа"));
    QCOMPARE(TestSupport::storedLog(id), QStringLiteral("old log"));
}

// The final state is derived from the cell. Exactly Работа becomes a run without errors, and other
// text in an existing row, even an empty one or one with an extra blank, becomes a run with
// errors.
void TestRecordSlots::saveThreadLog_data()
{
    QTest::addColumn<QString>("cell"); // "<no row>": the task was added after the table was filled
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("expectedCell");
    QTest::addColumn<QString>("storedStatus");
    const QString done = QStringLiteral("Завершено без ошибок");
    const QString failed = QStringLiteral("Завершено с ошибками");
    const QStringList lines{QStringLiteral("Старт 'x'; \"y\""), QString(), QStringLiteral("Конец")};
    QTest::newRow("clean run") << QStringLiteral("Работа") << lines << done << done;
    QTest::newRow("run with errors") << QStringLiteral("Работа, возникли ошибки") << lines << failed << failed;
    QTest::newRow("start text with a blank") << QStringLiteral("Работа ") << lines << failed << failed;
    QTest::newRow("empty cell") << QString() << lines << failed << failed;
    // A run without any lines is still stored with its state, the log being an empty text.
    QTest::newRow("empty log") << QStringLiteral("Работа") << QStringList() << done << done;
    // Without a row there is no cell to judge the run by, so the log is stored and the state stays
    // empty.
    QTest::newRow("task without a row") << QStringLiteral("<no row>") << lines << QStringLiteral("<no row>")
                                        << QString();
}

void TestRecordSlots::saveThreadLog()
{
    QFETCH(QString, cell);
    QFETCH(QStringList, lines);
    QFETCH(QString, expectedCell);
    QFETCH(QString, storedStatus);
    const qint64 other = addTask(QStringLiteral("other"));
    qint64 id = 0;
    if (cell == QLatin1String("<no row>")) {
        QSqlQuery q;
        // Adds the task through the procedure directly, so the window does not learn of it and its
        // table has no row for it.
        QVERIFY(Sql::run(q, Sql::selectProcedure(QStringLiteral("INSERT_NEW_SCRIPT"), 3),
                         {QStringLiteral("hidden"), QStringLiteral("x"), 2}));
        QVERIFY(q.first());
        id = Sql::int64(q, 0);
        // Releases the query's result before the window writes to the same database.
        q.clear();
    } else {
        id = addTask(QStringLiteral("t"));
        setCell(id, cell);
    }
    // The other task also looks as if it were running, and saving the first task's log must not
    // end it.
    setCell(other, QStringLiteral("Работа"));
    m_window->save_thread_log(id, lines);
    QCOMPARE(cellOf(id), expectedCell);
    QCOMPARE(cellOf(other), QStringLiteral("Работа"));
    QCOMPARE(TestSupport::storedStatus(id), storedStatus);
    QCOMPARE(TestSupport::storedLog(id), lines.join(QLatin1Char('\n')));
    QCOMPARE(TestSupport::storedLog(other), QString());
    QVERIFY(m_dialogs->shown.isEmpty());
    QVERIFY(!m_window->console()->toPlainText().contains(QStringLiteral("WRITETASKSTATUS")));
}

void TestRecordSlots::saveThreadLogFailureGoesToTheConsole()
{
    const qint64 id = addTask(QStringLiteral("t"));
    setCell(id, QStringLiteral("Работа"));
    QCOMPARE(TestSupport::exec(QStringLiteral("DROP PROCEDURE WRITETASKSTATUS")), QString());
    m_window->save_thread_log(id, {QStringLiteral("line")});
    QVERIFY(m_dialogs->shown.isEmpty());
    // The cell shows how the run ended even though nothing could be stored, so the user still sees
    // the outcome.
    QCOMPARE(cellOf(id), QStringLiteral("Завершено без ошибок"));
    QVERIFY2(m_window->console()->toPlainText().endsWith(QStringLiteral("Ошибка записи логов задания ID: ")
                                                         + QString::number(id)
                                                         + QStringLiteral(" Хранимая процедура WRITETASKSTATUS\n")),
             qPrintable(m_window->console()->toPlainText()));
    // The second console line names the task and says that its state and log will be written once
    // the database link is back.
    QVERIFY(m_window->console()->toPlainText().contains(
        QStringLiteral("Задание t. Состояние и журнал будут записаны после восстановления связи с БД\n")));
    QCOMPARE(TestSupport::storedLog(id), QString());
}

void TestRecordSlots::refillKeepsWhatTheRunReported_data()
{
    QTest::addColumn<bool>("error");
    QTest::addColumn<int>("storedCode"); // WRITETASKSTATUS's code for what a refill reads while the run goes on
    QTest::addColumn<QString>("runningCell");
    QTest::addColumn<QString>("finalStatus");
    const QString done = QStringLiteral("Завершено без ошибок");
    const QString failed = QStringLiteral("Завершено с ошибками");
    QTest::newRow("clean run, stored clean") << false << 0 << QStringLiteral("Работа") << done;
    QTest::newRow("clean run, stored failed") << false << 2 << QStringLiteral("Работа") << done;
    QTest::newRow("errors, stored clean") << true << 0 << QStringLiteral("Работа, возникли ошибки") << failed;
}

// While a job runs, its state is known to the window and not yet to the database. A refill reads
// stored states, so it has to put the reported state back for the running task and show the stored
// one for the other.
void TestRecordSlots::refillKeepsWhatTheRunReported()
{
    QFETCH(bool, error);
    QFETCH(int, storedCode);
    QFETCH(QString, runningCell);
    QFETCH(QString, finalStatus);
    const qint64 id = addTask(QStringLiteral("t"));
    const qint64 other = addTask(QStringLiteral("u"));
    for (qint64 t : {id, other})
        QVERIFY(
            TestSupport::executeProcedure(QStringLiteral("WRITETASKSTATUS"), {t, QStringLiteral("old"), storedCode}));
    // The second task has the same stored code but reports nothing. Its cell shows what a refill
    // displays for a task that is not running.
    const QString storedBefore = TestSupport::storedStatus(other);
    QVERIFY(!storedBefore.isEmpty());
    m_window->writeTaskStatus(id, QStringLiteral("Работа"), false);
    if (error)
        m_window->writeTaskStatus(id, QString(), true);
    // A reconnect, a copied or a saved task refills the table from the database while the job runs.
    QVERIFY(m_window->fillTaskTable());
    QCOMPARE(cellOf(id), runningCell);
    QCOMPARE(cellOf(other), storedBefore);
    m_window->update_fase();
    QCOMPARE(cellOf(id), runningCell);

    // Saving the log ends the run. The final state must come from what the run reported, so a
    // clean run ends without errors even when code 2 was stored before.
    m_window->save_thread_log(id, {QStringLiteral("конец")});
    QCOMPARE(cellOf(id), finalStatus);
    QCOMPARE(TestSupport::storedStatus(id), finalStatus);
    QVERIFY(TestSupport::storedLog(id).endsWith(QStringLiteral("конец")));
    // The run is over: the next refill shows what is stored.
    QVERIFY(TestSupport::executeProcedure(QStringLiteral("WRITETASKSTATUS"), {id, QStringLiteral("x"), 2}));
    QVERIFY(m_window->fillTaskTable());
    QCOMPARE(cellOf(id), QStringLiteral("Завершено с ошибками"));
}

void TestRecordSlots::megabyteLogStoredAndShownWhole()
{
    const qint64 id = addTask(QStringLiteral("big"));
    setCell(id, QStringLiteral("Работа"));
    QStringList lines;
    int size = 0;
    for (int i = 0; size < 1024 * 1024; ++i) {
        lines << QStringLiteral("%1 Копирование '/home/юзер/файл_%1.txt'; \"OK\"").arg(i, 6, 10, QLatin1Char('0'));
        size += lines.last().size() + 1;
    }
    m_window->save_thread_log(id, lines);
    QCOMPARE(TestSupport::storedLog(id), lines.join(QLatin1Char('\n')));

    LogLineView viewer;
    m_window->setEventLogList(&viewer);
    m_window->viewLog(id);
    QCOMPARE(viewer.shownLines(), lines);
    QVERIFY(m_dialogs->shown.isEmpty());
}

// The rows differ in where the log must come from: the database, a running job, or a job that has
// ended but is still listed.
void TestRecordSlots::viewLog_data()
{
    QTest::addColumn<QString>("stored"); // "<none>": the TaskId has no task
    QTest::addColumn<QString>("jobList"); // "", "copy" or "script"
    QTest::addColumn<QString>("job"); // "", "running", "finished", "other task"
    QTest::addColumn<QStringList>("expected");
    const QStringList jobLines{QStringLiteral("job 1"), QString(), QStringLiteral("job 'два'")};
    // Blanks and line breaks at both ends of the stored text are dropped while the empty line
    // inside stays, so this text is shown as three lines.
    QTest::newRow("stored log with empty lines")
        << QStringLiteral("  первая; 'x'\n\n\"третья\"\n") << QString() << QString()
        << QStringList{QStringLiteral("первая; 'x'"), QString(), QStringLiteral("\"третья\"")};
    // An empty log is shown as one empty line, not as no lines.
    QTest::newRow("empty log") << QString() << QString() << QString() << QStringList{QString()};
    QTest::newRow("no such task") << QStringLiteral("<none>") << QString() << QString() << QStringList{QString()};
    // A running job's lines are what the job answers at that moment (an empty expectation stands for them).
    QTest::newRow("running copy job") << QStringLiteral("db") << QStringLiteral("copy") << QStringLiteral("running")
                                      << QStringList();
    QTest::newRow("running script job") << QStringLiteral("db") << QStringLiteral("script") << QStringLiteral("running")
                                        << QStringList();
    // The ended job stores its own log before the viewer reads: the stored log is shown, not the job's.
    QTest::newRow("finished job still listed")
        << QStringLiteral("db") << QStringLiteral("copy") << QStringLiteral("finished") << QStringList();
    QTest::newRow("other task's job runs") << QStringLiteral("db") << QStringLiteral("script")
                                           << QStringLiteral("other task") << QStringList{QStringLiteral("db")};
}

void TestRecordSlots::viewLog()
{
    QFETCH(QString, stored);
    QFETCH(QString, jobList);
    QFETCH(QString, job);
    QFETCH(QStringList, expected);
    // An id that no task has, used by the row without a task.
    qint64 id = 987654321;
    const bool ownJob = job == QLatin1String("running") || job == QLatin1String("finished");
    if (stored != QLatin1String("<none>")) {
        id = ownJob ? addJob(jobList, job == QLatin1String("running")) : addTask(QStringLiteral("t"));
        QVERIFY(id > 0);
        QVERIFY(TestSupport::executeProcedure(QStringLiteral("WRITETASKSTATUS"), {id, stored, 0}));
    }
    if (job == QLatin1String("other task"))
        QVERIFY(addJob(jobList, true) > 0);
    QStringList shown = expected;
    // A running job is asked, never the database.
    if (job == QLatin1String("running")) {
        // The expected lines are taken from the job itself, and they must not be empty, or the
        // comparison below would prove little.
        QVERIFY(m_window->runner().runningLog(id, &shown));
        QVERIFY(!shown.isEmpty());
        // With the procedure gone, a read from the database would fail and open a box, which the
        // last check of this test would catch.
        QCOMPARE(TestSupport::exec(QStringLiteral("DROP PROCEDURE GETTASKSTATUS")), QString());
    }

    LogLineView viewer;
    viewer.setLines({QStringLiteral("old")});
    m_window->setEventLogList(&viewer);
    m_window->viewLog(id);
    if (job == QLatin1String("finished")) {
        // The text "db" was stored after the job had started. Finding something else now shows
        // that the ended job's own log was written over it before the viewer read.
        QVERIFY(TestSupport::storedLog(id) != QLatin1String("db"));
        shown = TestSupport::storedLog(id).split(QLatin1Char('\n'));
    }
    QCOMPARE(viewer.shownLines(), shown);
    QVERIFY(m_dialogs->shown.isEmpty());
}

// A failed read leaves the lines already in the viewer. The box for it has no parent, unlike those
// of the add and edit slots.
void TestRecordSlots::viewLogFailureKeepsTheList()
{
    const qint64 id = addTask(QStringLiteral("t"));
    QCOMPARE(TestSupport::exec(QStringLiteral("DROP PROCEDURE GETTASKSTATUS")), QString());
    LogLineView viewer;
    viewer.setLines({QStringLiteral("shown"), QStringLiteral("before")});
    m_window->setEventLogList(&viewer);
    m_window->viewLog(id);
    QCOMPARE(viewer.shownLines(), (QStringList{QStringLiteral("shown"), QStringLiteral("before")}));
    QCOMPARE(m_dialogs->shown.size(), 1);
    QCOMPARE(m_dialogs->shown.first().kind, QStringLiteral("information"));
    QVERIFY(!m_dialogs->shown.first().hadParent);
    QCOMPARE(m_dialogs->shown.first().title, QStringLiteral("Внимание"));
    QCOMPARE(m_dialogs->shown.first().text,
             QStringLiteral("Ошибка выборки статуса задания (Хранимая процедура GETTASKSTATUS)"));
}

// Only a running job of the same task keeps its errors from being cleared. A finished job that is
// still listed, or a running job of another task, does not.
void TestRecordSlots::cleaErrs_data()
{
    QTest::addColumn<QString>("jobList");
    QTest::addColumn<QString>("job");
    QTest::addColumn<bool>("cleared");
    QTest::newRow("no job") << QString() << QString() << true;
    QTest::newRow("running copy job") << QStringLiteral("copy") << QStringLiteral("running") << false;
    QTest::newRow("running script job") << QStringLiteral("script") << QStringLiteral("running") << false;
    QTest::newRow("finished job still listed") << QStringLiteral("script") << QStringLiteral("finished") << true;
    QTest::newRow("other task's job runs") << QStringLiteral("copy") << QStringLiteral("other task") << true;
}

void TestRecordSlots::cleaErrs()
{
    QFETCH(QString, jobList);
    QFETCH(QString, job);
    QFETCH(bool, cleared);
    const bool ownJob = job == QLatin1String("running") || job == QLatin1String("finished");
    // For a row about the task's own job the first task gets the job, and for "other task" the
    // second one does. The expectations below can then be the same code for each row.
    const qint64 id = ownJob ? addJob(jobList, job == QLatin1String("running")) : addTask(QStringLiteral("t"));
    const qint64 other = job == QLatin1String("other task") ? addJob(jobList, true) : addTask(QStringLiteral("u"));
    QVERIFY(id > 0 && other > 0);
    // No event is taken in from here on: the ended job stays listed, its queued reports undelivered.
    for (qint64 t : {id, other})
        QVERIFY(TestSupport::executeProcedure(QStringLiteral("WRITETASKSTATUS"), {t, QStringLiteral("ошибка"), 2}));
    m_window->fillTaskTable();
    // Both tasks start with a stored error, so a cell that turns empty can only come from
    // cleaErrs().
    QCOMPARE(cellOf(id), QStringLiteral("Завершено с ошибками"));

    m_window->cleaErrs(id);
    QVERIFY(m_dialogs->shown.isEmpty());
    // Cell, stored state and stored log must agree: either all three are empty or all three are as
    // before.
    QCOMPARE(cellOf(id), cleared ? QString() : QStringLiteral("Завершено с ошибками"));
    QCOMPARE(TestSupport::storedStatus(id), cleared ? QString() : QStringLiteral("Завершено с ошибками"));
    QCOMPARE(TestSupport::storedLog(id), cleared ? QString() : QStringLiteral("ошибка"));
    QCOMPARE(cellOf(other), QStringLiteral("Завершено с ошибками"));
    QCOMPARE(TestSupport::storedLog(other), QStringLiteral("ошибка"));
}

void TestRecordSlots::cleaErrsFailure()
{
    const qint64 id = addTask(QStringLiteral("t"));
    QVERIFY(TestSupport::executeProcedure(QStringLiteral("WRITETASKSTATUS"), {id, QStringLiteral("ошибка"), 2}));
    m_window->fillTaskTable();
    QCOMPARE(TestSupport::exec(QStringLiteral("DROP PROCEDURE WRITETASKSTATUS")), QString());
    m_window->cleaErrs(id);
    QCOMPARE(m_dialogs->shown.size(), 1);
    QCOMPARE(m_dialogs->shown.first().kind, QStringLiteral("warning"));
    QCOMPARE(m_dialogs->shown.first().title, QStringLiteral("Внимание"));
    QCOMPARE(m_dialogs->shown.first().text,
             QStringLiteral("Ошибка записи состояния задания ID: ") + QString::number(id)
                 + QStringLiteral(" Хранимая процедура WRITETASKSTATUS"));
    // The cell keeps the error state because the database still has it. An empty cell here would
    // show the user something that was not saved.
    QCOMPARE(cellOf(id), QStringLiteral("Завершено с ошибками"));
}

// An empty table and a running job stop the action before the user is asked. Otherwise the answer
// to the question decides.
void TestRecordSlots::clearAll_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<bool>("asks");
    QTest::addColumn<bool>("cleared");
    QTest::newRow("empty table") << QStringLiteral("empty table") << false << false;
    QTest::newRow("copy job runs") << QStringLiteral("copy") << false << false;
    QTest::newRow("script job runs") << QStringLiteral("script") << false << false;
    QTest::newRow("only finished jobs") << QStringLiteral("finished") << true << true;
    QTest::newRow("cancel") << QStringLiteral("cancel") << true << false;
    QTest::newRow("ok") << QStringLiteral("ok") << true << true;
}

void TestRecordSlots::clearAll()
{
    QFETCH(QString, situation);
    QFETCH(bool, asks);
    QFETCH(bool, cleared);
    QList<qint64> ids;
    if (situation != QLatin1String("empty table")) {
        for (const QString& name : {QStringLiteral("a"), QStringLiteral("b")}) {
            ids << addTask(name);
            QVERIFY(TestSupport::executeProcedure(QStringLiteral("WRITETASKSTATUS"),
                                                  {ids.last(), QString(QStringLiteral("log ") + name), 2}));
        }
        m_window->fillTaskTable();
    } else {
        // A task the table does not show yet: an empty table asks nothing and clears nothing.
        QSqlQuery q;
        // The task is stored behind the window's back, so the table stays empty while there is
        // something in the database that could be cleared by mistake.
        QVERIFY(Sql::run(q, Sql::selectProcedure(QStringLiteral("INSERT_NEW_SCRIPT"), 3),
                         {QStringLiteral("hidden"), QStringLiteral("x"), 2}));
        QVERIFY(q.first());
        ids << Sql::int64(q, 0);
        q.clear();
        QVERIFY(
            TestSupport::executeProcedure(QStringLiteral("WRITETASKSTATUS"), {ids.last(), QStringLiteral("log"), 2}));
    }
    if (situation == QLatin1String("copy") || situation == QLatin1String("script"))
        QVERIFY(addJob(situation, true) > 0); // a job of any task
    if (situation == QLatin1String("finished"))
        QVERIFY(addJob(QStringLiteral("copy"), false) > 0);
    // An Ok is queued even for the rows that must not ask, so a question asked there by mistake
    // would be accepted and the logs would be lost, which the checks below would show. The cancel
    // row queues nothing and must have the effect of a refusal.
    if (situation != QLatin1String("cancel"))
        m_dialogs->answers.enqueue(QMessageBox::Ok);

    m_window->clear();
    if (!asks) {
        QVERIFY(m_dialogs->shown.isEmpty());
    } else {
        QCOMPARE(m_dialogs->shown.size(), 1);
        QCOMPARE(m_dialogs->shown.first().kind, QStringLiteral("question"));
        QCOMPARE(m_dialogs->shown.first().title, QStringLiteral("Удаление"));
        QCOMPARE(m_dialogs->shown.first().text,
                 QStringLiteral("Вы действительно хотите очистить статус и все события заданий ?"));
        QVERIFY(m_dialogs->shown.first().hadParent);
    }
    // The list holds only the tasks stored with a log above. The tasks that addJob() creates are
    // left out, since their jobs write states of their own.
    for (qint64 id : ids) {
        QCOMPARE(TestSupport::storedStatus(id), cleared ? QString() : QStringLiteral("Завершено с ошибками"));
        QCOMPARE(TestSupport::storedLog(id).isEmpty(), cleared);
        // The hidden task has no row, so there is no cell to compare for it.
        if (situation != QLatin1String("empty table"))
            QCOMPARE(cellOf(id), cleared ? QString() : QStringLiteral("Завершено с ошибками"));
    }
}

void TestRecordSlots::clearAllFailure()
{
    const qint64 id = addTask(QStringLiteral("t"));
    QVERIFY(TestSupport::executeProcedure(QStringLiteral("WRITETASKSTATUS"), {id, QStringLiteral("log"), 2}));
    m_window->fillTaskTable();
    QCOMPARE(TestSupport::exec(QStringLiteral("DROP PROCEDURE CLEAR_ALL_TASKS_STATUS")), QString());
    m_dialogs->answers.enqueue(QMessageBox::Ok);
    m_window->clear();
    // The question comes first and the warning second, hence the checks on entry 1. As the
    // clearing failed, the cell and the stored state must both still show the errors.
    QCOMPARE(m_dialogs->shown.size(), 2);
    QCOMPARE(m_dialogs->shown.at(1).kind, QStringLiteral("warning"));
    QCOMPARE(m_dialogs->shown.at(1).title, QStringLiteral("Внимание"));
    QCOMPARE(m_dialogs->shown.at(1).text,
             QStringLiteral("Ошибка очистки логов заданий. Хранимая процедура CLEAR_ALL_TASKS_STATUS"));
    QCOMPARE(cellOf(id), QStringLiteral("Завершено с ошибками"));
    QCOMPARE(TestSupport::storedStatus(id), QStringLiteral("Завершено с ошибками"));
}

// Supplies main() and runs the tests. The moc output has to be included after it because the class
// with Q_OBJECT is declared in this source file and not in a header.
QTEST_MAIN(TestRecordSlots)
#include "TestRecordSlots.moc"
