// The main window's actions, tray menu, hiding, console, message notes and event viewer, headless.
#include "RecordingDialogs.h"
#include "TestSupport.h"
#include "WindowJobs.h"
#include "app/TerminationSignals.h"
#include "core/EngineCore.h"
#include "desktop/Tray.h"
#include "editor/add_my_task.h"
#include "eventlog/LogLineView.h"
#include "eventlog/get_my_status.h"
#include "mainwindow/my_stiker.h"
#include "mainwindow/new_scheduller.h"
#include "scheduler/TaskRunner.h"

#include "mainwindow/TaskTableView.h"
#include <QAction>
#include <QDockWidget>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTextBlock>
#include <QTextBrowser>
#include <QToolBar>
#include <QtTest>

#include <csignal>
#include <thread>

namespace {

// Separators become "|", so that one comparison covers the texts, their order and the grouping.
QStringList texts(const QList<QAction*>& actions)
{
    QStringList out;
    for (const QAction* a : actions)
        out << (a->isSeparator() ? QStringLiteral("|") : a->text());
    return out;
}

// The same list is expected with and without jobs and for any kind of task: entries that cannot be
// used are disabled, not removed.
QStringList tableMenuTexts()
{
    return {QStringLiteral("Редактировать"),
            QStringLiteral("Выполнить текущее задание"),
            QStringLiteral("Остановить текущее задание"),
            QStringLiteral("Скопировать"),
            QStringLiteral("Просмотр событий"),
            QStringLiteral("Показать консоль"),
            QStringLiteral("Показать меню"),
            QStringLiteral("|"),
            QStringLiteral("Предварительный просмотр"),
            QStringLiteral("Проверить копию"),
            QStringLiteral("Восстановить из копии")};
}

} // namespace

// init gives each test a data folder and an embedded database of its own with two tasks, and
// start() opens a window on them. Dialogs do not appear: RecordingDialogs keeps what would have
// been shown and answers from a queue the test fills beforehand. The windows are local to the
// tests, so they are destroyed before cleanup removes the folder.
class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void toolBarActionsInOrder();
    void trayMenuInOrder();
    void minimiseHidesOnlyWithTray_data();
    void minimiseHidesOnlyWithTray();
    void trayEntriesRestoreTheWindow();
    void consoleWritesLandAtTheEnd();
    void consoleKeepsTheNewestLines();
    void consoleAndToolBarComeBack();
    void messageNotesOpenInsideTheScreen();
    void messageNotesAreBounded();
    void aboutBox();
    void actionsEnabledWithoutJobs();
    void tableMenuWithoutJobs_data();
    void tableMenuWithoutJobs();
    void jobsLockTheActionsAndTheMenu_data();
    void jobsLockTheActionsAndTheMenu();
    void statusButtonOpensViewerForItsRow();
    void viewerFollowsCurrentRow();
    void viewerShowsOnceAndClears();
    void viewerShowsTheStoredLog();
    void viewerRemembersGeometry();
    void closingAsksWhileTheSchedulerOrAJobRuns_data();
    void closingAsksWhileTheSchedulerOrAJobRuns();
    void terminationNeverAsks();
    void toolTipsNameTheKeys();
    void keysOfTheTaskCommands_data();
    void keysOfTheTaskCommands();
    void runAndStopKeys();
    void deleteNamesASingleTask();
    void consoleLinesFromAJobArriveCompleteAndInOrder_data();
    void consoleLinesFromAJobArriveCompleteAndInOrder();

private:
    std::unique_ptr<new_scheduller> start();
    std::unique_ptr<TestSupport::DataHome> m_home;
    std::unique_ptr<RecordingDialogs> m_dialogs;
    // The ids of the copy task and the script task that init stores for each test.
    qint64 m_first = 0;
    qint64 m_second = 0;
};

void TestMainWindow::initTestCase()
{
    TestSupport::prepareEmbeddedEngine();
    QVERIFY(QDir::setCurrent(QStringLiteral(RENDAL_BUILD_DIR)));
}

void TestMainWindow::init()
{
    // The folder and the dialogs have to be there before a window is built, because the window
    // works with both.
    m_home = std::make_unique<TestSupport::DataHome>();
    m_dialogs = std::make_unique<RecordingDialogs>();
    QVERIFY(TestSupport::installAppData(m_home->dataFolder()));
    const QString db = m_home->dataFolder() + QStringLiteral("/RUZU.FDB");
    QCOMPARE(TestSupport::createDatabase(db), QString());
    QVERIFY(TestSupport::openDefault(db));
    // One task of each kind, since the table menu offers more for a copy task than for a script
    // task.
    m_first = TestSupport::addCopyTask(QStringLiteral("Первое"));
    m_second = TestSupport::addScriptTask(QStringLiteral("Второе"));
    QVERIFY(m_first > 0 && m_second > 0);
    // This connection served only to store the tasks; the window opens the database for itself.
    TestSupport::closeDefault();
}

void TestMainWindow::cleanup()
{
    // Gives the real answer about the tray back, so that the choice made by one test does not
    // reach the next.
    Tray::overrideAvailable(std::nullopt);
    // Notes are top-level windows, found through the application. Any left open would be counted
    // by the next test that looks for them.
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (qobject_cast<my_stiker*>(w))
            delete w;
    }
    m_dialogs.reset();
    m_home.reset();
}

// Needs what init has prepared. The refresh timer is stopped, so the interface is updated only
// when a test calls update_interface itself, and no tick comes between two checks.
std::unique_ptr<new_scheduller> TestMainWindow::start()
{
    auto w = std::make_unique<new_scheduller>();
    w->interfaceTimer()->stop();
    return w;
}

void TestMainWindow::toolBarActionsInOrder()
{
    auto w = start();
    auto* bar = w->findChild<QToolBar*>(QStringLiteral("toolBar"));
    QVERIFY(bar);
    QCOMPARE(bar->windowTitle(), QStringLiteral("Меню"));
    // Actions are compared by object name, which other tests use to find them as well, so renaming
    // one has to be done in all these places.
    const QStringList expected{QStringLiteral("add_action"),
                               QStringLiteral("copy_action"),
                               QStringLiteral("edit_action"),
                               QStringLiteral("del_action"),
                               QStringLiteral("|"),
                               QStringLiteral("plan_action"),
                               QStringLiteral("pause_action"),
                               QStringLiteral("startnow_action"),
                               QStringLiteral("|"),
                               QStringLiteral("clear_action"),
                               QStringLiteral("|"),
                               QStringLiteral("backup_action"),
                               QStringLiteral("restore_action"),
                               QStringLiteral("export_action"),
                               QStringLiteral("import_action"),
                               QStringLiteral("|"),
                               QStringLiteral("setup_action"),
                               QStringLiteral("|"),
                               QStringLiteral("preview_action"),
                               QStringLiteral("verify_action"),
                               QStringLiteral("restore_copy_action")};
    QStringList names;
    for (const QAction* a : bar->actions()) {
        names << (a->isSeparator() ? QStringLiteral("|") : a->objectName());
        // A separator is an action too but has no icon, so it is left out of this check.
        if (!a->isSeparator())
            QVERIFY2(!a->icon().isNull(), qPrintable(a->objectName()));
    }
    QCOMPARE(names, expected);
    QCOMPARE(w->findChild<QAction*>(QStringLiteral("add_action"))->text(), QStringLiteral("Новое задание"));
    QCOMPARE(w->findChild<QAction*>(QStringLiteral("pause_action"))->text(),
             QStringLiteral("Запустить/остановить планировщик и активные задания"));
    QCOMPARE(w->findChild<QAction*>(QStringLiteral("import_action"))->text(),
             QStringLiteral("Добавить задания из XML файла"));
}

void TestMainWindow::trayMenuInOrder()
{
    auto w = start();
    // Other tests trigger these entries by position: 0 and 1 bring the window back, 5 opens the
    // about box and the last one quits. Separators count, so a new entry moves those positions.
    QCOMPARE(texts(w->trayMenu()->actions()),
             (QStringList{QStringLiteral("Развернуть"), QStringLiteral("Развернуть на весь экран"), QStringLiteral("|"),
                          QStringLiteral("Восстановить размер окон по умолчанию"), QStringLiteral("|"),
                          QStringLiteral("О программе"), QStringLiteral("Выход")}));
    QCOMPARE(w->trayIcon()->toolTip(), QStringLiteral("Резервное копирование"));
    QVERIFY(!w->trayIcon()->icon().isNull());
}

void TestMainWindow::minimiseHidesOnlyWithTray_data()
{
    QTest::addColumn<bool>("tray");
    QTest::newRow("with a tray") << true;
    QTest::newRow("without a tray") << false;
}

void TestMainWindow::minimiseHidesOnlyWithTray()
{
    QFETCH(bool, tray);
    Tray::overrideAvailable(tray);
    auto w = start();
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    w->showMinimized();
    if (tray) {
        // The window hides itself only after the change of state has been handled, so the check
        // waits for it.
        QTRY_VERIFY(!w->isVisible());
    } else {
        // Nothing is expected to happen, so there is nothing to wait for. The pause gives a
        // mistaken hiding the time to show. A minimised window still counts as visible in Qt, and
        // that tells the two cases apart.
        QTest::qWait(50);
        QVERIFY(w->isVisible());
        QVERIFY(w->isMinimized());
    }
}

void TestMainWindow::trayEntriesRestoreTheWindow()
{
    Tray::overrideAvailable(true);
    auto w = start();
    w->show();
    w->showMinimized();
    QTRY_VERIFY(!w->isVisible());
    // Position 0 is "Развернуть", which must bring back the normal size. Position 1, used below,
    // is the entry for the maximised window.
    w->trayMenu()->actions().at(0)->trigger();
    QVERIFY(w->isVisible());
    QVERIFY(!w->isMinimized() && !w->isMaximized());
    w->showMinimized();
    QTRY_VERIFY(!w->isVisible());
    w->trayMenu()->actions().at(1)->trigger();
    QVERIFY(w->isVisible());
    QVERIFY(w->isMaximized());
}

void TestMainWindow::consoleWritesLandAtTheEnd()
{
    auto w = start();
    // Takes away what the window may have written while it started, so that the whole text can be
    // compared.
    w->clearMyConsole();
    w->WriteConsole(QStringLiteral("Копирование "));
    w->WriteLnConsole(QStringLiteral("файла"));
    w->WriteConsole(QStringLiteral("второе"));
    // An empty text still ends the line: "второе" gets its line feed from this call.
    w->WriteLnConsole(QString());
    QCOMPARE(w->console()->toPlainText(), QStringLiteral("Копирование файла\nвторое\n"));
    w->clearMyConsole();
    QCOMPARE(w->console()->toPlainText(), QString());
}

void TestMainWindow::consoleKeepsTheNewestLines()
{
    auto w = start();
    w->clearMyConsole();
    // The document's block limit counts the empty block after the last line feed.
    const int lines = w->console()->document()->maximumBlockCount() - 1;
    // Without a limit maximumBlockCount is 0 and lines would be -1, so this check also catches a
    // console that is no longer bounded.
    QVERIFY2(lines >= 1000, qPrintable(QString::number(lines)));
    const int written = lines + 50;
    for (int i = 0; i < written; ++i) {
        w->WriteConsole(QStringLiteral("строка "));
        w->WriteLnConsole(QString::number(i));
    }
    QStringList kept = w->console()->toPlainText().split(QLatin1Char('\n'));
    // The text ends with a line feed, so the split gives one more, empty piece at the end. For
    // that reason the newest line is the last but one.
    QCOMPARE(kept.size(), lines + 1);
    QCOMPARE(kept.first(), QStringLiteral("строка 50"));
    QCOMPARE(kept.at(kept.size() - 2), QStringLiteral("строка ") + QString::number(written - 1));
    QCOMPARE(kept.last(), QString());

    // The bound outlives a clear.
    w->clearMyConsole();
    // The loop includes lines itself, so it writes one line more than fits: "0" is dropped and "1"
    // is first.
    for (int i = 0; i <= lines; ++i)
        w->WriteLnConsole(QString::number(i));
    kept = w->console()->toPlainText().split(QLatin1Char('\n'));
    QCOMPARE(kept.size(), lines + 1);
    QCOMPARE(kept.first(), QStringLiteral("1"));
}

void TestMainWindow::consoleAndToolBarComeBack()
{
    auto w = start();
    w->show();
    w->WriteLnConsole(QStringLiteral("сохранится"));
    auto* dock = w->findChild<QDockWidget*>(QStringLiteral("dockWidget_2"));
    auto* bar = w->findChild<QToolBar*>(QStringLiteral("toolBar"));
    dock->close();
    bar->hide();
    QVERIFY(!dock->isVisible());
    // Both calls have to bring back a part the user has closed. Closing the dock only hides it, so
    // the text written before is still in the console.
    w->show_hide_console();
    w->show_bar();
    QVERIFY(dock->isVisible());
    QVERIFY(bar->isVisible());
    QVERIFY(w->console()->toPlainText().contains(QStringLiteral("сохранится")));
}

void TestMainWindow::messageNotesOpenInsideTheScreen()
{
    auto w = start();
    w->showMyMessage(QStringLiteral("Первое сообщение"));
    w->showMyMessage(QStringLiteral("Второе сообщение"));
    // The window hands out no list of its notes, so they are picked from all top-level widgets by
    // their type.
    QList<my_stiker*> notes;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* n = qobject_cast<my_stiker*>(top))
            notes << n;
    }
    QCOMPARE(notes.size(), 2);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QStringList messages;
    for (my_stiker* n : notes) {
        QVERIFY(n->isVisible());
        QCOMPARE(n->windowTitle(), QStringLiteral("Сообщение"));
        QCOMPARE(n->size(), QSize(300, 300));
        // A closed note deletes itself. The bound on open notes, tested further below, counts on
        // closed ones going away.
        QVERIFY(n->testAttribute(Qt::WA_DeleteOnClose));
        QVERIFY(n->pos().x() >= 0 && n->pos().x() + n->width() <= screen.width());
        QVERIFY(n->pos().y() >= 0 && n->pos().y() + n->height() <= screen.height());
        messages << n->message();
    }
    // Qt promises no order for the top-level widgets, so the texts are sorted before they are
    // compared.
    messages.sort();
    QCOMPARE(messages, (QStringList{QStringLiteral("Второе сообщение"), QStringLiteral("Первое сообщение")}));
}

namespace {

// Closed notes are left out by the check for visibility, because they still exist until their
// deferred deletion has been carried out.
QStringList openNoteTexts()
{
    QStringList texts;
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* n = qobject_cast<my_stiker*>(top); n && n->isVisible())
            texts << n->message();
    }
    texts.sort();
    return texts;
}

// The number is padded to four digits, so that sorting the texts also sorts the numbers: "0009"
// comes before "0010", while a plain 9 would come after 10.
QString note(int i)
{
    return QStringLiteral("Сообщение %1").arg(i, 4, 10, QLatin1Char('0'));
}

} // namespace

void TestMainWindow::messageNotesAreBounded()
{
    auto w = start();
    // Open notes until one more no longer adds one: that is the bound.
    int shown = 0;
    int bound = 0;
    // With a bound of 3, for example, the first three calls raise the count to 1, 2 and 3. The
    // fourth leaves it at 3, which equals bound, and the loop ends. The limit of 1000 ends the
    // loop when notes are not bounded at all.
    while (shown < 1000) {
        w->showMyMessage(note(shown++));
        const int open = openNoteTexts().size();
        if (open == bound)
            break;
        bound = open;
    }
    // A bound of 0 would mean that no note opened, since the first pass already ends with 0 equal
    // to 0. At least 2 are needed for the test of a middle note.
    QVERIFY2(bound >= 2 && bound < 1000, qPrintable(QString::number(bound)));
    // Goes further past the bound, so that several notes are closed one after another and not just
    // one.
    for (int i = 0; i < 5; ++i)
        w->showMyMessage(note(shown++));
    // The newest stay open; the oldest were closed and are deleted with the deferred deletions.
    QStringList newest;
    for (int i = shown - bound; i < shown; ++i)
        newest << note(i);
    // In the example with a bound of 3, four notes were opened by the loop and five here, so shown
    // is 9 and notes 6, 7 and 8 have to be open.
    QCOMPARE(openNoteTexts(), newest);
    // Deferred deletions wait for the event loop, which does not run at this point, so they are
    // carried out by hand. The count after this takes in hidden notes as well and would reveal
    // closed ones that were never deleted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    int alive = 0;
    for (QWidget* top : QApplication::topLevelWidgets())
        alive += qobject_cast<my_stiker*>(top) ? 1 : 0;
    QCOMPARE(alive, bound);

    // A note the user closed frees its place: the next one closes no other.
    my_stiker* middle = nullptr;
    // A note from the middle is closed, not the oldest one. If the next message still closed the
    // oldest, the list compared below would lack a second note.
    for (QWidget* top : QApplication::topLevelWidgets()) {
        if (auto* n = qobject_cast<my_stiker*>(top); n && n->message() == newest.at(bound / 2))
            middle = n;
    }
    QVERIFY(middle);
    QVERIFY(middle->close());
    w->showMyMessage(note(shown++));
    newest.removeAt(bound / 2);
    newest << note(shown - 1);
    QCOMPARE(openNoteTexts(), newest);
}

void TestMainWindow::aboutBox()
{
    auto w = start();
    // Position 5 in the tray menu, with the two separators counted.
    w->trayMenu()->actions().at(5)->trigger();
    QCOMPARE(m_dialogs->shown.size(), 1);
    QCOMPARE(m_dialogs->shown.first().kind, QStringLiteral("about"));
    QCOMPARE(m_dialogs->shown.first().title, QStringLiteral("О программе"));
    QVERIFY(m_dialogs->shown.first().text.startsWith(QStringLiteral("Rendal (1.0) ")));
    QVERIFY(m_dialogs->shown.first().text.contains(QStringLiteral("Пожелания: <a href=\"mailto:")));
    QVERIFY(m_dialogs->shown.first().text.contains(QStringLiteral("Страничка программы: <a href=\"https://")));
}

void TestMainWindow::actionsEnabledWithoutJobs()
{
    auto w = start();
    // Everything is switched off by hand first. The actions found enabled below can then only have
    // been enabled by update_interface, not by the state the window started in.
    for (QAction* a : w->findChildren<QAction*>()) {
        if (a->objectName().endsWith(QLatin1String("_action")))
            a->setEnabled(false);
    }
    w->update_interface();
    // The same names as in the array "locked" of the test with jobs; an action added to one list
    // belongs in the other too.
    for (const char* name : {"add_action", "copy_action", "edit_action", "del_action", "plan_action", "setup_action",
                             "clear_action", "backup_action", "restore_action", "export_action", "import_action"})
        QVERIFY2(w->findChild<QAction*>(QLatin1String(name))->isEnabled(), name);
    QVERIFY(!w->runNowMode());
}

void TestMainWindow::tableMenuWithoutJobs_data()
{
    // The rows carry a word and not an id, because Qt Test builds this table before init has
    // stored the tasks and set m_first and m_second.
    QTest::addColumn<QString>("chosen");
    QTest::newRow("a copy task") << QStringLiteral("copy");
    QTest::newRow("a script task") << QStringLiteral("script");
    QTest::newRow("no task") << QString();
}

void TestMainWindow::tableMenuWithoutJobs()
{
    QFETCH(QString, chosen);
    auto w = start();
    TaskTableView* table = w->taskTable();
    // An invalid index leaves the table without a current row, the state in which no task is
    // chosen.
    if (chosen.isEmpty())
        table->setCurrentIndex(QModelIndex());
    else
        table->setCurrentCell(table->taskModel()->rowOf(chosen == QLatin1String("copy") ? m_first : m_second), 1);
    // Only a copy task has a backup to preview, check or restore from.
    const QStringList copyOnly{QStringLiteral("Предварительный просмотр"), QStringLiteral("Проверить копию"),
                               QStringLiteral("Восстановить из копии")};
    // createTableMenu hands the menu over to the caller, so the test has to delete it.
    std::unique_ptr<QMenu> menu(w->createTableMenu());
    QCOMPARE(texts(menu->actions()), tableMenuTexts());
    QList<QKeySequence> keys;
    for (const QAction* a : menu->actions()) {
        if (a->isSeparator())
            continue;
        QVERIFY(!a->icon().isNull());
        // Entries outside copyOnly are enabled in each row of the data. The three inside it are
        // enabled only for the copy task: for a script task and for no task both sides of the
        // condition are false.
        QCOMPARE(a->isEnabled(), !copyOnly.contains(a->text()) || chosen == QLatin1String("copy"));
        // An entry without a key adds an empty sequence. The list therefore has one item for each
        // entry but the separator, ten in all, in the order of the menu.
        keys << a->shortcut();
    }
    // The entries name the window's keys for their commands.
    QCOMPARE(keys,
             (QList<QKeySequence>{QKeySequence(Qt::Key_Enter), QKeySequence(Qt::Key_F5),
                                  QKeySequence(Qt::SHIFT | Qt::Key_F5), QKeySequence(), QKeySequence(), QKeySequence(),
                                  QKeySequence(), QKeySequence(), QKeySequence(), QKeySequence()}));
}

void TestMainWindow::jobsLockTheActionsAndTheMenu_data()
{
    QTest::addColumn<bool>("script");
    QTest::addColumn<bool>("running");
    QTest::newRow("running copy job") << false << true;
    // A job that has ended still counts until the window has removed it, so it has to lock the
    // same actions as a running one.
    QTest::newRow("finished copy job not yet removed") << false << false;
    QTest::newRow("running script job") << true << true;
}

void TestMainWindow::jobsLockTheActionsAndTheMenu()
{
    QFETCH(bool, script);
    QFETCH(bool, running);
    auto w = start();
    WindowJobs jobs;
    const WindowJobs::Kind kind = script ? WindowJobs::Kind::Script : WindowJobs::Kind::Copy;
    const qint64 id = running ? jobs.addRunningTask(kind, QStringLiteral("Работа"))
                              : jobs.addQuickTask(kind, QStringLiteral("Быстро"));
    QVERIFY(id > 0);
    QVERIFY(jobs.start(*w, id, !running));
    // The menu first: the interface refresh takes in events, among them a finished job's removal.
    std::unique_ptr<QMenu> menu(w->createTableMenu());
    // Every entry keeps its place; those that change tasks wait for the jobs.
    QCOMPARE(texts(menu->actions()), tableMenuTexts());
    // The list leaves out editing, copying and the three entries for backups. Running, stopping,
    // the log, the console and the tool bar stay within reach.
    QStringList enabled;
    for (const QAction* a : menu->actions()) {
        if (a->isEnabled() && !a->isSeparator())
            enabled << a->text();
    }
    QCOMPARE(enabled,
             (QStringList{QStringLiteral("Выполнить текущее задание"), QStringLiteral("Остановить текущее задание"),
                          QStringLiteral("Просмотр событий"), QStringLiteral("Показать консоль"),
                          QStringLiteral("Показать меню")}));
    w->update_interface();
    // Checked twice: disabled while the job exists and enabled again after it has been removed.
    const char* const locked[]
        = {"add_action",   "copy_action",   "edit_action",    "del_action",    "plan_action",  "setup_action",
           "clear_action", "backup_action", "restore_action", "export_action", "import_action"};
    for (const char* name : locked)
        QVERIFY2(!w->findChild<QAction*>(QLatin1String(name))->isEnabled(), name);
    // These two must stay usable during a run, since the scheduler and its active tasks are
    // stopped through the first of them.
    QVERIFY(w->findChild<QAction*>(QStringLiteral("pause_action"))->isEnabled());
    QVERIFY(w->findChild<QAction*>(QStringLiteral("startnow_action"))->isEnabled());

    // Once the job is removed the next tick unlocks everything again.
    jobs.release();
    // The job is let go and then stopped. Its end is not enough to unlock the actions: they follow
    // hasJobs, which turns false only after the window has removed the job.
    w->runner().stopTask(id);
    QTRY_VERIFY(!w->hasJobs());
    w->update_interface();
    for (const char* name : locked)
        QVERIFY2(w->findChild<QAction*>(QLatin1String(name))->isEnabled(), name);
    QVERIFY(!w->runNowMode());
}

void TestMainWindow::statusButtonOpensViewerForItsRow()
{
    auto w = start();
    w->show();
    TaskTableView* t = w->taskTable();
    QSignalSpy viewLog(w->eventViewer(), &get_my_status::viewLog);
    const int row = 1;
    const qint64 id = t->cellData(row, 0, Qt::DisplayRole).toLongLong();
    t->setCellText(row, 2, QStringLiteral("Работа"));
    // The slot is called directly instead of clicking. In the status column it puts a button with
    // the text of the cell into the table, and the viewer opens only when that button is pressed.
    w->on_tableWidget_cellClicked(row, 2);
    auto* button = t->findChild<QPushButton*>();
    QVERIFY(button);
    QCOMPARE(button->text(), QStringLiteral("Работа"));
    QVERIFY(!w->eventViewer()->isVisible());
    button->click();
    QVERIFY(w->eventViewer()->isVisible());
    QCOMPARE(w->eventViewer()->taskId(), id);
    // Opening asks once for the log of the row's task; a second request would mean that the log is
    // read twice.
    QCOMPARE(viewLog.size(), 1);
    QCOMPARE(viewLog.first().first().toLongLong(), id);
    // A click into another column opens nothing.
    w->eventViewer()->hide();
    // Column 1 is the name, which gets no button and opens no viewer.
    w->on_tableWidget_cellClicked(0, 1);
    QVERIFY(!w->eventViewer()->isVisible());
}

void TestMainWindow::viewerFollowsCurrentRow()
{
    auto w = start();
    w->show();
    TaskTableView* t = w->taskTable();
    t->setCurrentCell(0, 1);
    w->show_err();
    QVERIFY(w->eventViewer()->isVisible());
    QCOMPARE(w->eventViewer()->taskId(), t->cellData(0, 0, Qt::DisplayRole).toLongLong());
    // The spy is made after the viewer has opened, so it counts only the request caused by the
    // change of row.
    QSignalSpy viewLog(w->eventViewer(), &get_my_status::viewLog);
    t->setCurrentCell(1, 1);
    QCOMPARE(w->eventViewer()->taskId(), t->cellData(1, 0, Qt::DisplayRole).toLongLong());
    QCOMPARE(viewLog.size(), 1);
    // A hidden viewer does not follow.
    w->eventViewer()->hide();
    t->setCurrentCell(0, 1);
    // The current row is 0 again, yet the viewer keeps the task of row 1 that it showed last.
    QCOMPARE(w->eventViewer()->taskId(), t->cellData(1, 0, Qt::DisplayRole).toLongLong());
}

void TestMainWindow::viewerShowsOnceAndClears()
{
    // The viewer stands alone here without a window behind it, so its requests can be counted
    // while nobody answers them.
    get_my_status viewer;
    viewer.setTaskId(42);
    QSignalSpy viewLog(&viewer, &get_my_status::viewLog);
    QSignalSpy clsErr(&viewer, &get_my_status::doClsErr);
    viewer.show();
    // Showing a visible widget again brings no new show event, so the log is requested only once.
    viewer.show();
    QCOMPARE(viewLog.size(), 1);
    viewer.messageList()->setLines({QStringLiteral("a"), QStringLiteral("b")});
    std::unique_ptr<QMenu> menu(viewer.createContextMenu());
    QCOMPARE(texts(menu->actions()),
             (QStringList{QStringLiteral("Очистить лог ошибок"), QStringLiteral("Обновить лог")}));
    // Clearing empties the list at once and passes on the id, so that whoever listens can clear
    // the stored log as well.
    menu->actions().at(0)->trigger();
    QCOMPARE(clsErr.size(), 1);
    QCOMPARE(clsErr.first().first().toLongLong(), qint64(42));
    QCOMPARE(viewer.messageList()->count(), 0);
    // Refreshing asks for the log again, which raises the count from the 1 of the first show to 2.
    menu->actions().at(1)->trigger();
    QCOMPARE(viewLog.size(), 2);
    QCOMPARE(viewer.windowTitle(), QStringLiteral("События"));
}

void TestMainWindow::viewerShowsTheStoredLog()
{
    auto w = start();
    // The empty line in the middle has to survive being stored and read back as a line of its own.
    w->save_thread_log(m_first, {QStringLiteral("строка 1"), QString(), QStringLiteral("строка 3")});
    TaskTableView* t = w->taskTable();
    // The table holds just the two tasks of init, so if the copy task is not in row 0 it is in row
    // 1.
    const int row = t->cellData(0, 0, Qt::DisplayRole).toLongLong() == m_first ? 0 : 1;
    t->setCurrentCell(row, 1);
    w->show_err();
    LogLineView* list = w->eventViewer()->messageList();
    QCOMPARE(list->shownLines(), (QStringList{QStringLiteral("строка 1"), QString(), QStringLiteral("строка 3")}));
    // "Очистить лог ошибок" from the viewer reaches the database through the window.
    w->eventViewer()->clsErr();
    // Clearing the log takes away the status shown for the task as well.
    QCOMPARE(t->cellText(row, 2), QString());
    w->eventViewer()->update();
    // A log emptied in the database is shown as one row with no text, not as a list without rows.
    QCOMPARE(list->count(), 1);
    QCOMPARE(list->rowText(0), QString());
}

void TestMainWindow::viewerRemembersGeometry()
{
    QDir().mkpath(m_home->dataFolder());
    {
        // The inner block ends the life of the first viewer, so the size found later can only come
        // from the file.
        get_my_status viewer;
        viewer.show();
        viewer.resize(500, 280);
        viewer.close();
    }
    QFile file(m_home->dataFolder() + QStringLiteral("/size_err.dat"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QVERIFY(bytes.size() > 1);
    // The first byte gives the number of bytes that follow it: in a file of 9 bytes it would be 8.
    // The comparison is made unsigned because char may be signed, and lengths above 127 would then
    // be negative.
    QCOMPARE(static_cast<unsigned char>(bytes.at(0)), static_cast<unsigned char>(bytes.size() - 1));
    // The size is taken over when the viewer is constructed; it is compared without showing the
    // window.
    get_my_status again;
    QCOMPARE(again.size(), QSize(500, 280));
}

void TestMainWindow::closingAsksWhileTheSchedulerOrAJobRuns_data()
{
    QTest::addColumn<bool>("schedulerOn");
    QTest::addColumn<bool>("jobRuns");
    QTest::addColumn<bool>("tray");
    QTest::addColumn<bool>("fromTray"); // the tray's "Выход" instead of closing the window
    QTest::addColumn<QString>("choice"); // the button chosen; empty: the box is closed without one
    QTest::addColumn<QString>("asked"); // the text of the question; empty: nothing is asked
    QTest::addColumn<QString>("outcome"); // "quit", "hidden" or "kept"

    const QString scheduler
        = QStringLiteral("Планировщик заданий включён: после выхода задания по расписанию выполняться не будут.");
    // The name in quotes must be the one the test gives its running job.
    const QString job = QStringLiteral("Выполняется задание «Долгое». При выходе из программы оно будет остановлено.");
    // The last line of the question and the set of buttons both depend on the tray: without one,
    // hiding the window is not offered.
    const QString withTray = QStringLiteral("Выйти из программы или свернуть её в трей ?");
    const QString withoutTray = QStringLiteral("Выйти из программы ?");
    QTest::newRow("idle: no question") << false << false << true << false << QString() << QString() << "quit";
    QTest::newRow("idle, tray quit: no question") << false << false << true << true << QString() << QString() << "quit";
    QTest::newRow("scheduler on, quit") << true << false << true << false << "Выйти"
                                        << scheduler + QLatin1Char('\n') + withTray << "quit";
    QTest::newRow("scheduler on, hide") << true << false << true << false << "Свернуть в трей"
                                        << scheduler + QLatin1Char('\n') + withTray << "hidden";
    QTest::newRow("scheduler on, cancel")
        << true << false << true << false << "Отмена" << scheduler + QLatin1Char('\n') + withTray << "kept";
    // Closing the box without a choice counts as cancelling; it must never end the program.
    QTest::newRow("scheduler on, box closed")
        << true << false << true << false << QString() << scheduler + QLatin1Char('\n') + withTray << "kept";
    // "Выход" in the tray menu asks in the same way as closing the window and can be cancelled
    // too.
    QTest::newRow("job runs, tray quit, cancel")
        << false << true << true << true << "Отмена" << job + QLatin1Char('\n') + withTray << "kept";
    QTest::newRow("job runs, tray quit, quit")
        << false << true << true << true << "Выйти" << job + QLatin1Char('\n') + withTray << "quit";
    // With both reasons present the running job is named first, then the scheduler, then the
    // question itself, each on a line of its own.
    QTest::newRow("both, no tray, quit") << true << true << false << false << "Выйти"
                                         << job + QLatin1Char('\n') + scheduler + QLatin1Char('\n') + withoutTray
                                         << "quit";
    QTest::newRow("scheduler on, no tray, cancel")
        << true << false << false << false << "Отмена" << scheduler + QLatin1Char('\n') + withoutTray << "kept";
}

void TestMainWindow::closingAsksWhileTheSchedulerOrAJobRuns()
{
    QFETCH(bool, schedulerOn);
    QFETCH(bool, jobRuns);
    QFETCH(bool, tray);
    QFETCH(bool, fromTray);
    QFETCH(QString, choice);
    QFETCH(QString, asked);
    QFETCH(QString, outcome);
    Tray::overrideAvailable(tray);
    // Declared before the window, so that it is destroyed after the window whose runner works on
    // its jobs.
    WindowJobs jobs;
    auto w = start();
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    // A start by hand is refused while the scheduler is on, so the job comes first.
    if (jobRuns) {
        const qint64 id = jobs.addRunningTask(WindowJobs::Kind::Script, QStringLiteral("Долгое"));
        // The task of the job was stored after the window had read its table, so the table is
        // filled again before the job starts.
        QVERIFY(w->fillTaskTable());
        QVERIFY(jobs.start(*w, id, false));
    }
    if (schedulerOn)
        w->schedulerTimer()->start(60 * 60 * 1000); // on, with no tick during the test
    // Queued in each row, also in those that expect no question. An empty choice stands for a box
    // closed without pressing a button.
    m_dialogs->choices.enqueue(choice);
    const QString layout = m_home->dataFolder() + QStringLiteral("/size.dat");
    // The file must not exist beforehand, because its presence at the end is taken as proof that
    // the program was shut down.
    QVERIFY(!QFileInfo::exists(layout));

    bool closed = true;
    if (fromTray) {
        QAction* quit = w->trayMenu()->actions().last();
        QCOMPARE(quit->text(), QStringLiteral("Выход"));
        quit->trigger();
    } else {
        // close() tells whether the window accepted it. The way through the tray menu gives no
        // such result, so "closed" is compared only in the other case.
        closed = w->close();
    }

    const QList<RecordingDialogs::Shown> questions = m_dialogs->shownOf(QStringLiteral("choice"));
    if (asked.isEmpty()) {
        QCOMPARE(questions.size(), 0);
    } else {
        QCOMPARE(questions.size(), 1);
        QCOMPARE(questions.first().title, QStringLiteral("Выход"));
        QCOMPARE(questions.first().text, asked);
        QVERIFY(questions.first().hadParent);
        const QStringList offered = tray
            ? QStringList{QStringLiteral("Выйти"), QStringLiteral("Свернуть в трей"), QStringLiteral("Отмена")}
            : QStringList{QStringLiteral("Выйти"), QStringLiteral("Отмена")};
        QCOMPARE(m_dialogs->choiceButtons.first(), offered);
    }
    // The shut-down saves the layout; a kept program goes on as it was, hidden or not.
    QCOMPARE(QFileInfo::exists(layout), outcome == QLatin1String("quit"));
    if (!fromTray)
        QCOMPARE(closed, outcome == QLatin1String("quit"));
    if (outcome != QLatin1String("quit")) {
        // "hidden" and "kept" differ only in whether the window can be seen. In both the scheduler
        // and the job have to go on exactly as before.
        QCOMPARE(w->isVisible(), outcome == QLatin1String("kept"));
        QCOMPARE(w->schedulerTimer()->isActive(), schedulerOn);
        QCOMPARE(w->runner().anyRunning(), jobRuns);
    }
    // Lets a job that is still running come to its end before the objects of the test are
    // destroyed.
    jobs.release();
}

void TestMainWindow::terminationNeverAsks()
{
    Tray::overrideAvailable(true);
    WindowJobs jobs;
    auto w = start();
    // A running job and an active scheduler are both set up, so either one alone would bring up
    // the question if the user closed the window.
    const qint64 id = jobs.addRunningTask(WindowJobs::Kind::Script, QStringLiteral("Долгое"));
    QVERIFY(w->fillTaskTable());
    QVERIFY(jobs.start(*w, id, false));
    w->schedulerTimer()->start(60 * 60 * 1000);
    // As the program connects it once its database is open.
    TerminationSignals termination;
    // The signal is raised in the test process itself, so the object that handles it has to exist
    // by then. Its request comes through the event loop, and for that reason the result is waited
    // for.
    connect(&termination, &TerminationSignals::terminationRequested, w.get(), &new_scheduller::close_app);
    ::raise(SIGTERM);
    const QString layout = m_home->dataFolder() + QStringLiteral("/size.dat");
    // The saved layout shows that the regular shut-down ran to that point and the process was not
    // just ended.
    QTRY_VERIFY(QFileInfo::exists(layout));
    QCOMPARE(m_dialogs->shownOf(QStringLiteral("choice")).size(), 0);
    QVERIFY(!w->runner().anyRunning());
}

void TestMainWindow::toolTipsNameTheKeys()
{
    auto w = start();
    // An action with keys names them in brackets after its text; "setup_action" has none and shows
    // the text alone.
    const QList<QPair<QString, QString>> expected{
        {QStringLiteral("add_action"), QStringLiteral("Новое задание (Ctrl+N)")},
        {QStringLiteral("edit_action"), QStringLiteral("Редактировать задание (Enter, F2)")},
        {QStringLiteral("del_action"), QStringLiteral("Удалить задание (Del)")},
        {QStringLiteral("export_action"), QStringLiteral("Сохранить выбранные задания в XML файл (Ctrl+E)")},
        {QStringLiteral("import_action"), QStringLiteral("Добавить задания из XML файла (Ctrl+I)")},
        {QStringLiteral("setup_action"), QStringLiteral("Настройки")},
    };
    for (const auto& e : expected)
        QCOMPARE(w->findChild<QAction*>(e.first)->toolTip(), e.second);
}

namespace {

// The window shown and active, with the focus in the task table on its first row.
bool focusTable(new_scheduller& w)
{
    w.show();
    QApplication::setActiveWindow(&w);
    // Keys sent to a window that is not active may not trigger its shortcuts, so the callers stop
    // here and do not go on to misleading failures.
    if (!QTest::qWaitForWindowActive(&w))
        return false;
    w.taskTable()->setFocus();
    // The row is made both current and selected, since commands for one task and commands for the
    // selection are tested from this same state.
    w.taskTable()->setCurrentCell(0, 1);
    w.taskTable()->selectRow(0);
    return QApplication::focusWidget() == w.taskTable();
}

} // namespace

void TestMainWindow::keysOfTheTaskCommands_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("inConsole"); // pressed while the console, not the table, has the focus
    QTest::addColumn<QString>("outcome"); // "new", "edit", "delete", "export", "import" or "nothing"
    QTest::newRow("Ctrl+N") << int(Qt::Key_N) << int(Qt::ControlModifier) << false << "new";
    // Creating a task works from anywhere in the window. Enter and Delete act on the task table
    // alone: in the console they must neither edit nor delete, as the rows marked "nothing" show.
    QTest::newRow("Ctrl+N in the console") << int(Qt::Key_N) << int(Qt::ControlModifier) << true << "new";
    QTest::newRow("Enter") << int(Qt::Key_Return) << int(Qt::NoModifier) << false << "edit";
    // The Enter key of the keypad has a key code of its own and arrives with a modifier, so it
    // needs its own row beside Return.
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier) << false << "edit";
    QTest::newRow("F2") << int(Qt::Key_F2) << int(Qt::NoModifier) << false << "edit";
    QTest::newRow("Enter in the console") << int(Qt::Key_Return) << int(Qt::NoModifier) << true << "nothing";
    QTest::newRow("Delete") << int(Qt::Key_Delete) << int(Qt::NoModifier) << false << "delete";
    QTest::newRow("Delete in the console") << int(Qt::Key_Delete) << int(Qt::NoModifier) << true << "nothing";
    QTest::newRow("Ctrl+E") << int(Qt::Key_E) << int(Qt::ControlModifier) << false << "export";
    QTest::newRow("Ctrl+I") << int(Qt::Key_I) << int(Qt::ControlModifier) << false << "import";
}

void TestMainWindow::keysOfTheTaskCommands()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, inConsole);
    QFETCH(QString, outcome);
    auto w = start();
    QVERIFY(focusTable(*w));
    QWidget* target = w->taskTable();
    if (inConsole) {
        w->console()->setFocus();
        target = w->console();
    }
    QTest::keyClick(target, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    add_my_task* editor = w->taskEditor();
    QCOMPARE(editor->isVisible(), outcome == QLatin1String("new") || outcome == QLatin1String("edit"));
    if (outcome == QLatin1String("new")) {
        // Both outcomes open the same editor. A new task starts on the page where its kind is
        // chosen, and an existing one is recognised by the edit mode.
        QVERIFY(!editor->editMode());
        QCOMPARE(editor->currentPage(), int(add_my_task::ChoicePage));
    } else if (outcome == QLatin1String("edit")) {
        QVERIFY(editor->editMode());
    }
    // Each dialog is noted as "kind:title". For "new", "edit" and "nothing" the list has to stay
    // empty, so a key that triggers a second command is found as well.
    QStringList kinds;
    for (const RecordingDialogs::Shown& shown : m_dialogs->shown)
        kinds << shown.kind + QLatin1Char(':') + shown.title;
    if (outcome == QLatin1String("delete"))
        QCOMPARE(kinds, QStringList{QStringLiteral("question:Удаление")});
    else if (outcome == QLatin1String("export"))
        QCOMPARE(kinds, QStringList{QStringLiteral("save:Введите имя файла:")});
    else if (outcome == QLatin1String("import"))
        QCOMPARE(kinds, QStringList{QStringLiteral("file:Выберите файл с базой данных")});
    else
        QCOMPARE(kinds, QStringList());
    editor->close();
}

void TestMainWindow::runAndStopKeys()
{
    WindowJobs jobs;
    auto w = start();
    // The name starts with "Аа" so that the task sorts before "Второе" and "Первое" and stands in
    // row 0, the row focusTable selects.
    const qint64 id = jobs.addRunningTask(WindowJobs::Kind::Script, QStringLiteral("Аа долгое"));
    QVERIFY(id > 0);
    QVERIFY(w->fillTaskTable());
    QVERIFY(focusTable(*w));
    QCOMPARE(w->taskTable()->taskIdAt(0), id);
    QTest::keyClick(w->taskTable(), Qt::Key_F5);
    QVERIFY(w->runner().isRunning(id));
    // A double click does not edit while the job runs; the run goes on.
    const QRect name = w->taskTable()->visualRect(w->core().tasks().index(0, TaskTableModel::NameColumn));
    // The click goes to the viewport, because visualRect gives its coordinates relative to that
    // and not to the table with its headers.
    QTest::mouseDClick(w->taskTable()->viewport(), Qt::LeftButton, Qt::NoModifier, name.center());
    QVERIFY(!w->taskEditor()->isVisible());
    QTest::keyClick(w->taskTable(), Qt::Key_F5, Qt::ShiftModifier);
    // Two waits in this order: first the run ends, then the window removes the job. Editing is
    // possible only after the second.
    QTRY_VERIFY(!w->runner().isRunning(id));
    QTRY_VERIFY(!w->hasJobs());
    // Once nothing runs, a double click on the name edits the task.
    QTest::mouseDClick(w->taskTable()->viewport(), Qt::LeftButton, Qt::NoModifier, name.center());
    QVERIFY(w->taskEditor()->isVisible());
    QVERIFY(w->taskEditor()->editMode());
    w->taskEditor()->close();
}

void TestMainWindow::deleteNamesASingleTask()
{
    auto w = start();
    QVERIFY(focusTable(*w));
    const QString name = w->taskTable()->cellText(0, 1);
    // No answer is queued, and the question then counts as declined, so the table keeps both of
    // its tasks.
    QTest::keyClick(w->taskTable(), Qt::Key_Delete);
    QCOMPARE(m_dialogs->shown.size(), 1);
    QCOMPARE(m_dialogs->shown.first().text,
             QStringLiteral("Вы действительно хотите удалить задание «") + name + QStringLiteral("» ?"));
    // Cancelled: the task stays.
    QCOMPARE(w->taskTable()->rowCount(), 2);
    // Both rows selected: the question of old.
    w->taskTable()->selectAll();
    QTest::keyClick(w->taskTable(), Qt::Key_Delete);
    // The count goes from 1 to 2, so the second key press has asked exactly one more question.
    QCOMPARE(m_dialogs->shown.size(), 2);
    QCOMPARE(m_dialogs->shown.last().text, QStringLiteral("Вы действительно хотите удалить выбранное ?"));
}

void TestMainWindow::consoleLinesFromAJobArriveCompleteAndInOrder_data()
{
    QTest::addColumn<int>("lines");
    QTest::addColumn<bool>("inPieces"); // each line sent as a text and its end, as a copy job's lines of a file
    // 300 lines stay below the bound, which another test requires to be at least 1000, so all of
    // them have to be kept. With 20000 only the newest are compared if the bound is smaller.
    QTest::newRow("a few hundred lines") << 300 << false;
    QTest::newRow("a few hundred lines in pieces") << 300 << true;
    QTest::newRow("twenty thousand lines") << 20000 << false;
    QTest::newRow("twenty thousand lines in pieces") << 20000 << true;
}

void TestMainWindow::consoleLinesFromAJobArriveCompleteAndInOrder()
{
    QFETCH(int, lines);
    QFETCH(bool, inPieces);
    auto w = start();
    w->clearMyConsole();
    auto* pane = w->findChild<QTextBrowser*>(QStringLiteral("Outtext"));
    QVERIFY(pane);
    // One less than the limit of blocks, because the empty block after the last line feed takes up
    // one.
    const int kept = pane->document()->maximumBlockCount() - 1;
    // Used for sending and for the expected text alike. The thread holds it by reference, which is
    // allowed because join is called before the function ends.
    const auto line = [](int i) { return QStringLiteral("Скопирован файл /источник/%1.dat").arg(i); };
    // From another thread, as the runner relays a job's reports: every one a queued call of its own.
    EngineCore* core = &w->core();
    std::thread job([core, lines, inPieces, &line] {
        for (int i = 0; i < lines; ++i) {
            // A text followed by an empty line end must give the same result as one whole line. In
            // this form 20000 lines make 40000 calls, and none may slip in between a text and its
            // end.
            if (inPieces) {
                emit core->consoleText(line(i));
                emit core->consoleLine(QString());
            } else {
                emit core->consoleLine(line(i));
            }
        }
    });
    // The event loop does not run during the join, so all reports are waiting before the first is
    // shown. The pane therefore has to cope with the whole backlog at once.
    job.join();
    // The pane takes them in by itself, without anyone asking for it.
    QTRY_VERIFY_WITH_TIMEOUT(pane->document()->lastBlock().previous().text() == line(lines - 1), 30000);
    QStringList expected;
    // Starts at the oldest line that still fits. With room for 1000 lines, 20000 sent lines would
    // be expected from number 19000 on, and 300 lines from 0 on.
    for (int i = qMax(0, lines - kept); i < lines; ++i)
        expected << line(i);
    // The last line ends with a line feed too, so the split text closes with an empty piece.
    expected << QString();
    QCOMPARE(pane->toPlainText().split(QLatin1Char('\n')), expected);
}

QTEST_MAIN(TestMainWindow)
#include "TestMainWindow.moc"
