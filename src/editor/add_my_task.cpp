#include "add_my_task.h"

#include "ui_add_task.h"

#include "Editor.h"
#include "Highlighter.h"
#include "ProgramSettingsPage.h"
#include "app/AppPaths.h"
#include "app/Dialogs.h"
#include "app/ProgramSettings.h"
#include "platform/Clock.h"
#include "scriptjob/ScriptWrapper.h"

#include <QAction>
#include <QCloseEvent>
#include <QCursor>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QScriptEngine>
#include <QScriptEngineDebugger>
#include <QTextCodec>

add_my_task::add_my_task(QWidget* parent, const Clock* clock)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::add_task>())
    , m_scriptHost(std::make_unique<ScriptWrapper>())
{
    m_ui->setupUi(this);
    m_copyPage = std::make_unique<CopyTaskPage>(this, *m_ui, clock ? *clock : Clock::system());
    setupScriptPage();
    m_planPage = std::make_unique<SchedulePlanPage>(this, *m_ui);
    m_settingsPage = std::make_unique<ProgramSettingsPage>(this, *m_ui);
    connect(m_planPage.get(), &SchedulePlanPage::scheduleToStore, this, &add_my_task::emitSchedule);
    connect(m_planPage.get(), &SchedulePlanPage::replaceAllRequested, this, &add_my_task::emitReplaceAll);
    connect(m_settingsPage.get(), &ProgramSettingsPage::saveRequested, this, &add_my_task::emitSettings);
    resetForm();
}

add_my_task::~add_my_task() = default;

void add_my_task::resetForm()
{
    m_copyPage->reset();
    m_ui->task_name_2->clear();
    m_scriptEditor->clear();
    m_ui->groupBox_6->setTitle(QStringLiteral("Редактор"));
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

void add_my_task::on_nextButton_clicked()
{
    if (m_ui->radioButton->isChecked())
        showPage(CopyPage);
    else if (m_ui->radioButton_2->isChecked())
        showPage(ScriptPage);
}

void add_my_task::on_cancelButton_1_clicked()
{
    close();
}

void add_my_task::on_cancelButton_2_clicked()
{
    close();
}

void add_my_task::on_backButton_1_clicked()
{
    if (!m_editMode)
        resetForm();
    showPage(ChoicePage);
}

void add_my_task::closeEvent(QCloseEvent* event)
{
    stopDebugRun();
    if (currentPage() == PlanPage && writeAllowed())
        emit update_fase();
    m_editMode = false;
    event->accept();
}

bool add_my_task::writeAllowed()
{
    // Without a receiver nothing forbids the change; the window's answer replaces this before emit returns.
    m_writeBlocked = false;
    emit query_disable_write();
    return !m_writeBlocked;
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

void add_my_task::on_cancelButton_4_clicked()
{
    close();
}

void add_my_task::on_cancelButton_5_clicked()
{
    close();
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

void add_my_task::setupScriptPage()
{
    m_scriptEditor = new Editor(m_ui->groupBox_6);
    m_highlighter = new Highlighter(m_scriptEditor->document());
    auto* layout = m_ui->editorLayout;
    layout->addWidget(m_scriptEditor, 0, 0, 1, 3);
    const std::pair<QString, void (add_my_task::*)()> buttons[]
        = {{QStringLiteral("Загрузить из файла"), &add_my_task::load_script},
           {QStringLiteral("Выполнить по шагам"), &add_my_task::debug_script},
           {QStringLiteral("Сохранить в файл"), &add_my_task::save_script}};
    int column = 0;
    for (const auto& entry : buttons) {
        auto* button = new QPushButton(entry.first, m_ui->groupBox_6);
        connect(button, &QPushButton::clicked, this, entry.second);
        layout->addWidget(button, 1, column++);
    }

    m_engine = new QScriptEngine(this);
    const QScriptValue imported = m_engine->importExtension(QStringLiteral("qt.core"));
    // Said at the first step-by-step run, where it matters, rather than before the main window shows.
    m_extensionMissing = imported.isError();
    if (m_extensionMissing)
        m_engine->clearExceptions();
    // As in a script job, the script can neither delete its host nor rename it.
    const QScriptValue host
        = m_engine->newQObject(m_scriptHost.get(), QScriptEngine::QtOwnership,
                               QScriptEngine::ExcludeSuperClassContents | QScriptEngine::ExcludeDeleteLater);
    m_engine->globalObject().setProperty(QStringLiteral("engine"), host);
    // A script that loops forever still lets the dialog and the debugger window take their events.
    m_engine->setProcessEventsInterval(100);
}

void add_my_task::stopDebugRun()
{
    if (!m_debugger)
        return;
    // The debugger takes events while the run is being set up, before the engine evaluates anything.
    m_debugStopRequested = true;
    m_scriptHost->requestStop();
    if (!m_engine->isEvaluating())
        return;
    m_engine->abortEvaluation();
    m_debugger->action(QScriptEngineDebugger::ContinueAction)->trigger();
}

bool add_my_task::eventFilter(QObject* watched, QEvent* event)
{
    // Closing the debugger's window ends its run.
    if (m_debugger && watched == m_debugger->standardWindow() && event->type() == QEvent::Close)
        stopDebugRun();
    return QDialog::eventFilter(watched, event);
}

void add_my_task::loadScript(const QString& taskname, const QString& script)
{
    m_ui->task_name_2->setText(taskname);
    m_scriptEditor->setPlainText(script);
}

QString add_my_task::scriptsFolder()
{
    return QDir::toNativeSeparators(AppPaths::programDataFolder() + QStringLiteral("/Scripts/"));
}

QString add_my_task::decodeScript(const QByteArray& bytes)
{
    QByteArray body = bytes;
    const QByteArray bom("\xEF\xBB\xBF");
    const bool marked = body.startsWith(bom);
    if (marked)
        body.remove(0, bom.size());
    if (marked || SettingsFile::isUtf8Text(body))
        return QString::fromUtf8(body);
    // A file that some editor saved as UTF-16 or UTF-32 says so by its byte order mark; read as CP1251 it would
    // come out as letters between zero characters.
    if (QTextCodec* marked16 = QTextCodec::codecForUtfText(bytes, nullptr))
        return marked16->toUnicode(bytes);
    return QTextCodec::codecForName("Windows-1251")->toUnicode(body);
}

QByteArray add_my_task::encodeScript(const QString& text)
{
    QTextCodec* cp1251 = QTextCodec::codecForName("Windows-1251");
    // A character without a CP1251 form would become "?", so such a text is kept whole as UTF-8.
    if (cp1251->canEncode(text))
        return cp1251->fromUnicode(text);
    return text.toUtf8();
}

void add_my_task::load_script()
{
    const QString path = Dialogs::instance().getOpenFileName(this, QStringLiteral("Выберете скрипт для открытия"),
                                                             scriptsFolder(), QStringLiteral("файлы скриптов (*.js)"));
    if (path.isEmpty())
        return;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        Dialogs::instance().warning(this, QStringLiteral("Ошибка"), file.errorString());
        return;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    // Line ends are read as text would be.
    QString text = decodeScript(bytes);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    m_scriptEditor->setPlainText(text);
    m_ui->groupBox_6->setTitle(QStringLiteral("Редактор ") + path);
}

void add_my_task::save_script()
{
    QMenu menu(this);
    menu.addAction(QStringLiteral("Сохранить в  существующий"), this, &add_my_task::rewrite_exists_script_file);
    menu.addAction(QStringLiteral("Сохранить в новый файл"), this, &add_my_task::create_new_script_file);
    Dialogs::instance().popupMenu(&menu, QCursor::pos());
}

bool add_my_task::writeScriptFile(const QString& path, QIODevice::OpenMode mode)
{
    QFile file(path);
    if (!file.open(mode | QIODevice::Text)) {
        Dialogs::instance().warning(this, QStringLiteral("Ошибка сохранения скрипта"), file.errorString());
        return false;
    }
    const QByteArray bytes = encodeScript(m_scriptEditor->toPlainText());
    if (file.write(bytes) != bytes.size() || !file.flush()) {
        Dialogs::instance().warning(this, QStringLiteral("Ошибка сохранения скрипта"), file.errorString());
        return false;
    }
    file.close();
    Dialogs::instance().information(this, QStringLiteral("Сохранение файла"), QStringLiteral("Файл сохранен !"));
    return true;
}

void add_my_task::rewrite_exists_script_file()
{
    const QString path = Dialogs::instance().getOpenFileName(this, QStringLiteral("Выберете куда сохранить скрипт"),
                                                             scriptsFolder(), QStringLiteral("файлы скриптов (*.js)"));
    if (path.isEmpty())
        return;
    writeScriptFile(path, QIODevice::WriteOnly | QIODevice::Truncate);
}

void add_my_task::create_new_script_file()
{
    bool ok = false;
    const QString name
        = Dialogs::instance().getText(this, QStringLiteral("Введите имя файла, без расширения."),
                                      QStringLiteral("Будет сохранено в: ") + scriptsFolder(), QString(), &ok);
    if (!ok)
        return;
    const QString path = scriptsFolder() + name + QStringLiteral(".js");
    if (QFileInfo::exists(path)) {
        Dialogs::instance().warning(this, QStringLiteral("Внимание !"), QStringLiteral("Файл уже существует !"));
        return;
    }
    writeScriptFile(path, QIODevice::WriteOnly | QIODevice::NewOnly);
}

void add_my_task::debug_script()
{
    if (m_debugger)
        return;
    if (m_extensionMissing) {
        m_extensionMissing = false;
        Dialogs::instance().information(nullptr, QStringLiteral("Внимание !"),
                                        QStringLiteral("Ошибка загрузки плагина для расширений"));
    }
    QScriptEngineDebugger debugger;
    m_debugger = &debugger;
    m_debugStopRequested = false;
    debugger.standardWindow()->resize(800, 600);
    debugger.standardWindow()->installEventFilter(this);
    debugger.attachTo(m_engine);
    // A quit() of an earlier run would otherwise keep every host call of this one from acting.
    m_scriptHost->resetStopFlag();
    debugger.action(QScriptEngineDebugger::InterruptAction)->trigger();
    const QScriptValue result
        = m_debugStopRequested ? QScriptValue() : m_engine->evaluate(m_scriptEditor->toPlainText(), QString(), 1);
    if (result.isError()) {
        Dialogs::instance().information(nullptr, QStringLiteral("Внимание !"),
                                        QStringLiteral("Ошибка выполнения скрипта:\n") + result.toString()
                                            + QLatin1Char(' ')
                                            + m_engine->uncaughtExceptionBacktrace().join(QLatin1Char('\n')));
    }
    m_engine->clearExceptions();
    debugger.detach();
    m_debugger = nullptr;
}

void add_my_task::on_save_Button_2_clicked()
{
    if (!writeAllowed())
        return;
    const QString text = m_scriptEditor->toPlainText();
    if (m_ui->task_name_2->text().isEmpty() && !text.isEmpty())
        m_ui->task_name_2->setText(QStringLiteral("Новый скрипт"));
    const QString name = m_ui->task_name_2->text();
    if (name.isEmpty() || text.isEmpty()) {
        Dialogs::instance().information(this, QStringLiteral("Внимание!"),
                                        QStringLiteral("Заполнены не все поля - имя задания, скрипт."));
        return;
    }
    if (m_editMode) {
        emit edit_script(m_editedTaskId, name, text, ScriptPage);
        Dialogs::instance().information(this, QStringLiteral("Сохранение данных"),
                                        QStringLiteral("Задача обновлена !"));
    } else {
        emit add_script(name, text, ScriptPage);
        Dialogs::instance().information(
            this, QStringLiteral("Сохранение данных"),
            QStringLiteral("Новый скрипт добавлен ! Для включения выполнения настройте планировщик."));
    }
}

void add_my_task::on_backButton_2_clicked()
{
    on_backButton_1_clicked();
}

void add_my_task::on_cancelButton_3_clicked()
{
    close();
}
