#include "add_my_task.h"

#include "ui_add_task.h"

#include "Editor.h"
#include "Highlighter.h"
#include "ProgramSettingsPage.h"
#include "app/AppPaths.h"
#include "app/Dialogs.h"
#include "app/ProgramSettings.h"
#include "copyjob/FilterTable.h"
#include "platform/Clock.h"
#include "platform/PathIdentity.h"
#include "scriptjob/ScriptWrapper.h"

#include <QAction>
#include <QCalendarWidget>
#include <QCloseEvent>
#include <QCursor>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QScriptEngine>
#include <QScriptEngineDebugger>
#include <QStandardItemModel>
#include <QTextCodec>

#include <limits>

namespace {

// Linux file names need no dot, so the pickers offer every file where the original filter said "*.*".
const QString allFiles = QStringLiteral("All (*)");
const QString dateFormat = QStringLiteral("dd.MM.yyyy");
// With this date rule the date box holds a number of days in its two-digit year.
const int daysRule = 3;

QString withoutTrailingSeparators(QString path)
{
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

} // namespace

add_my_task::add_my_task(QWidget* parent, const Clock* clock)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::add_task>())
    , m_clock(clock ? *clock : Clock::system())
    , m_scriptHost(std::make_unique<ScriptWrapper>())
{
    m_ui->setupUi(this);

    auto* calendar = new QCalendarWidget(m_ui->ex_Date_Copy);
    calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    calendar->setHorizontalHeaderFormat(QCalendarWidget::ShortDayNames);
    calendar->setFirstDayOfWeek(Qt::Monday);
    m_ui->ex_Date_Copy->setCalendarWidget(calendar);
    m_ui->ex_Date_Copy->setCalendarPopup(true);
    m_ui->ex_Size_Copy->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]+")), m_ui->ex_Size_Copy));

    connect(m_ui->include_filter, &QCheckBox::clicked, this, &add_my_task::set_item_filter_state);
    connect(m_ui->exclude_filter, &QCheckBox::clicked, this, &add_my_task::set_item_filter_state);
    connect(m_ui->listWidget, &QListWidget::currentRowChanged, this, &add_my_task::set_CheckBox_state);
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
    for (QLineEdit* edit : {m_ui->task_name, m_ui->dest_Edit, m_ui->additional_dir, m_ui->execute_before,
                            m_ui->execute_before_cmd, m_ui->execute_before_dir, m_ui->execute_after,
                            m_ui->execute_after_cmd, m_ui->execute_after_dir, m_ui->ex_Size_Copy})
        edit->clear();
    m_ui->list_files_and_dirs->clear();
    m_ui->listWidget->clear();
    for (QCheckBox* box : {m_ui->create_add_dir, m_ui->clearDest, m_ui->cmp_md5, m_ui->include_filter,
                           m_ui->exclude_filter, m_ui->noRecursive, m_ui->do_before, m_ui->do_after, m_ui->exDate,
                           m_ui->exSize, m_ui->notRewrite, m_ui->reWrite})
        box->setChecked(false);
    m_ui->conditionCombo->setCurrentIndex(0);
    m_ui->conditionCombo_2->setCurrentIndex(0);
    m_ui->sizeCombo->setCurrentIndex(0);
    m_ui->ex_Date_Copy->setDate(m_clock.currentDateTime().date());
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
    m_ui->tabWidget->setCurrentIndex(index);
}

void add_my_task::loadCopyTask(const CopyTaskParams& task)
{
    m_ui->task_name->setText(task.taskname);
    m_ui->list_files_and_dirs->addItems(task.sourcefilesnames);
    m_ui->dest_Edit->setText(task.destdir);
    m_ui->create_add_dir->setChecked(task.create_add_dir != 0);
    m_ui->additional_dir->setText(task.name_add_dir);
    m_ui->clearDest->setChecked(task.docleardest != 0);
    m_ui->notRewrite->setChecked(task.notrewrite != 0);
    m_ui->reWrite->setChecked(task.reWrite != 0);
    m_ui->exDate->setChecked(task.exDate != 0);
    m_ui->conditionCombo->setCurrentIndex(task.condition);
    m_ui->ex_Date_Copy->setDate(
        QDate::fromString(task.ex_Date_Copy, task.condition == daysRule ? QStringLiteral("yy") : dateFormat));
    m_ui->exSize->setChecked(task.exSize != 0);
    m_ui->conditionCombo_2->setCurrentIndex(task.condition_2);
    m_ui->ex_Size_Copy->setText(task.ex_Size_Copy);
    m_ui->sizeCombo->setCurrentIndex(task.sizeCombo);
    m_ui->do_before->setChecked(task.do_before != 0);
    m_ui->execute_before->setText(task.execute_before);
    m_ui->execute_before_cmd->setText(task.execute_before_cmd);
    m_ui->execute_before_dir->setText(task.execute_before_dir);
    m_ui->do_after->setChecked(task.do_after != 0);
    m_ui->execute_after->setText(task.execute_after);
    m_ui->execute_after_cmd->setText(task.execute_after_cmd);
    m_ui->execute_after_dir->setText(task.execute_after_dir);
    m_ui->cmp_md5->setChecked(task.cmp_md5 != 0);
    m_ui->noRecursive->setChecked(task.noRecursive);

    const std::pair<const QStandardItemModel*, QString> lists[]
        = {{task.ext, QStringLiteral("ext")}, {task.files, QStringLiteral("file")}, {task.dirs, QStringLiteral("dir")}};
    for (const auto& list : lists) {
        if (!list.first)
            continue;
        for (int row = 0; row < list.first->rowCount(); ++row) {
            auto* item = new QListWidgetItem(list.first->index(row, 0).data(Qt::EditRole).toString());
            item->setData(KindRole, list.second);
            item->setData(MarkRole, list.first->index(row, 1).data(Qt::EditRole).toInt());
            m_ui->listWidget->insertItem(0, item);
        }
    }
    if (m_ui->listWidget->count() > 0) {
        m_ui->listWidget->setCurrentRow(0, QItemSelectionModel::ClearAndSelect);
        set_CheckBox_state(0);
    }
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

void add_my_task::on_add_Button_clicked()
{
    QMenu menu(this);
    menu.addAction(QStringLiteral("Добавить файлы"), this, &add_my_task::add_files);
    menu.addAction(QStringLiteral("Добавить каталог"), this, &add_my_task::add_dirs);
    Dialogs::instance().popupMenu(&menu, QCursor::pos());
}

void add_my_task::add_files()
{
    const QStringList files
        = Dialogs::instance().getOpenFileNames(this, QStringLiteral("Что копируем ?"), m_lastFolder, allFiles);
    if (files.isEmpty())
        return;
    m_ui->list_files_and_dirs->addItems(files);
    m_lastFolder = QFileInfo(files.first()).absolutePath();
}

void add_my_task::add_dirs()
{
    const QString folder
        = Dialogs::instance().getExistingDirectory(this, QStringLiteral("Что копируем ?"), m_lastFolder);
    if (folder.isEmpty())
        return;
    m_ui->list_files_and_dirs->addItem(folder);
    m_lastFolder = QFileInfo(withoutTrailingSeparators(folder)).absolutePath();
}

void add_my_task::on_delete_Button_clicked()
{
    qDeleteAll(m_ui->list_files_and_dirs->selectedItems());
}

void add_my_task::on_list_files_and_dirs_itemDoubleClicked(QListWidgetItem* item)
{
    if (!item)
        return;
    bool ok = false;
    const QString text = Dialogs::instance().getText(this, QStringLiteral("Редактор"),
                                                     QStringLiteral("Ввод нового значения:"), item->text(), &ok);
    if (ok)
        item->setText(text);
}

void add_my_task::on_dest_Button_clicked()
{
    const QString folder = Dialogs::instance().getExistingDirectory(this, QStringLiteral("Куда копируем ?"), QString());
    if (!folder.isEmpty())
        m_ui->dest_Edit->setText(folder);
}

void add_my_task::addFilterEntry(const QString& text, const QString& kind)
{
    auto* item = new QListWidgetItem(text);
    item->setData(KindRole, kind);
    m_ui->listWidget->addItem(item);
    // The entries a user adds keep the list sorted by text; a loaded task shows its stored order until then.
    m_ui->listWidget->sortItems(Qt::AscendingOrder);
    m_ui->listWidget->setCurrentItem(item, QItemSelectionModel::ClearAndSelect);
}

void add_my_task::on_add_ext_clicked()
{
    bool ok = false;
    const QString mask = Dialogs::instance().getText(
        this, QStringLiteral("Ввод расширений"), QStringLiteral("Введите маску файла:"), QStringLiteral("*.bak"), &ok);
    if (ok)
        addFilterEntry(mask, QStringLiteral("ext"));
}

void add_my_task::on_add_file_clicked()
{
    const QStringList files
        = Dialogs::instance().getOpenFileNames(this, QStringLiteral("Выберете файлы"), m_lastFolder, allFiles);
    if (files.isEmpty())
        return;
    for (const QString& file : files)
        addFilterEntry(file, QStringLiteral("file"));
    m_lastFolder = QFileInfo(files.first()).absolutePath();
}

void add_my_task::on_add_dir_clicked()
{
    const QString folder
        = Dialogs::instance().getExistingDirectory(this, QStringLiteral("Выберете каталог"), m_lastFolder);
    if (folder.isEmpty())
        return;
    addFilterEntry(folder, QStringLiteral("dir"));
    m_lastFolder = QFileInfo(withoutTrailingSeparators(folder)).absolutePath();
}

void add_my_task::on_delete_from_list_clicked()
{
    qDeleteAll(m_ui->listWidget->selectedItems());
    if (m_ui->listWidget->count() == 0) {
        m_ui->include_filter->setChecked(false);
        m_ui->exclude_filter->setChecked(false);
        return;
    }
    m_ui->listWidget->setCurrentRow(0, QItemSelectionModel::ClearAndSelect);
    set_CheckBox_state(0);
}

void add_my_task::on_listWidget_itemDoubleClicked(QListWidgetItem* item)
{
    if (!item)
        return;
    const QString kind = item->data(KindRole).toString();
    QString label;
    if (kind == QLatin1String("ext"))
        label = QStringLiteral("Введите новое значение маски:");
    else if (kind == QLatin1String("file"))
        label = QStringLiteral("Введите новое имя файла:");
    else if (kind == QLatin1String("dir"))
        label = QStringLiteral("Введите каталог:");
    bool ok = false;
    const QString text = Dialogs::instance().getText(this, QStringLiteral("Редактор"), label, item->text(), &ok);
    if (!ok)
        return;
    static const QRegularExpression fileName(QStringLiteral("\\A[^*?<>|]+\\z"));
    if ((kind == QLatin1String("file") || kind == QLatin1String("dir")) && !fileName.match(text).hasMatch())
        Dialogs::instance().information(this, QStringLiteral("Информация"),
                                        QStringLiteral("В веденной строке найден запрещенный символ для имени файла."));
    item->setText(text);
}

void add_my_task::set_item_filter_state()
{
    const QList<QListWidgetItem*> selected = m_ui->listWidget->selectedItems();
    if (selected.isEmpty()) {
        Dialogs::instance().information(this, QStringLiteral("Внимание!"),
                                        QStringLiteral("Не выбраны значения файлов, каталогов, расширений."));
        return;
    }
    const int mark = m_ui->include_filter->isChecked() ? 2 : m_ui->exclude_filter->isChecked() ? 1 : 0;
    for (QListWidgetItem* item : selected)
        item->setData(MarkRole, mark);
}

void add_my_task::set_CheckBox_state(int row)
{
    const QListWidgetItem* item = row < 0 ? nullptr : m_ui->listWidget->item(row);
    if (!item)
        return;
    const int mark = item->data(MarkRole).toInt();
    if (mark == 2) {
        m_ui->include_filter->setChecked(true);
    } else if (mark == 1) {
        m_ui->exclude_filter->setChecked(true);
    } else {
        m_ui->include_filter->setChecked(false);
        m_ui->exclude_filter->setChecked(false);
    }
}

void add_my_task::on_include_filter_stateChanged(int state)
{
    if (state == Qt::Checked && m_ui->exclude_filter->isChecked())
        m_ui->exclude_filter->setChecked(false);
}

void add_my_task::on_exclude_filter_stateChanged(int state)
{
    if (state == Qt::Checked && m_ui->include_filter->isChecked())
        m_ui->include_filter->setChecked(false);
}

void add_my_task::on_notRewrite_stateChanged(int state)
{
    if (state == Qt::Checked && m_ui->reWrite->isChecked())
        m_ui->reWrite->setChecked(false);
}

void add_my_task::on_reWrite_stateChanged(int state)
{
    if (state == Qt::Checked && m_ui->notRewrite->isChecked())
        m_ui->notRewrite->setChecked(false);
}

void add_my_task::on_execute_before_customContextMenuRequested(const QPoint& pos)
{
    Q_UNUSED(pos)
    QMenu menu(this);
    menu.addAction(QStringLiteral("Выбрать файл"), this, &add_my_task::select_before);
    Dialogs::instance().popupMenu(&menu, QCursor::pos());
}

void add_my_task::on_execute_after_customContextMenuRequested(const QPoint& pos)
{
    Q_UNUSED(pos)
    QMenu menu(this);
    menu.addAction(QStringLiteral("Выбрать файл"), this, &add_my_task::select_after);
    Dialogs::instance().popupMenu(&menu, QCursor::pos());
}

void add_my_task::select_before()
{
    const QString file
        = Dialogs::instance().getOpenFileName(this, QStringLiteral("Выберете файл"), QString(), QString());
    if (!file.isEmpty())
        m_ui->execute_before->setText(file);
}

void add_my_task::select_after()
{
    const QString file
        = Dialogs::instance().getOpenFileName(this, QStringLiteral("Выберете файл"), QString(), QString());
    if (!file.isEmpty())
        m_ui->execute_after->setText(file);
}

void add_my_task::on_conditionCombo_currentIndexChanged(int index)
{
    m_ui->ex_Date_Copy->setDisplayFormat(index == daysRule ? QStringLiteral("yy") : dateFormat);
}

bool add_my_task::writeAllowed()
{
    // Without a receiver nothing forbids the change; the window's answer replaces this before emit returns.
    m_writeBlocked = false;
    emit query_disable_write();
    return !m_writeBlocked;
}

void add_my_task::buildFilterModels()
{
    m_ext = std::make_unique<QStandardItemModel>(0, 2);
    m_files = std::make_unique<QStandardItemModel>(0, 2);
    m_dirs = std::make_unique<QStandardItemModel>(0, 2);
    for (int row = 0; row < m_ui->listWidget->count(); ++row) {
        const QListWidgetItem* item = m_ui->listWidget->item(row);
        const QString kind = item->data(KindRole).toString();
        QStandardItemModel* model = kind == QLatin1String("ext") ? m_ext.get()
            : kind == QLatin1String("file")                      ? m_files.get()
            : kind == QLatin1String("dir")                       ? m_dirs.get()
                                                                 : nullptr;
        if (!model)
            continue;
        model->insertRow(0);
        model->setData(model->index(0, 0), item->text(), Qt::EditRole);
        model->setData(model->index(0, 1), item->data(MarkRole).toInt(), Qt::EditRole);
    }
}

bool add_my_task::sizeLimitFits(const QString& taskname)
{
    const QString size = m_ui->ex_Size_Copy->text();
    bool ok = size.isEmpty();
    if (!ok)
        size.toLongLong(&ok);
    if (ok)
        return true;
    Dialogs::instance().information(this, QStringLiteral("Внимание!"),
                                    QStringLiteral("Задание ") + taskname + QStringLiteral(": размер ") + size
                                        + QStringLiteral(" больше наибольшего допустимого ")
                                        + QString::number(std::numeric_limits<qint64>::max())
                                        + QStringLiteral(", задание не сохранено."));
    return false;
}

bool add_my_task::masksValid(const QString& taskname)
{
    // A mask that selects no name would make "copy only" copy nothing, and a clearing run would then empty the backup.
    QString mask;
    if (!FilterTable::fromModel(m_ext.get()).findInvalidMask(&mask))
        return true;
    Dialogs::instance().information(this, QStringLiteral("Внимание!"),
                                    QStringLiteral("Задание ") + taskname + QStringLiteral(": маска \"") + mask
                                        + QStringLiteral("\" не является шаблоном имени файла, задание не сохранено."));
    return false;
}

QString add_my_task::effectiveDestination(const QString& destdir) const
{
    QString dest = withoutTrailingSeparators(destdir);
    if (QDir::isRelativePath(dest))
        dest = QDir::currentPath() + QLatin1Char('/') + dest;
    if (m_ui->create_add_dir->isChecked()) {
        const QString format = m_ui->additional_dir->text().isEmpty() ? dateFormat : m_ui->additional_dir->text();
        dest += QLatin1Char('/') + m_clock.currentDateTime().toString(format);
    }
    return dest;
}

bool add_my_task::nestingAccepted(const QString& taskname, const QStringList& sources, const QString& destdir)
{
    const QString dest = effectiveDestination(destdir);
    QStringList lines;
    for (const QString& source : sources) {
        if (source.isEmpty())
            continue;
        if (PathIdentity::areNested(withoutTrailingSeparators(source), dest))
            lines << QStringLiteral("Задание ") + taskname + QStringLiteral(": источник ") + source
                    + QStringLiteral(" и каталог приемника ") + dest + QStringLiteral(" вложены один в другой.");
    }
    if (lines.isEmpty())
        return true;
    lines << QStringLiteral("Такое задание будет завершаться с ошибкой при каждом запуске. Сохранить задание ?");
    return Dialogs::instance().question(this, QStringLiteral("Внимание!"), lines.join(QLatin1Char('\n')),
                                        QMessageBox::Ok | QMessageBox::Cancel)
        == QMessageBox::Ok;
}

void add_my_task::on_save_Button_clicked()
{
    if (!writeAllowed())
        return;
    QStringList sources;
    for (int row = 0; row < m_ui->list_files_and_dirs->count(); ++row)
        sources << m_ui->list_files_and_dirs->item(row)->text();
    const QString destdir = m_ui->dest_Edit->text();
    buildFilterModels();
    if (m_ui->task_name->text().isEmpty() && !sources.isEmpty())
        m_ui->task_name->setText(sources.first());
    const QString taskname = m_ui->task_name->text();
    if (taskname.isEmpty() || destdir.isEmpty() || sources.isEmpty()) {
        Dialogs::instance().information(
            this, QStringLiteral("Внимание!"),
            QStringLiteral("Заполнены не все основные поля - имя задания, что копируем, куда копируем."));
        return;
    }
    if (!sizeLimitFits(taskname) || !masksValid(taskname) || !nestingAccepted(taskname, sources, destdir))
        return;

    const auto on = [](const QAbstractButton* box) { return box->isChecked() ? 1 : 0; };
    const Ui::add_task& ui = *m_ui;
    const int index = currentPage();
    if (m_editMode)
        emit edit_and_update(m_editedTaskId, taskname, sources, destdir, on(ui.create_add_dir),
                             ui.additional_dir->text(), on(ui.clearDest), on(ui.notRewrite), on(ui.reWrite),
                             on(ui.exDate), ui.ex_Date_Copy->text(), ui.conditionCombo->currentIndex(), m_ext.get(),
                             m_files.get(), m_dirs.get(), on(ui.exSize), ui.conditionCombo_2->currentIndex(),
                             ui.ex_Size_Copy->text(), ui.sizeCombo->currentIndex(), on(ui.do_before),
                             ui.execute_before->text(), ui.execute_before_cmd->text(), ui.execute_before_dir->text(),
                             on(ui.do_after), ui.execute_after->text(), ui.execute_after_cmd->text(),
                             ui.execute_after_dir->text(), on(ui.cmp_md5), ui.noRecursive->isChecked(), index);
    else
        emit add_and_update(taskname, sources, destdir, on(ui.create_add_dir), ui.additional_dir->text(),
                            on(ui.clearDest), on(ui.notRewrite), on(ui.reWrite), on(ui.exDate), ui.ex_Date_Copy->text(),
                            ui.conditionCombo->currentIndex(), m_ext.get(), m_files.get(), m_dirs.get(), on(ui.exSize),
                            ui.conditionCombo_2->currentIndex(), ui.ex_Size_Copy->text(), ui.sizeCombo->currentIndex(),
                            on(ui.do_before), ui.execute_before->text(), ui.execute_before_cmd->text(),
                            ui.execute_before_dir->text(), on(ui.do_after), ui.execute_after->text(),
                            ui.execute_after_cmd->text(), ui.execute_after_dir->text(), on(ui.cmp_md5),
                            ui.noRecursive->isChecked(), index);

    const QString clearing = ui.clearDest->isChecked()
        ? QStringLiteral("<p><b>Внимание ! Выбран режим 'Затереть содержимое результирующего каталога перед записью'. "
                         "Все содержимое целевого каталога будет очищено !</p></b>")
        : QString();
    Dialogs::instance().information(this, QStringLiteral("Сохранение данных"),
                                    (m_editMode ? QStringLiteral("Задание обновлено!")
                                                : QStringLiteral("Новое задание добавлено! Для включения выполнения "
                                                                 "настройте планировщик. "))
                                        + clearing);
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
