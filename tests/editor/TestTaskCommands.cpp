// The window's task commands on the database the window creates in a fresh data folder for every test, and a
// copy task made in the editor, stored, and opened again.
#include "RecordingDialogs.h"
#include "TestSupport.h"
#include "WindowJobs.h"
#include "db/ScheduleParams.h"
#include "db/Sql.h"
#include "editor/Editor.h"
#include "editor/add_my_task.h"
#include "mainwindow/TaskTable.h"
#include "mainwindow/new_scheduller.h"

#include "mainwindow/TaskTableView.h"
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QSqlQuery>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTextEdit>
#include <QTimeEdit>
#include <QTimer>
#include <QtTest>

namespace {

using Rows = QList<QPair<QString, int>>;

// A list of a task as the procedure returns it.
Rows storedList(const QString& procedure, qint64 id)
{
    Rows rows;
    QSqlQuery q;
    // The list procedures take one argument, the task id, which is bound below.
    q.prepare(Sql::selectProcedure(procedure, 1));
    q.addBindValue(id);
    // A failed query gives a row that no real list holds, so a comparison with an empty list fails
    // too instead of passing by accident.
    if (!q.exec())
        return {{QStringLiteral("<failed>"), -1}};
    while (q.next())
        rows.append({Sql::text(q, 0), Sql::int32(q, 1)});
    return rows;
}

// The texts go from top to bottom, so comparing them checks the order of the entries as well as
// their content.
QStringList listTexts(const QListWidget* list)
{
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->item(i)->text();
    return texts;
}

} // namespace

// Each test gets its own data folder, dialog recorder, job helper and window from init. It calls
// the window's commands or works the editor's widgets by object name, then checks three places:
// the table, the dialogs recorded in m_dialogs, and what the window or a query reads back from the
// database. Answers to dialogs are queued before the step that opens them, because the step uses
// them up before it returns.
class TestTaskCommands : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void addtskOpensAnEmptyWizard();
    void copyOfACopyTask();
    void copyOfAScriptTask();
    void copyWithoutSelectionDoesNothing();
    void failedCopyShowsItsBoxAndWritesNoSchedule();
    void deleteAsksOnceForThreeRows();
    void deleteCancelledKeepsEverything();
    void deleteAndEditRefused_data();
    void deleteAndEditRefused();
    void deleteDoesNothingWhileTheEditorIsOpen();
    void editShowsFiltersInTheStoredOrder();
    void saveRefusedWhileTheSchedulerRuns();
    void roundTripKeepsEveryField();
    void rowChangeReloadsTheEditorInEditMode();
    void rowChangeAsksBeforeDroppingUnsavedChanges_data();
    void rowChangeAsksBeforeDroppingUnsavedChanges();
    void editingAScriptTaskShowsItsText();
    void plantskOpensTheScheduleOfTheCurrentTask();
    void setupOpensTheSettingsPage();
    void lockShownWhileTheSchedulerRuns();
    void lockFollowsTheEndOfAJob();
    void secondSaveOfANewTaskEditsIt_data();
    void secondSaveOfANewTaskEditsIt();
    void refusedAddKeepsTheTaskNew();

private:
    // Fills the copy page of the open editor with a task that passes every check.
    void fillCopyTask(const QString& name);
    // Stops the run through child when the label is not there, so callers may use the result
    // without a check.
    QLabel* lockLine() const { return child<QLabel>("edit_lock_line"); }
    void start();
    qint64 addTask(const QString& name, const Rows& ext = {}, const Rows& dirs = {});
    void selectRows(const QList<qint64>& ids);
    template <typename T> T* child(const char* name) const
    {
        // findChild matches the class as well as the name, so T has to be the widget's class or a
        // base of it. A miss ends the program with the name in the message, instead of a crash on
        // a null pointer later.
        T* w = m_window->taskEditor()->findChild<T*>(QLatin1String(name));
        if (!w)
            qFatal("no widget %s", name);
        return w;
    }

    std::unique_ptr<TestSupport::DataHome> m_home;
    std::unique_ptr<RecordingDialogs> m_dialogs;
    std::unique_ptr<new_scheduller> m_window;
    // Starts a job of its own task in the window's runner, running until the test ends or already finished.
    bool startJob(WindowJobs::Kind kind, bool running);
    std::unique_ptr<WindowJobs> m_jobs;
};

bool TestTaskCommands::startJob(WindowJobs::Kind kind, bool running)
{
    const qint64 id = running ? m_jobs->addRunningTask(kind, QStringLiteral("работа"))
                              : m_jobs->addQuickTask(kind, QStringLiteral("быстро"));
    // The runner starts nothing by hand from an empty table.
    m_window->fillTaskTable();
    // A task that could not be created has no positive id, and the test for it comes first, so the
    // runner is never asked to start it.
    return id > 0 && m_jobs->start(*m_window, id, !running);
}

void TestTaskCommands::initTestCase()
{
    TestSupport::prepareEmbeddedEngine();
    QVERIFY(QDir::setCurrent(QStringLiteral(RENDAL_BUILD_DIR)));
}

// The order matters: the application data is in the folder before the window is built, and the
// recorder and the job helper exist before the window can need them.
void TestTaskCommands::init()
{
    m_home = std::make_unique<TestSupport::DataHome>();
    QVERIFY(m_home->isValid());
    QVERIFY(TestSupport::installAppData(m_home->dataFolder()));
    m_dialogs = std::make_unique<RecordingDialogs>();
    m_jobs = std::make_unique<WindowJobs>();
    start();
}

// Takes things down in the reverse of the order in which init built them, so the data folder goes
// last, after the window that works in it. The null check is for an init that returned early at a
// failed QVERIFY, before m_jobs was made.
void TestTaskCommands::cleanup()
{
    // The gates open before the window stops and awaits its jobs.
    if (m_jobs)
        m_jobs->release();
    m_window.reset();
    m_jobs.reset();
    m_dialogs.reset();
    m_home.reset();
}

// Builds the window on the folder prepared by init. A QVERIFY that fails here leaves only this
// helper; it marks the test as failed, but init goes on.
void TestTaskCommands::start()
{
    m_window = std::make_unique<new_scheduller>();
    // With the timer stopped, the window does no timed refresh in the middle of a test, and what
    // changes comes from the test's own steps.
    m_window->interfaceTimer()->stop();
    QVERIFY(DatabaseLink::probe());
    // Boxes shown while the window was starting are dropped, so a test counts from zero.
    m_dialogs->shown.clear();
}

// Adds a copy task from /src to /dst with the given masks and folders, and an empty list of files.
// It goes through the window and not straight to the database. The result is the new id, which
// callers check to be above 0.
qint64 TestTaskCommands::addTask(const QString& name, const Rows& ext, const Rows& dirs)
{
    QStandardItemModel e, f, d;
    TestSupport::fillModel(&e, ext);
    TestSupport::fillModel(&d, dirs);
    CopyTaskParams task;
    task.taskname = name;
    task.sourcefilesnames = QStringList{QStringLiteral("/src")};
    task.destdir = QStringLiteral("/dst");
    // The parameters hold bare pointers to the three local models, so they may be used only until
    // this method returns.
    task.ext = &e;
    task.files = &f;
    task.dirs = &d;
    return m_window->addCopyTask(task);
}

// Replaces the selection with the rows of the given ids. The last id also becomes the current row:
// after {a, b, c} three rows are selected and c is current. An id that the table does not show
// fails the test here, but the caller carries on.
void TestTaskCommands::selectRows(const QList<qint64>& ids)
{
    TaskTableView* table = m_window->taskTable();
    table->clearSelection();
    for (qint64 id : ids) {
        const int row = table->taskModel()->rowOf(id);
        QVERIFY(row >= 0);
        // Select without Clear adds the row to those already chosen; with Clear only the last one
        // would stay selected.
        table->setCurrentCell(row, 1, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    }
}

void TestTaskCommands::addtskOpensAnEmptyWizard()
{
    add_my_task* editor = m_window->taskEditor();
    QVERIFY(editor->parent() == m_window.get());
    // The editor is left in edit mode, on another page and tab, with a name and a ticked box. Each
    // of these has its own check after addtsk, so a reset that skips one is noticed.
    editor->setEditMode(true);
    editor->showPage(add_my_task::CopyPage);
    child<QTabWidget>("tabWidget")->setCurrentIndex(1);
    child<QLineEdit>("task_name")->setText(QStringLiteral("остаток"));
    child<QCheckBox>("cmp_md5")->setChecked(true);
    m_window->addtsk();
    QVERIFY(editor->isVisible());
    QVERIFY(!editor->isModal());
    QVERIFY(!editor->editMode());
    QCOMPARE(editor->currentPage(), 0);
    QCOMPARE(child<QTabWidget>("tabWidget")->currentIndex(), 0);
    QVERIFY(child<QLineEdit>("task_name")->text().isEmpty());
    QVERIFY(!child<QCheckBox>("cmp_md5")->isChecked());
    // Hidden first, because the check after the next addtsk could not tell a refusal from an
    // editor that was still open.
    editor->hide();

    // With a job running, addtsk must leave the editor closed.
    QVERIFY(startJob(WindowJobs::Kind::Copy, true));
    m_window->addtsk();
    QVERIFY(!editor->isVisible());
}

void TestTaskCommands::copyOfACopyTask()
{
    // Two masks with different marks, 1 and 0, show both the order of the list and whether each
    // mark stays with its text.
    const qint64 id = addTask(QStringLiteral("Исходное"), {{QStringLiteral("m1"), 1}, {QStringLiteral("m2"), 0}},
                              {{QStringLiteral("/d1"), 2}});
    QVERIFY(id > 0);
    // The day and month flags alternate, so a copy that moved the values by one place would show.
    // Seven days from day_1 = 1 end with 1, and twelve months from 0 end with month_11 = 0 and
    // month_12 = 1, which are checked below.
    ScheduleParams schedule{id,
                            1,
                            2,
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
                            45,
                            QStringLiteral("01.02.2026"),
                            QStringLiteral("03:04")};
    m_window->writeSchedule(schedule);
    selectRows({id});
    // Cleared just before the command, so the empty list that follows speaks for the copy alone.
    m_dialogs->shown.clear();
    m_window->copytsk_menu();
    QVERIFY(m_dialogs->shown.isEmpty());

    TaskTableView* table = m_window->taskTable();
    QCOMPARE(table->rowCount(), 2);
    // The command makes the new row current, which is how the test learns the id of the copy.
    const qint64 copy = table->cellData(table->currentRow(), 0, Qt::EditRole).toLongLong();
    QVERIFY(copy != id && copy > 0);
    QCOMPARE(table->cellText(table->currentRow(), 1), QStringLiteral("Исходное копия"));
    CopyTaskParams read;
    QVERIFY(m_window->readCopyTask(copy, read));
    QCOMPARE(read.taskname, QStringLiteral("Исходное копия"));
    QCOMPARE(read.sourcefilesnames, QStringList{QStringLiteral("/src")});
    // In the parameters read back, index is the kind of the task and not its id: 1 for a copy
    // task, the same value readTaskKind gives.
    QCOMPARE(read.index, 1);
    QCOMPARE(m_window->readTaskKind(copy), 1);
    // Read reversed and written as read, the lists of the copy hold the original's in reverse order.
    QCOMPARE(storedList(QStringLiteral("GET_EXT"), id), (Rows{{QStringLiteral("m1"), 1}, {QStringLiteral("m2"), 0}}));
    QCOMPARE(storedList(QStringLiteral("GET_EXT"), copy), (Rows{{QStringLiteral("m2"), 0}, {QStringLiteral("m1"), 1}}));
    QCOMPARE(storedList(QStringLiteral("GET_DIRS"), copy), (Rows{{QStringLiteral("/d1"), 2}}));

    ScheduleParams copied;
    QVERIFY(m_window->readSchedule(copy, copied));
    schedule.index = copy;
    schedule.enable_scheduler = 0;
    // The copy takes over the whole schedule but is switched off, so it does not start beside the
    // original until someone turns it on.
    QCOMPARE(copied.enable_scheduler, 0);
    QCOMPARE(copied.repeat_type, 2);
    QCOMPARE(copied.day_1, 1);
    QCOMPARE(copied.day_2, 0);
    QCOMPARE(copied.month_11, 0);
    QCOMPARE(copied.month_12, 1);
    QCOMPARE(copied.repeat_min, 45);
    QCOMPARE(copied.start_date, QStringLiteral("01.02.2026"));
    QCOMPARE(copied.start_time, QStringLiteral("03:04"));
    ScheduleParams original;
    QVERIFY(m_window->readSchedule(id, original));
    // Switching the copy off must not reach back to the task it was made from.
    QCOMPARE(original.enable_scheduler, 1);
}

void TestTaskCommands::copyOfAScriptTask()
{
    const QString script = QStringLiteral("engine.writeLn(\"Привет\");");
    // The last argument is the kind, 2 for a script, and readTaskKind must give it back for the
    // copy.
    const qint64 id = m_window->add_script(QStringLiteral("Скрипт"), script, 2);
    QVERIFY(id > 0);
    // Unlike the copy task's schedule this one has repeat type 1, all seven days on and all twelve
    // months off.
    m_window->writeSchedule({id,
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
                             0,
                             0,
                             0,
                             0,
                             0,
                             0,
                             0,
                             0,
                             0,
                             0,
                             0,
                             5,
                             QStringLiteral("05.05.2026"),
                             QStringLiteral("05:05")});
    // A job running does not keep a task from being copied; its own task is the table's third row.
    QVERIFY(startJob(WindowJobs::Kind::Script, true));
    // Selected only after startJob, which fills the table again to list the job's own task.
    selectRows({id});
    m_window->copytsk();
    TaskTableView* table = m_window->taskTable();
    // The original, the task of the running job and the copy make three.
    QCOMPARE(table->rowCount(), 3);
    const qint64 copy = table->cellData(table->currentRow(), 0, Qt::EditRole).toLongLong();
    QVERIFY(copy != id);
    QCOMPARE(m_window->readTaskKind(copy), 2);
    QCOMPARE(m_window->readScript(copy), script);
    QCOMPARE(table->cellText(table->currentRow(), 1), QStringLiteral("Скрипт копия"));
    ScheduleParams copied;
    QVERIFY(m_window->readSchedule(copy, copied));
    // Script tasks follow the same rule as copy tasks: the times are kept and the schedule is off.
    QCOMPARE(copied.enable_scheduler, 0);
    QCOMPARE(copied.repeat_type, 1);
    QCOMPARE(copied.start_time, QStringLiteral("05:05"));
}

void TestTaskCommands::copyWithoutSelectionDoesNothing()
{
    QVERIFY(addTask(QStringLiteral("Одно")) > 0);
    // Adding a task may leave its row chosen, so the selection is cleared before the command is
    // tried.
    m_window->taskTable()->clearSelection();
    m_window->copytsk();
    QCOMPARE(m_window->taskTable()->rowCount(), 1);
}

void TestTaskCommands::failedCopyShowsItsBoxAndWritesNoSchedule()
{
    // The stored name fills its column; with " копия" the copy's name no longer fits and the insert fails.
    const QString name = QStringLiteral("я").repeated(1020);
    // At 1020 characters the name is still accepted. The suffix adds a space and five letters,
    // which makes 1026, and that insert is refused.
    const qint64 id = addTask(name);
    QVERIFY(id > 0);
    // The original's schedule is on, so a copy that wrote its switched-off schedule to the wrong
    // id would be seen in the last check.
    m_window->writeSchedule({id,
                             1,
                             4,
                             0,
                             0,
                             0,
                             0,
                             0,
                             0,
                             0,
                             0,
                             0,
                             0,
                             0,
                             0,
                             0,
                             0,
                             0,
                             0,
                             0,
                             0,
                             0,
                             10,
                             QStringLiteral("01.01.2026"),
                             QStringLiteral("00:00")});
    selectRows({id});
    m_dialogs->shown.clear();
    m_window->copytsk();
    // One failure gives one box; the schedule step after it must not add another.
    QCOMPARE(m_dialogs->shown.size(), 1);
    QCOMPARE(m_dialogs->shown[0].title, QStringLiteral("Внимание"));
    QCOMPARE(m_dialogs->shown[0].text,
             QStringLiteral("Ошибка добавления данных. (Хранимая процедура INSERT_NEW_RECORD)"));
    QCOMPARE(m_window->taskTable()->rowCount(), 1);
    QSqlQuery q;
    // Counted in the database as well, because the table alone could hide a row that was stored
    // but not shown.
    QVERIFY(q.exec(QStringLiteral("SELECT COUNT(*) FROM TASKS")));
    QVERIFY(q.first());
    QCOMPARE(Sql::int32(q, 0), 1);
    ScheduleParams original;
    QVERIFY(m_window->readSchedule(id, original));
    // Still 1, so the failed copy did not overwrite the schedule it had read.
    QCOMPARE(original.enable_scheduler, 1);
}

void TestTaskCommands::deleteAsksOnceForThreeRows()
{
    const qint64 a = addTask(QStringLiteral("a"));
    const qint64 b = addTask(QStringLiteral("b"));
    const qint64 c = addTask(QStringLiteral("c"));
    // The fourth task is not selected; it shows that the command removes the chosen rows and no
    // others.
    const qint64 kept = addTask(QStringLiteral("d"));
    selectRows({a, b, c});
    m_dialogs->shown.clear();
    // One answer is queued for three rows, so the command has to ask once and apply the answer to
    // all of them.
    m_dialogs->answers << QMessageBox::Ok;
    m_window->deltsk();
    QCOMPARE(m_dialogs->shown.size(), 1);
    QCOMPARE(m_dialogs->shown[0].kind, QStringLiteral("question"));
    QCOMPARE(m_dialogs->shown[0].title, QStringLiteral("Удаление"));
    QCOMPARE(m_dialogs->shown[0].text, QStringLiteral("Вы действительно хотите удалить выбранное ?"));
    TaskTableView* table = m_window->taskTable();
    QCOMPARE(table->rowCount(), 1);
    QCOMPARE(table->cellData(0, 0, Qt::EditRole).toLongLong(), kept);
    // After the rows are gone the table has a current cell again, so a following command has a row
    // to work on.
    QCOMPARE(table->currentRow(), 0);
    QCOMPARE(table->currentColumn(), 1);
    // A task that no longer exists reads as kind 0. The second one is covered by the row count of
    // 1.
    QCOMPARE(m_window->readTaskKind(a), 0);
    QCOMPARE(m_window->readTaskKind(c), 0);
}

void TestTaskCommands::deleteCancelledKeepsEverything()
{
    const qint64 a = addTask(QStringLiteral("a"));
    selectRows({a});
    m_window->deltsk(); // the recorded dialogs answer Cancel
    QCOMPARE(m_dialogs->shownOf(QStringLiteral("question")).size(), 1);
    QCOMPARE(m_window->taskTable()->rowCount(), 1);
    // Kind 1 means that the copy task is still in the database and not just in the table.
    QCOMPARE(m_window->readTaskKind(a), 1);
}

void TestTaskCommands::deleteAndEditRefused_data()
{
    // The state picks what stands in the way. An empty warning means that nothing does and the
    // delete goes through.
    QTest::addColumn<QString>("state");
    QTest::addColumn<QString>("warning");
    QTest::newRow("scheduler on") << "scheduler"
                                  << "Для изменения параметров отключите планировщик !";
    QTest::newRow("copy job running") << "copy"
                                      << "Обнаружены активные задания, изменение параметров невозможно!";
    QTest::newRow("script job running") << "script"
                                        << "Обнаружены активные задания, изменение параметров невозможно!";
    QTest::newRow("job listed, finished") << "finished"
                                          << "";
}

void TestTaskCommands::deleteAndEditRefused()
{
    QFETCH(QString, state);
    QFETCH(QString, warning);
    const qint64 a = addTask(QStringLiteral("a"));
    if (state == QLatin1String("scheduler")) {
        // An interval of an hour, 3600 * 1000 ms, makes the timer active without letting it fire
        // during the test.
        m_window->schedulerTimer()->start(3600 * 1000);
    } else {
        // Only "script" starts a script job; "copy" and "finished" both use a copy job, and
        // "finished" is the one that has already ended.
        QVERIFY(startJob(state == QLatin1String("script") ? WindowJobs::Kind::Script : WindowJobs::Kind::Copy,
                         state != QLatin1String("finished")));
    }
    // Selected after startJob, since that has filled the table again.
    selectRows({a});
    m_dialogs->shown.clear();
    // The answer is Ok although a refusal is expected: if the question were asked after all, the
    // task would be deleted and the check of its kind would fail.
    m_dialogs->answers << QMessageBox::Ok;
    m_window->deltsk();
    if (warning.isEmpty()) {
        // A job that is listed but finished blocks nothing. The early return skips stopping the
        // scheduler timer, which was not started for this row.
        QCOMPARE(m_window->readTaskKind(a), 0);
        return;
    }
    QCOMPARE(m_dialogs->shown.size(), 1);
    // A warning and not a question: the refusal comes before the user is asked to confirm.
    QCOMPARE(m_dialogs->shown[0].kind, QStringLiteral("warning"));
    QCOMPARE(m_dialogs->shown[0].title, QStringLiteral("Внимание!"));
    QCOMPARE(m_dialogs->shown[0].text, warning);
    QCOMPARE(m_window->readTaskKind(a), 1);

    // Editing waits for no scheduler, only for running jobs, and says nothing.
    m_dialogs->shown.clear();
    m_window->edittsk();
    // The three states part here. With the scheduler on, the editor opens; with a copy or script
    // job running, it stays closed without a box.
    QCOMPARE(m_window->taskEditor()->isVisible(), state == QLatin1String("scheduler"));
    QVERIFY(m_dialogs->shown.isEmpty());
    if (state == QLatin1String("scheduler")) {
        // Opened, the edit cannot be saved while the scheduler runs: the editor says why before Save is pressed,
        // and the refusal itself still gives the window's warning.
        child<QLineEdit>("task_name")->setText(QStringLiteral("изменено"));
        auto* save = child<QPushButton>("save_Button");
        QVERIFY(!save->isEnabled());
        QCOMPARE(save->toolTip(), warning);
        QCOMPARE(child<QLabel>("edit_lock_line")->text(), warning);
        QVERIFY(child<QLabel>("edit_lock_line")->isVisible());
        // A click on a disabled button does nothing, which the empty list of boxes confirms.
        save->click();
        QVERIFY(m_dialogs->shown.isEmpty());
        // The slot is called directly to get past the disabled button and reach the refusal behind
        // it.
        m_window->taskEditor()->on_save_Button_clicked();
        QCOMPARE(m_dialogs->shown.size(), 1);
        QCOMPARE(m_dialogs->shown[0].text, warning);
        CopyTaskParams read;
        // The stored name is still the old one, so the refused save wrote nothing.
        QVERIFY(m_window->readCopyTask(a, read));
        QCOMPARE(read.taskname, QStringLiteral("a"));
    }
    m_window->schedulerTimer()->stop();
}

void TestTaskCommands::deleteDoesNothingWhileTheEditorIsOpen()
{
    const qint64 a = addTask(QStringLiteral("a"));
    selectRows({a});
    m_window->addtsk();
    // The queued Ok would let the delete through if the question appeared, so the unchanged row
    // count also proves that the command stopped early.
    m_dialogs->answers << QMessageBox::Ok;
    m_window->deltsk();
    QVERIFY(m_dialogs->shown.isEmpty());
    QCOMPARE(m_window->taskTable()->rowCount(), 1);
}

void TestTaskCommands::editShowsFiltersInTheStoredOrder()
{
    QStandardItemModel ext, files, dirs;
    // The two masks have different marks, 0 and 1, so the check of the fourth entry tells whether
    // the marks moved along with the texts.
    TestSupport::fillModel(&ext, {{QStringLiteral("m1"), 0}, {QStringLiteral("m2"), 1}});
    TestSupport::fillModel(&files, {{QStringLiteral("/f1"), 0}});
    TestSupport::fillModel(&dirs, {{QStringLiteral("d1"), 2}});
    CopyTaskParams task;
    task.taskname = QStringLiteral("Фильтры");
    task.sourcefilesnames = QStringList{QStringLiteral("/src")};
    task.destdir = QStringLiteral("/dst");
    task.ext = &ext;
    task.files = &files;
    task.dirs = &dirs;
    const qint64 id = m_window->addCopyTask(task);
    QVERIFY(id > 0);
    selectRows({id});
    m_window->edittsk();
    add_my_task* editor = m_window->taskEditor();
    QVERIFY(editor->isVisible());
    QVERIFY(editor->editMode());
    // The id is what a later save uses to change this task instead of adding another.
    QCOMPARE(editor->editedTaskId(), id);
    QCOMPARE(editor->currentPage(), 1);
    auto* list = child<QListWidget>("listWidget");
    // The three lists are shown in one: folders first, then files, then masks, with each list in
    // the order in which it was stored.
    QCOMPARE(listTexts(list),
             (QStringList{QStringLiteral("d1"), QStringLiteral("/f1"), QStringLiteral("m1"), QStringLiteral("m2")}));
    // Each entry carries its kind, since the text alone does not say which of the three lists it
    // came from.
    QCOMPARE(list->item(0)->data(add_my_task::KindRole).toString(), QStringLiteral("dir"));
    QCOMPARE(list->item(1)->data(add_my_task::KindRole).toString(), QStringLiteral("file"));
    QCOMPARE(list->item(3)->data(add_my_task::KindRole).toString(), QStringLiteral("ext"));
    QCOMPARE(list->item(3)->data(add_my_task::MarkRole).toInt(), 1);
    // The top entry is selected and its mark shown.
    QVERIFY(list->item(0)->isSelected());
    // The folder was stored with mark 2, which is shown as the include box, ticked without the
    // other one.
    QVERIFY(child<QCheckBox>("include_filter")->isChecked());
    QVERIFY(!child<QCheckBox>("exclude_filter")->isChecked());
}

void TestTaskCommands::saveRefusedWhileTheSchedulerRuns()
{
    m_window->addtsk();
    add_my_task* editor = m_window->taskEditor();
    editor->showPage(add_my_task::CopyPage);
    child<QLineEdit>("task_name")->setText(QStringLiteral("Новое"));
    child<QListWidget>("list_files_and_dirs")->addItem(QStringLiteral("/a"));
    child<QLineEdit>("dest_Edit")->setText(QStringLiteral("/b"));
    // Started after the editor is open and by the timer alone. The save button is still enabled at
    // the click below, so this refusal comes from the window and not from the button's state.
    m_window->schedulerTimer()->start(3600 * 1000);
    child<QPushButton>("save_Button")->click();
    QCOMPARE(m_dialogs->shown.size(), 1);
    QCOMPARE(m_dialogs->shown[0].kind, QStringLiteral("warning"));
    QCOMPARE(m_dialogs->shown[0].text, QStringLiteral("Для изменения параметров отключите планировщик !"));
    QCOMPARE(m_window->taskTable()->rowCount(), 0);
    m_window->schedulerTimer()->stop();
    m_dialogs->shown.clear();
    // The same button without filling anything in again: the refused save has left the form as it
    // was.
    child<QPushButton>("save_Button")->click();
    QCOMPARE(m_window->taskTable()->rowCount(), 1);
    QCOMPARE(m_dialogs->shown.size(), 1);
    QCOMPARE(m_dialogs->shown[0].title, QStringLiteral("Сохранение данных"));
}

void TestTaskCommands::roundTripKeepsEveryField()
{
    // The repeated part is 30 characters, so 40 of them after the 5 of the prefix give 1205. Both
    // kinds of quotes are in it, so a value that is cut or badly quoted on its way to the database
    // comes back different.
    const QString longFolder
        = QStringLiteral("/mnt/") + QStringLiteral("очень длинный каталог 'x' \"y\"/").repeated(40);
    QVERIFY(longFolder.size() > 1000);
    m_window->addtsk();
    add_my_task* editor = m_window->taskEditor();
    editor->showPage(add_my_task::CopyPage);
    child<QLineEdit>("task_name")->setText(QStringLiteral("Копия 'документов' \"за день\""));
    child<QListWidget>("list_files_and_dirs")
        ->addItems({longFolder + QStringLiteral("источник"), QStringLiteral("/home/пользователь/Мои \"файлы\"")});
    child<QLineEdit>("dest_Edit")->setText(longFolder + QStringLiteral("приёмник"));
    child<QCheckBox>("create_add_dir")->setChecked(true);
    // The quotes inside the pattern mark literal text for a date format and must be stored as
    // typed.
    child<QLineEdit>("additional_dir")->setText(QStringLiteral("yyyy-MM-dd 'ч'"));
    child<QCheckBox>("cmp_md5")->setChecked(true);
    child<QCheckBox>("reWrite")->setChecked(true);
    child<QCheckBox>("exDate")->setChecked(true);
    child<QComboBox>("conditionCombo")->setCurrentIndex(3);
    // Only the two digits are kept: the field shows 15 and the stored value is the text 15, so the
    // century that QDate assumes plays no part.
    child<QDateEdit>("ex_Date_Copy")->setDate(QDate::fromString(QStringLiteral("15"), QStringLiteral("yy")));
    child<QCheckBox>("exSize")->setChecked(true);
    child<QComboBox>("conditionCombo_2")->setCurrentIndex(1);
    // Above 4294967295, the largest unsigned 32-bit number, so a size squeezed into 32 bits would
    // come back changed.
    child<QLineEdit>("ex_Size_Copy")->setText(QStringLiteral("5000000000"));
    child<QComboBox>("sizeCombo")->setCurrentIndex(2);
    child<QCheckBox>("do_after")->setChecked(true);
    // The spaces at both ends belong to the value; a trim on saving or loading would fail the
    // comparison below.
    child<QLineEdit>("execute_after")->setText(QStringLiteral(" /usr/bin/отчёт 'a' "));
    child<QLineEdit>("execute_after_cmd")->setText(QStringLiteral("--text=\"готово\""));
    child<QLineEdit>("execute_after_dir")->setText(longFolder);
    child<QCheckBox>("noRecursive")->setChecked(true);
    // Queued before the click, because the button opens the input box and reads its answer at
    // once.
    m_dialogs->texts << QStringLiteral("*.тмп");
    child<QPushButton>("add_ext")->click();
    // A real click and not setChecked, as a user would do it. It gives the mask just added its
    // mark of 1, which is checked after loading.
    child<QCheckBox>("exclude_filter")->click();
    // The folder is picked after the mask was marked, and no box is clicked for it, so it keeps
    // the mark 0.
    m_dialogs->picks << QStringList{QStringLiteral("/home/пользователь/Мои \"файлы\"/кэш")};
    child<QPushButton>("add_dir")->click();
    child<QPushButton>("save_Button")->click();
    QCOMPARE(m_dialogs->shownOf(QStringLiteral("information")).size(), 1);
    QCOMPARE(m_window->taskTable()->rowCount(), 1);

    // The editor is closed and opened on the stored row, so the values below come from the
    // database and not from what was typed.
    editor->close();
    m_window->taskTable()->setCurrentCell(0, 1);
    m_window->edittsk();
    QCOMPARE(editor->currentPage(), 1);
    QCOMPARE(child<QLineEdit>("task_name")->text(), QStringLiteral("Копия 'документов' \"за день\""));
    QCOMPARE(
        listTexts(child<QListWidget>("list_files_and_dirs")),
        (QStringList{longFolder + QStringLiteral("источник"), QStringLiteral("/home/пользователь/Мои \"файлы\"")}));
    QCOMPARE(child<QLineEdit>("dest_Edit")->text(), longFolder + QStringLiteral("приёмник"));
    QVERIFY(child<QCheckBox>("create_add_dir")->isChecked());
    QCOMPARE(child<QLineEdit>("additional_dir")->text(), QStringLiteral("yyyy-MM-dd 'ч'"));
    // Boxes that were not ticked are checked among those that were, which would show a flag stored
    // in its neighbour's place.
    QVERIFY(!child<QCheckBox>("clearDest")->isChecked());
    QVERIFY(child<QCheckBox>("cmp_md5")->isChecked());
    QVERIFY(!child<QCheckBox>("notRewrite")->isChecked());
    QVERIFY(child<QCheckBox>("reWrite")->isChecked());
    QVERIFY(child<QCheckBox>("exDate")->isChecked());
    QCOMPARE(child<QComboBox>("conditionCombo")->currentIndex(), 3);
    QCOMPARE(child<QDateEdit>("ex_Date_Copy")->text(), QStringLiteral("15"));
    QVERIFY(child<QCheckBox>("exSize")->isChecked());
    QCOMPARE(child<QComboBox>("conditionCombo_2")->currentIndex(), 1);
    QCOMPARE(child<QLineEdit>("ex_Size_Copy")->text(), QStringLiteral("5000000000"));
    QCOMPARE(child<QComboBox>("sizeCombo")->currentIndex(), 2);
    // The command to run before was left out while the one after was filled in, so values that
    // changed places would be found here.
    QVERIFY(!child<QCheckBox>("do_before")->isChecked());
    QVERIFY(child<QLineEdit>("execute_before")->text().isEmpty());
    QVERIFY(child<QCheckBox>("do_after")->isChecked());
    QCOMPARE(child<QLineEdit>("execute_after")->text(), QStringLiteral(" /usr/bin/отчёт 'a' "));
    QCOMPARE(child<QLineEdit>("execute_after_cmd")->text(), QStringLiteral("--text=\"готово\""));
    QCOMPARE(child<QLineEdit>("execute_after_dir")->text(), longFolder);
    QVERIFY(child<QCheckBox>("noRecursive")->isChecked());
    auto* filters = child<QListWidget>("listWidget");
    // The folder stands above the mask although it was added later, because folders are loaded
    // ahead of masks.
    QCOMPARE(listTexts(filters),
             (QStringList{QStringLiteral("/home/пользователь/Мои \"файлы\"/кэш"), QStringLiteral("*.тмп")}));
    QCOMPARE(filters->item(1)->data(add_my_task::MarkRole).toInt(), 1);
    QCOMPARE(filters->item(0)->data(add_my_task::MarkRole).toInt(), 0);

    // Saved again without a change, the task reads back the same.
    const qint64 id = editor->editedTaskId();
    // This save goes through the update and not the insert, as its message shows, and must lose
    // nothing on that way either.
    child<QPushButton>("save_Button")->click();
    QCOMPARE(m_dialogs->shownOf(QStringLiteral("information")).last().text, QStringLiteral("Задание обновлено!"));
    CopyTaskParams read;
    QVERIFY(m_window->readCopyTask(id, read));
    QCOMPARE(read.ex_Date_Copy, QStringLiteral("15"));
    QCOMPARE(read.execute_after_dir, longFolder);
    // Writing the masks again has not doubled the list or dropped the mark.
    QCOMPARE(storedList(QStringLiteral("GET_EXT"), id), (Rows{{QStringLiteral("*.тмп"), 1}}));
}

void TestTaskCommands::rowChangeReloadsTheEditorInEditMode()
{
    const qint64 a = addTask(QStringLiteral("Первое"));
    const qint64 b = addTask(QStringLiteral("Второе"));
    TaskTableView* table = m_window->taskTable();
    table->setCurrentCell(table->taskModel()->rowOf(a), 1);
    m_window->edittsk();
    QCOMPARE(child<QLineEdit>("task_name")->text(), QStringLiteral("Первое"));
    // Nothing was typed, so the editor moves on to the other task without a question.
    table->setCurrentCell(table->taskModel()->rowOf(b), 1);
    QCOMPARE(m_window->taskEditor()->editedTaskId(), b);
    QCOMPARE(child<QLineEdit>("task_name")->text(), QStringLiteral("Второе"));
    // A new task's editor is not replaced by a row change.
    m_window->addtsk();
    table->setCurrentCell(table->taskModel()->rowOf(a), 1);
    // The form stays empty because the editor holds a task that is not stored yet, and no row
    // stands for it.
    QVERIFY(child<QLineEdit>("task_name")->text().isEmpty());
}

void TestTaskCommands::rowChangeAsksBeforeDroppingUnsavedChanges_data()
{
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("dropped");
    // The answer is the text of the button. An empty one stands for closing the box, which has to
    // keep the changes just as going back does.
    QTest::newRow("drop them") << QStringLiteral("Закрыть без сохранения") << true;
    QTest::newRow("go back") << QStringLiteral("Вернуться к редактированию") << false;
    QTest::newRow("box closed") << QString() << false;
}

void TestTaskCommands::rowChangeAsksBeforeDroppingUnsavedChanges()
{
    QFETCH(QString, answer);
    QFETCH(bool, dropped);
    const qint64 a = addTask(QStringLiteral("Первое"));
    const qint64 b = addTask(QStringLiteral("Второе"));
    TaskTableView* table = m_window->taskTable();
    table->setCurrentCell(table->taskModel()->rowOf(a), 1);
    m_window->edittsk();
    // One changed field is enough to make the editor count as unsaved.
    child<QLineEdit>("dest_Edit")->setText(QStringLiteral("/новый приемник"));
    // Queued before the row changes, because the question is asked and answered inside that call.
    m_dialogs->choices.enqueue(answer);
    table->setCurrentCell(table->taskModel()->rowOf(b), 1);
    QCOMPARE(m_dialogs->choiceButtons.size(), 1);
    // On a kept edit the editor stays with the first task, though the second row was the one
    // chosen.
    QCOMPARE(m_window->taskEditor()->editedTaskId(), dropped ? b : a);
    QCOMPARE(child<QLineEdit>("task_name")->text(), dropped ? QStringLiteral("Второе") : QStringLiteral("Первое"));
    QCOMPARE(child<QLineEdit>("dest_Edit")->text() == QStringLiteral("/новый приемник"), !dropped);
    // The row follows the task the editor holds, and choosing it again asks nothing more.
    QCOMPARE(table->taskIdAt(table->currentRow()), dropped ? b : a);
    QCOMPARE(m_dialogs->choiceButtons.size(), 1);
}

// May be called again on a form it has filled: the name and the target are replaced, and the
// source is added only to an empty list, so /a is not listed twice.
void TestTaskCommands::fillCopyTask(const QString& name)
{
    child<QLineEdit>("task_name")->setText(name);
    if (child<QListWidget>("list_files_and_dirs")->count() == 0)
        child<QListWidget>("list_files_and_dirs")->addItem(QStringLiteral("/a"));
    child<QLineEdit>("dest_Edit")->setText(QStringLiteral("/b"));
}

void TestTaskCommands::lockShownWhileTheSchedulerRuns()
{
    const QString reason = QStringLiteral("Для изменения параметров отключите планировщик !");
    // The command switches the scheduler over: this call turns it on and the one further down
    // turns it off.
    m_window->stop_start();
    QVERIFY(m_window->schedulerTimer()->isActive());
    m_window->addtsk();
    add_my_task* editor = m_window->taskEditor();
    QVERIFY(editor->isVisible());
    // Said on the first page already, before anything is filled in or saved.
    QVERIFY(lockLine()->isVisible());
    QCOMPARE(lockLine()->text(), reason);
    // The save buttons of the pages that change tasks. The fourth one belongs to the program
    // settings and is checked apart.
    const char* saves[] = {"save_Button", "save_Button_2", "save_Button_3"};
    for (const char* name : saves) {
        QVERIFY2(!child<QPushButton>(name)->isEnabled(), name);
        QCOMPARE(child<QPushButton>(name)->toolTip(), reason);
    }
    QVERIFY(m_dialogs->shown.isEmpty());
    // The program settings are saved without the lock: there the line would say nothing true.
    editor->showPage(add_my_task::SettingsPage);
    QVERIFY(!lockLine()->isVisible());
    QVERIFY(child<QPushButton>("save_Button_4")->isEnabled());
    editor->showPage(add_my_task::CopyPage);
    // Going back to a task page brings the line back, so the settings page only hides it and does
    // not lift the lock.
    QVERIFY(lockLine()->isVisible());

    // Switched off while the editor is open, the line goes and the task can be saved.
    m_window->stop_start();
    QVERIFY(!m_window->schedulerTimer()->isActive());
    // QTRY_VERIFY runs the event loop until the condition holds or its time is up, so the editor
    // may learn of the change a little later than the call.
    QTRY_VERIFY(!lockLine()->isVisible());
    for (const char* name : saves) {
        QVERIFY2(child<QPushButton>(name)->isEnabled(), name);
        QVERIFY(child<QPushButton>(name)->toolTip().isEmpty());
    }
    fillCopyTask(QStringLiteral("после планировщика"));
    child<QPushButton>("save_Button")->click();
    // The buttons do not just look enabled: the save is accepted by the window as well.
    QCOMPARE(m_window->taskTable()->rowCount(), 1);
}

void TestTaskCommands::lockFollowsTheEndOfAJob()
{
    const QString reason = QStringLiteral("Обнаружены активные задания, изменение параметров невозможно!");
    QVERIFY(startJob(WindowJobs::Kind::Copy, true));
    // The only row is the task of the job itself, and even its schedule can be opened.
    m_window->taskTable()->setCurrentCell(0, 1);
    // The schedule page opens while a job runs; its save waits for the job.
    m_window->plantsk();
    add_my_task* editor = m_window->taskEditor();
    QVERIFY(editor->isVisible());
    QCOMPARE(editor->currentPage(), int(add_my_task::PlanPage));
    QVERIFY(lockLine()->isVisible());
    QCOMPARE(lockLine()->text(), reason);
    QVERIFY(!child<QPushButton>("save_Button_3")->isEnabled());
    QCOMPARE(child<QPushButton>("save_Button_3")->toolTip(), reason);

    // Opening the gates lets the job end. The test then waits in two steps, first for the window
    // to have no jobs and then for the line to go, so a failure tells which of them did not
    // happen.
    m_jobs->release();
    QTRY_VERIFY(!m_window->hasJobs());
    QTRY_VERIFY(!lockLine()->isVisible());
    QVERIFY(child<QPushButton>("save_Button_3")->isEnabled());
    // An empty reason is the unlocked state, the same thing that the hidden line shows.
    QVERIFY(editor->editLockReason().isEmpty());
}

void TestTaskCommands::secondSaveOfANewTaskEditsIt_data()
{
    QTest::addColumn<int>("page");
    // The page number is also the kind of the task it makes, which is why it is compared with the
    // stored index further down.
    QTest::newRow("copy task") << int(add_my_task::CopyPage);
    QTest::newRow("script task") << int(add_my_task::ScriptPage);
}

void TestTaskCommands::secondSaveOfANewTaskEditsIt()
{
    QFETCH(int, page);
    const bool copy = page == add_my_task::CopyPage;
    const char* saveButton = copy ? "save_Button" : "save_Button_2";
    // Fills the form of the page under test, so both rows of data go through the same steps. The
    // script text is the same each time and only the name differs between the saves.
    const auto fill = [&](const QString& name) {
        if (copy) {
            fillCopyTask(name);
        } else {
            child<QLineEdit>("task_name_2")->setText(name);
            m_window->taskEditor()->scriptEditor()->setPlainText(QStringLiteral("var a = 1;"));
        }
    };
    m_window->addtsk();
    add_my_task* editor = m_window->taskEditor();
    editor->showPage(page);
    fill(QStringLiteral("первое"));
    child<QPushButton>(saveButton)->click();
    TaskTableView* table = m_window->taskTable();
    QCOMPARE(table->rowCount(), 1);
    const qint64 id = table->taskIdAt(0);
    QVERIFY(id > 0);
    // Only the beginning is compared, so text that follows the message does not matter.
    QVERIFY(m_dialogs->shown.last().text.startsWith(copy ? QStringLiteral("Новое задание добавлено!")
                                                         : QStringLiteral("Новый скрипт добавлен !")));
    // The first save turns the new task into an edited one with the id it was stored under.
    // Without that the next click would add a second row.
    QVERIFY(editor->editMode());
    QCOMPARE(editor->editedTaskId(), id);
    QCOMPARE(editor->currentPage(), page);

    // The second save changes the task the first one stored.
    fill(QStringLiteral("второе"));
    child<QPushButton>(saveButton)->click();
    QCOMPARE(table->rowCount(), 1);
    // The same id under the new name: the row was changed in place and not replaced by another.
    QCOMPARE(table->taskIdAt(0), id);
    QCOMPARE(table->cellText(0, 1), QStringLiteral("второе"));
    QCOMPARE(m_dialogs->shown.last().text,
             copy ? QStringLiteral("Задание обновлено!") : QStringLiteral("Задача обновлена !"));
    CopyTaskParams read;
    // Reads the name and the kind of a script task as well, so both rows of data share these
    // checks.
    QVERIFY(m_window->readCopyTask(id, read));
    QCOMPARE(read.taskname, QStringLiteral("второе"));
    QCOMPARE(read.index, page);
    if (!copy)
        QCOMPARE(m_window->readScript(id), QStringLiteral("var a = 1;"));

    // Nothing is left unsaved, so the editor closes without a question; the next new task is a new one again.
    m_dialogs->shown.clear();
    editor->close();
    QVERIFY(!editor->isVisible());
    // A box of the kind "choice" is how the editor asks about unsaved changes; a save has to count
    // the form as clean.
    QVERIFY(m_dialogs->shownOf(QStringLiteral("choice")).isEmpty());
    m_window->addtsk();
    QVERIFY(!editor->editMode());
    editor->showPage(page);
    fill(QStringLiteral("третье"));
    child<QPushButton>(saveButton)->click();
    // Two rows: the editor has let go of the earlier id, so this save added a task instead of
    // changing the first one.
    QCOMPARE(table->rowCount(), 2);
}

void TestTaskCommands::refusedAddKeepsTheTaskNew()
{
    m_window->addtsk();
    add_my_task* editor = m_window->taskEditor();
    editor->showPage(add_my_task::CopyPage);
    // A name longer than its column: the database refuses the insert.
    fillCopyTask(QStringLiteral("я").repeated(1100));
    child<QPushButton>("save_Button")->click();
    QCOMPARE(m_window->taskTable()->rowCount(), 0);
    QVERIFY(!editor->editMode());
    // -1 means that the editor holds no stored task. Keeping an id from the failed insert would
    // turn the next save into an update of nothing.
    QCOMPARE(editor->editedTaskId(), qint64(-1));

    // Only the form is changed, without a new addtsk, so the user can correct the name and save
    // the same task.
    fillCopyTask(QStringLiteral("короткое"));
    child<QPushButton>("save_Button")->click();
    QCOMPARE(m_window->taskTable()->rowCount(), 1);
    QVERIFY(editor->editMode());
    QCOMPARE(editor->editedTaskId(), m_window->taskTable()->taskIdAt(0));
}

// The generated main needs only the class declaration above, so test methods may still be defined
// below it.
QTEST_MAIN(TestTaskCommands)

void TestTaskCommands::editingAScriptTaskShowsItsText()
{
    const QString script = QStringLiteral("engine.writeLn(\"Привет\");");
    const qint64 id = m_window->add_script(QStringLiteral("Скрипт"), script, 2);
    QVERIFY(id > 0);
    // Brings the new script into the table, where selectRows has to find its row.
    m_window->update_fase();
    selectRows({id});
    m_window->edittsk();
    add_my_task* editor = m_window->taskEditor();
    QVERIFY(editor->isVisible());
    QCOMPARE(editor->currentPage(), int(add_my_task::ScriptPage));
    QCOMPARE(child<QLineEdit>("task_name_2")->text(), QStringLiteral("Скрипт"));
    // Looked up by class alone, without an object name. The text has to match to the character,
    // quotes and Cyrillic letters included.
    QCOMPARE(editor->findChild<QTextEdit*>()->toPlainText(), script);

    // Saved unchanged, the edit carries the same TaskId, name and text.
    QSignalSpy edited(editor, &add_my_task::edit_script);
    child<QPushButton>("save_Button_2")->click();
    QCOMPARE(edited.count(), 1);
    // The id comes first and the kind 2 last. A different id here would change another task or
    // none.
    QCOMPARE(edited.first(), (QVariantList{id, QStringLiteral("Скрипт"), script, 2}));
    editor->close();
}

void TestTaskCommands::plantskOpensTheScheduleOfTheCurrentTask()
{
    const qint64 first = addTask(QStringLiteral("А-первое"));
    // The second task is the one opened, so an editor that simply stayed on the top entry of its
    // list would fail.
    const qint64 second = addTask(QStringLiteral("Б-второе"));
    // Repeat type 4 with 75 minutes and a time of its own, so the values shown below cannot be
    // taken for defaults.
    m_window->writeSchedule({second,
                             1,
                             4,
                             0,
                             0,
                             0,
                             0,
                             0,
                             0,
                             0,
                             0,
                             0,
                             0,
                             0,
                             0,
                             0,
                             0,
                             0,
                             0,
                             0,
                             0,
                             0,
                             75,
                             QStringLiteral("03.05.2026"),
                             QStringLiteral("14:20")});
    m_window->update_fase();
    selectRows({second});
    // Attached before the page opens, to catch the schedule that is sent while the list moves from
    // its top entry to the chosen one.
    QSignalSpy saved(m_window->taskEditor(), &add_my_task::setup_scheduler);
    m_window->plantsk();
    add_my_task* editor = m_window->taskEditor();
    QVERIFY(editor->isVisible());
    QCOMPARE(editor->currentPage(), int(add_my_task::PlanPage));
    QCOMPARE(child<QListWidget>("plan_items")->currentItem()->data(Qt::UserRole).toLongLong(), second);
    QVERIFY(child<QCheckBox>("enable_scheduler")->isChecked());
    // The combo box index is the stored repeat type itself, with no shift between them.
    QCOMPARE(child<QComboBox>("comboBox")->currentIndex(), 4);
    QCOMPARE(child<QSpinBox>("repeat_min")->value(), 75);
    QCOMPARE(child<QTimeEdit>("timeEdit")->text(), QStringLiteral("14:20"));
    // The top entry was current first and is stored as it was loaded.
    QCOMPARE(saved.count(), 1);
    QCOMPARE(saved.first().at(0).toLongLong(), first);
    ScheduleParams stored;
    // Opening the page has stored the first task only; the second one still has its 75 minutes.
    QVERIFY(m_window->readSchedule(second, stored));
    QCOMPARE(stored.repeat_min, 75);
    editor->hide();
}

void TestTaskCommands::setupOpensTheSettingsPage()
{
    // The arguments go by position, and the month flags alternate from 1 so that a shift shows in
    // month_1_1 and month_1_2. The 2, the 33 and the 4 are all different, so two numbers that
    // changed places would be noticed as well.
    m_window->save_setup(1, 0, 0, 1, 2, 0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1, 0, 33,
                         QStringLiteral("09.10.2026"), QStringLiteral("05:45"), 1, 0, 1, 1, 4, 0, 1);
    m_window->setup();
    add_my_task* editor = m_window->taskEditor();
    QVERIFY(editor->isVisible());
    QCOMPARE(editor->currentPage(), int(add_my_task::SettingsPage));
    QVERIFY(child<QRadioButton>("disable_concurrent_execution")->isChecked());
    QCOMPARE(child<QComboBox>("comboBox_2")->currentIndex(), 2);
    QCOMPARE(child<QSpinBox>("repeat_min_2")->value(), 33);
    QCOMPARE(child<QSpinBox>("count_limited_threads")->value(), 4);
    QVERIFY(child<QCheckBox>("month_1_1")->isChecked());
    QVERIFY(!child<QCheckBox>("month_1_2")->isChecked());
    QVERIFY(child<QCheckBox>("doHide")->isChecked());

    // Saving again without changes sends back what the settings file holds.
    QSignalSpy saved(editor, &add_my_task::save_setup);
    child<QPushButton>("save_Button_4")->click();
    QCOMPARE(saved.count(), 1);
    // The signal carries its values in the order that save_setup takes them, so the list repeats
    // the call above one for one. A widget that was loaded wrongly, or read back into another
    // place, changes an element here.
    QCOMPARE(saved.first(),
             (QVariantList{1,
                           0,
                           0,
                           1,
                           2,
                           0,
                           0,
                           0,
                           0,
                           0,
                           0,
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
                           33,
                           QStringLiteral("09.10.2026"),
                           QStringLiteral("05:45"),
                           1,
                           0,
                           1,
                           1,
                           4,
                           0,
                           1}));
    editor->hide();
}

#include "TestTaskCommands.moc"
