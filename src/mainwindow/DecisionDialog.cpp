/*
 * Runs one preview or check of a copy task and shows its decisions while they arrive. Batches go
 * from the run into the list model; the model's totals feed the summary, and a filter driven by
 * the kind box and the search field stands between the model and the view. The owner calls start()
 * after construction, and the run's finished signal leads to ended(), which writes the outcome and
 * emits runEnded(). The purpose given at construction settles the texts, the kinds offered and
 * whether there is a log pane.
 */
#include "mainwindow/DecisionDialog.h"

#include "job/RunSummary.h"

#include "copyjob/DecisionRun.h"
#include "mainwindow/DecisionListModel.h"
#include "scheduler/RunnerRecords.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

using Kind = CopyDecision::Kind;

// One entry of the kind box: its label in UTF-8 and the kinds it lets through. The entry for
// everything carries an empty list.
struct KindChoice
{
    const char* text;
    QVector<Kind> kinds;
};

// Gives the entries of the kind box for a purpose. An entry's position is also its index in the
// box, and the first one is the filter a new dialog starts with: everything for a preview, only
// the differences for a check. The tables are static, so the returned reference stays valid.
const QVector<KindChoice>& choicesFor(CopyPurpose purpose)
{
    // The groups for replaced and kept files are spelt out again in showSummary(). Change both
    // together, or the summary's numbers will no longer match what the filter lists.
    static const QVector<KindChoice> preview = {
        {"Все", {}},
        {"Будет скопировано", {Kind::New}},
        {"Будет заменено", {Kind::Newer, Kind::SizeDiffers, Kind::Md5Differs, Kind::TypeChanged}},
        {"Останется как есть", {Kind::Unchanged, Kind::NotOverwritten}},
        {"Исключено", {Kind::Excluded}},
        {"Будет удалено очисткой", {Kind::Removed}},
    };
    static const QVector<KindChoice> verify = {
        {"Все отличия", {Kind::Differs, Kind::Missing, Kind::Extra}},
        {"Все", {}},
        {"Отличается от источника", {Kind::Differs}},
        {"Отсутствует в копии", {Kind::Missing}},
        {"Лишний в копии", {Kind::Extra}},
        {"Совпадает", {Kind::Unchanged}},
        {"Исключено", {Kind::Excluded}},
    };
    return purpose == CopyPurpose::Verify ? verify : preview;
}

// Adds up the given kinds: counts of 3 and 4 give "7", or "7 (...)" with the summed size in the
// brackets. An empty list gives 0 here, not the count of everything.
QString countText(const CopyDecisionTotals& totals, const QVector<Kind>& kinds, bool withSize)
{
    qint64 count = 0;
    qint64 bytes = 0;
    for (Kind kind : kinds) {
        count += totals.count(kind);
        bytes += totals.size(kind);
    }
    return withSize ? QString::number(count) + QStringLiteral(" (") + RunSummary::sizeText(bytes) + QLatin1Char(')')
                    : QString::number(count);
}

} // namespace

// Members are initialised in the order the class declares them, whatever the order of this list,
// so m_records must stay declared before m_run, which is built from it.
DecisionDialog::DecisionDialog(CopyPurpose purpose, std::unique_ptr<RunnerRecords> records,
                               const ProgramSettings& settings, const Clock* clock, QWidget* parent)
    : QDialog(parent)
    , m_purpose(purpose)
    , m_records(std::move(records))
    , m_run(std::make_unique<DecisionRun>(*m_records, settings, clock))
    , m_model(new DecisionListModel(this))
    , m_filter(new DecisionFilter(this))
{
    const bool verify = purpose == CopyPurpose::Verify;
    setObjectName(verify ? QStringLiteral("verifyDialog") : QStringLiteral("previewDialog"));
    resize(900, 560);
    auto* layout = new QVBoxLayout(this);
    m_summary = new QLabel(this);
    m_summary->setObjectName(QStringLiteral("summaryLabel"));
    m_summary->setWordWrap(true);
    m_summary->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(m_summary);
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("progressBar"));
    m_progress->setRange(0, 100);
    layout->addWidget(m_progress);

    auto* filters = new QHBoxLayout;
    m_kinds = new QComboBox(this);
    m_kinds->setObjectName(QStringLiteral("kindFilter"));
    m_kinds->setToolTip(QStringLiteral("Показать только записи выбранного вида"));
    // Added in the table's order, because chooseKinds() uses the box's index to look up the table.
    for (const KindChoice& choice : choicesFor(purpose))
        m_kinds->addItem(QString::fromUtf8(choice.text));
    m_text = new QLineEdit(this);
    m_text->setObjectName(QStringLiteral("textFilter"));
    m_text->setPlaceholderText(QStringLiteral("Поиск по пути"));
    m_text->setToolTip(QStringLiteral("Показать только записи, путь которых содержит этот текст"));
    m_text->setClearButtonEnabled(true);
    filters->addWidget(m_kinds);
    filters->addWidget(m_text, 1);
    layout->addLayout(filters);

    m_filter->setSourceModel(m_model);
    m_list = new QTreeView(this);
    m_list->setObjectName(QStringLiteral("decisionList"));
    m_list->setModel(m_filter);
    // Rows of one height let the view place a hundred thousand of them without measuring each.
    m_list->setUniformRowHeights(true);
    m_list->setRootIsDecorated(false);
    m_list->setItemsExpandable(false);
    m_list->setAlternatingRowColors(true);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->header()->setStretchLastSection(true);
    m_list->setColumnWidth(DecisionListModel::ReasonColumn, 220);
    m_list->setColumnWidth(DecisionListModel::SizeColumn, 90);
    m_list->setColumnWidth(DecisionListModel::SourceColumn, 280);
    if (verify) {
        // The check reads like a job: its log below the list of what it found.
        auto* splitter = new QSplitter(Qt::Vertical, this);
        splitter->addWidget(m_list);
        m_log = new QPlainTextEdit(this);
        m_log->setObjectName(QStringLiteral("logView"));
        m_log->setReadOnly(true);
        m_log->setLineWrapMode(QPlainTextEdit::NoWrap);
        splitter->addWidget(m_log);
        // Spare height is shared three to one between the list and the log.
        splitter->setStretchFactor(0, 3);
        splitter->setStretchFactor(1, 1);
        layout->addWidget(splitter, 1);
    } else {
        layout->addWidget(m_list, 1);
    }

    auto* bottom = new QHBoxLayout;
    m_result = new QLabel(this);
    m_result->setObjectName(QStringLiteral("resultLabel"));
    bottom->addWidget(m_result, 1);
    m_stop = new QPushButton(QStringLiteral("Остановить"), this);
    m_stop->setObjectName(QStringLiteral("stopButton"));
    m_stop->setToolTip(verify ? QStringLiteral("Остановить проверку копии") : QStringLiteral("Остановить просмотр"));
    m_close = new QPushButton(QStringLiteral("Закрыть"), this);
    m_close->setObjectName(QStringLiteral("closeButton"));
    m_close->setToolTip(verify ? QStringLiteral("Закрыть окно проверки, остановив ее")
                               : QStringLiteral("Закрыть окно просмотра, остановив его"));
    bottom->addWidget(m_stop);
    bottom->addWidget(m_close);
    layout->addLayout(bottom);

    connect(m_kinds, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &DecisionDialog::chooseKinds);
    connect(m_text, &QLineEdit::textChanged, m_filter, &DecisionFilter::setText);
    // The button only asks the run to stop; the dialog changes its state when finished arrives.
    connect(m_stop, &QPushButton::clicked, m_run.get(), &DecisionRun::stop);
    connect(m_close, &QPushButton::clicked, this, &QDialog::close);
    // Connected before start() can launch the run, so that no early batch and no early end is
    // missed.
    connect(m_run.get(), &DecisionRun::decisions, this, &DecisionDialog::takeBatch);
    // The cast cuts the fraction off: 99.9 shows as 99, so the bar does not look full too early.
    connect(m_run.get(), &DecisionRun::progress, this, [this](double percent) { m_progress->setValue(int(percent)); });
    connect(m_run.get(), &DecisionRun::finished, this, &DecisionDialog::ended);
    // The box took its first entry while it was being filled, before its signal was connected, so
    // the first filter has to be set by hand.
    chooseKinds(0);
    showSummary();
}

DecisionDialog::~DecisionDialog()
{
    // The job reads the records until it ends.
    m_run.reset();
}

// Starts the run for the task; on failure the reason appears in the result line too. `error` must
// not be null, since it is read here when the run does not start.
bool DecisionDialog::start(qint64 taskId, const QString& taskName, QString* error)
{
    setWindowTitle((m_purpose == CopyPurpose::Verify ? QStringLiteral("Проверка копии: ")
                                                     : QStringLiteral("Предварительный просмотр: "))
                   + taskName);
    // Set before the start, so that a failure's reason replaces it and not the other way round.
    m_result->setText(m_purpose == CopyPurpose::Verify ? QStringLiteral("Идет проверка копии...")
                                                       : QStringLiteral("Идет просмотр..."));
    if (!m_run->start(taskId, m_purpose, QString(), error)) {
        m_result->setText(*error);
        m_stop->setEnabled(false);
        return false;
    }
    return true;
}

bool DecisionDialog::isRunning() const
{
    return m_run->isRunning();
}

void DecisionDialog::takeBatch(const QVector<CopyDecision>& batch)
{
    // The model comes first, since the summary is read from its totals. Those cover every entry
    // taken in, also the ones the filter hides.
    m_model->append(batch);
    showSummary();
}

// Rebuilds the whole line from the model's totals, so it may be called at any moment, even before
// the first batch. Excluded entries are given as a count without a size.
void DecisionDialog::showSummary()
{
    const CopyDecisionTotals& t = m_model->totals();
    if (m_purpose == CopyPurpose::Verify) {
        m_summary->setText(QStringLiteral("Совпадает: ") + countText(t, {Kind::Unchanged}, true)
                           + QStringLiteral("   Отличается: ") + countText(t, {Kind::Differs}, true)
                           + QStringLiteral("   Отсутствует в копии: ") + countText(t, {Kind::Missing}, true)
                           + QStringLiteral("   Лишних в копии: ") + countText(t, {Kind::Extra}, true)
                           + QStringLiteral("   Исключено: ") + countText(t, {Kind::Excluded}, false));
        return;
    }
    m_summary->setText(
        QStringLiteral("Будет скопировано: ") + countText(t, {Kind::New}, true) + QStringLiteral("   Будет заменено: ")
        + countText(t, {Kind::Newer, Kind::SizeDiffers, Kind::Md5Differs, Kind::TypeChanged}, true)
        + QStringLiteral("   Останется как есть: ") + countText(t, {Kind::Unchanged, Kind::NotOverwritten}, true)
        + QStringLiteral("   Исключено: ") + countText(t, {Kind::Excluded}, false)
        + QStringLiteral("   Будет удалено очисткой: ") + countText(t, {Kind::Removed}, true));
}

// Closes the run's display: the bar, the summary, the result line and the log. A stopped run ends
// here as well.
void DecisionDialog::ended()
{
    m_stop->setEnabled(false);
    // The bar is filled after a stop too; the result text tells the two endings apart.
    m_progress->setValue(100);
    showSummary();
    const CopyDecisionTotals& t = m_model->totals();
    QString text;
    // Asked first, because a stopped check has seen only part of the files and must not report
    // that the copy matches.
    if (m_run->wasStopped()) {
        text = m_purpose == CopyPurpose::Verify ? QStringLiteral("Проверка копии остановлена")
                                                : QStringLiteral("Просмотр остановлен");
    } else if (m_purpose == CopyPurpose::Verify) {
        // A match needs both counts at zero, since a file that could not be checked proves
        // nothing. With 3 differences and 2 errors the line ends in "отличий: 3. Ошибок: 2".
        text = t.differences() == 0 && m_run->errorCount() == 0
            ? QStringLiteral("Копия совпадает с источником")
            : QStringLiteral("Копия отличается от источника, отличий: ") + QString::number(t.differences());
    } else {
        text = QStringLiteral("Просмотр завершен, ничего не записано");
    }
    if (m_run->errorCount() > 0)
        text += QStringLiteral(". Ошибок: ") + QString::number(m_run->errorCount());
    m_result->setText(text);
    // Only a check has the log pane. A preview puts its log lines into the result's tooltip, and
    // only when there were errors.
    if (m_log)
        m_log->setPlainText(m_run->logLines().join(QLatin1Char('\n')));
    else if (m_run->errorCount() > 0)
        m_result->setToolTip(m_run->logLines().join(QLatin1Char('\n')));
    // Sent last, so that a listener finds the final texts in place.
    emit runEnded();
}

void DecisionDialog::chooseKinds(int index)
{
    const QVector<KindChoice>& choices = choicesFor(m_purpose);
    // A combo box sends -1 when it has no current entry; the filter then keeps its kinds.
    if (index >= 0 && index < choices.size())
        m_filter->setKinds(choices.at(index).kinds);
}

void DecisionDialog::closeEvent(QCloseEvent* event)
{
    // Without this, a dialog that is merely hidden on closing, not deleted, would leave its run
    // working unseen.
    m_run->stop();
    QDialog::closeEvent(event);
}

QString DecisionDialog::summaryText() const
{
    return m_summary->text();
}

QString DecisionDialog::resultText() const
{
    return m_result->text();
}
