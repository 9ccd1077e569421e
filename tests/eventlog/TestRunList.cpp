// The event viewer's runs through the real dialog over a real database: newest first with their results and counts,
// runs of before without a record, a chosen run's lines, error lines marked and filtered, and the copy of lines.
#include "TestSupport.h"

#include "db/RunRecords.h"
#include "db/UnsavedRunEnds.h"
#include "eventlog/LogLineView.h"
#include "eventlog/LogLines.h"
#include "eventlog/get_my_status.h"

#include <QCheckBox>
#include <QSignalSpy>
#include <QTreeWidget>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QXYSeries>
#include <QtTest>

namespace {

// The runs are placed by minutes after this time: 0, 60 and 120 give 08:00, 09:00 and 10:00.
const QDateTime morning(QDate(2026, 3, 2), QTime(8, 0));

// Builds the end of a recorded run that took 65 seconds. Any result other than Clean gives the
// state FinishedWithErrors, so a stopped run has it too, but only WithErrors gets failed files,
// two of them.
RunEnd end(qint64 taskId, const QStringList& lines, RunCounts::Result result, int minutes, qint64 copied)
{
    RunEnd e;
    e.taskId = taskId;
    e.lines = lines;
    e.state = result == RunCounts::Result::Clean ? RunState::FinishedWithoutErrors : RunState::FinishedWithErrors;
    e.recorded = true;
    e.counts.started = morning.addSecs(minutes * 60);
    e.counts.ended = morning.addSecs(minutes * 60 + 65);
    e.counts.result = result;
    e.counts.copied = copied;
    e.counts.replaced = 1;
    e.counts.skipped = 1204;
    e.counts.failed = result == RunCounts::Result::WithErrors ? 2 : 0;
    // 3.1 times 1024 to the third power, rounded down, which the run list has to show as "3,1 ГБ".
    e.counts.bytesWritten = 3328599654LL;
    e.counts.foldersMade = 0;
    e.counts.removed = 0;
    return e;
}

// With visibleOnly the list itself says which lines its filter lets through. Otherwise the lines
// are gathered by index up to lineCount.
QStringList shownLines(const LogLineView* list, bool visibleOnly = false)
{
    if (visibleOnly)
        return list->shownLines();
    QStringList lines;
    for (int i = 0; i < list->lineCount(); ++i)
        lines.append(list->lineText(i));
    return lines;
}

const QString cleanLine = QStringLiteral("Копирование '/дом/файл.txt'; OK");
// The failure comes after the task's name, so it has to be found inside the line and not just at
// its start.
const QString errorLine = QStringLiteral("Задание Ночная Ошибка открытия: /дом/закрытый Отказано в доступе");

} // namespace

// Each test opens a real viewer over a database that init makes anew. With the runs stored there
// the run list has five rows, which the tests address by index: 0 is the whole log, 1 the stopped
// run of 10:00, 2 the run with errors of 09:00, 3 the clean run of 08:00 and 4 the old run without
// a record.
class TestRunList : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void runsAreListedNewestFirst();
    void choosingARunShowsItsLines();
    void openingChoosesTheNewestRunUnlessTheTaskRuns_data();
    void openingChoosesTheNewestRunUnlessTheTaskRuns();
    void errorLinesAreMarkedAndFiltered_data();
    void errorLinesAreMarkedAndFiltered();
    void chosenLinesAreCopied();

private:
    std::unique_ptr<TestSupport::DataHome> m_home;
    // Holds the database file and removes it when destroyed, so the connection has to be closed
    // before this is reset.
    std::unique_ptr<QTemporaryDir> m_dir;
    qint64 m_id = -1;
};

void TestRunList::init()
{
    m_home = std::make_unique<TestSupport::DataHome>();
    QVERIFY(m_home->isValid());
    m_dir = std::make_unique<QTemporaryDir>();
    const QString path = m_dir->path() + QStringLiteral("/RUZU.FDB");
    // createDatabase returns the error text, and an empty one means success. Comparing it with
    // QString() puts the text into the report when it fails.
    QCOMPARE(TestSupport::createDatabase(path), QString());
    QVERIFY(TestSupport::openDefault(path));
    m_id = TestSupport::addCopyTask(QStringLiteral("Ночная"));
    QVERIFY(m_id > 0);
    // A run kept before runs were recorded, then three recorded ones.
    QVERIFY(TestSupport::executeProcedure(
        QStringLiteral("WRITETASKSTATUS"),
        {m_id, QStringLiteral("Задание Ночная Начало работы: 01.03.2026 07:00:00\nстарый"), 0}));
    UnsavedRunEnds ends;
    QString error;
    // The runs are stored oldest first, so a list that merely kept the order of storing would fail
    // the test for newest first.
    QVERIFY2(ends.store(end(m_id, {QStringLiteral("первый"), cleanLine}, RunCounts::Result::Clean, 0, 10), &error),
             qPrintable(error));
    QVERIFY2(ends.store(end(m_id, {QStringLiteral("второй"), cleanLine, errorLine, cleanLine},
                            RunCounts::Result::WithErrors, 60, 1204),
                        &error),
             qPrintable(error));
    QVERIFY2(ends.store(end(m_id, {QStringLiteral("третий")}, RunCounts::Result::Stopped, 120, 0), &error),
             qPrintable(error));
}

// Undoes init in reverse. The database is closed first, because a folder with an open file in it
// cannot be removed on every platform.
void TestRunList::cleanup()
{
    TestSupport::closeDefault();
    m_dir.reset();
    m_home.reset();
}

void TestRunList::runsAreListedNewestFirst()
{
    get_my_status viewer;
    viewer.setTaskId(m_id);
    viewer.show();
    QTreeWidget* runs = viewer.runList();
    // One row for the whole log and four for the runs.
    QCOMPARE(runs->topLevelItemCount(), 5);
    QCOMPARE(runs->topLevelItem(0)->text(0), QStringLiteral("Весь журнал"));
    // The viewer opens on the newest run.
    QCOMPARE(runs->currentItem(), runs->topLevelItem(1));
    const QStringList starts{runs->topLevelItem(1)->text(0), runs->topLevelItem(2)->text(0),
                             runs->topLevelItem(3)->text(0), runs->topLevelItem(4)->text(0)};
    // The start of the last run was stored nowhere but in the first line of its log, so it has to
    // be read from that text.
    QCOMPARE(starts,
             (QStringList{QStringLiteral("02.03.2026 10:00:00"), QStringLiteral("02.03.2026 09:00:00"),
                          QStringLiteral("02.03.2026 08:00:00"), QStringLiteral("01.03.2026 07:00:00")}));
    QTreeWidgetItem* failed = runs->topLevelItem(2);
    // From 09:00:00 to 09:01:05 are 65 seconds, and the seconds are padded to two digits.
    QCOMPARE(failed->text(1), QStringLiteral("1 мин. 05 сек."));
    QCOMPARE(failed->text(2), QStringLiteral("С ошибками"));
    QCOMPARE(failed->background(2).color(), QColor(Qt::yellow));
    // Columns 3 and 5 are the copied and the skipped files. Both are 1204 here, to show the blank
    // between the thousands.
    QCOMPARE(failed->text(3), QStringLiteral("1 204"));
    QCOMPARE(failed->text(5), QStringLiteral("1 204"));
    QCOMPARE(failed->text(6), QStringLiteral("2"));
    QCOMPARE(failed->text(7), QStringLiteral("3,1 ГБ"));
    QCOMPARE(runs->topLevelItem(1)->text(2), QStringLiteral("Остановлено"));
    QCOMPARE(runs->topLevelItem(3)->text(2), QStringLiteral("Без ошибок"));
    QCOMPARE(runs->topLevelItem(3)->foreground(2).color(), QColor(0, 110, 0));
    // The run of before has its log only: no result, no counts.
    QCOMPARE(runs->topLevelItem(4)->text(2), QString());
    QCOMPARE(runs->topLevelItem(4)->text(3), QString());

    // The chart has a point per recorded run, oldest first, and marks the two that did not end clean.
    QtCharts::QChart* chart = viewer.runChart()->chart();
    QCOMPARE(chart->series().size(), 3);
    // The series are taken by position: 0 holds the durations and 2 the marks. qobject_cast gives
    // null for another kind of series, so the check below has to come before they are used.
    const auto* duration = qobject_cast<QtCharts::QXYSeries*>(chart->series().at(0));
    const auto* marked = qobject_cast<QtCharts::QXYSeries*>(chart->series().at(2));
    QVERIFY(duration && marked);
    QCOMPARE(duration->count(), 3);
    // x is the place of the run and y its length in seconds. The old run was stored first and has
    // no point, and the first recorded one stands at 2. The run with errors follows at 3, where
    // the first mark is expected.
    QCOMPARE(duration->at(0), QPointF(2, 65));
    QCOMPARE(marked->count(), 2);
    QCOMPARE(marked->at(0).x(), 3.0);
}

void TestRunList::choosingARunShowsItsLines()
{
    get_my_status viewer;
    viewer.setTaskId(m_id);
    // The spy is attached before show() so that a request made while opening would be counted.
    // Nothing answers viewLog in this test, so lines that appear must come from the database.
    QSignalSpy viewLog(&viewer, &get_my_status::viewLog);
    viewer.show();
    // It opens on the newest run, read from the database without the window.
    QCOMPARE(viewLog.size(), 0);
    QCOMPARE(shownLines(viewer.messageList()), QStringList{QStringLiteral("третий")});
    viewer.runList()->setCurrentItem(viewer.runList()->topLevelItem(2));
    QCOMPARE(shownLines(viewer.messageList()),
             (QStringList{QStringLiteral("второй"), cleanLine, errorLine, cleanLine}));
    // The old run was stored as one text with a line break in it and comes back as two lines.
    viewer.runList()->setCurrentItem(viewer.runList()->topLevelItem(4));
    QCOMPARE(
        shownLines(viewer.messageList()),
        (QStringList{QStringLiteral("Задание Ночная Начало работы: 01.03.2026 07:00:00"), QStringLiteral("старый")}));
    // Only the database was read for them; the whole log is the window's, one click away.
    QCOMPARE(viewLog.size(), 0);
    viewer.runList()->setCurrentItem(viewer.runList()->topLevelItem(0));
    // Choosing the whole log reads nothing by itself: the viewer sends viewLog with the task's id
    // and leaves the filling to whoever listens.
    QCOMPARE(viewLog.size(), 1);
    QCOMPARE(viewLog.last().first().toLongLong(), m_id);
    // A refresh keeps the whole log chosen.
    viewer.update();
    // The second request shows that update() asks for the log again and does more than repaint the
    // widget.
    QCOMPARE(viewLog.size(), 2);
    QCOMPARE(viewer.runList()->currentItem(), viewer.runList()->topLevelItem(0));
}

// wholeLog is the expected outcome: the viewer opens on the whole log when the task is running or
// has no runs, and on the newest run otherwise.
void TestRunList::openingChoosesTheNewestRunUnlessTheTaskRuns_data()
{
    QTest::addColumn<bool>("running");
    QTest::addColumn<bool>("runsKept");
    QTest::addColumn<bool>("wholeLog");
    QTest::newRow("runs kept, not running") << false << true << false;
    QTest::newRow("runs kept, running") << true << true << true;
    QTest::newRow("no run kept") << false << false << true;
}

void TestRunList::openingChoosesTheNewestRunUnlessTheTaskRuns()
{
    QFETCH(bool, running);
    QFETCH(bool, runsKept);
    QFETCH(bool, wholeLog);
    // A task added just now has no runs, while m_id has the four from init.
    const qint64 id = runsKept ? m_id : TestSupport::addCopyTask(QStringLiteral("Пустая"));
    QVERIFY(id > 0);
    get_my_status viewer;
    viewer.setTaskId(id);
    QVector<qint64> asked;
    // Stands in for the question whether a task is running. It notes each id it is asked about, so
    // that the number of questions can be checked as well.
    viewer.setRunningTest([&asked, running](qint64 taskId) {
        asked.append(taskId);
        return running;
    });
    const QStringList live{QStringLiteral("идёт копирование"), QStringLiteral("Копирование '/дом/б.txt'; OK")};
    QSignalSpy viewLog(&viewer, &get_my_status::viewLog);
    connect(&viewer, &get_my_status::viewLog, &viewer,
            [&viewer, &live](qint64) { LogLines::show(viewer.messageList(), live); });
    viewer.show();
    QCOMPARE(viewLog.size(), wholeLog ? 1 : 0);
    QCOMPARE(viewer.runList()->currentItem(), viewer.runList()->topLevelItem(wholeLog ? 0 : 1));
    QCOMPARE(shownLines(viewer.messageList()), wholeLog ? live : QStringList{QStringLiteral("третий")});
    // With runs to choose from, the viewer must ask exactly once, and about its own task. For a
    // task without runs the test leaves open whether it asks.
    if (runsKept)
        QCOMPARE(asked, QVector<qint64>{id});
    // Following another task chooses anew for it.
    viewer.setTaskId(m_id);
    viewer.update();
    // In the row without runs this is a real change of task: the viewer stood on the whole log of
    // the empty task and must now go to the newest run of m_id.
    QCOMPARE(viewer.runList()->currentItem(), viewer.runList()->topLevelItem(running ? 0 : 1));
}

void TestRunList::errorLinesAreMarkedAndFiltered_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("errors");
    QTest::newRow("one error among clean lines")
        << QStringList{cleanLine, errorLine, cleanLine} << QStringList{errorLine};
    // The summary line holds the word for errors with a count of 0 and must stay unmarked.
    QTest::newRow("no error") << QStringList{cleanLine, QStringLiteral("Скопировано файлов: 3, ошибок: 0")}
                              << QStringList();
    const QString failedWrite = QStringLiteral("Задание Ночная. Ошибка записи. Сбойный файл удален: /копия/a");
    const QString closing = QStringLiteral("Задание Ночная. Завершено с ошибками");
    QTest::newRow("every line an error") << QStringList{failedWrite, closing} << QStringList{failedWrite, closing};
}

void TestRunList::errorLinesAreMarkedAndFiltered()
{
    QFETCH(QStringList, lines);
    QFETCH(QStringList, errors);
    get_my_status viewer;
    viewer.setTaskId(m_id);
    // The window fills the list as it does for a running job's lines.
    connect(&viewer, &get_my_status::viewLog, &viewer,
            [&viewer, &lines](qint64) { LogLines::show(viewer.messageList(), lines); });
    viewer.show();
    // The viewer opens on the newest run with lines from the database. Going to row 0 sends
    // viewLog, and only then does the list hold the lines of this data row.
    viewer.runList()->setCurrentItem(viewer.runList()->topLevelItem(0));
    LogLineView* list = viewer.messageList();
    QCOMPARE(shownLines(list), lines);
    for (int i = 0; i < list->count(); ++i) {
        const QModelIndex row = list->model()->index(i, 0);
        const bool error = errors.contains(row.data().toString());
        QCOMPARE(row.data(LogLines::errorRole).toBool(), error);
        // The icon must be there exactly when the line is an error, so a clean line with an icon
        // fails as well.
        QCOMPARE(!row.data(Qt::DecorationRole).value<QIcon>().isNull(), error);
        QCOMPARE(row.data(Qt::ForegroundRole).value<QColor>() == QColor(170, 0, 0), error);
    }
    viewer.errorsOnly()->setChecked(true);
    QCOMPARE(shownLines(list, true), errors);
    // A refill keeps the filter.
    viewer.update();
    // update() sends viewLog again and the list is filled while the box is still checked, so the
    // new lines have to pass through the filter too.
    QCOMPARE(shownLines(list, true), errors);
    viewer.errorsOnly()->setChecked(false);
    QCOMPARE(shownLines(list, true), lines);
}

void TestRunList::chosenLinesAreCopied()
{
    get_my_status viewer;
    viewer.setTaskId(m_id);
    viewer.show();
    viewer.runList()->setCurrentItem(viewer.runList()->topLevelItem(2));
    LogLineView* list = viewer.messageList();
    // With nothing selected, the text is that of all lines shown, joined by line breaks.
    QCOMPARE(viewer.selectedText(),
             QStringList({QStringLiteral("второй"), cleanLine, errorLine, cleanLine}).join(QLatin1Char('\n')));
    list->selectionModel()->select(list->model()->index(0, 0), QItemSelectionModel::Select);
    // Select adds to the selection instead of replacing it, so rows 0 and 2 are chosen and the
    // clean line between them has to be left out.
    list->selectionModel()->select(list->model()->index(2, 0), QItemSelectionModel::Select);
    QCOMPARE(viewer.selectedText(), QStringLiteral("второй\n") + errorLine);
    viewer.errorsOnly()->setChecked(true);
    // Row 0 is hidden by the filter now, so its text must no longer be part of the copy.
    QCOMPARE(viewer.selectedText(), errorLine);
}

QTEST_MAIN(TestRunList)
#include "TestRunList.moc"
