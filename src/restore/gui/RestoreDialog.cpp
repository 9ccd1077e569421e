/*
 * Builds the restore window and drives one restore at a time. `load` fills the version list, the
 * chosen version becomes the root of a lazily read tree model, and the view sees that model
 * through a filtering proxy. Checks and target fields feed `updateState`, the one place that
 * decides which controls are usable. `startRestore` turns the checks into a request for a new run
 * object, whose signals fill the progress bar and the log until `restoreEnded` refreshes the
 * window. `load` has to succeed first, since it supplies the task and the versions.
 */
#include "restore/gui/RestoreDialog.h"

#include "app/ProgramSettings.h"
#include "copyjob/CopyJobOptions.h"
#include "desktop/Dialogs.h"
#include "platform/Clock.h"
#include "restore/RestoreRun.h"
#include "restore/VersionTreeModel.h"
#include "scheduler/RunnerRecords.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSortFilterProxyModel>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

// The settings and the clock are kept as references, so both must outlive the dialog; the records
// are owned by it.
RestoreDialog::RestoreDialog(std::unique_ptr<RunnerRecords> records, const ProgramSettings& settings,
                             const Clock& clock, QWidget* parent)
    : QDialog(parent)
    , m_records(std::move(records))
    , m_settings(settings)
    , m_clock(clock)
    , m_model(std::make_unique<VersionTreeModel>())
{
    setWindowTitle(QStringLiteral("Восстановление из копии"));
    resize(760, 620);
    auto* layout = new QVBoxLayout(this);

    auto* versionRow = new QHBoxLayout;
    versionRow->addWidget(new QLabel(QStringLiteral("Версия копии:"), this));
    m_versions = new QComboBox(this);
    m_versions->setObjectName(QStringLiteral("restore_version"));
    m_versions->setToolTip(QStringLiteral("Откуда восстановить: каталог приемника целиком или один из его "
                                          "датированных подкаталогов, с датой и результатом запуска"));
    versionRow->addWidget(m_versions, 1);
    layout->addLayout(versionRow);

    auto* searchRow = new QHBoxLayout;
    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("restore_search"));
    m_search->setPlaceholderText(QStringLiteral("Поиск по имени"));
    m_search->setToolTip(QStringLiteral("Показать только файлы и каталоги, в имени которых есть этот текст"));
    m_search->setClearButtonEnabled(true);
    searchRow->addWidget(m_search, 1);
    auto* checkAll = new QPushButton(QStringLiteral("Отметить все"), this);
    checkAll->setToolTip(QStringLiteral("Отметить для восстановления всю версию"));
    auto* uncheckAll = new QPushButton(QStringLiteral("Снять отметки"), this);
    uncheckAll->setToolTip(QStringLiteral("Снять все отметки"));
    searchRow->addWidget(checkAll);
    searchRow->addWidget(uncheckAll);
    layout->addLayout(searchRow);

    m_proxy = new QSortFilterProxyModel(this);
    m_proxy->setSourceModel(m_model.get());
    // A folder whose own name does not match stays visible while something below it matches;
    // otherwise a deep match would vanish along with its parents.
    m_proxy->setRecursiveFilteringEnabled(true);
    m_proxy->setFilterCaseSensitivity(Qt::CaseInsensitive);
    m_proxy->setFilterKeyColumn(VersionTreeModel::NameColumn);
    m_tree = new QTreeView(this);
    m_tree->setObjectName(QStringLiteral("restore_tree"));
    m_tree->setModel(m_proxy);
    // Equal row heights spare the view from measuring each row, which counts when a search expands
    // the whole version.
    m_tree->setUniformRowHeights(true);
    m_tree->setToolTip(QStringLiteral("Отметьте файлы и каталоги, которые нужно восстановить"));
    m_tree->header()->setSectionResizeMode(VersionTreeModel::NameColumn, QHeaderView::Stretch);
    m_tree->header()->setStretchLastSection(false);
    layout->addWidget(m_tree, 3);

    auto* where = new QGroupBox(QStringLiteral("Куда восстановить"), this);
    auto* whereLayout = new QGridLayout(where);
    m_intoFolder = new QRadioButton(QStringLiteral("В новый каталог:"), where);
    m_intoFolder->setToolTip(QStringLiteral("Восстановить в выбранный каталог, сохраняя расположение файлов в копии; "
                                            "исходные файлы не затрагиваются"));
    // Checked before the signals are connected, so this does not run `updateState` while the
    // widgets below are still null.
    m_intoFolder->setChecked(true);
    m_folder = new QLineEdit(where);
    m_folder->setObjectName(QStringLiteral("restore_folder"));
    m_folder->setToolTip(QStringLiteral("Каталог, в который восстановить файлы"));
    m_browse = new QToolButton(where);
    m_browse->setText(QStringLiteral("..."));
    m_browse->setToolTip(QStringLiteral("Выберите каталог для восстановления"));
    m_toOriginal = new QRadioButton(QStringLiteral("На исходное место"), where);
    m_toOriginal->setToolTip(QStringLiteral("Вернуть файлы в каталоги источников задания"));
    m_overwrite = new QCheckBox(QStringLiteral("Заменять отличающиеся файлы, не сохраняя их"), where);
    m_overwrite->setToolTip(QStringLiteral("Без этой отметки файл, который есть на месте восстановления и отличается "
                                           "от копии, сохраняется под новым именем"));
    m_suffix = new QLabel(where);
    m_suffix->setWordWrap(true);
    whereLayout->addWidget(m_intoFolder, 0, 0);
    whereLayout->addWidget(m_folder, 0, 1);
    whereLayout->addWidget(m_browse, 0, 2);
    whereLayout->addWidget(m_toOriginal, 1, 0, 1, 3);
    whereLayout->addWidget(m_overwrite, 2, 0, 1, 3);
    whereLayout->addWidget(m_suffix, 3, 0, 1, 3);
    layout->addWidget(where);

    m_progress = new QProgressBar(this);
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    layout->addWidget(m_progress);
    m_status = new QLabel(this);
    m_status->setWordWrap(true);
    layout->addWidget(m_status);
    m_log = new QListWidget(this);
    m_log->setUniformItemSizes(true);
    m_log->setToolTip(QStringLiteral("Что восстановление сделало с каждым файлом"));
    layout->addWidget(m_log, 2);

    auto* buttons = new QDialogButtonBox(this);
    m_start = buttons->addButton(QStringLiteral("Восстановить"), QDialogButtonBox::ActionRole);
    m_start->setToolTip(QStringLiteral("Восстановить отмеченные файлы и каталоги; ничего не удаляется"));
    m_stop = buttons->addButton(QStringLiteral("Остановить"), QDialogButtonBox::ActionRole);
    m_stop->setToolTip(QStringLiteral("Остановить восстановление; уже восстановленные файлы остаются"));
    m_close = buttons->addButton(QStringLiteral("Закрыть"), QDialogButtonBox::RejectRole);
    m_close->setToolTip(QStringLiteral("Закрыть окно восстановления"));
    layout->addWidget(buttons);

    connect(m_versions, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &RestoreDialog::showVersion);
    connect(m_search, &QLineEdit::textChanged, this, &RestoreDialog::search);
    // Both buttons act on the source model, not the proxy, so they also reach entries that the
    // current search hides.
    connect(checkAll, &QPushButton::clicked, this, [this] {
        m_model->checkAll(true);
        updateState();
    });
    connect(uncheckAll, &QPushButton::clicked, this, [this] {
        m_model->checkAll(false);
        updateState();
    });
    connect(m_model.get(), &QAbstractItemModel::dataChanged, this, &RestoreDialog::updateState);
    connect(m_browse, &QToolButton::clicked, this, &RestoreDialog::pickFolder);
    // The two radio buttons share a parent and exclude each other, so a choice of either one
    // toggles this button and one connection is enough.
    connect(m_intoFolder, &QRadioButton::toggled, this, &RestoreDialog::updateState);
    connect(m_folder, &QLineEdit::textChanged, this, &RestoreDialog::updateState);
    connect(m_overwrite, &QCheckBox::toggled, this, &RestoreDialog::updateState);
    connect(m_start, &QPushButton::clicked, this, &RestoreDialog::startRestore);
    connect(m_stop, &QPushButton::clicked, this, &RestoreDialog::stopRestore);
    connect(m_close, &QPushButton::clicked, this, &RestoreDialog::reject);
    updateState();
}

// Defined here because the header only forward-declares the types its unique pointers own. `m_run`
// is declared after `m_records` and the model, so it is destroyed before them.
RestoreDialog::~RestoreDialog() = default;

// The task id, the title and the version box change only after both reads succeed; a failure
// returns with the reason from whichever read failed.
bool RestoreDialog::load(qint64 taskId, const QString& taskName, QString* error)
{
    CopyJobOptions options;
    if (!CopyJobOptions::fromRecords(*m_records, taskId, m_settings, &options, error))
        return false;
    if (!RestoreVersions::read(taskId, options.destdir, options.create_add_dir,
                               RestoreVersions::folderFormat(options.name_add_dir), &m_versionList, error))
        return false;
    m_taskId = taskId;
    m_datedFolders = options.create_add_dir;
    setWindowTitle(QStringLiteral("Восстановление из копии: ") + taskName);
    // Filling an empty combo box makes its first item current, which would emit the index signal
    // and load a tree for nothing. With signals blocked, the explicit `showVersion` below is the
    // only load.
    m_versions->blockSignals(true);
    m_versions->clear();
    // Box rows and `m_versionList` share their indexes, on which `showVersion` and `updateState`
    // rely. The version's name travels as item data and becomes the request's version.
    for (const RestoreVersion& version : qAsConst(m_versionList))
        m_versions->addItem(version.label(), version.name);
    // The newest dated version is what a user of dated sub-folders restores most often.
    const int first = m_datedFolders && m_versionList.size() > 1 ? 1 : 0;
    // With dated folders and four entries row 1 is chosen; with a single entry, or without dated
    // folders, row 0.
    m_versions->setCurrentIndex(first);
    m_versions->blockSignals(false);
    showVersion(first);
    return true;
}

void RestoreDialog::showVersion(int index)
{
    // A combo box reports -1 when it has no current item; the tree then stays as it is.
    if (index < 0 || index >= m_versionList.size())
        return;
    // A new root starts with nothing checked, so switching versions drops the earlier selection.
    m_model->setRoot(m_versionList.at(index).path);
    // The new root's folders are not read yet, so a search still in the field has to be run again
    // to read and expand them.
    if (!m_search->text().isEmpty())
        search(m_search->text());
    m_tree->setColumnWidth(VersionTreeModel::SizeColumn, 100);
    updateState();
}

void RestoreDialog::search(const QString& text)
{
    // The search looks at every name of the version, not only the folders opened so far.
    if (!text.isEmpty())
        m_model->readAll();
    // The filter is set before expanding, so only rows that pass it are opened. Empty text lifts
    // the filter but leaves opened folders open.
    m_proxy->setFilterFixedString(text);
    if (!text.isEmpty())
        m_tree->expandAll();
}

void RestoreDialog::pickFolder()
{
    const QString folder = Dialogs::instance().getExistingDirectory(
        this, QStringLiteral("Выберите каталог для восстановления"), m_folder->text());
    // An empty answer keeps the folder already typed. The native separators are for display;
    // `startRestore` converts them back.
    if (!folder.isEmpty())
        m_folder->setText(QDir::toNativeSeparators(folder));
}

QString RestoreDialog::suffixNote() const
{
    if (m_overwrite->isChecked())
        return QStringLiteral("Отличающиеся файлы на месте восстановления будут заменены файлами копии. Ничего не "
                              "удаляется.");
    // A run that has a suffix shows its own. Until then the note is an example made from the
    // clock's time at this refresh, so a restore started later may use another one.
    const QString suffix
        = m_run && !m_run->suffix().isEmpty() ? m_run->suffix() : RestoreRun::suffixAt(m_clock.currentDateTime());
    return QStringLiteral("Файл, который есть на месте восстановления и отличается от копии, сохраняется под именем "
                          "«имя")
        + suffix + QStringLiteral("». Ничего не удаляется.");
}

bool RestoreDialog::isRestoring() const
{
    // `m_run` is null before the first start and after a failed one; a finished run stays there,
    // so the pointer alone does not mean that a restore is under way.
    return m_run && m_run->isRunning();
}

// Recomputes every control from the present state rather than from what changed, so it can be
// called at any time, even from the constructor before there is a run or a version.
void RestoreDialog::updateState()
{
    const bool running = isRestoring();
    const int index = m_versions->currentIndex();
    // True only for a task with dated folders whose current row is the destination itself. Without
    // dated folders the destination is the one copy, and restoring to the original place stays
    // possible.
    const bool wholeDestination
        = m_datedFolders && index >= 0 && index < m_versionList.size() && m_versionList.at(index).isDestination();
    // The destination of a task with dated sub-folders holds every version: it has no one original place.
    m_toOriginal->setEnabled(!running && !wholeDestination);
    // This emits `toggled` and so re-enters `updateState`. The nested call finds the original
    // place already unchecked and does not switch again; the lines below then read the new choice.
    if (wholeDestination && m_toOriginal->isChecked())
        m_intoFolder->setChecked(true);
    m_intoFolder->setEnabled(!running);
    m_folder->setEnabled(!running && m_intoFolder->isChecked());
    m_browse->setEnabled(!running && m_intoFolder->isChecked());
    m_overwrite->setEnabled(!running);
    m_versions->setEnabled(!running);
    m_tree->setEnabled(!running);
    m_search->setEnabled(!running);
    m_suffix->setText(suffixNote());
    // A folder field holding only spaces counts as empty, matching the trimming in `startRestore`.
    const bool target = m_toOriginal->isChecked() || !m_folder->text().trimmed().isEmpty();
    m_start->setEnabled(!running && target && m_model->hasSelection());
    m_stop->setEnabled(running);
    m_close->setEnabled(!running);
}

void RestoreDialog::startRestore()
{
    // A public slot can be called without the button, so the running and selection checks are
    // repeated here. They also guarantee that the assignment to `m_run` below never destroys a run
    // in progress.
    if (isRestoring() || !m_model->hasSelection())
        return;
    RestoreRun::Request request;
    request.taskId = m_taskId;
    request.version = m_versions->currentData().toString();
    request.selections = m_model->selections();
    request.toOriginal = m_toOriginal->isChecked();
    request.folder = QDir::fromNativeSeparators(m_folder->text().trimmed());
    request.overwrite = m_overwrite->isChecked();
    m_run = std::make_unique<RestoreRun>(*m_records, m_settings, m_clock);
    // Connected before `start`, so that signals emitted during the start itself are not missed.
    connect(m_run.get(), &RestoreRun::progress, this,
            [this](double percent) { m_progress->setValue(qRound(percent)); });
    connect(m_run.get(), &RestoreRun::decisions, this, &RestoreDialog::addDecisions);
    connect(m_run.get(), &RestoreRun::finished, this, &RestoreDialog::restoreEnded);
    m_log->clear();
    m_progress->setValue(0);
    QString error;
    if (!m_run->start(request, &error)) {
        // Dropping the run that failed to start returns the suffix note to the clock's time and
        // leaves `isRestoring` false, so `updateState` unlocks the controls.
        m_run.reset();
        m_status->setText(error);
        Dialogs::instance().warning(this, QStringLiteral("Восстановление из копии"), error);
        updateState();
        return;
    }
    m_status->setText(QStringLiteral("Идет восстановление..."));
    updateState();
}

void RestoreDialog::stopRestore()
{
    if (!isRestoring())
        return;
    m_status->setText(QStringLiteral("Восстановление останавливается..."));
    // The run object is kept after the request: its `finished` signal still has to bring the final
    // text and unlock the window.
    m_run->stop();
}

// Escape and the window's close button also arrive here through QDialog, so this one check covers
// every usual way of closing by the user.
void RestoreDialog::reject()
{
    // A restore under way is stopped by its own button; closing the window would leave it unseen.
    if (isRestoring())
        return;
    QDialog::reject();
}

void RestoreDialog::addDecisions(const QVector<CopyDecision>& batch)
{
    QStringList lines;
    lines.reserve(batch.size());
    for (const CopyDecision& decision : batch) {
        QString line = decision.reasonText() + QStringLiteral(": ") + QDir::toNativeSeparators(decision.destination);
        if (!decision.keptAs.isEmpty())
            line += QStringLiteral(" (прежний сохранен как ") + QDir::toNativeSeparators(decision.keptAs)
                + QLatin1Char(')');
        lines.append(line);
    }
    // The whole batch goes in with one call, so the list takes one insertion rather than one per
    // file.
    m_log->addItems(lines);
}

void RestoreDialog::restoreEnded(bool clean, const QString& storeError)
{
    // The run's last line serves as its summary; a run without lines leaves the text empty.
    QString text = m_run->lines().isEmpty() ? QString() : m_run->lines().last();
    if (!storeError.isEmpty())
        text += QStringLiteral("\nЖурнал восстановления не записан в лог событий задания: ") + storeError;
    m_status->setText(text);
    // A run that did not end cleanly leaves the bar at the last percentage it reported.
    if (clean)
        m_progress->setValue(100);
    // The tree shows what the version holds; the restore changed nothing there, but a restore into a folder inside
    // the destination would show up.
    updateState();
}
