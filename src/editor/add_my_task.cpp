#include "add_my_task.h"

#include "ui_add_task.h"

#include "ProgramSettingsPage.h"
#include "app/ProgramSettings.h"
#include "platform/Clock.h"

#include <QCloseEvent>

add_my_task::add_my_task(QWidget* parent, const Clock* clock)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::add_task>())
{
    m_ui->setupUi(this);
    m_copyPage = std::make_unique<CopyTaskPage>(this, *m_ui, clock ? *clock : Clock::system());
    m_scriptPage = std::make_unique<ScriptTaskPage>(this, *m_ui);
    m_planPage = std::make_unique<SchedulePlanPage>(this, *m_ui);
    m_settingsPage = std::make_unique<ProgramSettingsPage>(this, *m_ui);
    connect(m_planPage.get(), &SchedulePlanPage::scheduleToStore, this, &add_my_task::emitSchedule);
    connect(m_planPage.get(), &SchedulePlanPage::replaceAllRequested, this, &add_my_task::emitReplaceAll);
    connect(m_settingsPage.get(), &ProgramSettingsPage::saveRequested, this, &add_my_task::emitSettings);
    connect(m_settingsPage.get(), &ProgramSettingsPage::powerSaveRequested, this, [this](const PowerSetupValues& v) {
        emit save_power_setup(v.catch_up_missed, v.catch_up_delay, v.no_start_on_battery);
    });
    resetForm();
}

add_my_task::~add_my_task() = default;

void add_my_task::resetForm()
{
    m_copyPage->reset();
    m_scriptPage->reset();
}

void add_my_task::showPage(int index)
{
    m_ui->stackedWidget->setCurrentIndex(index);
}

int add_my_task::currentPage() const
{
    return m_ui->stackedWidget->currentIndex();
}

void add_my_task::showCopyTab(int index)
{
    m_copyPage->showTab(index);
}

void add_my_task::loadCopyTask(const CopyTaskParams& task)
{
    m_copyPage->load(task);
}

ScheduleParams add_my_task::shownSchedule(qint64 taskId) const
{
    return m_planPage->shownSchedule(taskId);
}

void add_my_task::loadSettings(const ProgramSettings& settings)
{
    showPage(SettingsPage);
    m_settingsPage->load(settings);
}

void add_my_task::loadScript(const QString& taskname, const QString& script)
{
    m_scriptPage->load(taskname, script);
}

void add_my_task::stopDebugRun()
{
    m_scriptPage->stopDebugRun();
}

QListWidget* add_my_task::planItems()
{
    return m_ui->plan_items;
}

void add_my_task::switchToSchedulePage()
{
    showPage(PlanPage);
}

void add_my_task::showEditor()
{
    show();
    raise();
    activateWindow();
}

bool add_my_task::writeAllowed()
{
    // Without a receiver nothing forbids the change; the window's answer replaces this before emit returns.
    m_writeBlocked = false;
    emit query_disable_write();
    return !m_writeBlocked;
}

void add_my_task::closeEvent(QCloseEvent* event)
{
    stopDebugRun();
    if (currentPage() == PlanPage && writeAllowed())
        emit update_fase();
    m_editMode = false;
    event->accept();
}

void add_my_task::on_nextButton_clicked()
{
    if (m_ui->radioButton->isChecked())
        showPage(CopyPage);
    else if (m_ui->radioButton_2->isChecked())
        showPage(ScriptPage);
}

void add_my_task::on_backButton_1_clicked()
{
    if (!m_editMode)
        resetForm();
    showPage(ChoicePage);
}

void add_my_task::on_backButton_2_clicked()
{
    on_backButton_1_clicked();
}

void add_my_task::on_cancelButton_1_clicked()
{
    close();
}

void add_my_task::on_cancelButton_2_clicked()
{
    close();
}

void add_my_task::on_cancelButton_3_clicked()
{
    close();
}

void add_my_task::on_cancelButton_4_clicked()
{
    close();
}

void add_my_task::on_cancelButton_5_clicked()
{
    close();
}

void add_my_task::on_save_Button_clicked()
{
    CopyTaskParams task;
    if (!writeAllowed() || !m_copyPage->readForSave(&task))
        return;
    emitCopyTask(task);
    m_copyPage->reportSaved(m_editMode);
}

void add_my_task::emitCopyTask(const CopyTaskParams& t)
{
    const int index = currentPage();
    if (m_editMode)
        emit edit_and_update(m_editedTaskId, t.taskname, t.sourcefilesnames, t.destdir, t.create_add_dir,
                             t.name_add_dir, t.docleardest, t.notrewrite, t.reWrite, t.exDate, t.ex_Date_Copy,
                             t.condition, t.ext, t.files, t.dirs, t.exSize, t.condition_2, t.ex_Size_Copy, t.sizeCombo,
                             t.do_before, t.execute_before, t.execute_before_cmd, t.execute_before_dir, t.do_after,
                             t.execute_after, t.execute_after_cmd, t.execute_after_dir, t.cmp_md5, t.noRecursive,
                             index);
    else
        emit add_and_update(t.taskname, t.sourcefilesnames, t.destdir, t.create_add_dir, t.name_add_dir, t.docleardest,
                            t.notrewrite, t.reWrite, t.exDate, t.ex_Date_Copy, t.condition, t.ext, t.files, t.dirs,
                            t.exSize, t.condition_2, t.ex_Size_Copy, t.sizeCombo, t.do_before, t.execute_before,
                            t.execute_before_cmd, t.execute_before_dir, t.do_after, t.execute_after,
                            t.execute_after_cmd, t.execute_after_dir, t.cmp_md5, t.noRecursive, index);
}

void add_my_task::on_add_Button_clicked()
{
    m_copyPage->showSourceMenu();
}

void add_my_task::add_files()
{
    m_copyPage->addSourceFiles();
}

void add_my_task::add_dirs()
{
    m_copyPage->addSourceFolder();
}

void add_my_task::on_delete_Button_clicked()
{
    m_copyPage->deleteSources();
}

void add_my_task::on_list_files_and_dirs_itemDoubleClicked(QListWidgetItem* item)
{
    m_copyPage->editSource(item);
}

void add_my_task::on_dest_Button_clicked()
{
    m_copyPage->pickDestination();
}

void add_my_task::on_add_ext_clicked()
{
    m_copyPage->addMask();
}

void add_my_task::on_add_file_clicked()
{
    m_copyPage->addFilterFiles();
}

void add_my_task::on_add_dir_clicked()
{
    m_copyPage->addFilterFolder();
}

void add_my_task::on_delete_from_list_clicked()
{
    m_copyPage->deleteFilters();
}

void add_my_task::on_listWidget_itemDoubleClicked(QListWidgetItem* item)
{
    m_copyPage->editFilter(item);
}

void add_my_task::set_item_filter_state()
{
    m_copyPage->markSelectedFilters();
}

void add_my_task::set_CheckBox_state(int row)
{
    m_copyPage->showFilterMark(row);
}

void add_my_task::on_include_filter_stateChanged(int state)
{
    m_copyPage->includeChanged(state);
}

void add_my_task::on_exclude_filter_stateChanged(int state)
{
    m_copyPage->excludeChanged(state);
}

void add_my_task::on_notRewrite_stateChanged(int state)
{
    m_copyPage->notRewriteChanged(state);
}

void add_my_task::on_reWrite_stateChanged(int state)
{
    m_copyPage->reWriteChanged(state);
}

void add_my_task::on_execute_before_customContextMenuRequested(const QPoint& pos)
{
    Q_UNUSED(pos)
    m_copyPage->showBeforeMenu();
}

void add_my_task::on_execute_after_customContextMenuRequested(const QPoint& pos)
{
    Q_UNUSED(pos)
    m_copyPage->showAfterMenu();
}

void add_my_task::select_before()
{
    m_copyPage->pickBefore();
}

void add_my_task::select_after()
{
    m_copyPage->pickAfter();
}

void add_my_task::on_conditionCombo_currentIndexChanged(int index)
{
    m_copyPage->dateRuleChanged(index);
}

void add_my_task::on_save_Button_2_clicked()
{
    QString name;
    QString text;
    if (!writeAllowed() || !m_scriptPage->readForSave(&name, &text))
        return;
    emitScript(name, text);
    m_scriptPage->reportSaved(m_editMode);
}

void add_my_task::emitScript(const QString& taskname, const QString& script)
{
    if (m_editMode)
        emit edit_script(m_editedTaskId, taskname, script, ScriptPage);
    else
        emit add_script(taskname, script, ScriptPage);
}

void add_my_task::load_script()
{
    m_scriptPage->loadFromFile();
}

void add_my_task::debug_script()
{
    m_scriptPage->debugRun();
}

void add_my_task::save_script()
{
    m_scriptPage->showSaveMenu();
}

void add_my_task::create_new_script_file()
{
    m_scriptPage->saveToNewFile();
}

void add_my_task::rewrite_exists_script_file()
{
    m_scriptPage->saveToExistingFile();
}

void add_my_task::on_save_Button_3_clicked()
{
    if (!writeAllowed())
        return;
    m_planPage->save();
    emit update_fase();
}

void add_my_task::emitSchedule(const ScheduleParams& s)
{
    emit setup_scheduler(s.index, s.enable_scheduler, s.repeat_type, s.day_1, s.day_2, s.day_3, s.day_4, s.day_5,
                         s.day_6, s.day_7, s.month_1, s.month_2, s.month_3, s.month_4, s.month_5, s.month_6, s.month_7,
                         s.month_8, s.month_9, s.month_10, s.month_11, s.month_12, s.repeat_min, s.start_date,
                         s.start_time);
}

void add_my_task::emitReplaceAll(const ScheduleParams& s)
{
    emit replace_all_param(s.enable_scheduler, s.repeat_type, s.day_1, s.day_2, s.day_3, s.day_4, s.day_5, s.day_6,
                           s.day_7, s.month_1, s.month_2, s.month_3, s.month_4, s.month_5, s.month_6, s.month_7,
                           s.month_8, s.month_9, s.month_10, s.month_11, s.month_12, s.repeat_min, s.start_date,
                           s.start_time);
}

void add_my_task::on_comboBox_currentIndexChanged(int index)
{
    m_planPage->applyRepeatType(index);
}

void add_my_task::on_enable_scheduler_stateChanged(int state)
{
    m_planPage->enableChanged(state);
}

void add_my_task::on_plan_items_currentItemChanged(QListWidgetItem* current, QListWidgetItem* previous)
{
    m_planPage->currentEntryChanged(current, previous);
}

void add_my_task::on_plan_items_customContextMenuRequested(const QPoint& pos)
{
    Q_UNUSED(pos)
    m_planPage->showListMenu();
}

void add_my_task::replace_all_param()
{
    m_planPage->replaceAll();
}

void add_my_task::on_save_Button_4_clicked()
{
    m_settingsPage->save();
}

void add_my_task::emitSettings(const SaveSetupValues& v)
{
    emit save_setup(v.autostart_planner, v.concurrent_execution, v.ext_log, v.viewMessages, v.currentIndex, v.days[0],
                    v.days[1], v.days[2], v.days[3], v.days[4], v.days[5], v.days[6], v.months[0], v.months[1],
                    v.months[2], v.months[3], v.months[4], v.months[5], v.months[6], v.months[7], v.months[8],
                    v.months[9], v.months[10], v.months[11], v.repeat_min_2, v.dateEdit_2, v.timeEdit_2, v.clear_log,
                    v.stream_waiting, v.copy_empty_dir, v.do_limited_threds, v.count_limited_threads, v.do_add_dir,
                    v.doHide);
}

void add_my_task::on_comboBox_2_currentIndexChanged(int index)
{
    m_settingsPage->applyRepeatType(index);
}

void add_my_task::set_state(bool checked)
{
    Q_UNUSED(checked)
    m_settingsPage->concurrencyChanged();
}
