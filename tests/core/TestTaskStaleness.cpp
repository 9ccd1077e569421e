// The stale flags of the task list model without a database or a widget: the day a watched task becomes stale,
// what its cells say, and a clean end that clears it.
#include "core/TaskTableModel.h"
#include "job/RunState.h"

#include <QSignalSpy>
#include <QtTest>

namespace {

// A staleDays of 0 means the task is not watched. An invalid lastCleanEnd stands for a task that
// has not ended cleanly, and its days are then counted from since.
TaskListRow row(qint64 taskId, const QString& name, const QString& status, int staleDays, const QDateTime& lastCleanEnd,
                const QDateTime& since = QDateTime())
{
    TaskListRow r;
    r.cells = {taskId, name, status, 0, 1, 1};
    r.health.staleDays = staleDays;
    r.health.lastCleanEnd = lastCleanEnd;
    r.health.watchedSince = since;
    return r;
}

// Late in the evening on purpose of the count: the model is given a day without a time, so the
// hour of this end must not shift the day the flag appears.
const QDateTime lastClean(QDate(2026, 12, 21), QTime(22, 10));

// Three tasks by name: a watched one (3 days) with a clean end on 21.12, one watched (5 days) since 23.12 that never
// ended cleanly, one not watched.
TaskListContent content()
{
    TaskListContent c;
    c.columns = 6;
    // The rows are not in name order here; the model sorts them to 10, 30, 20, which is the order
    // the tests below rely on.
    c.rows = {row(30, QStringLiteral("Без наблюдения"), QString(), 0, QDateTime()),
              row(10, QStringLiteral("Архив"), QStringLiteral("Завершено с ошибками"), 3, lastClean),
              row(20, QStringLiteral("Почта"), QString(), 5, QDateTime(), QDateTime(QDate(2026, 12, 23), QTime(9, 0)))};
    return c;
}

} // namespace

// The day is passed in through setStaleDay, so the results do not depend on the date of the test
// run. Each test fills a model of its own, and no flags carry over from one to the next.
class TestTaskStaleness : public QObject
{
    Q_OBJECT

private slots:
    void flaggedOnTheRightDay_data();
    void flaggedOnTheRightDay();
    void cellsOfAStaleTask();
    void cleanEndClearsTheFlag();
    void refillKeepsTheDay();
    void staleColourBesideTheRunStates_data();
    void staleColourBesideTheRunStates();
};

// A task is stale once the days since its last clean end, or since the watch began if there is
// none, exceed its limit. For task 10 with a limit of 3, 24.12 is 3 days after 21.12 and still in
// time, and 25.12 is day 4 and stale. For task 20 with a limit of 5, 28.12 is day 5 and 29.12 is
// day 6.
void TestTaskStaleness::flaggedOnTheRightDay_data()
{
    QTest::addColumn<QDate>("today");
    QTest::addColumn<QList<qint64>>("stale");
    // An invalid date means that no day has been set, and nothing is flagged then, however old the
    // last clean end is.
    QTest::newRow("before any check") << QDate() << QList<qint64>{};
    QTest::newRow("the day of the clean end") << QDate(2026, 12, 21) << QList<qint64>{};
    QTest::newRow("the day before") << QDate(2026, 12, 24) << QList<qint64>{};
    QTest::newRow("the right day") << QDate(2026, 12, 25) << QList<qint64>{10};
    QTest::newRow("the day before, counted from the watch") << QDate(2026, 12, 28) << QList<qint64>{10};
    // Rows in the order of their names: Архив, Без наблюдения, Почта.
    QTest::newRow("the right day, counted from the watch") << QDate(2026, 12, 29) << QList<qint64>{10, 20};
    QTest::newRow("a year later") << QDate(2027, 12, 28) << QList<qint64>{10, 20};
}

void TestTaskStaleness::flaggedOnTheRightDay()
{
    QFETCH(QDate, today);
    QFETCH(QList<qint64>, stale);
    TaskTableModel model;
    model.setContent(content());
    model.setStaleDay(today);
    const QVector<qint64> found = model.staleTaskIds();
    // The order counts too: the ids have to come in the order of the rows, not of the numbers or
    // of the days they became stale.
    QCOMPARE(QList<qint64>(found.begin(), found.end()), stale);
    for (qint64 taskId : {10, 20, 30}) {
        const int r = model.rowOf(taskId);
        // The list of ids, the question by id and the role a view reads have to give the same
        // answer for each task, the unwatched one included.
        QCOMPARE(model.isStale(taskId), stale.contains(taskId));
        QCOMPARE(model.index(r, TaskTableModel::StatusColumn).data(TaskTableModel::StaleRole).toBool(),
                 stale.contains(taskId));
    }
}

void TestTaskStaleness::cellsOfAStaleTask()
{
    TaskTableModel model;
    model.setContent(content());
    // Attached after setContent, so that only the changes made by the staleness check are counted.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QVERIFY(model.setStaleDay(QDate(2026, 12, 29)));
    // One change per row that became stale, over the whole row.
    QCOMPARE(changed.count(), 2);
    // The change runs from column 0 to 5, so a view repaints all six cells and not just the
    // status.
    QCOMPARE(changed.first().at(0).value<QModelIndex>().column(), 0);
    QCOMPARE(changed.first().at(1).value<QModelIndex>().column(), 5);
    QVERIFY(changed.first().at(2).value<QVector<int>>().contains(TaskTableModel::StaleRole));
    // The result tells whether a flag changed, not whether the day did: both watched tasks were
    // stale already, so a day later there is nothing to announce.
    QVERIFY(!model.setStaleDay(QDate(2026, 12, 30)));
    QCOMPARE(changed.count(), 2);

    const int archive = model.rowOf(10);
    const int mail = model.rowOf(20);
    const int plain = model.rowOf(30);
    for (int column : {int(TaskTableModel::NameColumn), int(TaskTableModel::StatusColumn)}) {
        // The hint gives the date of the last clean end; a task without one gets a different text,
        // although the start of its watch is known.
        QCOMPARE(model.index(archive, column).data(Qt::ToolTipRole).toString(),
                 QStringLiteral("Нет успешного запуска с 21.12.2026"));
        QCOMPARE(model.index(mail, column).data(Qt::ToolTipRole).toString(),
                 QStringLiteral("Успешных запусков не было"));
        QVERIFY(!model.index(plain, column).data(Qt::ToolTipRole).isValid());
    }
    // The hint belongs to the name and status cells only, even in a row that is stale.
    QVERIFY(!model.index(archive, TaskTableModel::PercentColumn).data(Qt::ToolTipRole).isValid());
    QCOMPARE(model.index(archive, TaskTableModel::IdColumn).data(TaskTableModel::LastCleanEndRole).toDateTime(),
             lastClean);
    QVERIFY(!model.index(mail, TaskTableModel::IdColumn).data(TaskTableModel::LastCleanEndRole).toDateTime().isValid());
    // The cells the table shows stay as they were.
    QCOMPARE(model.columnCount(), 6);
    QCOMPARE(model.index(archive, TaskTableModel::StatusColumn).data().toString(),
             QStringLiteral("Завершено с ошибками"));
    QCOMPARE(model.index(archive, TaskTableModel::NameColumn).data().toString(), QStringLiteral("Архив"));
}

void TestTaskStaleness::cleanEndClearsTheFlag()
{
    TaskTableModel model;
    model.setContent(content());
    model.setStaleDay(QDate(2026, 12, 29));
    QVERIFY(model.isStale(20));
    // The flags are already set at this point, so the one change counted below comes from the
    // clean end alone.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    const QDateTime now(QDate(2026, 12, 29), QTime(4, 0));
    model.setLastCleanEnd(20, now);
    QVERIFY(!model.isStale(20));
    // Task 10 has had no clean end of its own since 21.12, so its flag has to stay.
    QVERIFY(model.isStale(10));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.first().at(0).value<QModelIndex>().row(), model.rowOf(20));
    QVERIFY(!model.index(model.rowOf(20), TaskTableModel::NameColumn).data(Qt::ToolTipRole).isValid());
    QCOMPARE(model.index(model.rowOf(20), TaskTableModel::NameColumn).data(TaskTableModel::LastCleanEndRole),
             QVariant(now));
    // Its five days count from that end now.
    model.setStaleDay(QDate(2027, 1, 3));
    QVERIFY(!model.isStale(20));
    // 03.01 is 5 days after 29.12 and within the limit; 04.01 is day 6, so the flag returns and
    // the call reports a change.
    QVERIFY(model.setStaleDay(QDate(2027, 1, 4)));
    QVERIFY(model.isStale(20));
    // A task without a row is left alone.
    model.setLastCleanEnd(99, now);
    QCOMPARE(model.rowCount(), 3);
}

void TestTaskStaleness::refillKeepsTheDay()
{
    TaskTableModel model;
    // The day is set while the model is still empty; it has to be kept and applied to rows that
    // arrive later.
    model.setStaleDay(QDate(2026, 12, 25));
    model.setContent(content());
    QCOMPARE(model.staleDay(), QDate(2026, 12, 25));
    QCOMPARE(model.staleTaskIds(), QVector<qint64>{10});
    // Sorting moves the flags with their rows.
    model.sort(TaskTableModel::IdColumn, Qt::DescendingOrder);
    // Descending ids give 30, 20, 10, so the stale task moves from row 0 to row 2. Row 0 now holds
    // task 30 and must not keep the flag of the task that was there before.
    QCOMPARE(model.taskIdAt(2), qint64(10));
    QVERIFY(model.index(2, TaskTableModel::StatusColumn).data(TaskTableModel::StaleRole).toBool());
    QVERIFY(!model.index(0, TaskTableModel::StatusColumn).data(TaskTableModel::StaleRole).toBool());
}

void TestTaskStaleness::staleColourBesideTheRunStates_data()
{
    // The state travels as an int because RunState is not declared as a metatype here, which a
    // test column of its own type would need.
    QTest::addColumn<int>("state");
    QTest::addColumn<QColor>("colour");
    const QColor stale = RunStates::staleColour();
    QTest::newRow("no status") << int(RunState::None) << stale;
    QTest::newRow("finished with errors") << int(RunState::FinishedWithErrors) << stale;
    // Even a status without errors gives way to the stale colour, since that end may lie too many
    // days back.
    QTest::newRow("finished without errors") << int(RunState::FinishedWithoutErrors) << stale;
    // A run that goes on keeps its own colour: it may end the wait.
    QTest::newRow("running") << int(RunState::Running) << QColor(Qt::darkGreen);
    QTest::newRow("running with errors") << int(RunState::RunningWithErrors) << QColor(Qt::red);
}

void TestTaskStaleness::staleColourBesideTheRunStates()
{
    QFETCH(int, state);
    QFETCH(QColor, colour);
    QCOMPARE(RunStates::colour(RunState(state), true), colour);
    // Without the stale flag the two-argument form has to give the plain colour of the state.
    QCOMPARE(RunStates::colour(RunState(state), false), RunStates::colour(RunState(state)));
    QVERIFY(RunStates::staleColour().isValid());
    // A stale row must stay distinguishable from one that is running or has failed, so the colours
    // may not coincide.
    for (RunState other : {RunState::Running, RunState::RunningWithErrors, RunState::FinishedWithErrors})
        QVERIFY(RunStates::staleColour() != RunStates::colour(other));
}

// A core application is enough: the model is read directly, and QColor is a plain value that needs
// no window system.
QTEST_GUILESS_MAIN(TestTaskStaleness)
#include "TestTaskStaleness.moc"
