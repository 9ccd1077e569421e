#pragma once

#include "app/ProgramSettings.h"
#include "app/StartupMessage.h"
#include "db/CopyTaskParams.h"
#include "db/ScheduleParams.h"
#include "db/TaskList.h"
#include "eventlog/LogLineView.h"
#include "scheduler/ProgressRelay.h"

#include <QHash>
#include <QList>
#include <QListWidget>
#include <QMainWindow>
#include <QPointer>
#include <QSystemTrayIcon>

#include <memory>

class Clock;
class ConsoleWriter;
class add_my_task;
class EngineCore;
class ProgressRelay;
class SplashWaitDisplay;
class TaskRunner;
class QMenu;
class QSettings;
class QStandardItemModel;
class SchedulePage;
class TaskTableView;
class QTextBrowser;
class QTimer;
class EnginePreload;
class get_my_status;
class DatabaseCommands;
class TaskFileCommands;
class TaskRecordCommands;

namespace Ui {
class new_schedullerClass;
}

// The program's main window, a view of the engine core: it runs the core's start-up steps and shows what each
// reports, shows the core's task list, console lines and run ends, and forwards its slots to the core and the
// owners of the work. It holds the table view, the console pane, the tray icon and the interface timer.
class new_scheduller : public QMainWindow
{
    Q_OBJECT

public:
    // A window over the core that `main` built; the core outlives it.
    explicit new_scheduller(EngineCore& core, QWidget* parent = nullptr);
    // A window with a core of its own. `preload` is the engine's early attachment that the start lets go once its
    // own is made (see EnginePreload).
    explicit new_scheduller(QWidget* parent = nullptr, EnginePreload* preload = nullptr);
    ~new_scheduller() override;

    EngineCore& core() { return m_core; }
    const ProgramSettings& programSettings() const;
    QSettings* settings() const;
    TaskTableView* taskTable() const;
    // The current row's TaskId, or -1 without a current row.
    qint64 currentTaskId() const;
    // The console pane, with what waits to be shown taken in first.
    QTextBrowser* console() const;
    QTimer* interfaceTimer() const { return m_interfaceTimer.get(); }
    QTimer* schedulerTimer() const;
    QMenu* trayMenu() const { return m_trayMenu.get(); }
    QSystemTrayIcon* trayIcon() const { return m_trayIcon; }
    get_my_status* eventViewer() const { return m_viewer; }
    // The task editor, built on first use.
    add_my_task* taskEditor();
    bool runNowMode() const;
    // Whether start-up asks to stay hidden: doHide, and only where a tray brings the window back.
    bool startsHidden() const;
    // Whether a job of any kind is listed, running or not yet removed.
    bool hasJobs() const;
    // The task table's context menu for the current state; the caller owns it.
    QMenu* createTableMenu();

    // Reloads the task table from the database.
    bool fillTaskTable();
    void showTaskList(const TaskListContent& content);

signals:
    void dohidemywindow();
    void dorestoremywindow();
    void dorestoremywindowfull();
    // disable_write's answer for the task editor's write blocked flag, before disable_write returns.
    void writeBlocked(bool blocked);

public slots:
    void get_setup();
    void save_setup(int autostart_planner, int concurrent_execution, int ext_log, int viewMessages, int currentIndex,
                    int Monday_1, int Tuesday_1, int Wednesday_1, int Thursday_1, int Friday_1, int Saturday_1,
                    int Sunday_1, int month_1_1, int month_1_2, int month_1_3, int month_1_4, int month_1_5,
                    int month_1_6, int month_1_7, int month_1_8, int month_1_9, int month_1_10, int month_1_11,
                    int month_1_12, int repeat_min_2, QString dateEdit_2, QString timeEdit_2, int clear_log,
                    int stream_waiting, int copy_empty_dir, int do_limited_threds, int count_limited_threads,
                    int do_add_dir, int doHide);
    void save_power_setup(int catch_up_missed, int catch_up_delay, int no_start_on_battery);
    void setup();
    void resize_header(int logicalIndex, int oldSize, int newSize);
    void eraseDat();
    // The shut-down without a question: a termination request, a quit chosen during the start-up.
    void close_app();
    // The tray's "Выход": asks first while the scheduler is on or jobs run (see QuitQuestion).
    void askToQuit();
    void update_interface();
    void update_fase();

    void iconActivated(QSystemTrayIcon::ActivationReason reason);
    void hidemywindow();
    void restoremywindow();
    void restoremywindowfull();
    void help();

    void WriteLnConsole(const QString& text);
    void WriteConsole(const QString& text);
    void clearMyConsole();
    void showMyMessage(const QString& text);
    void show_hide_console();
    void show_bar();
    void show_err();

    void setProgress(qint64 taskId, double percent);
    void on_tableWidget_cellClicked(int row, int column);
    void on_tableWidget_currentItemChanged(const QModelIndex& current, const QModelIndex& previous);
    void on_tableWidget_customContextMenuRequested(const QPoint& pos);

    // Task commands, runner and tools whose work is done elsewhere.
    void addtsk();
    void copytsk_menu();
    void edittsk();
    void deltsk();
    void copytsk();
    void runtsk();
    void stoptsk();
    void stop_start();
    void startnow();
    void do_all_tsks();
    void delete_thread(qint64 id);
    void backup();
    void restore();
    void save_to_file();
    void restore_from_file();
    // The task editor's question before every save: stores in it whether changes are refused now.
    void disable_write();

    // Task, schedule and status records.
    qint64 add_data(QString taskname, QStringList sourcefilesnames, QString destdir, int create_add_dir,
                    QString name_add_dir, int docleardest, int notrewrite, int reWrite, int exDate,
                    QString ex_Date_Copy, int condition, QStandardItemModel* ext, QStandardItemModel* files,
                    QStandardItemModel* dirs, int exSize, int condition_2, QString ex_Size_Copy, int sizeCombo,
                    int do_before, QString execute_before, QString execute_before_cmd, QString execute_before_dir,
                    int do_after, QString execute_after, QString execute_after_cmd, QString execute_after_dir,
                    int cmp_md5, bool noRecursive, int index);
    void edit_data(qint64 my_index, QString taskname, QStringList sourcefilesnames, QString destdir, int create_add_dir,
                   QString name_add_dir, int docleardest, int notrewrite, int reWrite, int exDate, QString ex_Date_Copy,
                   int condition, QStandardItemModel* ext, QStandardItemModel* files, QStandardItemModel* dirs,
                   int exSize, int condition_2, QString ex_Size_Copy, int sizeCombo, int do_before,
                   QString execute_before, QString execute_before_cmd, QString execute_before_dir, int do_after,
                   QString execute_after, QString execute_after_cmd, QString execute_after_dir, int cmp_md5,
                   bool noRecursive, int index);
    qint64 add_script(QString taskname, QString script, int index);
    void edit_script(qint64 my_index, QString taskname, QString script, int index);
    void setup_scheduler(qint64 index, int enable_scheduler, int repeat_type, int day_1, int day_2, int day_3,
                         int day_4, int day_5, int day_6, int day_7, int month_1, int month_2, int month_3, int month_4,
                         int month_5, int month_6, int month_7, int month_8, int month_9, int month_10, int month_11,
                         int month_12, int repeat_min, QString start_date, QString start_time);
    void replace_all_param(int enable_scheduler, int repeat_type, int day_1, int day_2, int day_3, int day_4, int day_5,
                           int day_6, int day_7, int month_1, int month_2, int month_3, int month_4, int month_5,
                           int month_6, int month_7, int month_8, int month_9, int month_10, int month_11, int month_12,
                           int repeat_min, QString start_date, QString start_time);
    void plantsk();
    void writeTaskStatus(qint64 id, QString status, bool error);
    void save_thread_log(qint64 indextable, QStringList text_log);
    void viewLog(qint64 id);
    void cleaErrs(qint64 id);
    void clear();

public:
    // add_data and edit_data on a whole record.
    qint64 addCopyTask(const CopyTaskParams& task);
    void editCopyTask(qint64 taskId, const CopyTaskParams& task);
    bool readCopyTask(qint64 taskId, CopyTaskParams& task);
    int readTaskKind(qint64 taskId);
    QString readScript(qint64 taskId);
    bool readSchedule(qint64 taskId, ScheduleParams& schedule);
    void writeSchedule(const ScheduleParams& schedule);
    void stampLastRun(qint64 taskId);
    // Starts, stops and lists the jobs; the runner slots forward to it.
    TaskRunner& runner();
    // What shows the runner's stop waits.
    const SplashWaitDisplay& waitDisplay() const { return *m_waitDisplay; }
    // The edit lock check: true when changes must be refused, after the warning has been shown.
    bool editLockCheck();
    // The task editor, whose visibility is the runner's "editor open".
    void setTaskEditor(QWidget* editor) { m_taskEditor = editor; }
    // Where copy jobs' percent signals go (ProgressRelay::follow); it feeds setProgress.
    ProgressRelay& progressRelay();
    // The task editor's schedule page, which plantsk fills and opens.
    void setSchedulePage(SchedulePage* page) { m_schedulePage = page; }
    // The event viewer's message list, which viewLog fills.
    void setEventLogList(LogLineView* list) { m_eventLogList = list; }

private:
    new_scheduller(std::unique_ptr<EngineCore> ownCore, EngineCore* core, QWidget* parent);
    void selectTaskRow(qint64 taskId);
    // After a task was stored: stamp a new one, refill the table and select the task's row.
    qint64 taskInserted(qint64 taskId);
    void taskUpdated(qint64 taskId);
    void warn(const QString& text);
    // The event viewer's lines: the running job's, else the stored log; a failed read shows its box.
    bool readLogText(qint64 taskId, QByteArray& utf8);
    // The TaskIds of the selected rows, each once, in the order of the selection.
    QList<qint64> selectedTaskIds() const;
    // The editor is built on first use: its requests and its script host's console and notes are connected then.
    void connectEditor();
    // Whether the task editor has been built and is on screen.
    bool editorShown() const;
    // The core's reports: console lines and notes, run ends, the title.
    void connectCore();

    // The records with the window's way of reporting their failures.
    TaskRecordCommands records();

    // Declared first: the core the window owns when `main` did not give one outlives every other member.
    std::unique_ptr<EngineCore> m_ownCore;
    EngineCore& m_core;
    QPointer<QWidget> m_taskEditor;
    SchedulePage* m_schedulePage = nullptr;
    QPointer<LogLineView> m_eventLogList;

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // The start-up stamp of every task's and the common last run, once: from the event loop's first round or
    // from an earlier tick.
    void stampStart();
    void createTray();
    void createActions();
    // Shows what a start-up step reported, in its order.
    void showStartupMessages(const QList<StartupMessage>& messages);
    void restoreLayout();
    void checkConnection();
    // The run-now icon follows the run-now mode, and the commands that change tasks wait for the jobs to end.
    void lockActionsWhileJobsExist();
    void shutDown();
    // Asks whether the program may end now; false when the user kept it (hidden in the tray, or cancelled).
    bool confirmQuit();
    // Backup and restore work on the open connection's database with the tools of the data folder.
    DatabaseCommands databaseCommands();
    TaskFileCommands taskFileCommands();

    std::unique_ptr<Ui::new_schedullerClass> m_ui;
    // Where the window and its owners take the time of day.
    const Clock& m_clock;
    int m_headerWidth1 = 0;
    int m_headerWidth2 = 0;
    bool m_defaultsRestored = false;
    bool m_shutDown = false;
    // The tray's quit was chosen while a box of the start-up was open.
    bool m_quitAtStart = false;
    // The TaskId the editor's last add of a copy task stored, -1 when it stored none.
    qint64 m_lastAddedCopyTask = -1;
    std::unique_ptr<QMenu> m_trayMenu;
    QSystemTrayIcon* m_trayIcon = nullptr;
    get_my_status* m_viewer = nullptr;
    add_my_task* m_editor = nullptr;
    std::unique_ptr<QTimer> m_interfaceTimer;
    std::unique_ptr<SplashWaitDisplay> m_waitDisplay;
    ConsoleWriter* m_console = nullptr;
};
