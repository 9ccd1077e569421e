#pragma once

#include "CopyTaskPage.h"
#include "SchedulePage.h"
#include "SchedulePlanPage.h"
#include "ScriptTaskPage.h"
#include "db/CopyTaskParams.h"
#include "db/ScheduleParams.h"

#include <QDialog>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QVector>

#include <functional>
#include <memory>

class Clock;
class ProgramSettingsPage;
class QLabel;
class QWidget;
struct ProgramSettings;
struct SaveSetupValues;
class QListWidgetItem;
class QStandardItemModel;

namespace Ui {
class add_task;
}

// The one dialog in which tasks are made and changed: a wizard page, the copy task's two tabs and the pages of
// the script, the schedule and the program settings. Each of the four pages is a class of its own that works on
// the page's widgets; the dialog switches the pages and keeps the signals and slots the window and the form know.
// It never writes the database: every save emits one signal with every field, after asking the window through
// query_disable_write whether changes are allowed now.
class add_my_task : public QDialog, public SchedulePage
{
    Q_OBJECT

public:
    enum Page
    {
        ChoicePage = 0,
        CopyPage = 1,
        ScriptPage = 2,
        PlanPage = 3,
        SettingsPage = 4
    };

    // Filter entries keep their kind ("ext", "file" or "dir") and their mark (0, 1 exclude, 2 copy only).
    static constexpr int KindRole = CopyTaskPage::KindRole;
    static constexpr int MarkRole = CopyTaskPage::MarkRole;

    explicit add_my_task(QWidget* parent = nullptr, const Clock* clock = nullptr);
    ~add_my_task() override;

    // Empties every field of a task; the choice of page 0 and the last folder stay.
    void resetForm();
    void setEditMode(bool on) { m_editMode = on; }
    bool editMode() const { return m_editMode; }
    void setEditedTaskId(qint64 taskId) { m_editedTaskId = taskId; }
    qint64 editedTaskId() const { return m_editedTaskId; }
    // The window's answer to query_disable_write.
    void setWriteBlocked(bool blocked) { m_writeBlocked = blocked; }
    bool writeBlocked() const { return m_writeBlocked; }
    // Tells whether saving is refused now and why; the window gives its runner's lock, without one nothing is refused.
    using EditLockQuery = std::function<bool(QString* reason)>;
    void setEditLockQuery(EditLockQuery query);
    // Shows at the top of the page and on the save buttons whether saving is refused now, and why.
    void refreshEditLock();
    // The reason shown now; empty while saving is allowed.
    QString editLockReason() const { return m_lockReason; }
    // The window stored the new task of the last save under `taskId`: the following saves change that task.
    void editingSaved(qint64 taskId);
    // The size the editor opens at within `available` (the screen's free area less the window's frame): its whole
    // pages where they fit, and otherwise as much as fits, the pages scrolling; never below its minimum.
    QSize fittedSize(const QSize& available) const;
    // Whether a page holds what it did not hold when it was filled, opened or last saved.
    bool hasUnsavedChanges() const;
    // Asks whether the unsaved changes may be dropped; true when the user chose to drop them.
    bool discardAccepted();
    void showPage(int index);
    int currentPage() const;
    void showCopyTab(int index);
    // Fills the copy task's widgets from a record read from the database: the sources in their order, the
    // date operand by its rule, and the three filter lists, each entry put at the top of the list.
    void loadCopyTask(const CopyTaskParams& task);
    // The host object of step-by-step script runs, whose output the window shows.
    ScriptWrapper* scriptHost() const { return m_scriptPage->host(); }
    QString lastFolder() const { return m_copyPage->lastFolder(); }

    // Reads one task's schedule for the schedule page; the window gives its own records, tests their own.
    using ScheduleReader = SchedulePlanPage::ScheduleReader;
    void setScheduleReader(ScheduleReader reader) { m_planPage->setScheduleReader(std::move(reader)); }
    // The schedule the page shows now, for the TaskId given.
    ScheduleParams shownSchedule(qint64 taskId) const;
    // Fills the settings page from the program settings and switches to it.
    void loadSettings(const ProgramSettings& settings);

    // The script page: its name field and editor, as edittsk fills them for both kinds of task.
    void loadScript(const QString& taskname, const QString& script);
    Editor* scriptEditor() const { return m_scriptPage->editor(); }
    Highlighter* highlighter() const { return m_scriptPage->highlighter(); }
    QScriptEngine* debugEngine() const { return m_scriptPage->engine(); }
    // The run under the debugger, while there is one.
    QScriptEngineDebugger* debugger() const { return m_scriptPage->debugger(); }
    // Ends a step-by-step run at once, also one waiting in the debugger or looping forever: on closing the
    // dialog or the debugger's window, and at the program's shut-down.
    void stopDebugRun();
    // The folder of script files: "Scripts" in the program data folder, never created by the program.
    static QString scriptsFolder() { return ScriptTaskPage::scriptsFolder(); }
    // Script files: UTF-8 when the bytes are valid UTF-8, CP1251 otherwise; written as CP1251 when every
    // character has a CP1251 form, as UTF-8 otherwise.
    static QString decodeScript(const QByteArray& bytes) { return ScriptTaskPage::decodeScript(bytes); }
    static QByteArray encodeScript(const QString& text) { return ScriptTaskPage::encodeScript(text); }

    QListWidget* planItems() override;
    void switchToSchedulePage() override;
    void showEditor() override;

    CopyTaskPage* copyPage() const { return m_copyPage.get(); }
    ScriptTaskPage* scriptPage() const { return m_scriptPage.get(); }
    SchedulePlanPage* planPage() const { return m_planPage.get(); }
    ProgramSettingsPage* settingsPage() const { return m_settingsPage.get(); }

signals:
    void add_and_update(QString taskname, QStringList sourcefilesnames, QString destdir, int create_add_dir,
                        QString name_add_dir, int docleardest, int notrewrite, int reWrite, int exDate,
                        QString ex_Date_Copy, int condition, QStandardItemModel* ext, QStandardItemModel* files,
                        QStandardItemModel* dirs, int exSize, int condition_2, QString ex_Size_Copy, int sizeCombo,
                        int do_before, QString execute_before, QString execute_before_cmd, QString execute_before_dir,
                        int do_after, QString execute_after, QString execute_after_cmd, QString execute_after_dir,
                        int cmp_md5, bool noRecursive, int index);
    void edit_and_update(qint64 my_index, QString taskname, QStringList sourcefilesnames, QString destdir,
                         int create_add_dir, QString name_add_dir, int docleardest, int notrewrite, int reWrite,
                         int exDate, QString ex_Date_Copy, int condition, QStandardItemModel* ext,
                         QStandardItemModel* files, QStandardItemModel* dirs, int exSize, int condition_2,
                         QString ex_Size_Copy, int sizeCombo, int do_before, QString execute_before,
                         QString execute_before_cmd, QString execute_before_dir, int do_after, QString execute_after,
                         QString execute_after_cmd, QString execute_after_dir, int cmp_md5, bool noRecursive,
                         int index);
    void edit_script(qint64 my_index, QString taskname, QString script, int index);
    void add_script(QString taskname, QString script, int index);
    void setup_scheduler(qint64 index, int enable_scheduler, int repeat_type, int day_1, int day_2, int day_3,
                         int day_4, int day_5, int day_6, int day_7, int month_1, int month_2, int month_3, int month_4,
                         int month_5, int month_6, int month_7, int month_8, int month_9, int month_10, int month_11,
                         int month_12, int repeat_min, QString start_date, QString start_time);
    void replace_all_param(int enable_scheduler, int repeat_type, int day_1, int day_2, int day_3, int day_4, int day_5,
                           int day_6, int day_7, int month_1, int month_2, int month_3, int month_4, int month_5,
                           int month_6, int month_7, int month_8, int month_9, int month_10, int month_11, int month_12,
                           int repeat_min, QString start_date, QString start_time);
    void save_setup(int autostart_planner, int concurrent_execution, int ext_log, int viewMessages, int currentIndex,
                    int Monday_1, int Tuesday_1, int Wednesday_1, int Thursday_1, int Friday_1, int Saturday_1,
                    int Sunday_1, int month_1_1, int month_1_2, int month_1_3, int month_1_4, int month_1_5,
                    int month_1_6, int month_1_7, int month_1_8, int month_1_9, int month_1_10, int month_1_11,
                    int month_1_12, int repeat_min_2, QString dateEdit_2, QString timeEdit_2, int clear_log,
                    int stream_waiting, int copy_empty_dir, int do_limited_threds, int count_limited_threads,
                    int do_add_dir, int doHide);
    // Saved with the settings: the catch-up of missed starts, its delay in minutes, no starts on battery.
    void save_power_setup(int catch_up_missed, int catch_up_delay, int no_start_on_battery);
    void update_fase();
    void query_disable_write();

public slots:
    // Esc goes the way of a close, so that unsaved changes are asked about there too.
    void reject() override;
    void on_nextButton_clicked();
    void on_cancelButton_1_clicked();
    void on_cancelButton_2_clicked();
    void on_backButton_1_clicked();
    void on_add_Button_clicked();
    void add_files();
    void add_dirs();
    void on_delete_Button_clicked();
    void on_list_files_and_dirs_itemDoubleClicked(QListWidgetItem* item);
    void on_dest_Button_clicked();
    void on_add_ext_clicked();
    void on_add_file_clicked();
    void on_add_dir_clicked();
    void on_delete_from_list_clicked();
    void on_listWidget_itemDoubleClicked(QListWidgetItem* item);
    void set_item_filter_state();
    void set_CheckBox_state(int row);
    void on_include_filter_stateChanged(int state);
    void on_exclude_filter_stateChanged(int state);
    void on_notRewrite_stateChanged(int state);
    void on_reWrite_stateChanged(int state);
    void on_execute_before_customContextMenuRequested(const QPoint& pos);
    void on_execute_after_customContextMenuRequested(const QPoint& pos);
    void select_before();
    void select_after();
    void on_conditionCombo_currentIndexChanged(int index);
    void on_save_Button_clicked();
    void load_script();
    void debug_script();
    void save_script();
    void create_new_script_file();
    void rewrite_exists_script_file();
    void on_save_Button_2_clicked();
    void on_backButton_2_clicked();
    void on_cancelButton_3_clicked();
    void on_comboBox_currentIndexChanged(int index);
    void on_comboBox_2_currentIndexChanged(int index);
    void on_enable_scheduler_stateChanged(int state);
    void set_state(bool checked);
    void on_plan_items_currentItemChanged(QListWidgetItem* current, QListWidgetItem* previous);
    void on_plan_items_customContextMenuRequested(const QPoint& pos);
    void replace_all_param();
    void on_save_Button_3_clicked();
    void on_save_Button_4_clicked();
    void on_cancelButton_4_clicked();
    void on_cancelButton_5_clicked();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // What the input widgets of a page hold, one text per widget, to tell a change from the state it was filled with.
    QStringList pageState(int page) const;
    void rememberPage(int page);
    void rememberAllPages();
    // In edit mode: asks before the task takes the kind of `page`.
    bool kindChangeAccepted(int page);
    // Asks the window whether changes are allowed now; false when it refused (and has said why).
    bool writeAllowed();
    // The wide signals of the window, from the pages' records.
    void emitCopyTask(const CopyTaskParams& task);
    void emitScript(const QString& taskname, const QString& script);
    void emitSchedule(const ScheduleParams& s);
    void emitReplaceAll(const ScheduleParams& s);
    void emitSettings(const SaveSetupValues& v);

    std::unique_ptr<Ui::add_task> m_ui;
    bool m_editMode = false;
    qint64 m_editedTaskId = -1;
    bool m_writeBlocked = false;
    // The page of the edited task's kind, which "Далее" asks before leaving for the other kind.
    int m_editedKind = 0;
    EditLockQuery m_lockQuery;
    QString m_lockReason;
    QLabel* m_lockLine = nullptr;
    // The lock follows the scheduler and the jobs while the editor is open; neither says when it changes.
    QTimer m_lockTimer;
    QVector<QStringList> m_filled;
    bool m_sized = false;
    std::unique_ptr<CopyTaskPage> m_copyPage;
    std::unique_ptr<ScriptTaskPage> m_scriptPage;
    std::unique_ptr<SchedulePlanPage> m_planPage;
    std::unique_ptr<ProgramSettingsPage> m_settingsPage;
};
