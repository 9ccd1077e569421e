/*
 * Moves a copy task between its record and the widgets of the editor form, and decides whether it
 * may be saved. load and loadVersions fill the widgets; read and readForSave gather them, first
 * rebuilding the filter models that the record points to. A save has two halves: readForSave
 * checks the fields and takes a copy of the version rules, and once the task is stored reportSaved
 * sends that copy and tells the user. The filter list holds kind and mark as item data, and the
 * include and exclude boxes only mirror the mark of the current entry.
 */
#include "CopyTaskPage.h"

#include "ui_add_task.h"

#include "VersionPreview.h"
#include "copyjob/FilterTable.h"
#include "desktop/Dialogs.h"
#include "platform/Clock.h"
#include "platform/PathIdentity.h"

#include <QCalendarWidget>
#include <QCursor>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QSpinBox>
#include <QStandardItemModel>

#include <limits>

namespace {

// Linux file names need no dot, so the pickers offer every file where the original filter said "*.*".
const QString allFiles = QStringLiteral("All (*)");
// Used for the date box, for parsing a stored date and as the sub-folder pattern when none is
// typed. The first two must agree, or a saved date could not be read back.
const QString dateFormat = QStringLiteral("dd.MM.yyyy");
// With this date rule the date box holds a number of days in its two-digit year.
const int daysRule = 3;

// Stops at one character so that the root survives: "/a//" becomes "/a", while "//" and "/" both
// give "/".
QString withoutTrailingSeparators(QString path)
{
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path;
}

int on(const QAbstractButton* box)
{
    return box->isChecked() ? 1 : 0;
}

} // namespace

// Keeps references to the form and the clock, so both must outlive the page. The readers start as
// those of VersionRecords and can be replaced through the setters before a task is loaded.
CopyTaskPage::CopyTaskPage(QWidget* dialog, Ui::add_task& form, const Clock& clock)
    : m_dialog(dialog)
    , m_ui(form)
    , m_clock(clock)
    , m_readRules(&VersionRecords::readRules)
    , m_readVersions(&VersionRecords::readVersions)
{
    auto* calendar = new QCalendarWidget(m_ui.ex_Date_Copy);
    calendar->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    calendar->setHorizontalHeaderFormat(QCalendarWidget::ShortDayNames);
    calendar->setFirstDayOfWeek(Qt::Monday);
    m_ui.ex_Date_Copy->setCalendarWidget(calendar);
    m_ui.ex_Date_Copy->setCalendarPopup(true);
    // Admits digits only, but does not bound the number, and text set by code is not held back by
    // it. sizeLimitFits therefore checks the range at save.
    m_ui.ex_Size_Copy->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]+")), m_ui.ex_Size_Copy));

    // clicked comes from the user and not from setChecked, so when showFilterMark sets the boxes
    // for another row, no mark is written back to the entries.
    connect(m_ui.include_filter, &QCheckBox::clicked, this, &CopyTaskPage::markSelectedFilters);
    connect(m_ui.exclude_filter, &QCheckBox::clicked, this, &CopyTaskPage::markSelectedFilters);
    connect(m_ui.listWidget, &QListWidget::currentRowChanged, this, &CopyTaskPage::showFilterMark);

    for (QSpinBox* count : {m_ui.keep_last, m_ui.keep_daily, m_ui.keep_weekly, m_ui.keep_monthly}) {
        // setValue clamps to the maximum, so with a lower limit a larger stored count would be
        // shown, and then saved, as a smaller one.
        count->setMaximum(VersionRecords::maxCount);
        connect(count, QOverload<int>::of(&QSpinBox::valueChanged), this, &CopyTaskPage::updateNoRuleTexts);
    }
    connect(m_ui.create_add_dir, &QCheckBox::toggled, this, &CopyTaskPage::updateVersionFields);
    connect(m_ui.versions_preview, &QPushButton::clicked, this, &CopyTaskPage::previewVersions);
    // The signals connected above fire only on a change, so the first state is set by hand.
    updateNoRuleTexts();
    updateVersionFields();
}

// Defined here because the header only forward-declares QStandardItemModel, and unique_ptr needs
// the complete type to delete it.
CopyTaskPage::~CopyTaskPage() = default;

// Also brings the page to the state of a new task, which load relies on because it appends to the
// lists. fieldsLoaded is not emitted, and the filter models of the last read stay alive for
// whoever still holds that record.
void CopyTaskPage::reset()
{
    for (QLineEdit* edit : {m_ui.task_name, m_ui.dest_Edit, m_ui.additional_dir, m_ui.execute_before,
                            m_ui.execute_before_cmd, m_ui.execute_before_dir, m_ui.execute_after,
                            m_ui.execute_after_cmd, m_ui.execute_after_dir, m_ui.ex_Size_Copy})
        edit->clear();
    m_ui.list_files_and_dirs->clear();
    m_ui.listWidget->clear();
    for (QCheckBox* box :
         {m_ui.create_add_dir, m_ui.clearDest, m_ui.cmp_md5, m_ui.include_filter, m_ui.exclude_filter, m_ui.noRecursive,
          m_ui.do_before, m_ui.do_after, m_ui.exDate, m_ui.exSize, m_ui.notRewrite, m_ui.reWrite})
        box->setChecked(false);
    m_ui.conditionCombo->setCurrentIndex(0);
    m_ui.conditionCombo_2->setCurrentIndex(0);
    m_ui.sizeCombo->setCurrentIndex(0);
    m_ui.ex_Date_Copy->setDate(m_clock.currentDateTime().date());
    m_ui.link_versions->setChecked(false);
    for (QSpinBox* count : {m_ui.keep_last, m_ui.keep_daily, m_ui.keep_weekly, m_ui.keep_monthly})
        count->setValue(0);
    // Id 0 with the flag true means a new task: previewVersions then asks for no records, and a
    // save sends the rules as shown.
    m_versionsTaskId = 0;
    m_versionsRead = true;
    // Needed although unchecking create_add_dir may already have called it: that call saw the old
    // m_versionsRead, and no signal comes at all if the box was already off.
    updateVersionFields();
}

void CopyTaskPage::loadVersions(qint64 taskId)
{
    VersionPolicy policy;
    QString error;
    // An empty reader counts as a failed read.
    m_versionsRead = m_readRules && m_readRules(taskId, &policy, &error);
    // A reader that failed may have filled part of the policy, so the defaults are shown instead
    // of a mixture.
    if (!m_versionsRead)
        policy = VersionPolicy();
    m_versionsTaskId = taskId;
    m_ui.link_versions->setChecked(policy.link_versions);
    m_ui.keep_last->setValue(policy.keep_last);
    m_ui.keep_daily->setValue(policy.keep_daily);
    m_ui.keep_weekly->setValue(policy.keep_weekly);
    m_ui.keep_monthly->setValue(policy.keep_monthly);
    updateVersionFields();
    emit fieldsLoaded();
}

// Reads the values even while the fields are disabled, so turning the dated sub-folder off does
// not drop the rules from what a save sends.
VersionPolicy CopyTaskPage::shownVersions() const
{
    VersionPolicy policy;
    policy.link_versions = m_ui.link_versions->isChecked();
    policy.keep_last = m_ui.keep_last->value();
    policy.keep_daily = m_ui.keep_daily->value();
    policy.keep_weekly = m_ui.keep_weekly->value();
    policy.keep_monthly = m_ui.keep_monthly->value();
    return policy;
}

void CopyTaskPage::updateVersionFields()
{
    // This local hides the helper function on() for the rest of the method.
    const bool on = m_ui.create_add_dir->isChecked() && m_versionsRead;
    // The list type is spelled out because labels, spin boxes, a check box and a button share no
    // pointer type that the braces could deduce.
    for (QWidget* widget : std::initializer_list<QWidget*>{
             m_ui.link_versions, m_ui.keep_last_label, m_ui.keep_last, m_ui.keep_daily_label, m_ui.keep_daily,
             m_ui.keep_weekly_label, m_ui.keep_weekly, m_ui.keep_monthly_label, m_ui.keep_monthly,
             m_ui.versions_preview})
        widget->setEnabled(on);
}

// Runs after a change of any of the four counts, since one rule alters what a zero means in the
// others: with keep_daily at 7 and the rest at 0, the rest read "не действует". Qt shows this text
// only while a box stands at its minimum.
void CopyTaskPage::updateNoRuleTexts()
{
    const QString text = shownVersions().prunes() ? QStringLiteral("не действует") : QStringLiteral("без ограничения");
    for (QSpinBox* count : {m_ui.keep_last, m_ui.keep_daily, m_ui.keep_weekly, m_ui.keep_monthly})
        count->setSpecialValueText(text);
}

// Works from the fields as they stand, saved or not. Each check that fails shows its box and ends
// the preview.
void CopyTaskPage::previewVersions()
{
    const QString destdir = m_ui.dest_Edit->text();
    if (destdir.trimmed().isEmpty()) {
        Dialogs::instance().information(m_dialog, QStringLiteral("Внимание!"),
                                        QStringLiteral("Каталог приемника не задан."));
        return;
    }
    // A new task has made no version yet; one that has, says by its records which of its runs ended clean.
    QVector<StoredVersion> recorded;
    QString error;
    // The order of the tests matters: a new task skips the reader altogether, and an empty reader
    // is noticed before it would be called, which would throw.
    if (m_versionsTaskId > 0 && (!m_readVersions || !m_readVersions(m_versionsTaskId, &recorded, &error))) {
        Dialogs::instance().information(m_dialog, QStringLiteral("Внимание!"), error);
        return;
    }
    VersionPreview preview;
    // Gets the destination without the dated sub-folder, plus the pattern, because the versions
    // are the sub-folders that the pattern names.
    if (!preview.read(absoluteDestination(destdir), addDirFormat(), shownVersions(), recorded, &error)) {
        Dialogs::instance().information(m_dialog, QStringLiteral("Внимание!"), error);
        return;
    }
    Dialogs::instance().information(m_dialog, QStringLiteral("Какие версии останутся"), preview.text());
}

void CopyTaskPage::showTab(int index)
{
    m_ui.tabWidget->setCurrentIndex(index);
}

// Appends to the source and filter lists without clearing them, so call reset first or the entries
// of two tasks mix. The version rules are not part of the record and come through loadVersions.
void CopyTaskPage::load(const CopyTaskParams& task)
{
    m_ui.task_name->setText(task.taskname);
    m_ui.list_files_and_dirs->addItems(task.sourcefilesnames);
    m_ui.dest_Edit->setText(task.destdir);
    m_ui.create_add_dir->setChecked(task.create_add_dir != 0);
    m_ui.additional_dir->setText(task.name_add_dir);
    m_ui.clearDest->setChecked(task.docleardest != 0);
    m_ui.notRewrite->setChecked(task.notrewrite != 0);
    m_ui.reWrite->setChecked(task.reWrite != 0);
    m_ui.exDate->setChecked(task.exDate != 0);
    m_ui.conditionCombo->setCurrentIndex(task.condition);
    // Under the days rule a stored "07" is parsed as a year ending in 07, which the "yy" display
    // shows as "07" again. Text that does not parse gives an invalid date, which the box ignores,
    // keeping the date it had.
    m_ui.ex_Date_Copy->setDate(
        QDate::fromString(task.ex_Date_Copy, task.condition == daysRule ? QStringLiteral("yy") : dateFormat));
    m_ui.exSize->setChecked(task.exSize != 0);
    m_ui.conditionCombo_2->setCurrentIndex(task.condition_2);
    m_ui.ex_Size_Copy->setText(task.ex_Size_Copy);
    m_ui.sizeCombo->setCurrentIndex(task.sizeCombo);
    m_ui.do_before->setChecked(task.do_before != 0);
    m_ui.execute_before->setText(task.execute_before);
    m_ui.execute_before_cmd->setText(task.execute_before_cmd);
    m_ui.execute_before_dir->setText(task.execute_before_dir);
    m_ui.do_after->setChecked(task.do_after != 0);
    m_ui.execute_after->setText(task.execute_after);
    m_ui.execute_after_cmd->setText(task.execute_after_cmd);
    m_ui.execute_after_dir->setText(task.execute_after_dir);
    m_ui.cmp_md5->setChecked(task.cmp_md5 != 0);
    m_ui.noRecursive->setChecked(task.noRecursive);

    const std::pair<const QStandardItemModel*, QString> lists[]
        = {{task.ext, QStringLiteral("ext")}, {task.files, QStringLiteral("file")}, {task.dirs, QStringLiteral("dir")}};
    for (const auto& list : lists) {
        // A record may come without one or more of its filter models.
        if (!list.first)
            continue;
        for (int row = 0; row < list.first->rowCount(); ++row) {
            auto* item = new QListWidgetItem(list.first->index(row, 0).data(Qt::EditRole).toString());
            item->setData(KindRole, list.second);
            item->setData(MarkRole, list.first->index(row, 1).data(Qt::EditRole).toInt());
            // Putting entries on top reverses each model, and buildFilterModels reverses them
            // back. Stored masks a, b are listed as b, a and read again as a, b, so saving an
            // untouched task keeps its order.
            m_ui.listWidget->insertItem(0, item);
        }
    }
    if (m_ui.listWidget->count() > 0) {
        m_ui.listWidget->setCurrentRow(0, QItemSelectionModel::ClearAndSelect);
        // Called directly because currentRowChanged stays silent if row 0 was already current.
        showFilterMark(0);
    }
    // Comes last, so that a listener that reads the page sees the complete task.
    emit fieldsLoaded();
}

QStringList CopyTaskPage::sources() const
{
    QStringList list;
    for (int row = 0; row < m_ui.list_files_and_dirs->count(); ++row)
        list << m_ui.list_files_and_dirs->item(row)->text();
    return list;
}

// The record borrows the three filter models; they are null before the first buildFilterModels,
// and die at the next one or with the page.
CopyTaskParams CopyTaskPage::fields() const
{
    CopyTaskParams task;
    task.taskname = m_ui.task_name->text();
    task.sourcefilesnames = sources();
    task.destdir = m_ui.dest_Edit->text();
    task.create_add_dir = on(m_ui.create_add_dir);
    task.name_add_dir = m_ui.additional_dir->text();
    task.docleardest = on(m_ui.clearDest);
    task.notrewrite = on(m_ui.notRewrite);
    task.reWrite = on(m_ui.reWrite);
    task.exDate = on(m_ui.exDate);
    // Takes the text in the current display format, so a day count is stored as two digits and a
    // date in full, the forms that load parses.
    task.ex_Date_Copy = m_ui.ex_Date_Copy->text();
    task.condition = m_ui.conditionCombo->currentIndex();
    task.ext = m_ext.get();
    task.files = m_files.get();
    task.dirs = m_dirs.get();
    task.exSize = on(m_ui.exSize);
    task.condition_2 = m_ui.conditionCombo_2->currentIndex();
    task.ex_Size_Copy = m_ui.ex_Size_Copy->text();
    task.sizeCombo = m_ui.sizeCombo->currentIndex();
    task.do_before = on(m_ui.do_before);
    task.execute_before = m_ui.execute_before->text();
    task.execute_before_cmd = m_ui.execute_before_cmd->text();
    task.execute_before_dir = m_ui.execute_before_dir->text();
    task.do_after = on(m_ui.do_after);
    task.execute_after = m_ui.execute_after->text();
    task.execute_after_cmd = m_ui.execute_after_cmd->text();
    task.execute_after_dir = m_ui.execute_after_dir->text();
    task.cmp_md5 = on(m_ui.cmp_md5);
    task.noRecursive = m_ui.noRecursive->isChecked();
    return task;
}

// Checks nothing and asks nothing, unlike readForSave. The models are built first, as fields would
// otherwise hand out those of an earlier read.
CopyTaskParams CopyTaskPage::read()
{
    buildFilterModels();
    return fields();
}

// Replaces all three models, so filter pointers in records handed out earlier are invalid from
// here on.
void CopyTaskPage::buildFilterModels()
{
    m_ext = std::make_unique<QStandardItemModel>(0, 2);
    m_files = std::make_unique<QStandardItemModel>(0, 2);
    m_dirs = std::make_unique<QStandardItemModel>(0, 2);
    for (int row = 0; row < m_ui.listWidget->count(); ++row) {
        const QListWidgetItem* item = m_ui.listWidget->item(row);
        const QString kind = item->data(KindRole).toString();
        QStandardItemModel* model = kind == QLatin1String("ext") ? m_ext.get()
            : kind == QLatin1String("file")                      ? m_files.get()
            : kind == QLatin1String("dir")                       ? m_dirs.get()
                                                                 : nullptr;
        // An entry with another kind, or none, is left out of the record.
        if (!model)
            continue;
        // Row 0 again, to undo the reversal made by load.
        model->insertRow(0);
        model->setData(model->index(0, 0), item->text(), Qt::EditRole);
        // An entry that was never marked has no data under MarkRole, and toInt turns that into 0.
        model->setData(model->index(0, 1), item->data(MarkRole).toInt(), Qt::EditRole);
    }
}

// On a refusal `task` is left untouched, but a name filled in from the first source stays in its
// field.
bool CopyTaskPage::readForSave(CopyTaskParams* task)
{
    const QStringList sourceList = sources();
    const QString destdir = m_ui.dest_Edit->text();
    // Must precede masksValid, which looks at m_ext and not at the list.
    buildFilterModels();
    if (m_ui.task_name->text().isEmpty() && !sourceList.isEmpty())
        m_ui.task_name->setText(sourceList.first());
    const QString taskname = m_ui.task_name->text();
    if (taskname.isEmpty() || destdir.isEmpty() || sourceList.isEmpty()) {
        Dialogs::instance().information(
            m_dialog, QStringLiteral("Внимание!"),
            QStringLiteral("Заполнены не все основные поля - имя задания, что копируем, куда копируем."));
        return false;
    }
    // The tests stop at the first failure, so one box appears at a time. The nesting question
    // comes last, so nobody is asked to confirm a task that is then refused.
    if (!sizeLimitFits(taskname) || !masksValid(taskname) || !nestingAccepted(taskname, sourceList, destdir))
        return false;
    *task = fields();
    // Taken with the fields: storing the task may show it anew in the editor before the save is reported.
    m_versionsToSend = m_versionsRead;
    // The id is copied as well: if setVersionsTaskId is called while a new task is being stored,
    // the signal still carries 0.
    m_sentVersionsTaskId = m_versionsTaskId;
    m_sentVersions = shownVersions();
    return true;
}

void CopyTaskPage::reportSaved(bool editMode)
{
    if (m_versionsToSend) {
        // Cleared before the signal, so neither a slot that comes back here nor a second report
        // sends the same rules twice.
        m_versionsToSend = false;
        emit versionsToStore(m_sentVersionsTaskId, m_sentVersions);
    }
    const QString clearing = m_ui.clearDest->isChecked()
        ? QStringLiteral("<p><b>Внимание ! Выбран режим 'Затереть содержимое результирующего каталога перед записью'. "
                         "Все содержимое целевого каталога будет очищено !</p></b>")
        : QString();
    Dialogs::instance().information(m_dialog, QStringLiteral("Сохранение данных"),
                                    (editMode ? QStringLiteral("Задание обновлено!")
                                              : QStringLiteral("Новое задание добавлено! Для включения выполнения "
                                                               "настройте планировщик. "))
                                        + clearing);
}

// Empty text passes as no number. With the validator allowing only digits, what fails is overflow:
// 9223372036854775807 is accepted and 9223372036854775808 is not. The test applies even when the
// size condition is switched off.
bool CopyTaskPage::sizeLimitFits(const QString& taskname)
{
    const QString size = m_ui.ex_Size_Copy->text();
    bool ok = size.isEmpty();
    if (!ok)
        size.toLongLong(&ok);
    if (ok)
        return true;
    Dialogs::instance().information(m_dialog, QStringLiteral("Внимание!"),
                                    QStringLiteral("Задание ") + taskname + QStringLiteral(": размер ") + size
                                        + QStringLiteral(" больше наибольшего допустимого ")
                                        + QString::number(std::numeric_limits<qint64>::max())
                                        + QStringLiteral(", задание не сохранено."));
    return false;
}

// Looks at the masks alone; file and folder entries are not tested. findInvalidMask returns true
// when it found one, and then fills in `mask` for the message.
bool CopyTaskPage::masksValid(const QString& taskname)
{
    // A mask that selects no name would make "copy only" copy nothing, and a clearing run would then empty the backup.
    QString mask;
    if (!FilterTable::fromModel(m_ext.get()).findInvalidMask(&mask))
        return true;
    Dialogs::instance().information(m_dialog, QStringLiteral("Внимание!"),
                                    QStringLiteral("Задание ") + taskname + QStringLiteral(": маска \"") + mask
                                        + QStringLiteral("\" не является шаблоном имени файла, задание не сохранено."));
    return false;
}

// With /srv as the current directory, "backup//" becomes "/srv/backup". Callers refuse an empty
// text beforehand, because it would come out as the current directory itself.
QString CopyTaskPage::absoluteDestination(const QString& destdir) const
{
    QString dest = withoutTrailingSeparators(destdir);
    if (QDir::isRelativePath(dest))
        dest = QDir::currentPath() + QLatin1Char('/') + dest;
    return dest;
}

// The text is a date pattern and not a plain name: QDateTime replaces the letters it knows, so
// "yyyy" becomes the year.
QString CopyTaskPage::addDirFormat() const
{
    return m_ui.additional_dir->text().isEmpty() ? dateFormat : m_ui.additional_dir->text();
}

// Uses the present moment, so the sub-folder is the one that a run started now would get, and a
// later run may get another.
QString CopyTaskPage::effectiveDestination(const QString& destdir) const
{
    QString dest = absoluteDestination(destdir);
    if (m_ui.create_add_dir->isChecked())
        dest += QLatin1Char('/') + m_clock.currentDateTime().toString(addDirFormat());
    return dest;
}

// Compares with the dated sub-folder when there is one, because that is where the copy goes:
// source /b/src lies inside destination /b, but not inside a sub-folder of /b named by the date.
// Nested sources are gathered into one question, and without any the save goes on unasked.
bool CopyTaskPage::nestingAccepted(const QString& taskname, const QStringList& sources, const QString& destdir)
{
    const QString dest = effectiveDestination(destdir);
    QStringList lines;
    for (const QString& source : sources) {
        // editSource can leave an entry empty, which names no path to compare.
        if (source.isEmpty())
            continue;
        if (PathIdentity::areNested(withoutTrailingSeparators(source), dest))
            lines << QStringLiteral("Задание ") + taskname + QStringLiteral(": источник ") + source
                    + QStringLiteral(" и каталог приемника ") + dest + QStringLiteral(" вложены один в другой.");
    }
    if (lines.isEmpty())
        return true;
    lines << QStringLiteral("Такое задание будет завершаться с ошибкой при каждом запуске. Сохранить задание ?");
    // Closing the box counts as Cancel, so the save goes on only after Ok.
    return Dialogs::instance().question(m_dialog, QStringLiteral("Внимание!"), lines.join(QLatin1Char('\n')),
                                        QMessageBox::Ok | QMessageBox::Cancel)
        == QMessageBox::Ok;
}

// The menu lives on the stack, so popupMenu must not return before the choice is made. Its result
// can be ignored, since the chosen action calls the slot through its own connection.
void CopyTaskPage::showSourceMenu()
{
    QMenu menu(m_dialog);
    menu.addAction(QStringLiteral("Добавить файлы"), this, &CopyTaskPage::addSourceFiles);
    menu.addAction(QStringLiteral("Добавить каталог"), this, &CopyTaskPage::addSourceFolder);
    Dialogs::instance().popupMenu(&menu, QCursor::pos());
}

void CopyTaskPage::addSourceFiles()
{
    const QStringList files
        = Dialogs::instance().getOpenFileNames(m_dialog, QStringLiteral("Что копируем ?"), m_lastFolder, allFiles);
    if (files.isEmpty())
        return;
    // Paths already in the list are added again; duplicates are not filtered.
    m_ui.list_files_and_dirs->addItems(files);
    m_lastFolder = QFileInfo(files.first()).absolutePath();
}

void CopyTaskPage::addSourceFolder()
{
    const QString folder
        = Dialogs::instance().getExistingDirectory(m_dialog, QStringLiteral("Что копируем ?"), m_lastFolder);
    if (folder.isEmpty())
        return;
    m_ui.list_files_and_dirs->addItem(folder);
    // Remembers the parent, so that the next picker opens beside the folder just chosen: "/a/b"
    // gives "/a". Without the trimming, "/a/b/" would give "/a/b".
    m_lastFolder = QFileInfo(withoutTrailingSeparators(folder)).absolutePath();
}

void CopyTaskPage::deleteSources()
{
    // Deleting a QListWidgetItem takes it out of its list. selectedItems returns a separate list,
    // so the deletions do not disturb the loop.
    qDeleteAll(m_ui.list_files_and_dirs->selectedItems());
}

// A confirmed empty text is accepted and stays as an empty entry, which nestingAccepted skips.
void CopyTaskPage::editSource(QListWidgetItem* item)
{
    if (!item)
        return;
    bool ok = false;
    const QString text = Dialogs::instance().getText(m_dialog, QStringLiteral("Редактор"),
                                                     QStringLiteral("Ввод нового значения:"), item->text(), &ok);
    if (ok)
        item->setText(text);
}

// Neither starts from m_lastFolder nor changes it, so choosing a destination does not move the
// source and filter pickers.
void CopyTaskPage::pickDestination()
{
    const QString folder
        = Dialogs::instance().getExistingDirectory(m_dialog, QStringLiteral("Куда копируем ?"), QString());
    if (!folder.isEmpty())
        m_ui.dest_Edit->setText(folder);
}

// Sets no mark, which counts as 0. The entry therefore filters nothing until the user clicks one
// of the two boxes while it is selected.
void CopyTaskPage::addFilterEntry(const QString& text, const QString& kind)
{
    auto* item = new QListWidgetItem(text);
    item->setData(KindRole, kind);
    m_ui.listWidget->addItem(item);
    // The entries a user adds keep the list sorted by text; a loaded task shows its stored order until then.
    m_ui.listWidget->sortItems(Qt::AscendingOrder);
    // Selects by item and not by row, since sorting may have moved it. Becoming current also runs
    // showFilterMark, which clears both boxes for the unmarked entry.
    m_ui.listWidget->setCurrentItem(item, QItemSelectionModel::ClearAndSelect);
}

// The mask is taken as typed; masksValid judges it at save.
void CopyTaskPage::addMask()
{
    bool ok = false;
    const QString mask
        = Dialogs::instance().getText(m_dialog, QStringLiteral("Ввод расширений"),
                                      QStringLiteral("Введите маску файла:"), QStringLiteral("*.bak"), &ok);
    if (ok)
        addFilterEntry(mask, QStringLiteral("ext"));
}

void CopyTaskPage::addFilterFiles()
{
    const QStringList files
        = Dialogs::instance().getOpenFileNames(m_dialog, QStringLiteral("Выберите файлы"), m_lastFolder, allFiles);
    if (files.isEmpty())
        return;
    // Each addition takes over the selection, so after several files only the last one is
    // selected, and a click on a mark box reaches that one alone.
    for (const QString& file : files)
        addFilterEntry(file, QStringLiteral("file"));
    m_lastFolder = QFileInfo(files.first()).absolutePath();
}

void CopyTaskPage::addFilterFolder()
{
    const QString folder
        = Dialogs::instance().getExistingDirectory(m_dialog, QStringLiteral("Выберите каталог"), m_lastFolder);
    if (folder.isEmpty())
        return;
    addFilterEntry(folder, QStringLiteral("dir"));
    m_lastFolder = QFileInfo(withoutTrailingSeparators(folder)).absolutePath();
}

void CopyTaskPage::deleteFilters()
{
    qDeleteAll(m_ui.listWidget->selectedItems());
    // With no entry left showFilterMark would return without touching the boxes, so they are
    // cleared here.
    if (m_ui.listWidget->count() == 0) {
        m_ui.include_filter->setChecked(false);
        m_ui.exclude_filter->setChecked(false);
        return;
    }
    m_ui.listWidget->setCurrentRow(0, QItemSelectionModel::ClearAndSelect);
    showFilterMark(0);
}

// Changes the text alone: kind and mark stay, and the entry keeps its row because the list is not
// sorted again.
void CopyTaskPage::editFilter(QListWidgetItem* item)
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
    const QString text = Dialogs::instance().getText(m_dialog, QStringLiteral("Редактор"), label, item->text(), &ok);
    if (!ok)
        return;
    // The anchors make the whole text count: "a[1].txt" matches, while "a*.txt" and an empty text
    // do not. Masks are exempt because they need * and ?.
    static const QRegularExpression fileName(QStringLiteral("\\A[^*?<>|]+\\z"));
    if ((kind == QLatin1String("file") || kind == QLatin1String("dir")) && !fileName.match(text).hasMatch())
        Dialogs::instance().information(m_dialog, QStringLiteral("Информация"),
                                        QStringLiteral("В веденной строке найден запрещенный символ для имени файла."));
    item->setText(text);
}

void CopyTaskPage::markSelectedFilters()
{
    const QList<QListWidgetItem*> selected = m_ui.listWidget->selectedItems();
    if (selected.isEmpty()) {
        Dialogs::instance().information(m_dialog, QStringLiteral("Внимание!"),
                                        QStringLiteral("Не выбраны значения файлов, каталогов, расширений."));
        return;
    }
    // By the time clicked arrives, the state change has already cleared the opposite box. Clicking
    // exclude while include is on thus leaves only exclude checked and gives 1; unchecking the
    // last box gives 0.
    const int mark = m_ui.include_filter->isChecked() ? 2 : m_ui.exclude_filter->isChecked() ? 1 : 0;
    for (QListWidgetItem* item : selected)
        item->setData(MarkRole, mark);
}

void CopyTaskPage::showFilterMark(int row)
{
    // currentRowChanged reports -1 when no row is current; the boxes then stay as they are.
    const QListWidgetItem* item = row < 0 ? nullptr : m_ui.listWidget->item(row);
    if (!item)
        return;
    const int mark = item->data(MarkRole).toInt();
    if (mark == 2) {
        // Checking one box is enough, because includeChanged and excludeChanged uncheck the other.
        m_ui.include_filter->setChecked(true);
    } else if (mark == 1) {
        m_ui.exclude_filter->setChecked(true);
    } else {
        m_ui.include_filter->setChecked(false);
        m_ui.exclude_filter->setChecked(false);
    }
}

// Makes the boxes exclude each other while still allowing both to be off. Unchecking the other box
// calls its handler with an unchecked state, which does nothing, so the pair cannot loop.
void CopyTaskPage::includeChanged(int state)
{
    if (state == Qt::Checked && m_ui.exclude_filter->isChecked())
        m_ui.exclude_filter->setChecked(false);
}

// The mirror of includeChanged; both are needed, as either box may be the one checked.
void CopyTaskPage::excludeChanged(int state)
{
    if (state == Qt::Checked && m_ui.include_filter->isChecked())
        m_ui.include_filter->setChecked(false);
}

// Together with reWriteChanged it keeps at most one of the two boxes checked. As load sets reWrite
// second, a record with both flags ends up showing reWrite.
void CopyTaskPage::notRewriteChanged(int state)
{
    if (state == Qt::Checked && m_ui.reWrite->isChecked())
        m_ui.reWrite->setChecked(false);
}

void CopyTaskPage::reWriteChanged(int state)
{
    if (state == Qt::Checked && m_ui.notRewrite->isChecked())
        m_ui.notRewrite->setChecked(false);
}

// Blocks like showSourceMenu, for the same reason: the menu is gone once the method returns.
void CopyTaskPage::showBeforeMenu()
{
    QMenu menu(m_dialog);
    menu.addAction(QStringLiteral("Выбрать файл"), this, &CopyTaskPage::pickBefore);
    Dialogs::instance().popupMenu(&menu, QCursor::pos());
}

void CopyTaskPage::showAfterMenu()
{
    QMenu menu(m_dialog);
    menu.addAction(QStringLiteral("Выбрать файл"), this, &CopyTaskPage::pickAfter);
    Dialogs::instance().popupMenu(&menu, QCursor::pos());
}

// Replaces the path alone; the contents of execute_before_cmd and execute_before_dir stay.
void CopyTaskPage::pickBefore()
{
    const QString file
        = Dialogs::instance().getOpenFileName(m_dialog, QStringLiteral("Выберите файл"), QString(), QString());
    if (!file.isEmpty())
        m_ui.execute_before->setText(file);
}

// A cancelled picker leaves the earlier command in place.
void CopyTaskPage::pickAfter()
{
    const QString file
        = Dialogs::instance().getOpenFileName(m_dialog, QStringLiteral("Выберите файл"), QString(), QString());
    if (!file.isEmpty())
        m_ui.execute_after->setText(file);
}

// Changes how the date is shown, not the date: a day in 2031 becomes "31" under the days rule, and
// fields then stores 31 as the number of days. Two digits limit that number to 99. The format
// chosen for each rule must match the one load parses with.
void CopyTaskPage::dateRuleChanged(int index)
{
    m_ui.ex_Date_Copy->setDisplayFormat(index == daysRule ? QStringLiteral("yy") : dateFormat);
}
