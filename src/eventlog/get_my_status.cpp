/*
 * Lists a task's kept runs, charts them and shows the log lines of the chosen run or of the whole
 * log. Showing the dialog and refreshing it take the same path: readRuns fills m_runs, the tree
 * and the chart, chooseFirst picks an entry, and chooseRun brings its lines. A single run's text
 * is read here, while the whole log is asked for through the viewLog signal. The tree's items hold
 * positions in m_runs, so the two must be rebuilt together.
 */
#include "get_my_status.h"

#include "ui_get_status.h"

#include "LogLineModel.h"
#include "LogLineView.h"
#include "LogLines.h"
#include "app/AppPaths.h"
#include "app/WindowStateFile.h"
#include "job/RunSummary.h"

#include <QAction>
#include <QCheckBox>
#include <QClipboard>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QMenu>
#include <QSplitter>
#include <QSqlDatabase>
#include <QToolTip>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QLineSeries>
#include <QtCharts/QScatterSeries>
#include <QtCharts/QValueAxis>

#include <algorithm>

using namespace QtCharts;

namespace {

// The run list's item data: the run's index in runs(), -1 for the whole log.
constexpr int runIndexRole = Qt::UserRole;

// The order is that of the header labels in buildRunViews, counted from 0, so a column added here
// needs its label at the same place there.
enum Column
{
    StartColumn,
    DurationColumn,
    ResultColumn,
    CopiedColumn,
    ReplacedColumn,
    SkippedColumn,
    FailedColumn,
    WrittenColumn
};

// A negative count gives an empty cell, while 0 is still shown as a number.
QString countOrBlank(qint64 count)
{
    return count >= 0 ? RunSummary::countText(count) : QString();
}

} // namespace

get_my_status::get_my_status(QWidget* parent)
    : QDialog(parent)
    , m_ui(std::make_unique<Ui::get_status>())
    , m_dataFolder(AppPaths::computeProgramDataFolder())
{
    m_ui->setupUi(this);
    const WindowStateFile::Content saved = WindowStateFile::read(m_dataFolder + QStringLiteral("/size_err.dat"));
    // Qt restores a cut-off geometry as a dialog of one pixel; the form's size is the safer choice, as for the
    // main window.
    if (saved.complete && !saved.geometry.isEmpty())
        restoreGeometry(saved.geometry);
    buildRunViews();
}

// Defined here, where Ui::get_status is a complete type, because unique_ptr needs that to delete
// it.
get_my_status::~get_my_status() = default;

void get_my_status::buildRunViews()
{
    LogLineView* list = m_ui->messageList;
    // The widgets made here start without a parent; the splitters and layouts they are added to
    // give them one, and the dialog deletes them with its other children.
    m_runList = new QTreeWidget;
    m_runList->setObjectName(QStringLiteral("runList"));
    m_runList->setRootIsDecorated(false);
    m_runList->setUniformRowHeights(true);
    m_runList->setHeaderLabels({QStringLiteral("Запуск"), QStringLiteral("Длительность"), QStringLiteral("Итог"),
                                QStringLiteral("Скопировано"), QStringLiteral("Заменено"), QStringLiteral("Пропущено"),
                                QStringLiteral("Ошибок"), QStringLiteral("Записано")});
    m_runList->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_chart = new QChartView;
    m_chart->setObjectName(QStringLiteral("runChart"));
    m_chart->setRenderHint(QPainter::Antialiasing);
    // The dialog may still be made as small as the log list alone once was.
    m_chart->setMinimumSize(60, 20);
    m_runList->setMinimumSize(60, 20);
    list->setMinimumSize(60, 20);
    m_errorsOnly = new QCheckBox(QStringLiteral("Только ошибки"));
    m_errorsOnly->setObjectName(QStringLiteral("errorsOnly"));

    auto* runs = new QSplitter(Qt::Horizontal);
    runs->setMinimumSize(60, 20);
    runs->addWidget(m_runList);
    runs->addWidget(m_chart);
    runs->setStretchFactor(0, 3);
    runs->setStretchFactor(1, 2);
    auto* lines = new QWidget;
    auto* linesLayout = new QVBoxLayout(lines);
    linesLayout->setContentsMargins(0, 0, 0, 0);
    linesLayout->addWidget(m_errorsOnly);
    // The list leaves the form's grid before it joins the inner layout, since the grid gets the
    // outer splitter instead.
    m_ui->gridLayout_2->removeWidget(list);
    linesLayout->addWidget(list);
    auto* split = new QSplitter(Qt::Vertical);
    split->addWidget(runs);
    split->addWidget(lines);
    split->setStretchFactor(1, 2);
    m_ui->gridLayout_2->addWidget(split, 0, 0);

    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // Tooltip events of a scroll area arrive at its viewport, so a filter on the list itself would
    // not see them.
    list->viewport()->installEventFilter(this);
    auto* copy = new QAction(QStringLiteral("Копировать"), list);
    copy->setShortcut(QKeySequence::Copy);
    // The copy key acts only while the list or a child of it has the focus; the default context
    // would claim it for the whole dialog.
    copy->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    list->addAction(copy);
    connect(copy, &QAction::triggered, this, &get_my_status::copySelection);
    // Whoever fills the list, the filter holds for what it shows: the list's model keeps it.
    connect(m_errorsOnly, &QCheckBox::toggled, this, &get_my_status::applyFilter);
    // The current item is null when the tree loses its last one, hence the test. The entry of the
    // whole log passes on its -1.
    connect(m_runList, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* item) {
        if (item)
            chooseRun(item->data(StartColumn, runIndexRole).toInt());
    });
}

LogLineView* get_my_status::messageList() const
{
    return m_ui->messageList;
}

QTreeWidget* get_my_status::runList() const
{
    return m_runList;
}

QCheckBox* get_my_status::errorsOnly() const
{
    return m_errorsOnly;
}

QChartView* get_my_status::runChart() const
{
    return m_chart;
}

QMenu* get_my_status::createContextMenu()
{
    auto* menu = new QMenu;
    menu->addAction(QStringLiteral("Очистить лог ошибок"), this, &get_my_status::clsErr);
    menu->addAction(QStringLiteral("Обновить лог"), this, &get_my_status::update);
    return menu;
}

// setupUi connects this slot by its name, so renaming it or the list's object cuts off the menu
// without a compile error.
void get_my_status::on_messageList_customContextMenuRequested(const QPoint& pos)
{
    // exec returns once the menu is closed, so the menu can be deleted at the end of this scope.
    // The position comes in viewport coordinates, as for every scroll area.
    std::unique_ptr<QMenu> menu(createContextMenu());
    menu->exec(m_ui->messageList->viewport()->mapToGlobal(pos));
}

void get_my_status::clsErr()
{
    // The signal goes first, so that a directly connected receiver has finished before the runs
    // are read again.
    emit doClsErr(m_taskId);
    m_ui->messageList->clear();
    readRuns();
}

// Hides QWidget::update(): a call on this class reads the log anew instead of scheduling a
// repaint.
void get_my_status::update()
{
    // A refresh keeps the whole log where the user chose it; otherwise it chooses as an opening does.
    const bool whole = m_taskId == m_shownTask && m_wholeChosen;
    readRuns();
    chooseFirst(whole);
}

void get_my_status::showEvent(QShowEvent* event)
{
    // The task must be set before the dialog is shown, since the runs are read for m_taskId as it
    // is now.
    readRuns();
    chooseFirst(false);
    QDialog::showEvent(event);
}

void get_my_status::chooseFirst(bool whole)
{
    // The whole log of a hundred runs is a million lines read as one text, while the newest run is what a user looks
    // for first; a running job's lines are only in the whole log, so a running task opens on it.
    const bool newest = !whole && !m_runs.isEmpty() && !(m_isRunning && m_isRunning(m_taskId));
    {
        // Blocked, because the selection would otherwise call chooseRun as well and load the lines
        // twice. Item 0 is the whole log, so the newest run, index 0 in m_runs, is item 1.
        const QSignalBlocker blocker(m_runList);
        m_runList->setCurrentItem(m_runList->topLevelItem(newest ? 1 : 0));
    }
    chooseRun(newest ? 0 : -1);
}

void get_my_status::closeEvent(QCloseEvent* event)
{
    WindowStateFile::write(m_dataFolder + QStringLiteral("/size_err.dat"), saveGeometry());
    event->accept();
}

void get_my_status::readRuns()
{
    m_runs.clear();
    // Without a database (a viewer on its own) there are no runs to list; the log is what the window gives.
    if (QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false).isOpen()) {
        QString error;
        // A failed read may leave part of the runs behind; the list then shows none of them.
        if (!RunRecords::readRuns(m_taskId, m_runs, &error))
            m_runs.clear();
    }
    // Clearing the tree and setting its current item would otherwise call chooseRun in the middle
    // of the rebuild. Which lines to show is left to the caller.
    const QSignalBlocker blocker(m_runList);
    m_runList->clear();
    // Given the tree as parent, this item is in it at once as row 0, ahead of the runs added
    // below; run i therefore stands in row i + 1, which chooseFirst relies on.
    auto* whole = new QTreeWidgetItem(m_runList, QStringList{QStringLiteral("Весь журнал")});
    whole->setData(StartColumn, runIndexRole, -1);
    QList<QTreeWidgetItem*> items;
    for (int i = 0; i < m_runs.size(); ++i) {
        const RunRecord& run = m_runs.at(i);
        const RunCounts& c = run.counts;
        auto* item = new QTreeWidgetItem;
        item->setData(StartColumn, runIndexRole, i);
        item->setText(StartColumn,
                      c.started.isValid() ? c.started.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss"))
                                          : QStringLiteral("ранее"));
        // Duration and result are filled only for a recorded run; any other gets its first log
        // line as a tooltip instead.
        if (run.recorded) {
            item->setText(DurationColumn, RunSummary::durationText(c.durationSeconds()));
            item->setText(ResultColumn, RunSummary::resultText(c.result));
            item->setForeground(ResultColumn, RunSummary::resultColour(c.result));
            item->setBackground(ResultColumn, RunSummary::resultBackground(c.result));
            if (!c.firstError.isEmpty())
                item->setToolTip(ResultColumn, c.firstError);
        }
        item->setText(CopiedColumn, countOrBlank(c.copied));
        item->setText(ReplacedColumn, countOrBlank(c.replaced));
        item->setText(SkippedColumn, countOrBlank(c.skipped));
        item->setText(FailedColumn, countOrBlank(c.failed));
        item->setText(WrittenColumn, c.bytesWritten >= 0 ? RunSummary::sizeText(c.bytesWritten) : QString());
        if (!run.recorded)
            item->setToolTip(StartColumn, run.firstLine);
        items.append(item);
    }
    m_runList->addTopLevelItems(items);
    m_runList->setCurrentItem(whole);
    fillChart();
}

// Builds a new chart from m_runs at each call and puts it in place of the old one, so no series or
// axis has to be emptied.
void get_my_status::fillChart()
{
    auto* chart = new QChart;
    chart->legend()->setAlignment(Qt::AlignBottom);
    auto* duration = new QLineSeries;
    duration->setName(QStringLiteral("Длительность, сек."));
    auto* written = new QLineSeries;
    written->setName(QStringLiteral("Записано, МБ"));
    auto* failed = new QScatterSeries;
    failed->setName(QStringLiteral("С ошибками"));
    failed->setColor(QColor(200, 0, 0));
    failed->setMarkerSize(9);
    // Starting from 1 keeps both value axes from shrinking to an empty range when there are no
    // runs or all values are zero.
    double longest = 1;
    double most = 1;
    int number = 0;
    // Oldest first, so that time runs to the right.
    for (int i = m_runs.size() - 1; i >= 0; --i) {
        const RunRecord& run = m_runs.at(i);
        // Counted before the test below, so a run without a record keeps its place on the axis but
        // gets no point. Of three runs, index 2 becomes number 1 and index 0 number 3.
        ++number;
        if (!run.recorded)
            continue;
        const double seconds = qMax<qint64>(0, run.counts.durationSeconds());
        duration->append(number, seconds);
        longest = std::max(longest, seconds);
        if (run.counts.bytesWritten >= 0) {
            const double megabytes = run.counts.bytesWritten / (1024.0 * 1024.0);
            written->append(number, megabytes);
            most = std::max(most, megabytes);
        }
        // The mark has the run's duration as its height, so it lies on the duration line.
        if (run.counts.result != RunCounts::Result::Clean)
            failed->append(number, seconds);
    }
    // Series and axes must belong to the chart before attachAxis can join them; the chart owns
    // them from then on.
    chart->addSeries(duration);
    chart->addSeries(written);
    chart->addSeries(failed);
    auto* runs = new QValueAxis;
    runs->setLabelFormat(QStringLiteral("%d"));
    // Leaves a free place on both sides of the points: three runs give 0 to 4, none gives 0 to 2.
    runs->setRange(0, qMax(1, number) + 1);
    runs->setTitleText(QStringLiteral("Запуск"));
    auto* seconds = new QValueAxis;
    seconds->setRange(0, longest * 1.1);
    seconds->setLabelFormat(QStringLiteral("%.0f"));
    auto* megabytes = new QValueAxis;
    megabytes->setRange(0, most * 1.1);
    megabytes->setLabelFormat(QStringLiteral("%.1f"));
    chart->addAxis(runs, Qt::AlignBottom);
    chart->addAxis(seconds, Qt::AlignLeft);
    chart->addAxis(megabytes, Qt::AlignRight);
    // Durations and failure marks share the left axis in seconds, while the written megabytes have
    // their own on the right. The casts give the braced list one element type.
    for (QAbstractSeries* series : {static_cast<QAbstractSeries*>(duration), static_cast<QAbstractSeries*>(failed)}) {
        series->attachAxis(runs);
        series->attachAxis(seconds);
    }
    written->attachAxis(runs);
    written->attachAxis(megabytes);
    // setChart hands the previous chart back to the caller, so it is deleted here, after the view
    // has let go of it.
    QChart* old = m_chart->chart();
    m_chart->setChart(chart);
    delete old;
}

void get_my_status::chooseRun(int index)
{
    // Both members are kept for update(), which stays on the whole log only if that was chosen for
    // the same task.
    m_shownTask = m_taskId;
    // An index outside m_runs also means the whole log: with three runs, -1 and 3 do, while 2 is
    // the oldest run.
    m_wholeChosen = index < 0 || index >= m_runs.size();
    if (m_wholeChosen) {
        emit viewLog(m_taskId);
        return;
    }
    QByteArray text;
    QString error;
    // On failure the error text takes the place of the log, so the lines of the run chosen before
    // do not stay under the new choice.
    if (!RunRecords::readLogText(m_taskId, m_runs.at(index).runPos, text, &error))
        text = error.toUtf8();
    LogLines::show(m_ui->messageList, text);
}

void get_my_status::applyFilter()
{
    m_ui->messageList->setErrorsOnly(m_errorsOnly->isChecked());
}

QString get_my_status::selectedText() const
{
    return m_ui->messageList->selectedLines().join(QLatin1Char('\n'));
}

void get_my_status::copySelection()
{
    QGuiApplication::clipboard()->setText(selectedText());
}

bool get_my_status::eventFilter(QObject* watched, QEvent* event)
{
    LogLineView* list = m_ui->messageList;
    // Rows are all as wide as the widest line, so the row's right edge alone does not tell whether
    // its own text is cut off. In a viewport of 400 pixels with rows of 900, a text of 300 passes
    // the first width test but fails the second and gets no tooltip.
    if (watched == list->viewport() && event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const QModelIndex index = list->indexAt(help->pos());
        // An invalid index gives an empty text. The text is escaped for the tooltip because a "<"
        // in a log line would otherwise be read as markup.
        const QString text = index.data().toString();
        // A line wider than the list is shown whole, wrapped, in its tooltip.
        if (index.isValid() && list->visualRect(index).right() > list->viewport()->width()
            && QFontMetrics(list->font()).horizontalAdvance(text) > list->viewport()->width())
            QToolTip::showText(help->globalPos(),
                               QStringLiteral("<p style='white-space:pre-wrap'>") + text.toHtmlEscaped()
                                   + QStringLiteral("</p>"),
                               list);
        else
            QToolTip::hideText();
        // The event ends here even when no tooltip is shown, so the view's own tooltip handling
        // does not run.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}
