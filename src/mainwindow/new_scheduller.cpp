/*
 * Ties the engine to the main window: engine signals feed the console, the notes and the message
 * boxes, and the window's slots hand their work to the engine, its runner or a short-lived command
 * object. Changes to stored tasks go through records(), after which the list is read again and the
 * task's row chosen. A timer of 700 ms checks the connection and locks commands while jobs exist.
 * The task editor is built on first use and answers through the signals wired in connectEditor.
 * The ways to quit meet in shutDown, which does its work once.
 */
#include "new_scheduller.h"

#include "ui_new_scheduller.h"

#include "ButtonDelegate.h"
#include "ConsoleWriter.h"
#include "FirstPaintCall.h"
#include "ProgressBarDelegate.h"
#include "SplashWaitDisplay.h"
#include "TaskTable.h"
#include "WaitSplash.h"
#include "app/ProgramVersion.h"
#include "app/WindowStateFile.h"
#include "core/EngineCore.h"
#include "db/CopyTaskRecord.h"
#include "db/MachineRecords.h"
#include "desktop/Dialogs.h"
#include "desktop/Resources.h"
#include "desktop/Tray.h"
#include "editor/SchedulePage.h"
#include "editor/add_my_task.h"
#include "eventlog/LogLines.h"
#include "eventlog/get_my_status.h"
#include "mainwindow/ActivityStatusLine.h"
#include "mainwindow/DatabaseCommands.h"
#include "mainwindow/FailureNotifier.h"
#include "mainwindow/FleetView.h"
#include "mainwindow/QuitQuestion.h"
#include "mainwindow/RunningTasks.h"
#include "mainwindow/StaleTaskWatch.h"
#include "mainwindow/TaskFileCommands.h"
#include "mainwindow/TaskRecordCommands.h"
#include "mainwindow/TaskTableView.h"
#include "mainwindow/TrayStatus.h"
#include "mainwindow/WindowActions.h"
#include "my_stiker.h"
#include "platform/Clock.h"
#include "scheduler/TaskRunner.h"
#include "scriptjob/ScriptWrapper.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHeaderView>
#include <QListWidget>
#include <QMenu>
#include <QScreen>
#include <QStandardItemModel>
#include <QStyleFactory>
#include <QSystemTrayIcon>
#include <QTextBrowser>
#include <QTimer>
#include <QToolBar>

#include <memory>

namespace {

// The console keeps this many lines; the oldest go first, so that a long run of jobs cannot fill the memory.
const int ConsoleLines = 10000;
// Message notes a script may keep open at once; a new one beyond it closes the oldest.
const int OpenNotes = 20;

} // namespace

// Uses an engine that belongs to the caller. The window keeps a reference to it and stops its
// runner in the destructor, so the engine has to outlive the window.
new_scheduller::new_scheduller(EngineCore& core, QWidget* parent)
    : new_scheduller(nullptr, &core, parent)
{
}

// The window makes its own engine here, runs it on the system clock and deletes it with itself.
new_scheduller::new_scheduller(QWidget* parent, EnginePreload* preload)
    : new_scheduller(std::make_unique<EngineCore>(Clock::system(), preload), nullptr, parent)
{
}

// One of `ownCore` and `core` must be given: `core` is taken when it is not null, otherwise the
// owned engine is dereferenced. Members are initialised in the order of their declaration, so
// m_ownCore has to be declared before m_core, and m_core before m_clock.
new_scheduller::new_scheduller(std::unique_ptr<EngineCore> ownCore, EngineCore* core, QWidget* parent)
    : QMainWindow(parent)
    , m_ownCore(std::move(ownCore))
    , m_core(core ? *core : *m_ownCore)
    , m_ui(std::make_unique<Ui::new_schedullerClass>())
    , m_clock(m_core.clock())
{
    Startup& startup = m_core.startup();
    // The steps on the data folder come first, so that the database engine loads in the background while the
    // window is built; what they have to say is shown at its usual place below.
    startup.prepareDataFolder();
    const QList<StartupMessage> restored = startup.restoreInstallation();
    const QList<StartupMessage> settingsOpened = startup.openSettings();
    const QString title = startup.configureDatabase();

    initRendalResources();
    m_ui->setupUi(this);
    // Has to exist before the engine is connected and before the first start-up messages, since
    // WriteLnConsole uses it without a check.
    m_console = new ConsoleWriter(m_ui->Outtext, ConsoleLines, this);
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));

    createTray();
    connectCore();
    m_ui->tableWidget->setTaskModel(&m_core.tasks());
    ActivityStatusLine::attach(this, m_ui->tableWidget, m_core.tasks());
    connect(m_ui->tableWidget->horizontalHeader(), &QHeaderView::sectionResized, this, &new_scheduller::resize_header);
    // A refilled list resets the view's columns: they are laid out again with the widths last seen.
    connect(&m_core.tasks(), &QAbstractItemModel::modelReset, this,
            [this] { TaskTable::layOut(m_ui->tableWidget, m_headerWidth1, m_headerWidth2); });

    showStartupMessages(restored);
    restoreLayout();

    m_viewer = new get_my_status(this);
    connect(m_viewer, &get_my_status::doClsErr, this, &new_scheduller::cleaErrs);
    connect(m_viewer, &get_my_status::viewLog, this, &new_scheduller::viewLog);
    // The lambda asks for the runner when the viewer calls it, not now: the runner is created
    // further down.
    m_viewer->setRunningTest([this](qint64 taskId) { return m_core.runner().isRunning(taskId); });
    setEventLogList(m_viewer->messageList());

    showStartupMessages(settingsOpened);
    setWindowTitle(title);
    m_ui->tableWidget->setItemDelegateForColumn(TaskTableModel::StatusColumn,
                                                new ButtonDelegate(m_viewer, m_ui->tableWidget));
    m_ui->tableWidget->setItemDelegateForColumn(TaskTableModel::PercentColumn,
                                                new ProgressBarDelegate(m_ui->tableWidget));
    showStartupMessages(startup.openDatabase());

    // Read before the first task list is loaded, because a reset of the model lays the columns out
    // with these two widths.
    m_headerWidth1 = startup.headerWidth(1);
    m_headerWidth2 = startup.headerWidth(2);

    m_core.loadFirstTaskList();
    if (m_ui->tableWidget->rowCount() > 0)
        m_ui->tableWidget->setCurrentCell(0, 1);

    // The settings come before the toolbar, whose scheduler icon depends on autostart_planner.
    get_setup();
    createActions();
    // On a database other computers share, the table shows whose each task is and what they run.
    FleetView::attach(this);

    // Created before TrayStatus::attach, which connects to it, but started only near the end: a
    // tick asks for the runner without testing that there is one.
    m_interfaceTimer = std::make_unique<QTimer>();
    connect(m_interfaceTimer.get(), &QTimer::timeout, this, &new_scheduller::update_interface);
    m_waitDisplay = std::make_unique<SplashWaitDisplay>(this);
    // The function tells the runner whether the task editor is open. It is asked at the time of
    // need, and until the editor has been built the answer is no.
    m_core.createRunner(m_waitDisplay.get(), [this] { return m_taskEditor && m_taskEditor->isVisible(); });
    TrayStatus::attach(this);
    if (programSettings().autostart_planner)
        m_core.startScheduler();
    m_interfaceTimer->start(700);
    // A start counts as the last run of every task. That writes every row and waits for the disk, so it follows
    // the window's first paint; a tick that comes first stamps before it looks at the schedules.
    FirstPaintCall::after(this, [this] { stampStart(); });
    // The call is queued because QCoreApplication::quit has no effect before the event loop runs,
    // and this constructor runs before the loop has control.
    if (m_quitAtStart)
        QMetaObject::invokeMethod(this, &new_scheduller::close_app, Qt::QueuedConnection);
}

// Runs before the database is opened, so that what the engine reports during the rest of the
// start-up reaches the console or a box. The stale-task watch is attached here too, ahead of
// TrayStatus::attach, which looks for it among the window's children.
void new_scheduller::connectCore()
{
    EngineCore* core = &m_core;
    connect(core, &EngineCore::consoleLine, this, &new_scheduller::WriteLnConsole);
    connect(core, &EngineCore::consoleText, this, &new_scheduller::WriteConsole);
    connect(core, &EngineCore::consoleCleared, this, &new_scheduller::clearMyConsole);
    connect(core, &EngineCore::noteRequested, this, &new_scheduller::showMyMessage);
    connect(core, &EngineCore::titleChanged, this, &QWidget::setWindowTitle);
    connect(core, &EngineCore::warningRaised, this,
            [this](const QString& text) { Dialogs::instance().warning(this, QStringLiteral("Внимание"), text); });
    connect(core, &EngineCore::runEnded, this,
            [this](qint64 taskId, RunState state) { FailureNotifier::jobEnded(this, taskId, state); });
    StaleTaskWatch::attach(this);
}

// Both the first paint and an early scheduler tick can bring the stamp about. The pending test
// makes the later one do nothing, so the last runs are not moved a second time.
void new_scheduller::stampStart()
{
    if (!m_core.startup().startStampPending())
        return;
    showStartupMessages(m_core.stampStart());
}

// The interface timer stops first, so that no tick asks for the runner while it is being stopped.
// The wait display is a member and is destroyed after this body, so it is still valid during the
// wait.
new_scheduller::~new_scheduller()
{
    if (m_interfaceTimer)
        m_interfaceTimer->stop();
    // The runner stops and waits for what still runs while the window that shows its waits is still whole.
    m_core.stopRunner();
}

TaskRunner& new_scheduller::runner()
{
    return m_core.runner();
}

ProgressRelay& new_scheduller::progressRelay()
{
    return m_core.progressRelay();
}

const ProgramSettings& new_scheduller::programSettings() const
{
    return m_core.programSettings();
}

QTimer* new_scheduller::schedulerTimer() const
{
    return m_core.schedulerTimer();
}

// May be asked before the runner exists, and the answer is then false.
bool new_scheduller::runNowMode() const
{
    return m_core.hasRunner() && m_core.runner().runNowMode();
}

TaskTableView* new_scheduller::taskTable() const
{
    return m_ui->tableWidget;
}

// The writer may still hold text it has not put into the widget; flushing first gives the caller
// the console with everything written so far.
QTextBrowser* new_scheduller::console() const
{
    m_console->flush();
    return m_ui->Outtext;
}

// The setting alone is not enough: without a tray there would be no icon to bring a hidden window
// back.
bool new_scheduller::startsHidden() const
{
    return programSettings().doHide && Tray::available();
}

QSettings* new_scheduller::settings() const
{
    return m_core.settings();
}

// Shows the messages in the order of the list, each by its kind. One that is not meant to stand
// over the window gets a box without a parent, which suits the steps that run before the window is
// shown.
void new_scheduller::showStartupMessages(const QList<StartupMessage>& messages)
{
    for (const StartupMessage& m : messages) {
        QWidget* parent = m.overWindow ? this : nullptr;
        if (m.kind == StartupMessage::Kind::ConsoleLine)
            WriteLnConsole(m.text);
        else if (m.kind == StartupMessage::Kind::Warning)
            Dialogs::instance().warning(parent, m.title, m.text);
        else
            Dialogs::instance().information(parent, m.title, m.text);
    }
}

// Distinguishes three cases. Without a saved file the window is centred, an empty file leaves the
// designer layout silently, and a cut-off one leaves it with a line in the console. Only a
// complete file is applied.
void new_scheduller::restoreLayout()
{
    const QString path = WindowStateFile::mainWindowPath(m_core.startup().dataFolder());
    const WindowStateFile::Content saved = WindowStateFile::read(path);
    if (!saved.opened) {
        m_ui->dockWidgetContents_2->setMaximumHeight(170);
        const QRect available
            = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry() : QRect();
        QRect frame = frameGeometry();
        // The whole frame is centred, title bar included. A frame of 800 by 600 in an available
        // area of 1920 by 1040 that starts at 0,0 gets its top left corner at 560,220.
        frame.moveCenter(available.center());
        move(frame.topLeft());
        return;
    }
    if (!saved.hasLength)
        return;
    if (!saved.complete) {
        // A cut-off file would restore a mangled geometry; the designer layout is the safer choice.
        WriteLnConsole(QStringLiteral("Файл ") + path
                       + QStringLiteral(" повреждён: расположение окон не восстановлено."));
        return;
    }
    restoreGeometry(saved.geometry);
    restoreState(saved.state);
}

bool new_scheduller::fillTaskTable()
{
    return m_core.reloadTasks();
}

void new_scheduller::showTaskList(const TaskListContent& content)
{
    m_core.tasks().setContent(content);
}

void new_scheduller::update_fase()
{
    fillTaskTable();
}

void new_scheduller::checkConnection()
{
    m_core.checkConnection();
}

void new_scheduller::update_interface()
{
    checkConnection();
    lockActionsWhileJobsExist();
}

// hasJobs is read once and used for the whole tick, because processEvents may run slots that
// change the answer halfway. Without jobs the run-now mode is ended before it is read for the
// icon.
void new_scheduller::lockActionsWhileJobsExist()
{
    const bool jobsExist = hasJobs();
    if (jobsExist)
        QCoreApplication::processEvents();
    else
        m_core.runner().endRunNowIfIdle();
    WindowActions::lockWhileJobsExist(this, jobsExist, runNowMode());
}

bool new_scheduller::hasJobs() const
{
    return m_core.hasJobs();
}

void new_scheduller::get_setup()
{
    m_core.readProgramSettings();
}

// The values are passed on by position, and nearly all are int, so the compiler would not notice
// two that change places. Their order has to stay the same in the editor's signal, here and in
// SaveSetupValues::fromSignal. The settings are read again afterwards, so that programSettings()
// answers with what was stored.
void new_scheduller::save_setup(int autostart_planner, int concurrent_execution, int ext_log, int viewMessages,
                                int currentIndex, int Monday_1, int Tuesday_1, int Wednesday_1, int Thursday_1,
                                int Friday_1, int Saturday_1, int Sunday_1, int month_1_1, int month_1_2, int month_1_3,
                                int month_1_4, int month_1_5, int month_1_6, int month_1_7, int month_1_8,
                                int month_1_9, int month_1_10, int month_1_11, int month_1_12, int repeat_min_2,
                                QString dateEdit_2, QString timeEdit_2, int clear_log, int stream_waiting,
                                int copy_empty_dir, int do_limited_threds, int count_limited_threads, int do_add_dir,
                                int doHide)
{
    m_core.saveProgramSettings(SaveSetupValues::fromSignal(
        autostart_planner, concurrent_execution, ext_log, viewMessages, currentIndex, Monday_1, Tuesday_1, Wednesday_1,
        Thursday_1, Friday_1, Saturday_1, Sunday_1, month_1_1, month_1_2, month_1_3, month_1_4, month_1_5, month_1_6,
        month_1_7, month_1_8, month_1_9, month_1_10, month_1_11, month_1_12, repeat_min_2, dateEdit_2, timeEdit_2,
        clear_log, stream_waiting, copy_empty_dir, do_limited_threds, count_limited_threads, do_add_dir, doHide));
    get_setup();
}

// The three values fill their structure by position, so a change of its order has to be repeated
// here.
void new_scheduller::save_power_setup(int catch_up_missed, int catch_up_delay, int no_start_on_battery)
{
    m_core.savePowerSetup({catch_up_missed, catch_up_delay, no_start_on_battery});
}

// Remembers the widths of columns 1 and 2; the others are ignored. The values serve twice: the
// columns are laid out with them after a reset of the model, and shutDown saves them for the next
// start.
void new_scheduller::resize_header(int logicalIndex, int oldSize, int newSize)
{
    Q_UNUSED(oldSize)
    if (logicalIndex == 1)
        m_headerWidth1 = newSize;
    else if (logicalIndex == 2)
        m_headerWidth2 = newSize;
}

void new_scheduller::eraseDat()
{
    m_core.startup().saveHeaderWidths(0, 0);
    WindowStateFile::removeSaved(m_core.startup().dataFolder());
    Dialogs::instance().information(this, QStringLiteral("ОК"),
                                    QStringLiteral("Настройки по умолчанию восстановлены. Перезапустите программу."));
    // Without this flag shutDown would write the present geometry and widths again and so undo the
    // reset just made.
    m_defaultsRestored = true;
}

// The order matters: a start-up without a runner only notes the wish to quit, then the editor's
// script and the ticks are stopped, the layout is saved, and the runner is stopped last before the
// event loop ends.
void new_scheduller::shutDown()
{
    if (m_shutDown)
        return;
    // The tray and its quit are there before the runner and the timers: a quit chosen while a box of the start-up
    // is open is carried out as soon as the window is built.
    if (!m_core.hasRunner()) {
        m_quitAtStart = true;
        return;
    }
    // Set before the steps below, because a box or the runner's wait can let other events in. A
    // close or a quit that arrives then gets past confirmQuit without a question and returns at
    // the test above.
    m_shutDown = true;
    // A step-by-step run holds its own event loop below this call; the quit alone would leave the script going.
    // The tray's quit is there before the editor is.
    if (m_editor)
        m_editor->stopDebugRun();
    m_interfaceTimer->stop();
    // Taken before the runner's wait, while the window still stands as the user left it.
    const QByteArray geometry = saveGeometry();
    const QByteArray state = saveState(0);
    if (!m_defaultsRestored) {
        const QString error
            = WindowStateFile::write(WindowStateFile::mainWindowPath(m_core.startup().dataFolder()), geometry, state);
        if (!error.isEmpty())
            Dialogs::instance().warning(this, QStringLiteral("Ошибка"), error);
        m_core.startup().saveHeaderWidths(m_headerWidth1, m_headerWidth2);
    }
    // Behind the runner's wait splash; nothing starts any more afterwards.
    m_core.runner().stopAllAtClose();
    QCoreApplication::quit();
}

// Quits without a question. The constructor queues this slot for a quit that was chosen during
// start-up.
void new_scheduller::close_app()
{
    shutDown();
}

void new_scheduller::askToQuit()
{
    if (confirmQuit())
        shutDown();
}

// Returns true when the caller may go on to shutDown. During a shutdown, or before there is a
// runner, nothing is asked. The answer Hide hides the window and counts as a no, so the program
// keeps running.
bool new_scheduller::confirmQuit()
{
    if (m_shutDown || !m_core.hasRunner())
        return true;
    const QuitQuestion::Answer answer
        = QuitQuestion::ask(this, m_core.runner().schedulerOn(), RunningTasks::names(m_core), Tray::available());
    if (answer == QuitQuestion::Answer::Hide)
        hidemywindow();
    return answer == QuitQuestion::Answer::Quit;
}

// An ignored event leaves the window open, or hidden if the user chose that in the question. On a
// yes the shutdown runs before the event is accepted, so the layout is saved while the window is
// still there.
void new_scheduller::closeEvent(QCloseEvent* event)
{
    if (!confirmQuit()) {
        event->ignore();
        return;
    }
    shutDown();
    event->accept();
}

void new_scheduller::WriteLnConsole(const QString& text)
{
    m_console->write(text + QLatin1Char('\n'));
}

void new_scheduller::WriteConsole(const QString& text)
{
    m_console->write(text);
}

void new_scheduller::clearMyConsole()
{
    m_console->clear();
}

void new_scheduller::createTray()
{
    // The menu comes without a parent, so m_trayMenu owns it and deletes it with the window.
    m_trayMenu.reset(WindowActions::trayMenu(this));

    m_trayIcon = new QSystemTrayIcon(QIcon(QStringLiteral(":/icons/main.png")), this);
    // The same text as the first line of TrayStatus::toolTip. It stands until TrayStatus is
    // attached and refreshes it.
    m_trayIcon->setToolTip(QStringLiteral("Резервное копирование"));
    connect(m_trayIcon, &QSystemTrayIcon::activated, this, &new_scheduller::iconActivated);
    m_trayIcon->show();

    // Queued, so that the window is hidden or restored after the handler that emitted the signal
    // has returned. changeEvent relies on this: hiding at once would change the window's state in
    // the middle of its own state event.
    connect(this, &new_scheduller::dohidemywindow, this, &new_scheduller::hidemywindow, Qt::QueuedConnection);
    connect(this, &new_scheduller::dorestoremywindow, this, &new_scheduller::restoremywindow, Qt::QueuedConnection);
    connect(this, &new_scheduller::dorestoremywindowfull, this, &new_scheduller::restoremywindowfull,
            Qt::QueuedConnection);
}

void new_scheduller::createActions()
{
    WindowActions::fillToolBar(this, m_ui->toolBar, programSettings().autostart_planner);
}

void new_scheduller::changeEvent(QEvent* event)
{
    // Without a tray the window could not come back once hidden, so it minimises normally there.
    if (event->type() == QEvent::WindowStateChange && isMinimized() && Tray::available()) {
        event->ignore();
        emit dohidemywindow();
        return;
    }
    QMainWindow::changeEvent(event);
}

// The reason is not looked at, so the different kinds of click open the same menu at the pointer.
void new_scheduller::iconActivated(QSystemTrayIcon::ActivationReason reason)
{
    Q_UNUSED(reason)
    m_trayMenu->popup(QCursor::pos());
}

void new_scheduller::hidemywindow()
{
    hide();
}

// Showing alone may leave the window behind others or without the keyboard, so it is also raised,
// activated and given the focus.
void new_scheduller::restoremywindow()
{
    showNormal();
    raise();
    activateWindow();
    setFocus(Qt::OtherFocusReason);
}

void new_scheduller::restoremywindowfull()
{
    showMaximized();
    raise();
    activateWindow();
    setFocus(Qt::OtherFocusReason);
}

void new_scheduller::help()
{
    Dialogs::instance().about(
        this, QStringLiteral("О программе"),
        QStringLiteral("Rendal (") + ProgramVersion::text()
            + QStringLiteral(
                ") <br>Пожелания: <a href=\"mailto:rendal-backup@example.org\">"
                "rendal-backup@example.org</a><p>Страничка программы: <a href=\"https://rendal.example.org\">"
                "https://rendal.example.org</a></p>"));
}

// The seed is the time of day in milliseconds, so notes opened at different moments tend to land
// in different places: noon gives 43200000. It comes from the engine's clock, and a fixed clock
// would therefore give a fixed place.
void new_scheduller::showMyMessage(const QString& text)
{
    my_stiker::showSomewhere(text, static_cast<quint32>(m_clock.currentDateTime().time().msecsSinceStartOfDay()),
                             OpenNotes);
}

void new_scheduller::show_hide_console()
{
    m_ui->dockWidget_2->show();
}

void new_scheduller::show_bar()
{
    m_ui->toolBar->show();
}

// Without a current row the events of the first task are shown. An empty table is sorted out
// first, since it has no row 0 to ask for.
void new_scheduller::show_err()
{
    TaskTableView* table = m_ui->tableWidget;
    if (table->rowCount() == 0)
        return;
    m_viewer->setTaskId(table->taskIdAt(table->currentRow() >= 0 ? table->currentRow() : 0));
    m_viewer->show();
}

void new_scheduller::setProgress(qint64 taskId, double percent)
{
    m_core.setProgress(taskId, percent);
}

// A single click on the status cell opens the delegate's editor, which is the cell's button;
// otherwise the user would have to start an edit first.
void new_scheduller::on_tableWidget_cellClicked(int row, int column)
{
    if (column == TaskTableModel::StatusColumn)
        m_ui->tableWidget->edit(m_core.tasks().index(row, column));
}

// Keeps the open editor or the event viewer on the chosen task. An editor in edit mode comes
// first; the viewer follows the row only when that does not apply.
void new_scheduller::on_tableWidget_currentItemChanged(const QModelIndex& current, const QModelIndex& previous)
{
    Q_UNUSED(previous)
    if (!current.isValid())
        return;
    if (editorShown() && taskEditor()->editMode()) {
        const qint64 chosen = m_core.tasks().taskIdAt(current.row());
        if (chosen == taskEditor()->editedTaskId())
            return;
        // Another task chosen while the editor holds unsaved changes: they are dropped only when the user says so,
        // and otherwise the edited task stays chosen.
        if (taskEditor()->hasUnsavedChanges() && !taskEditor()->discardAccepted()) {
            // This brings the slot in again with the edited task as the current one. With task 5
            // in the editor and a click on task 8, the second pass finds 5 equal to 5 and returns,
            // so nothing repeats.
            selectTaskRow(taskEditor()->editedTaskId());
            return;
        }
        edittsk();
    } else if (m_viewer->isVisible()) {
        m_viewer->setTaskId(m_core.tasks().taskIdAt(current.row()));
        m_viewer->update();
    }
}

QMenu* new_scheduller::createTableMenu()
{
    return WindowActions::tableMenu(this, hasJobs());
}

// exec returns after the menu has closed, so the menu can be deleted at the end of this block. It
// is built anew for each request, because its entries reflect the jobs of the moment.
void new_scheduller::on_tableWidget_customContextMenuRequested(const QPoint& pos)
{
    Q_UNUSED(pos)
    std::unique_ptr<QMenu> menu(createTableMenu());
    menu->exec(QCursor::pos());
}

// The settings are read again first, so that the form starts from the stored values.
void new_scheduller::setup()
{
    get_setup();
    taskEditor()->loadSettings(programSettings());
    taskEditor()->showEditor();
}

// selectedRows gives one index for each fully selected row, so a task is exported once however
// many columns the table has. No selection leads to an empty list, which is passed on as well.
void new_scheduller::save_to_file()
{
    QVector<qint64> taskIds;
    for (const QModelIndex& row : m_ui->tableWidget->selectionModel()->selectedRows(0))
        taskIds.append(m_core.tasks().taskIdAt(row.row()));
    taskFileCommands().exportTasks(taskIds);
}

void new_scheduller::restore_from_file()
{
    if (taskFileCommands().importTasks())
        fillTaskTable();
}

// Returns a fresh object for a single use. It holds this window and a lambda that writes to its
// console, so it must not be kept beyond the window.
TaskRecordCommands new_scheduller::records()
{
    return TaskRecordCommands(this, m_core, [this](const QString& line) { WriteLnConsole(line); });
}

TaskFileCommands new_scheduller::taskFileCommands()
{
    TaskFileCommands commands(
        this, m_core.taskRecords(), m_core.scheduleRecords(), m_clock,
        [this](const QString& line) { WriteLnConsole(line); }, m_core.settings());
    // Tells the commands whether the database is shared and which name this computer has, both as
    // they stand at the time of the call.
    commands.setMachine(MachineRecords::isShared(), programSettings().machine_name);
    return commands;
}

// Gives -1 when no row is current. The slots that need a task test for a negative id before they
// act or leave it to the runner.
qint64 new_scheduller::currentTaskId() const
{
    const int row = m_ui->tableWidget->currentRow();
    return row >= 0 ? m_core.tasks().taskIdAt(row) : -1;
}

void new_scheduller::warn(const QString& text)
{
    Dialogs::instance().warning(this, QStringLiteral("Внимание!"), text);
}

void new_scheduller::do_all_tsks()
{
    m_core.tick();
}

// The id may be -1 here, as the runner itself answers with a text when it has something to say. An
// empty text means there is nothing to show.
void new_scheduller::runtsk()
{
    const QString warning = m_core.runner().runTask(currentTaskId());
    if (!warning.isEmpty())
        warn(warning);
}

// A row can be current without being selected, so both are tested. What is stopped is the current
// task, not the whole selection.
void new_scheduller::stoptsk()
{
    if (m_ui->tableWidget->selectionModel()->selectedIndexes().isEmpty() || currentTaskId() < 0)
        return;
    m_core.runner().stopTask(currentTaskId());
}

// The runner decides and answers On, Off or Refused. A refusal shows its text and leaves the icon
// alone, so the icon changes only with the mode.
void new_scheduller::startnow()
{
    QString warning;
    const TaskRunner::Switch now = m_core.runner().startNow(&warning);
    if (now == TaskRunner::Switch::Refused)
        return warn(warning);
    WindowActions::showRunNow(this, now == TaskRunner::Switch::On);
}

// Works as startnow does, except that a refusal may come without a text, and then no box is shown.
void new_scheduller::stop_start()
{
    QString warning;
    const TaskRunner::Switch now = m_core.runner().stopStart(&warning);
    if (now == TaskRunner::Switch::Refused) {
        if (!warning.isEmpty())
            warn(warning);
        return;
    }
    WindowActions::showScheduler(this, now == TaskRunner::Switch::On);
}

void new_scheduller::delete_thread(qint64 id)
{
    m_core.runner().deleteThread(id);
}

// The editor asks for this through query_disable_write. The answer goes straight to the editor and
// is emitted as a signal too, in both cases, so that an earlier block is lifted once editing is
// free again.
void new_scheduller::disable_write()
{
    const bool blocked = editLockCheck();
    taskEditor()->setWriteBlocked(blocked);
    emit writeBlocked(blocked);
}

// Does more than test: when editing is locked it also shows the reason. A caller that wants the
// answer without a box asks the runner's editLocked, as the editor's lock query does.
bool new_scheduller::editLockCheck()
{
    QString warning;
    if (!m_core.runner().editLocked(&warning))
        return false;
    warn(warning);
    return true;
}
// Receives the editor's signal and packs its values by position into CopyTaskParams. The order has
// to match both the signal and the structure; many neighbours share a type, so a swap would
// compile and store values in the wrong fields.
qint64 new_scheduller::add_data(QString taskname, QStringList sourcefilesnames, QString destdir, int create_add_dir,
                                QString name_add_dir, int docleardest, int notrewrite, int reWrite, int exDate,
                                QString ex_Date_Copy, int condition, QStandardItemModel* ext, QStandardItemModel* files,
                                QStandardItemModel* dirs, int exSize, int condition_2, QString ex_Size_Copy,
                                int sizeCombo, int do_before, QString execute_before, QString execute_before_cmd,
                                QString execute_before_dir, int do_after, QString execute_after,
                                QString execute_after_cmd, QString execute_after_dir, int cmp_md5, bool noRecursive,
                                int index)
{
    return addCopyTask({taskname,
                        sourcefilesnames,
                        destdir,
                        create_add_dir,
                        name_add_dir,
                        docleardest,
                        notrewrite,
                        reWrite,
                        exDate,
                        ex_Date_Copy,
                        condition,
                        ext,
                        files,
                        dirs,
                        exSize,
                        condition_2,
                        ex_Size_Copy,
                        sizeCombo,
                        do_before,
                        execute_before,
                        execute_before_cmd,
                        execute_before_dir,
                        do_after,
                        execute_after,
                        execute_after_cmd,
                        execute_after_dir,
                        cmp_md5,
                        noRecursive,
                        index});
}

// The same packing as in add_data, with the task's id in front; a field added to one has to be
// added to the other.
void new_scheduller::edit_data(qint64 my_index, QString taskname, QStringList sourcefilesnames, QString destdir,
                               int create_add_dir, QString name_add_dir, int docleardest, int notrewrite, int reWrite,
                               int exDate, QString ex_Date_Copy, int condition, QStandardItemModel* ext,
                               QStandardItemModel* files, QStandardItemModel* dirs, int exSize, int condition_2,
                               QString ex_Size_Copy, int sizeCombo, int do_before, QString execute_before,
                               QString execute_before_cmd, QString execute_before_dir, int do_after,
                               QString execute_after, QString execute_after_cmd, QString execute_after_dir, int cmp_md5,
                               bool noRecursive, int index)
{
    editCopyTask(my_index,
                 {taskname,
                  sourcefilesnames,
                  destdir,
                  create_add_dir,
                  name_add_dir,
                  docleardest,
                  notrewrite,
                  reWrite,
                  exDate,
                  ex_Date_Copy,
                  condition,
                  ext,
                  files,
                  dirs,
                  exSize,
                  condition_2,
                  ex_Size_Copy,
                  sizeCombo,
                  do_before,
                  execute_before,
                  execute_before_cmd,
                  execute_before_dir,
                  do_after,
                  execute_after,
                  execute_after_cmd,
                  execute_after_dir,
                  cmp_md5,
                  noRecursive,
                  index});
}

// Keeps the new id, or -1 after a refused insert, because the editor's handlers read it
// afterwards: one to go on editing the stored task, one to store its version rules.
qint64 new_scheduller::addCopyTask(const CopyTaskParams& task)
{
    m_lastAddedCopyTask = taskInserted(records().insertCopyTask(task));
    return m_lastAddedCopyTask;
}

// The list is read again only after a successful update; a failed one leaves the table and the
// chosen row as they were.
void new_scheduller::editCopyTask(qint64 taskId, const CopyTaskParams& task)
{
    if (records().updateCopyTask(taskId, task))
        taskUpdated(taskId);
}

qint64 new_scheduller::add_script(QString taskname, QString script, int index)
{
    return taskInserted(records().insertScript(taskname, script, index));
}

void new_scheduller::edit_script(qint64 my_index, QString taskname, QString script, int index)
{
    if (records().updateScript(my_index, taskname, script, index))
        taskUpdated(my_index);
}

// The common end of an insert. -1 means that nothing was stored and is passed on to the caller.
// The stamp is written before the list is read again, so the new row is loaded with it.
qint64 new_scheduller::taskInserted(qint64 taskId)
{
    if (taskId == -1)
        return -1;
    // A new task counts its schedule intervals from its creation.
    stampLastRun(taskId);
    taskUpdated(taskId);
    return taskId;
}

// The order is fixed: reading the list again can reset the view's current row, so the task is
// chosen afterwards.
void new_scheduller::taskUpdated(qint64 taskId)
{
    fillTaskTable();
    selectTaskRow(taskId);
}

bool new_scheduller::readCopyTask(qint64 taskId, CopyTaskParams& task)
{
    return records().readCopyTask(taskId, task);
}

int new_scheduller::readTaskKind(qint64 taskId)
{
    return int(records().readTaskKind(taskId));
}

QString new_scheduller::readScript(qint64 taskId)
{
    return records().readScript(taskId);
}

// An id that is not in the list leaves the current row as it is. Painting is held back during the
// change, and it has to be switched on again on both paths, or the table would stay frozen.
void new_scheduller::selectTaskRow(qint64 taskId)
{
    TaskTableView* table = m_ui->tableWidget;
    table->setUpdatesEnabled(false);
    const int row = m_core.tasks().rowOf(taskId);
    if (row >= 0)
        table->setCurrentCell(row, 1);
    table->setUpdatesEnabled(true);
}

// Turns the editor's separate values into one ScheduleParams by position, the task's id first,
// then the days, the months, the interval and the start. A change to the structure's order must be
// repeated here and in replace_all_param.
void new_scheduller::setup_scheduler(qint64 index, int enable_scheduler, int repeat_type, int day_1, int day_2,
                                     int day_3, int day_4, int day_5, int day_6, int day_7, int month_1, int month_2,
                                     int month_3, int month_4, int month_5, int month_6, int month_7, int month_8,
                                     int month_9, int month_10, int month_11, int month_12, int repeat_min,
                                     QString start_date, QString start_time)
{
    writeSchedule(
        {index,   enable_scheduler, repeat_type, day_1,    day_2,      day_3,      day_4,     day_5,   day_6,
         day_7,   month_1,          month_2,     month_3,  month_4,    month_5,    month_6,   month_7, month_8,
         month_9, month_10,         month_11,    month_12, repeat_min, start_date, start_time});
}

void new_scheduller::replace_all_param(int enable_scheduler, int repeat_type, int day_1, int day_2, int day_3,
                                       int day_4, int day_5, int day_6, int day_7, int month_1, int month_2,
                                       int month_3, int month_4, int month_5, int month_6, int month_7, int month_8,
                                       int month_9, int month_10, int month_11, int month_12, int repeat_min,
                                       QString start_date, QString start_time)
{
    // The id is 0 because the values are meant for all schedules and not for one task.
    records().replaceAllSchedules(
        {0,       enable_scheduler, repeat_type, day_1,    day_2,      day_3,      day_4,     day_5,   day_6,
         day_7,   month_1,          month_2,     month_3,  month_4,    month_5,    month_6,   month_7, month_8,
         month_9, month_10,         month_11,    month_12, repeat_min, start_date, start_time});
}

void new_scheduller::writeSchedule(const ScheduleParams& schedule)
{
    records().writeSchedule(schedule);
}

bool new_scheduller::readSchedule(qint64 taskId, ScheduleParams& schedule)
{
    return records().readSchedule(taskId, schedule);
}

void new_scheduller::stampLastRun(qint64 taskId)
{
    m_core.stampLastRun(taskId);
}

// taskEditor() is called here for its side effect: building the editor also sets the schedule
// page, unless one was set before. Without a task to stand on, the page is not opened.
void new_scheduller::plantsk()
{
    TaskTableView* table = m_ui->tableWidget;
    if (!m_schedulePage)
        taskEditor();
    if (table->rowCount() == 0 || table->currentRow() < 0 || !m_schedulePage)
        return;
    const qint64 taskId = currentTaskId();
    // A list that cannot be read is shown empty, after its box.
    QVector<PlanItem> items;
    if (!records().planItems(items))
        items.clear();
    m_schedulePage->openOn(items, taskId);
}

void new_scheduller::writeTaskStatus(qint64 id, QString status, bool error)
{
    m_core.writeTaskStatus(id, status, error);
}

void new_scheduller::save_thread_log(qint64 indextable, QStringList text_log)
{
    m_core.saveRunEnd(indextable, text_log);
}

// The splash is a local object, so it goes away on each way out, including the early return.
// Without a list to fill, the log is not read at all.
void new_scheduller::viewLog(qint64 id)
{
    WaitSplash splash(this);
    splash.showOver(QStringLiteral("загрузка данных..."));
    QByteArray text;
    if (!m_eventLogList || !readLogText(id, text))
        return;
    LogLines::show(m_eventLogList, text);
}

// Shows the reason for a failure itself, so a caller only has to stop when it gets false.
bool new_scheduller::readLogText(qint64 taskId, QByteArray& utf8)
{
    QString error;
    if (m_core.readLogText(taskId, utf8, &error))
        return true;
    Dialogs::instance().information(nullptr, QStringLiteral("Внимание"), error);
    return false;
}

void new_scheduller::cleaErrs(qint64 id)
{
    QString error;
    if (!m_core.clearErrors(id, &error))
        Dialogs::instance().warning(this, QStringLiteral("Внимание"), error);
}

// Does nothing while a job runs, since that job is still producing events and a status. The
// question comes before the deletion, and closing its box counts as no.
void new_scheduller::clear()
{
    if (m_ui->tableWidget->rowCount() == 0 || m_core.runner().anyRunning())
        return;
    if (Dialogs::instance().question(this, QStringLiteral("Удаление"),
                                     QStringLiteral("Вы действительно хотите очистить статус и все события заданий ?"),
                                     QMessageBox::Ok | QMessageBox::Cancel)
        != QMessageBox::Ok)
        return;
    QString error;
    if (!m_core.clearAll(&error))
        Dialogs::instance().warning(this, QStringLiteral("Внимание"), error);
}

DatabaseCommands new_scheduller::databaseCommands()
{
    const QSqlDatabase& db = m_core.startup().database().database();
    // The connection data is taken from the open database at each call, so the commands work on
    // the database in use at that moment.
    return DatabaseCommands(this,
                            DatabaseMaintenance(m_core.startup().dataFolder(),
                                                {db.hostName(), db.databaseName(), db.userName(), db.password()},
                                                m_clock));
}

void new_scheduller::backup()
{
    databaseCommands().backup();
}

// An open editor is refused first, because it may hold a task that the restored database does not
// have. editLockCheck then shows its own reason, so no further text is needed here.
void new_scheduller::restore()
{
    if (editorShown()) {
        Dialogs::instance().warning(this, QStringLiteral("Внимание!"),
                                    QStringLiteral("Закройте все дочерние окна программы !"));
        return;
    }
    if (!editLockCheck())
        databaseCommands().restore(m_interfaceTimer.get());
}

add_my_task* new_scheduller::taskEditor()
{
    // Built on first use: its pages (the calendar above all) cost as much as the rest of the window's start.
    if (!m_editor) {
        m_editor = new add_my_task(this, &m_clock);
        // A task editor or schedule page that was set from outside before this point is kept; the
        // built editor fills only the places that are still empty.
        if (!m_taskEditor)
            setTaskEditor(m_editor);
        connectEditor();
        m_editor->setScheduleReader([this](qint64 taskId, ScheduleParams& schedule, QString* error) {
            return m_core.scheduleRecords().read(taskId, schedule, error);
        });
        // The reason goes back to the editor through the pointer and no box is shown, unlike with
        // editLockCheck.
        m_editor->setEditLockQuery([this](QString* reason) { return m_core.runner().editLocked(reason); });
        // Only tasks of a database other computers share are given to a computer.
        if (MachineRecords::isShared())
            m_editor->planPage()->setMachineChoice(&MachineRecords::taskMachine, &MachineRecords::machineNames);
        if (!m_schedulePage)
            setSchedulePage(m_editor);
    }
    return m_editor;
}

// Tests m_editor directly. Going through taskEditor() would build the whole editor just to learn
// that it is not visible.
bool new_scheduller::editorShown() const
{
    return m_editor && m_editor->isVisible();
}

// Runs once, right after the editor is built. A second run would double the connections, and each
// save would then store its task twice.
void new_scheduller::connectEditor()
{
    // The rules of a new task go to the task its add stored, none when the database refused the add.
    connect(m_editor, &add_my_task::add_and_update, this, [this] { m_lastAddedCopyTask = -1; });
    // Slots on one signal run in the order they were connected, and this one has to stay between
    // its neighbours. The id is -1 before the add; a stored task makes it, say, 42, and the next
    // slot passes 42 to the editor. After a refused add it passes -1.
    connect(m_editor, &add_my_task::add_and_update, this, &new_scheduller::add_data);
    // Once stored, a new task is edited by the editor's next save instead of being added again.
    connect(m_editor, &add_my_task::add_and_update, this, [this] { m_editor->editingSaved(m_lastAddedCopyTask); });
    connect(m_editor, &add_my_task::edit_and_update, this, &new_scheduller::edit_data);
    connect(m_editor, &add_my_task::edit_script, this, &new_scheduller::edit_script);
    // Here the id comes back from the call itself, so the script case needs no member to carry it
    // from one slot to the next.
    connect(m_editor, &add_my_task::add_script, this, [this](const QString& name, const QString& script, int index) {
        m_editor->editingSaved(add_script(name, script, index));
    });
    connect(m_editor, &add_my_task::setup_scheduler, this, &new_scheduller::setup_scheduler);
    // The editor has a slot of the same name that asks before it emits the signal.
    connect(m_editor,
            QOverload<int, int, int, int, int, int, int, int, int, int, int, int, int, int, int, int, int, int, int,
                      int, int, int, QString, QString>::of(&add_my_task::replace_all_param),
            this, &new_scheduller::replace_all_param);
    connect(m_editor, &add_my_task::save_setup, this, &new_scheduller::save_setup);
    connect(m_editor, &add_my_task::save_power_setup, this, &new_scheduller::save_power_setup);
    connect(m_editor, &add_my_task::update_fase, this, &new_scheduller::update_fase);
    // The days a task may go without a clean end are stored beside its schedule, which setup_scheduler stores.
    connect(m_editor->planPage(), &SchedulePlanPage::staleDaysToStore, this,
            [this](qint64 taskId, int days) { records().writeStaleDays(taskId, days); });
    connect(m_editor->planPage(), &SchedulePlanPage::machineToStore, this,
            [this](qint64 taskId, const QString& machine) { records().writeTaskMachine(taskId, machine); });
    // A copy task's version rules are stored beside the task, which add_and_update or edit_and_update stored.
    connect(m_editor->copyPage(), &CopyTaskPage::versionsToStore, this,
            [this](qint64 taskId, const VersionPolicy& policy) {
                // A task that was edited brings its own positive id: 7 stays 7. A new one has none
                // yet, so 0 is replaced by the id of the last add, which must have run before this
                // signal comes.
                records().writeVersionRules(taskId > 0 ? taskId : m_lastAddedCopyTask, policy);
            });
    connect(m_editor, &add_my_task::query_disable_write, this, &new_scheduller::disable_write);
    // The editor's script host uses the same slots as the engine's signals in connectCore, so a
    // script tried out in the editor prints to the same console and opens the same notes.
    ScriptWrapper* host = m_editor->scriptHost();
    connect(host, &ScriptWrapper::clearMyConsole, this, &new_scheduller::clearMyConsole);
    connect(host, &ScriptWrapper::WriteLnConsole, this, &new_scheduller::WriteLnConsole);
    connect(host, &ScriptWrapper::WriteConsole, this, &new_scheduller::WriteConsole);
    connect(host, &ScriptWrapper::showMyMessage, this, &new_scheduller::showMyMessage);
}

// selectedIndexes has an entry for each selected cell, so ids already taken are skipped: two
// selected rows of five columns give ten indexes but two ids.
QList<qint64> new_scheduller::selectedTaskIds() const
{
    QList<qint64> taskIds;
    for (const QModelIndex& index : m_ui->tableWidget->selectionModel()->selectedIndexes()) {
        const qint64 taskId = m_core.tasks().taskIdAt(index.row());
        if (!taskIds.contains(taskId))
            taskIds << taskId;
    }
    return taskIds;
}

// Opens an empty form on the page where the kind of task is chosen. Edit mode is switched off,
// which also keeps the current-row slot from loading another task into the form while it is open.
void new_scheduller::addtsk()
{
    if (m_core.runner().anyRunning())
        return;
    taskEditor()->resetForm();
    taskEditor()->showCopyTab(0);
    taskEditor()->setEditMode(false);
    taskEditor()->showPage(add_my_task::ChoicePage);
    taskEditor()->show();
}

void new_scheduller::edittsk()
{
    const qint64 taskId = currentTaskId();
    if (m_ui->tableWidget->rowCount() == 0 || m_core.runner().anyRunning() || taskId < 0)
        return;
    taskEditor()->setEditMode(true);
    CopyTaskRecord record;
    readCopyTask(taskId, record.params);
    taskEditor()->setEditedTaskId(taskId);
    // The form is cleared before anything is loaded; the other way round it would wipe the values
    // just read.
    taskEditor()->resetForm();
    // The index stored with the task picks the page. The copy form and the script are both filled,
    // whichever page is shown.
    taskEditor()->showPage(record.params.index);
    taskEditor()->loadCopyTask(record.params);
    taskEditor()->copyPage()->loadVersions(taskId);
    taskEditor()->loadScript(record.params.taskname, readScript(taskId));
    taskEditor()->show();
}

void new_scheduller::copytsk_menu()
{
    copytsk();
}

void new_scheduller::copytsk()
{
    const qint64 taskId = currentTaskId();
    if (m_ui->tableWidget->selectionModel()->selectedIndexes().isEmpty() || taskId < 0)
        return;
    // The task is read by the command object and stored through one of these two functions. A copy
    // thus takes the same path as a new task: it gets its own last-run stamp, the list is read
    // again and the copy becomes current.
    records().copyTask(
        taskId, [this](const CopyTaskParams& task) { return addCopyTask(task); },
        [this](const QString& name, const QString& script, int index) { return add_script(name, script, index); });
}

// The lock check comes first and is the one that explains itself; a running job or an open editor
// ends the call silently. The names are collected before the question, which has to list what will
// be deleted.
void new_scheduller::deltsk()
{
    if (editLockCheck() || m_core.runner().anyRunning() || editorShown())
        return;
    const QList<qint64> taskIds = selectedTaskIds();
    QStringList names;
    for (qint64 taskId : taskIds)
        names << m_core.tasks().nameOf(taskId);
    if (taskIds.isEmpty()
        || Dialogs::instance().question(this, QStringLiteral("Удаление"), TaskRecordCommands::deleteQuestion(names),
                                        QMessageBox::Ok | QMessageBox::Cancel)
            != QMessageBox::Ok)
        return;
    records().deleteTasks(taskIds);
    // The deleted rows are gone after this, so the first remaining task is made current for the
    // commands that follow.
    fillTaskTable();
    if (m_ui->tableWidget->rowCount() > 0)
        m_ui->tableWidget->setCurrentCell(0, 1);
}
