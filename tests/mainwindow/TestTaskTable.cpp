// The task table: its fill from the database, the percent slot and the two delegates, drawn for real.
#include "RecordingDialogs.h"
#include "TestSupport.h"
#include "db/Sql.h"
#include "job/Contrast.h"
#include "job/RunState.h"
#include "mainwindow/ButtonDelegate.h"
#include "mainwindow/ProgressBarDelegate.h"
#include "mainwindow/new_scheduller.h"

#include "mainwindow/TaskTableView.h"
#include <QHeaderView>
#include <QSqlQuery>
#include <QStyle>
#include <QStyleFactory>
#include <QTextBrowser>
#include <QtTest>

#include <thread>

// Each test runs the real window against a database of its own. The test writes tasks through the
// default connection, start() closes that connection and builds the window, and the assertions
// read back cell data, sizes or grabbed pixels. Tasks have to be added before start() if the
// window's first fill is to show them.
class TestTaskTable : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    // QtTest calls init and cleanup around each test function and again around each data row, so a
    // row of a data-driven test starts with a new folder and database and sees nothing of the row
    // before it.
    void init();
    void cleanup();

    void fillShowsTasks();
    void idsSortNumerically();
    void rowsFitTheirContents();
    void namesWidenTheColumnAndCutOnesShowWhole_data();
    void namesWidenTheColumnAndCutOnesShowWhole();
    void failingCountLeavesTable();
    void failingSelectLeavesTable();
    void setProgress_data();
    void setProgress();
    void progressThroughRelay();
    void statusColours_data();
    void statusColours();
    void percentCellByKind();
    void textsReadableInALightAndADarkPalette_data();
    void textsReadableInALightAndADarkPalette();

private:
    // The caller owns the window. Held in a local variable, it is destroyed when the test function
    // ends, before cleanup() closes the connection and removes the folder.
    std::unique_ptr<new_scheduller> start();
    // Dereferences m_home, so it may be called only between init() and cleanup().
    QString db() const { return m_home->dataFolder() + QStringLiteral("/RUZU.FDB"); }
    // The offset counts from the cell's top left corner. The default of 3 by 3 pixels lands just
    // inside the cell, on its background near the corner.
    QColor pixelIn(new_scheduller& w, int row, int column, QPoint offset = QPoint(3, 3));

    std::unique_ptr<TestSupport::DataHome> m_home;
    std::unique_ptr<RecordingDialogs> m_dialogs;
};

void TestTaskTable::initTestCase()
{
    TestSupport::prepareEmbeddedEngine();
    // Relative paths resolve from the build folder from here on, for the whole process.
    QVERIFY(QDir::setCurrent(QStringLiteral(RENDAL_BUILD_DIR)));
}

void TestTaskTable::init()
{
    // The data home comes first because the steps below need its folder: the application data is
    // installed there and db() builds its path from it.
    m_home = std::make_unique<TestSupport::DataHome>();
    m_dialogs = std::make_unique<RecordingDialogs>();
    QVERIFY(TestSupport::installAppData(m_home->dataFolder()));
    // createDatabase() returns an error text, so the comparison with an empty string checks
    // success and prints the reason on failure.
    QCOMPARE(TestSupport::createDatabase(db()), QString());
    QVERIFY(TestSupport::openDefault(db()));
}

void TestTaskTable::cleanup()
{
    // The connection is closed while the folder still exists, as the database file it holds open
    // lives there.
    TestSupport::closeDefault();
    m_dialogs.reset();
    m_home.reset();
}

std::unique_ptr<new_scheduller> TestTaskTable::start()
{
    // The window opens the default connection anew while it is constructed. Tests that run SQL
    // after start() therefore share the window's connection, and closing it there makes the
    // window's own statements fail.
    TestSupport::closeDefault();
    auto w = std::make_unique<new_scheduller>();
    // With the timer stopped no periodic tick can alter the table while a test waits in the event
    // loop, so what is asserted comes from the test's own steps.
    w->interfaceTimer()->stop();
    return w;
}

QColor TestTaskTable::pixelIn(new_scheduller& w, int row, int column, QPoint offset)
{
    TaskTableView* t = w.taskTable();
    // visualRect() gives viewport coordinates, which is why the viewport is grabbed below and not
    // the whole table; with the headers in the picture the cell would be shifted.
    const QRect cell = t->visualRect(t->model()->index(row, column));
    const QImage image = t->viewport()->grab().toImage();
    return image.pixelColor(cell.topLeft() + offset);
}

void TestTaskTable::fillShowsTasks()
{
    TestSupport::addCopyTask(QStringLiteral("Включено"), 1);
    TestSupport::addCopyTask(QStringLiteral("Выключено"), 0);
    auto w = start();
    TaskTableView* t = w->taskTable();
    QCOMPARE(t->rowCount(), 2);
    QCOMPARE(t->columnCount(), 6);
    QStringList headers;
    for (int c = 0; c < 6; ++c)
        headers << t->model()->headerData(c, Qt::Horizontal).toString();
    QCOMPARE(headers,
             (QStringList{QStringLiteral("ИД"), QStringLiteral("Наименование задания"), QStringLiteral("Статус"),
                          QStringLiteral("Процент выполнения"), QStringLiteral("TYPE"), QStringLiteral("en")}));
    QCOMPARE(t->cellText(0, 1), QStringLiteral("Включено"));
    // An invalid variant means the model names no colour, so the view draws the name in its normal
    // text colour.
    QVERIFY(!t->cellData(0, 1, Qt::ForegroundRole).isValid());
    QCOMPARE(t->cellText(1, 1), QStringLiteral("Выключено"));
    // Dimmed, and still readable on the table.
    const QColor dimmed = Contrast::fadedText(QGuiApplication::palette());
    QCOMPARE(t->cellData(1, 1, Qt::ForegroundRole).value<QColor>(), dimmed);
    QVERIFY(dimmed != t->palette().color(QPalette::Text));
    QVERIFY(Contrast::ratio(dimmed, t->palette().color(QPalette::Base)) >= Contrast::minimumRatio);
    QCOMPARE(t->cellData(1, 1, Qt::ToolTipRole).toString(), QStringLiteral("расписание выключено"));
    // With no remembered widths the columns are as wide as their headers and texts, and no wider than the longest.
    QHeaderView* header = t->horizontalHeader();
    // Both names are shorter than the header text, so the header alone decides this width.
    QCOMPARE(header->sectionSize(1), header->sectionSizeHint(1));
    // These states are measured although no row shows them: the status column must already have
    // room for a text that appears only once a task runs.
    for (RunState state : {RunState::Running, RunState::RunningWithErrors, RunState::FinishedWithoutErrors,
                           RunState::FinishedWithErrors})
        QVERIFY2(t->fontMetrics().horizontalAdvance(RunStates::text(state)) + t->textPadding()
                     <= header->sectionSize(2),
                 qPrintable(RunStates::text(state)));
    QVERIFY(header->sectionSize(2) >= header->sectionSizeHint(2));
    QVERIFY(t->verticalHeader()->isHidden());
    // Either nothing is selected after the first fill or the first row is the current one; both
    // are accepted.
    QVERIFY(t->selectionModel()->selectedIndexes().isEmpty() || t->currentRow() == 0);
    // A refill after switching the schedule on shows the name in the normal colour.
    QSqlQuery q;
    QVERIFY(q.exec(QStringLiteral("UPDATE TASKS SET ENABLE_SCHEDULER = 1")));
    // Releases the statement before the window runs its own queries on the same connection.
    q.clear();
    QVERIFY(w->fillTaskTable());
    // Row 1 was dimmed above, so this shows that a refill removes the old colour and does not only
    // add new ones.
    QVERIFY(!t->cellData(1, 1, Qt::ForegroundRole).isValid());
}

void TestTaskTable::idsSortNumerically()
{
    // Eleven tasks in a new database take the ids past 9. Compared as text, 1 to 11 would sort as
    // 1, 10, 11, 2 and so on; compared as numbers, 10 follows 9.
    for (int i = 0; i < 11; ++i)
        TestSupport::addCopyTask(QStringLiteral("Задание"));
    auto w = start();
    TaskTableView* t = w->taskTable();
    // The type held by the cell decides how sorting compares it, so the id and the percent must be
    // integers while the status stays a string.
    QCOMPARE(t->cellData(0, 0, Qt::DisplayRole).type(), QVariant::LongLong);
    QCOMPARE(t->cellData(0, 3, Qt::DisplayRole).type(), QVariant::LongLong);
    QCOMPARE(t->cellData(0, 2, Qt::DisplayRole).type(), QVariant::String);
    t->sortByColumn(0, Qt::AscendingOrder);
    QList<qint64> ids;
    for (int r = 0; r < t->rowCount(); ++r)
        ids << t->cellData(r, 0, Qt::DisplayRole).toLongLong();
    // The expected order comes from sorting a copy of the ids numerically, so the test does not
    // depend on which ids the database hands out.
    QList<qint64> sorted = ids;
    std::sort(sorted.begin(), sorted.end());
    QCOMPARE(ids, sorted);
    QVERIFY(ids.last() >= 10); // "10" after "9" only when compared as numbers
}

void TestTaskTable::rowsFitTheirContents()
{
    TestSupport::addCopyTask(QStringLiteral("Одна строка"));
    TestSupport::addCopyTask(QStringLiteral("Первая строка\nвторая строка\nтретья"));
    TestSupport::addCopyTask(QStringLiteral("Ещё одна"), 0);
    auto w = start();
    w->show();
    // The window has to be on screen first, so that the heights are read after the layout has
    // settled.
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    TaskTableView* t = w->taskTable();
    QCOMPARE(t->rowCount(), 3);
    // Heights as the fill left them, read before resizeRowsToContents() overwrites them.
    QList<int> filled;
    for (int r = 0; r < t->rowCount(); ++r)
        filled << t->rowHeight(r);
    // Each row as high as measuring every row makes it; the name of three lines makes its row higher.
    t->resizeRowsToContents();
    QList<int> measured;
    for (int r = 0; r < t->rowCount(); ++r)
        measured << t->rowHeight(r);
    QCOMPARE(filled, measured);
    // The row is found by its text because the test does not assume the order of the fill. If none
    // matches, -1 stays and the check below fails before it is used as an index.
    int multiLine = -1;
    for (int r = 0; r < t->rowCount(); ++r)
        if (t->cellText(r, 1).contains(QStringLiteral("третья")))
            multiLine = r;
    QVERIFY(multiLine >= 0);
    // Compares with a one-line row: row 0, or row 1 if the long name itself is in row 0.
    QVERIFY(filled.at(multiLine) > filled.at(multiLine == 0 ? 1 : 0));
    // A refill keeps them: rows of one line take the table's default height.
    QVERIFY(w->fillTaskTable());
    for (int r = 0; r < t->rowCount(); ++r)
        QCOMPARE(t->rowHeight(r), measured.at(r));
}

void TestTaskTable::namesWidenTheColumnAndCutOnesShowWhole_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("cut");
    // The flag tells whether the name exceeds the column's largest width and is therefore cut.
    QTest::newRow("wider than the header") << QStringLiteral("Резервная копия фотографий за год") << false;
    QTest::newRow("longer than the room") << QStringLiteral("Очень длинное имя задания, ")
            + QStringLiteral("которое не помещается, ").repeated(6)
            + QStringLiteral("конец") << true;
}

void TestTaskTable::namesWidenTheColumnAndCutOnesShowWhole()
{
    QFETCH(QString, name);
    QFETCH(bool, cut);
    TestSupport::addCopyTask(name, 0);
    TestSupport::addCopyTask(QStringLiteral("Короткое"), 0);
    auto w = start();
    TaskTableView* t = w->taskTable();
    QHeaderView* header = t->horizontalHeader();
    // The width expected of the column if nothing limits it: the text's advance in the table's
    // font plus the cell padding.
    const int width = t->fontMetrics().horizontalAdvance(name) + t->textPadding();
    // Guards the test itself. With a name narrower than the header, the header would set the width
    // and the checks below would prove nothing.
    QVERIFY(width > header->sectionSizeHint(1));
    const int row = t->cellText(0, 1) == name ? 0 : 1;
    QCOMPARE(t->cellText(row, 1), name);
    if (cut) {
        // Cut at the column's largest width, and shown whole in its tooltip.
        QCOMPARE(header->sectionSize(1), 400);
        // Both tasks have their schedule off, so the tooltip carries that note anyway; a cut name
        // is put in front of it on a line of its own.
        QCOMPARE(t->toolTipAt(t->model()->index(row, 1)), name + QStringLiteral("\nрасписание выключено"));
    } else {
        QCOMPARE(header->sectionSize(1), width);
        // A name shown whole is not repeated in the tooltip.
        QCOMPARE(t->toolTipAt(t->model()->index(row, 1)), QStringLiteral("расписание выключено"));
    }
    // A status the user narrowed its column for is shown whole in the tooltip too.
    t->taskModel()->setShownState(t->taskIdAt(row), RunState::RunningWithErrors);
    // At 30 pixels the status no longer fits and the tooltip repeats it; at 400 it fits, and the
    // tooltip becomes empty.
    header->resizeSection(2, 30);
    QCOMPARE(t->toolTipAt(t->model()->index(row, 2)), RunStates::text(RunState::RunningWithErrors));
    header->resizeSection(2, 400);
    QCOMPARE(t->toolTipAt(t->model()->index(row, 2)), QString());
}

void TestTaskTable::failingCountLeavesTable()
{
    TestSupport::addCopyTask(QStringLiteral("Одно"));
    auto w = start();
    QCOMPARE(w->taskTable()->rowCount(), 1);
    TestSupport::closeDefault(); // every statement now fails
    QVERIFY(!w->fillTaskTable());
    // The old row survives, so the fill may not clear the table before its count has succeeded.
    QCOMPARE(w->taskTable()->rowCount(), 1);
    QCOMPARE(w->taskTable()->cellText(0, 1), QStringLiteral("Одно"));
    QVERIFY(w->console()->toPlainText().contains(QStringLiteral(
        "Ошибка подсчета количества записей в базе - запрос: SELECT COUNT(TASKS.ID) AS FIELD_1 FROM TASKS")));
}

void TestTaskTable::failingSelectLeavesTable()
{
    TestSupport::addCopyTask(QStringLiteral("Одно"));
    auto w = start();
    // Without this column the count still works but the table select fails.
    for (const char* p : {"SETUP_SCHEDULER", "REPLACE_ALL_PARAM", "GET_SCHEDULER_DATA"})
        QCOMPARE(TestSupport::exec(QStringLiteral("DROP PROCEDURE ") + QLatin1String(p)), QString());
    // The database refuses to drop a column that procedures or a trigger still depend on, so these
    // go before the column. exec() returns an error text, empty on success.
    QCOMPARE(TestSupport::exec(QStringLiteral("DROP TRIGGER TASKS_PLAN_CHANGED")), QString());
    QCOMPARE(TestSupport::exec(QStringLiteral("ALTER TABLE TASKS DROP ENABLE_SCHEDULER")), QString());
    QVERIFY(!w->fillTaskTable());
    // The count has passed by now, so this covers the later stage: rows may be replaced only once
    // the select has succeeded too.
    QCOMPARE(w->taskTable()->rowCount(), 1);
    QCOMPARE(w->taskTable()->cellText(0, 1), QStringLiteral("Одно"));
    QVERIFY(w->console()->toPlainText().contains(
        QStringLiteral("Ошибка выборки данных - запрос: select ID,NAME,STATUS,PERCENT from TASKS.")));
}

// Where 7 is expected, the value was refused: setProgress() first stores 7 and then sends the
// value under test. 100.4 rounds to 100 and is shown, whereas 100.5 would round to 101 and leaves
// the 7 in place.
void TestTaskTable::setProgress_data()
{
    QTest::addColumn<double>("percent");
    QTest::addColumn<int>("shown");
    QTest::newRow("37.5 rounds up") << 37.5 << 38;
    QTest::newRow("0.49 rounds down") << 0.49 << 0;
    QTest::newRow("99.5 gives 100") << 99.5 << 100;
    QTest::newRow("100.4 gives 100") << 100.4 << 100;
    QTest::newRow("101 is dropped") << 101.0 << 7;
    QTest::newRow("100.5 is dropped") << 100.5 << 7;
}

void TestTaskTable::setProgress()
{
    QFETCH(double, percent);
    QFETCH(int, shown);
    const qint64 id = TestSupport::addCopyTask(QStringLiteral("Одно"));
    auto w = start();
    w->setProgress(id, 7.0);
    w->setProgress(id, percent);
    // Sent last, so a fallback to some other row would overwrite the expected number with 55.
    w->setProgress(id + 1000, 55.0); // a task without a row changes nothing
    QCOMPARE(w->taskTable()->cellData(0, 3, Qt::EditRole).toInt(), shown);
}

void TestTaskTable::progressThroughRelay()
{
    const qint64 id = TestSupport::addCopyTask(QStringLiteral("Одно"));
    auto w = start();
    // What a copy job sends from its own thread reaches the percent cell without the test calling any slot.
    std::thread([&w, id] {
        // Posts 376 values from 0.0 to 37.5. The last one rounds to 38, so an update that is lost
        // or arrives out of order at the end leaves a different number in the cell.
        for (int i = 0; i <= 375; ++i)
            w->progressRelay().post(id, i / 10.0);
    }).join();
    // join() has returned, so everything is posted, but the cell belongs to the GUI thread.
    // QTRY_COMPARE keeps the event loop running until the posted progress arrives or the wait
    // times out.
    QTRY_COMPARE(w->taskTable()->cellData(0, 3, Qt::EditRole).toInt(), 38);
}

void TestTaskTable::statusColours_data()
{
    QTest::addColumn<QString>("status");
    QTest::addColumn<QColor>("colour"); // invalid: the base colour of the view
    QTest::newRow("running with errors") << QStringLiteral("Работа, возникли ошибки") << QColor(Qt::red);
    QTest::newRow("running") << QStringLiteral("Работа") << QColor(Qt::darkGreen);
    QTest::newRow("finished with errors") << QStringLiteral("Завершено с ошибками") << QColor(Qt::yellow);
    // A run that finished without errors gets no colour of its own, just like an empty status.
    QTest::newRow("finished") << QStringLiteral("Завершено без ошибок") << QColor();
    QTest::newRow("empty") << QString() << QColor();
}

void TestTaskTable::statusColours()
{
    QFETCH(QString, status);
    QFETCH(QColor, colour);
    TestSupport::addCopyTask(QStringLiteral("Одно"));
    TestSupport::addCopyTask(QStringLiteral("Два"));
    auto w = start();
    w->resize(900, 400);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    TaskTableView* t = w->taskTable();
    // Both rows get the same status, so that one can be checked unselected and the other selected.
    t->setCellText(0, 2, status);
    t->setCellText(1, 2, status);
    t->selectRow(1); // a selected row keeps the status colour
    const QColor base = t->palette().color(QPalette::Base);
    for (int row : {0, 1}) {
        const QColor got = pixelIn(*w, row, 2);
        if (colour.isValid()) {
            QCOMPARE(got, colour);
        } else if (row == 0) {
            QCOMPARE(got, base);
        } else {
            // The selected row shows the style's selection colour here, which varies, so the test
            // only rules out the three status colours.
            QVERIFY(got != QColor(Qt::red) && got != QColor(Qt::darkGreen) && got != QColor(Qt::yellow));
        }
    }
}

void TestTaskTable::percentCellByKind()
{
    // The id is kept because setProgress() addresses a task by id, not by row. The script task
    // gets no progress, as its cell shows a symbol in place of a bar.
    const qint64 copy = TestSupport::addCopyTask(QStringLiteral("Копия"));
    TestSupport::addScriptTask(QStringLiteral("Сценарий"));
    auto w = start();
    w->resize(900, 400);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    w->setProgress(copy, 100.0);
    TaskTableView* t = w->taskTable();
    const int copyRow = t->cellText(0, 1) == QStringLiteral("Копия") ? 0 : 1;
    const int scriptRow = 1 - copyRow;
    // A full bar is dark green through the middle of the cell.
    const QRect cell = t->visualRect(t->model()->index(copyRow, 3));
    // One grab, taken after the progress is set, serves both the bar and the symbol.
    const QImage image = t->viewport()->grab().toImage();
    const QColor bar = image.pixelColor(cell.left() + 10, cell.center().y());
    // The style shades the highlight colour a little; what counts is a clearly dark green bar.
    QVERIFY2(bar.green() > 100 && bar.green() < 170 && bar.red() < 40 && bar.blue() < 40, qPrintable(bar.name()));
    // The script symbol sits at the top centre of its cell; the script icon's dark outline shows there.
    const QRect scriptCell = t->visualRect(t->model()->index(scriptRow, 3));
    bool drawn = false;
    // Searches 25 columns around the centre and at most 30 rows from the top for one pixel of
    // exactly this colour. The first hit ends both loops, so the symbol may shift a little without
    // failing the test.
    for (int x = scriptCell.center().x() - 12; x <= scriptCell.center().x() + 12 && !drawn; ++x) {
        for (int y = scriptCell.top(); y < scriptCell.top() + qMin(scriptCell.height(), 30) && !drawn; ++y)
            drawn = image.pixelColor(x, y) == QColor(255, 236, 170);
    }
    QVERIFY(drawn);
    QVERIFY(image.pixelColor(scriptCell.left() + 10, scriptCell.center().y()) != QColor(Qt::darkGreen));
}

void TestTaskTable::textsReadableInALightAndADarkPalette_data()
{
    QTest::addColumn<QPalette>("palette");
    // QStyleFactory::create() hands over ownership of the style. Its palette is returned by value,
    // so the data row stays valid after the style is deleted.
    const std::unique_ptr<QStyle> fusion(QStyleFactory::create(QStringLiteral("Fusion")));
    QTest::newRow("the style's own") << fusion->standardPalette();
    QTest::newRow("dark") << TestSupport::darkPalette();
}

void TestTaskTable::textsReadableInALightAndADarkPalette()
{
    QFETCH(QPalette, palette);
    const QPalette before = QApplication::palette();
    // The palette is shared by the whole application. It is set before the window is built so that
    // the widgets start with it, and the old one is put back at the end for the tests that follow.
    QApplication::setPalette(palette);
    const qint64 copy = TestSupport::addCopyTask(QStringLiteral("Включено"), 1);
    TestSupport::addCopyTask(QStringLiteral("Выключено"), 0);
    auto w = start();
    w->resize(900, 400);
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w.get()));
    TaskTableView* t = w->taskTable();
    const QPalette shown = t->palette();
    // Confirms that the table really took over the palette under test; otherwise the contrast
    // checks would measure the wrong colours.
    QCOMPARE(shown.color(QPalette::Base), palette.color(QPalette::Base));
    // Returns the result instead of asserting, because QVERIFY inside a lambda would leave only
    // the lambda. The warning names the two colours and their ratio, which a bare failure would
    // not show.
    const auto readable = [](const QColor& text, const QColor& background, const char* what) {
        const double ratio = Contrast::ratio(text, background);
        if (ratio < Contrast::minimumRatio)
            qWarning("%s: %s on %s is %.2f:1", what, qPrintable(text.name()), qPrintable(background.name()), ratio);
        return ratio >= Contrast::minimumRatio;
    };
    const int offRow = t->cellText(0, 1) == QStringLiteral("Выключено") ? 0 : 1;
    const int copyRow = 1 - offRow;

    // Names, a task without a schedule dimmed, and a selected row.
    QVERIFY(readable(shown.color(QPalette::Text), shown.color(QPalette::Base), "name"));
    // Read from the model's cell, so the colour really used for the name is measured.
    const QColor dimmed = t->cellData(offRow, 1, Qt::ForegroundRole).value<QColor>();
    QVERIFY(dimmed.isValid() && dimmed != shown.color(QPalette::Text));
    QVERIFY(readable(dimmed, shown.color(QPalette::Base), "name without a schedule"));
    QVERIFY(readable(shown.color(QPalette::HighlightedText), shown.color(QPalette::Highlight), "selected row"));

    // Every status as its delegate draws it, selected or not.
    for (const RunState state : {RunState::None, RunState::Running, RunState::RunningWithErrors,
                                 RunState::FinishedWithoutErrors, RunState::FinishedWithErrors}) {
        t->setCellText(copyRow, 2, RunStates::text(state));
        const QModelIndex status = t->model()->index(copyRow, 2);
        // An invalid fill means the status has no colour of its own; the text then lies on the
        // highlight when selected and on the base colour otherwise.
        const QColor fill = ButtonDelegate::cellColour(status);
        for (const bool selected : {false, true}) {
            const QColor background
                = fill.isValid() ? fill : shown.color(selected ? QPalette::Highlight : QPalette::Base);
            QVERIFY(readable(ButtonDelegate::textColour(status, shown, selected), background,
                             qPrintable(RunStates::text(state))));
        }
    }

    // The percent over the bar, all of its shading, and beside it; a failed run's bar is not green.
    for (const bool failed : {false, true}) {
        // The desktop's highlighted text, not the blue of the table's selection.
        const ProgressBarDelegate::BarColours bar = ProgressBarDelegate::barColours(QGuiApplication::palette(), failed);
        // The bar's text must be the same in both cases, so the bar colour has to suit the text
        // and not the other way round.
        QCOMPARE(bar.text, palette.color(QPalette::HighlightedText));
        QVERIFY(readable(bar.text, bar.bar, "percent on the bar"));
        // The bar is shaded, so its top is another colour than its body and the text has to be
        // readable on both.
        QVERIFY(readable(bar.text, ProgressBarDelegate::barTop(bar.bar), "percent on the bar's top"));
        // Covers both directions at once: red must exceed green for a failed run and must not for
        // any other.
        QCOMPARE(bar.bar.red() > bar.bar.green(), failed);
    }
    QVERIFY(readable(shown.color(QPalette::Text), shown.color(QPalette::Base), "percent beside the bar"));
    w->setProgress(copy, 100.0);
    // The percent cell takes its bar colour from the status beside it, so changing the status text
    // alone turns the full bar red.
    t->setCellText(copyRow, 2, RunStates::text(RunState::FinishedWithErrors));
    const QRect cell = t->visualRect(t->model()->index(copyRow, 3));
    const QColor drawn = t->viewport()->grab().toImage().pixelColor(cell.left() + 10, cell.center().y());
    // The style shades the bar, so a margin of 60 between red and green is required instead of an
    // exact colour.
    QVERIFY2(drawn.red() > drawn.green() + 60, qPrintable(drawn.name()));

    // The window goes first, so it is not repainted when the application's palette changes back.
    w.reset();
    QApplication::setPalette(before);
}

// Generates main() with the application object the widgets need. The moc output is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestTaskTable)
#include "TestTaskTable.moc"
