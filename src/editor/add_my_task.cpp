#include "add_my_task.h"

#include "ui_add_task.h"

#include "FittingScrollArea.h"
#include "ProgramSettingsPage.h"
#include "app/ProgramSettings.h"
#include "desktop/Dialogs.h"
#include "platform/Clock.h"

#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTextEdit>

namespace {

// How often an open editor looks again whether saving is allowed.
constexpr int LockCheckInterval = 500;

QString itemState(const QListWidgetItem* item)
{
    return item->text() + QLatin1Char('\t') + item->data(Qt::UserRole).toString() + QLatin1Char('\t')
        + item->data(Qt::UserRole + 1).toString();
}

} // namespace

add_my_task::add_my_task(QWidget* parent, const Clock* clock)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::add_task>())
{
    m_ui->setupUi(this);
    m_lockLine = new QLabel(this);
    m_lockLine->setObjectName(QStringLiteral("edit_lock_line"));
    m_lockLine->setWordWrap(true);
    QFont bold = m_lockLine->font();
    bold.setBold(true);
    m_lockLine->setFont(bold);
    m_lockLine->hide();
    m_ui->verticalLayout_main->insertWidget(0, m_lockLine);
    m_lockTimer.setInterval(LockCheckInterval);
    connect(&m_lockTimer, &QTimer::timeout, this, &add_my_task::refreshEditLock);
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
    connect(m_copyPage.get(), &CopyTaskPage::fieldsLoaded, this, [this] { rememberPage(CopyPage); });
    // A page not shown yet has not laid itself out; its scroll area would report a hint from before its texts.
    for (FittingScrollArea* area : findChildren<FittingScrollArea*>()) {
        area->widget()->ensurePolished();
        area->widget()->layout()->activate();
        area->updateGeometry();
    }
    m_filled.resize(m_ui->stackedWidget->count());
    resetForm();
}

add_my_task::~add_my_task() = default;

void add_my_task::resetForm()
{
    m_copyPage->reset();
    m_scriptPage->reset();
    m_editedKind = 0;
    rememberPage(CopyPage);
    rememberPage(ScriptPage);
}

void add_my_task::showPage(int index)
{
    m_ui->stackedWidget->setCurrentIndex(index);
    refreshEditLock();
}

void add_my_task::setEditLockQuery(EditLockQuery query)
{
    m_lockQuery = std::move(query);
    refreshEditLock();
}

void add_my_task::refreshEditLock()
{
    QString reason;
    if (!m_lockQuery || !m_lockQuery(&reason))
        reason.clear();
    m_lockReason = reason;
    const bool locked = !reason.isEmpty();
    // The settings page saves without the lock, so the line would say nothing true there.
    m_lockLine->setText(reason);
    m_lockLine->setVisible(locked && currentPage() != SettingsPage);
    for (QPushButton* save : {m_ui->save_Button, m_ui->save_Button_2, m_ui->save_Button_3}) {
        save->setEnabled(!locked);
        save->setToolTip(reason);
    }
}

void add_my_task::editingSaved(qint64 taskId)
{
    if (taskId <= 0)
        return;
    m_editMode = true;
    m_editedTaskId = taskId;
    m_editedKind = currentPage() == ScriptPage ? ScriptPage : CopyPage;
    m_copyPage->setVersionsTaskId(taskId);
}

QStringList add_my_task::pageState(int page) const
{
    QStringList state;
    QWidget* pageWidget = m_ui->stackedWidget->widget(page);
    const QList<QWidget*> widgets = pageWidget->findChildren<QWidget*>();
    for (const QWidget* w : widgets) {
        const QString name = w->objectName();
        if (const auto* text = qobject_cast<const QTextEdit*>(w)) {
            state << QStringLiteral("text:") + text->toPlainText();
            continue;
        }
        // Unnamed widgets are the inner parts of others; the filter boxes only show the mark of the current entry.
        if (name.isEmpty() || name.startsWith(QLatin1String("qt_")) || w == m_ui->include_filter
            || w == m_ui->exclude_filter)
            continue;
        if (const auto* edit = qobject_cast<const QLineEdit*>(w))
            state << name + QLatin1Char('=') + edit->text();
        else if (const auto* button = qobject_cast<const QAbstractButton*>(w)) {
            if (button->isCheckable())
                state << name + QLatin1Char('=') + QString::number(button->isChecked());
        } else if (const auto* combo = qobject_cast<const QComboBox*>(w))
            state << name + QLatin1Char('=') + QString::number(combo->currentIndex());
        else if (const auto* spin = qobject_cast<const QAbstractSpinBox*>(w))
            state << name + QLatin1Char('=') + spin->text();
        else if (const auto* list = qobject_cast<const QListWidget*>(w)) {
            state << name + QLatin1Char('=') + QString::number(list->count());
            for (int i = 0; i < list->count(); ++i)
                state << itemState(list->item(i));
        }
    }
    return state;
}

void add_my_task::rememberPage(int page)
{
    m_filled[page] = pageState(page);
}

void add_my_task::rememberAllPages()
{
    for (int page = CopyPage; page < m_filled.size(); ++page)
        rememberPage(page);
}

QSize add_my_task::fittedSize(const QSize& available) const
{
    return sizeHint().boundedTo(available).expandedTo(minimumSizeHint());
}

bool add_my_task::hasUnsavedChanges() const
{
    for (int page = CopyPage; page < m_filled.size(); ++page) {
        if (pageState(page) != m_filled[page])
            return true;
    }
    return false;
}

bool add_my_task::discardAccepted()
{
    return Dialogs::instance().choose(
               this, QStringLiteral("Внимание!"),
               QStringLiteral("Внесенные изменения не сохранены. Закрыть редактор без "
                              "сохранения?"),
               {QStringLiteral("Закрыть без сохранения"), QStringLiteral("Вернуться к редактированию")})
        == 0;
}

bool add_my_task::kindChangeAccepted(int page)
{
    const QString name = m_editedKind == ScriptPage ? m_ui->task_name_2->text() : m_ui->task_name->text();
    const QString becomes = page == ScriptPage ? QStringLiteral("будет выполняться как скрипт")
                                               : QStringLiteral("будет копировать файлы и каталоги");
    return Dialogs::instance().choose(
               this, QStringLiteral("Внимание!"),
               QStringLiteral("Изменить тип задания «%1»? После сохранения задание %2.").arg(name, becomes),
               {QStringLiteral("Изменить тип"), QStringLiteral("Оставить прежний тип")})
        == 0;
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
    if (task.index == CopyPage || task.index == ScriptPage)
        m_editedKind = task.index;
}

ScheduleParams add_my_task::shownSchedule(qint64 taskId) const
{
    return m_planPage->shownSchedule(taskId);
}

void add_my_task::loadSettings(const ProgramSettings& settings)
{
    showPage(SettingsPage);
    m_settingsPage->load(settings);
    rememberPage(SettingsPage);
}

void add_my_task::loadScript(const QString& taskname, const QString& script)
{
    m_scriptPage->load(taskname, script);
    rememberPage(ScriptPage);
}

void add_my_task::stopDebugRun()
{
    m_scriptPage->stopDebugRun();
}

// Hands out the list for others to fill. Each item must carry its TaskId under Qt::UserRole,
// because the plan page loads and stores schedules by that value.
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
    // show does nothing for a dialog that is open already, so it is also raised and activated to
    // come out from behind other windows.
    show();
    raise();
    activateWindow();
}

bool add_my_task::writeAllowed()
{
    // Without a receiver nothing forbids the change; the window's answer replaces this before emit returns.
    m_writeBlocked = false;
    // The receiver has to be connected directly. A queued one would answer after the return below
    // has read the flag.
    emit query_disable_write();
    return !m_writeBlocked;
}

void add_my_task::closeEvent(QCloseEvent* event)
{
    stopDebugRun();
    if (hasUnsavedChanges() && !discardAccepted()) {
        event->ignore();
        return;
    }
    if (currentPage() == PlanPage && writeAllowed())
        emit update_fase();
    m_editMode = false;
    event->accept();
}

void add_my_task::reject()
{
    close();
}

void add_my_task::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (event->spontaneous())
        return;
    if (!m_sized) {
        m_sized = true;
        if (const QScreen* shown = screen()) {
            const QSize frame = frameGeometry().size() - geometry().size();
            resize(fittedSize(shown->availableGeometry().size() - frame));
        }
    }
    // What the window filled in before showing the editor is what a close compares against.
    rememberAllPages();
    refreshEditLock();
    m_lockTimer.start();
}

void add_my_task::hideEvent(QHideEvent* event)
{
    QDialog::hideEvent(event);
    if (!event->spontaneous())
        m_lockTimer.stop();
}

void add_my_task::on_nextButton_clicked()
{
    int page = ChoicePage;
    if (m_ui->radioButton->isChecked())
        page = CopyPage;
    else if (m_ui->radioButton_2->isChecked())
        page = ScriptPage;
    if (page == ChoicePage)
        return;
    if (m_editMode && m_editedKind != 0 && page != m_editedKind) {
        if (!kindChangeAccepted(page)) {
            (m_editedKind == CopyPage ? m_ui->radioButton : m_ui->radioButton_2)->setChecked(true);
            return;
        }
        m_editedKind = page;
    }
    showPage(page);
}

void add_my_task::on_backButton_1_clicked()
{
    if (!m_editMode) {
        resetForm();
    } else {
        // The choice page shows the kind the edited task has now, so that "Далее" leads back to it.
        const int left = currentPage();
        if (left == CopyPage || left == ScriptPage) {
            m_editedKind = left;
            (left == CopyPage ? m_ui->radioButton : m_ui->radioButton_2)->setChecked(true);
        }
    }
    showPage(ChoicePage);
}

void add_my_task::on_backButton_2_clicked()
{
    // Shares the copy page's handling, so a new script is cleared on going back and an edited one
    // is kept.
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
    // The window may hand the stored task back while the signal is delivered; the report says what was asked.
    const bool edited = m_editMode;
    emitCopyTask(task);
    m_copyPage->reportSaved(edited);
    rememberPage(CopyPage);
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
    const bool edited = m_editMode;
    emitScript(name, text);
    m_scriptPage->reportSaved(edited);
    rememberPage(ScriptPage);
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
    rememberPage(PlanPage);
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
    // The schedule shown before was stored; the one shown now is as it was read.
    rememberPage(PlanPage);
}

void add_my_task::on_plan_items_customContextMenuRequested(const QPoint& pos)
{
    Q_UNUSED(pos)
    m_planPage->showListMenu();
}

void add_my_task::replace_all_param()
{
    m_planPage->replaceAll();
    rememberPage(PlanPage);
}

void add_my_task::on_save_Button_4_clicked()
{
    m_settingsPage->save();
    rememberPage(SettingsPage);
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
