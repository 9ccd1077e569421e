// The task list's rows as the reader hands them over: the order by name made on the reading thread against the
// table's own sort, and the typed cells against the lists of variants they stand for.
#include "core/TaskTableModel.h"
#include "db/TaskList.h"

#include <QLocale>
#include <QtTest>

#include <algorithm>

namespace {

// Ids are handed out in list order from 100, so the first name is task 100 and the third is 102.
// sortedByName is left at its default, so the model is not told that these rows are in order.
TaskListContent contentOf(const QStringList& names)
{
    TaskListContent c;
    c.columns = 6;
    qint64 id = 100;
    for (const QString& name : names) {
        TaskListRow r;
        r.cells = {id++, name, QString(), 0, 1, 1};
        c.rows.append(r);
    }
    return c;
}

// Reads the order back as ids, since names would not do: two tasks both called Почта could change
// places unnoticed.
QVector<qint64> idsOf(const TaskTableModel& model)
{
    QVector<qint64> ids;
    for (int r = 0; r < model.rowCount(); ++r)
        ids.append(model.taskIdAt(r));
    return ids;
}

} // namespace

// Qt Test calls a test once for each row of the slot that has its name plus _data, so the two have
// to be renamed together.
class TestTaskListOrder : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void sortedOnTheReadingThreadAsTheTableSorts_data();
    void sortedOnTheReadingThreadAsTheTableSorts();
    void typedCellsReadAsTheirList_data();
    void typedCellsReadAsTheirList();
    void changedCellsKeepTheOthers();
};

void TestTaskListOrder::initTestCase()
{
    // Before any comparison is made, so that the table's sort and the reader's keys use the same language.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
}

void TestTaskListOrder::sortedOnTheReadingThreadAsTheTableSorts_data()
{
    QTest::addColumn<QStringList>("names");
    // By code point ё comes after я, and capitals come before small letters, so a plain string
    // comparison would order these names differently from the Russian locale.
    QTest::newRow("cyrillic and latin") << QStringList{
        QStringLiteral("Яблоко"),   QStringLiteral("ёлка"),   QStringLiteral("Ель"),  QStringLiteral("елка"),
        QStringLiteral("Архив"),    QStringLiteral("архив"),  QStringLiteral("Zeta"), QStringLiteral("alpha"),
        QStringLiteral("Копия 10"), QStringLiteral("Копия 2")};
    // Почта is ids 100, 102 and 104, Архив is 101 and 103, so the order has to be 101, 103, 100,
    // 102, 104.
    QTest::newRow("equal names keep their order")
        << QStringList{QStringLiteral("Почта"), QStringLiteral("Архив"), QStringLiteral("Почта"),
                       QStringLiteral("Архив"), QStringLiteral("Почта")};
    // The two null names are ids 101 and 103; they compare equal, so 101 has to stay ahead of 103.
    QTest::newRow("empty names") << QStringList{QStringLiteral("Б"), QString(), QStringLiteral("А"), QString(),
                                                QStringLiteral(" ")};
    QStringList many;
    // 37 and 101 share no factor, so the numbers 0 to 100 all come up before one repeats, and 300
    // rows use each two or three times. Rows 0, 101 and 202 all get number 0, the first with Отдел
    // and the others with отдел: exact repeats beside names that differ only in case.
    for (int i = 0; i < 300; ++i)
        many << QStringLiteral("Копия %1 — %2")
                    .arg((i * 37) % 101)
                    .arg(i % 3 ? QStringLiteral("отдел") : QStringLiteral("Отдел"));
    QTest::newRow("many with repeats") << many;
}

void TestTaskListOrder::sortedOnTheReadingThreadAsTheTableSorts()
{
    QFETCH(QStringList, names);
    const TaskListContent unsorted = contentOf(names);

    TaskTableModel tableSorted;
    tableSorted.setContent(unsorted);

    // sortByName reorders the content it is given, so it gets a copy; the untouched rows are
    // needed again for the expected order.
    TaskListContent sorted = unsorted;
    TaskList::sortByName(sorted);
    QVERIFY(sorted.sortedByName);
    TaskTableModel readerSorted;
    readerSorted.setContent(sorted);

    QCOMPARE(idsOf(readerSorted), idsOf(tableSorted));

    // The order the table has always shown, worked out here the plain way.
    QVector<TaskListRow> expected = unsorted.rows;
    // The sort has to be stable: std::sort may swap equal names, and the ids would then differ
    // although the names look right.
    std::stable_sort(expected.begin(), expected.end(), [](const TaskListRow& a, const TaskListRow& b) {
        return a.cells.name().localeAwareCompare(b.cells.name()) < 0;
    });
    QVector<qint64> expectedIds;
    for (const TaskListRow& r : expected)
        expectedIds.append(r.cells.id());
    QCOMPARE(idsOf(readerSorted), expectedIds);
    // Finding a row by its id has to agree with the order shown, also for rows that arrived
    // already sorted.
    for (int r = 0; r < readerSorted.rowCount(); ++r)
        QCOMPARE(readerSorted.rowOf(expectedIds.at(r)), r);
}

void TestTaskListOrder::typedCellsReadAsTheirList_data()
{
    QTest::addColumn<QVariantList>("list");
    QTest::newRow("usual row, 64-bit numbers") << QVariantList{
        qlonglong(7), QStringLiteral("Архив"), QStringLiteral("Завершено"), qlonglong(40), qlonglong(1), qlonglong(0)};
    QTest::newRow("usual row, ints") << QVariantList{qlonglong(8), QStringLiteral("Почта"), QString(), 0, 2, 1};
    // id() has to read the number 9 out of the text, while at(0) still returns the text itself.
    QTest::newRow("texts where numbers were read")
        << QVariantList{QStringLiteral("9"), QStringLiteral("Почта"), QString(),
                        QStringLiteral("0"), QStringLiteral("1"),     QStringLiteral("1")};
    // 1 shifted by 40 is 1099511627776, whose low 32 bits are all zero, so a percent cut down to
    // an int would come back as 0.
    QTest::newRow("a percent too big for an int")
        << QVariantList{qlonglong(10), QStringLiteral("А"), QString(), qlonglong(1) << 40, qlonglong(1), qlonglong(1)};
    // The text stands where an id is expected, so id() gives 0, and the missing name and status
    // read as empty strings.
    QTest::newRow("short row") << QVariantList{QStringLiteral("kept")};
    QTest::newRow("no cells") << QVariantList{};
}

void TestTaskListOrder::typedCellsReadAsTheirList()
{
    QFETCH(QVariantList, list);
    const TaskListCells cells(list);
    QCOMPARE(cells.size(), list.size());
    QCOMPARE(cells.toList(), list);
    QVERIFY(cells == list);
    for (int c = 0; c < list.size(); ++c) {
        QCOMPARE(cells.at(c), list.at(c));
        // QVariant treats an int 1 and a 64-bit 1 as equal, so a changed number type would pass
        // the comparison above.
        QCOMPARE(cells.at(c).type(), list.at(c).type());
    }
    QVERIFY(!cells.value(list.size()).isValid());
    int seen = 0;
    for (const QVariant& cell : cells)
        QCOMPARE(cell, list.at(seen++));
    // Catches an iteration that stops early, which the comparisons inside the loop cannot notice.
    QCOMPARE(seen, list.size());
    // QList::value gives an invalid variant past the end, which converts to 0 or an empty string;
    // short and empty rows have to answer the same.
    QCOMPARE(cells.id(), list.value(0).toLongLong());
    QCOMPARE(cells.name(), list.value(1).toString());
    QCOMPARE(cells.status(), list.value(2).toString());
    QCOMPARE(cells.number(TaskTableModel::KindColumn), list.value(4).toLongLong());
}

void TestTaskListOrder::changedCellsKeepTheOthers()
{
    TaskListCells cells = TaskListCells::typed(5, QStringLiteral("Архив"), QString(), 0, 1, 1);
    cells.set(TaskTableModel::StatusColumn, QStringLiteral("Выполняется"));
    cells.set(TaskTableModel::PercentColumn, 30);
    // The id and the last two cells come back as 64-bit numbers although plain ints went in, while
    // the percent stays an int.
    QCOMPARE(cells.toList(),
             (QVariantList{qlonglong(5), QStringLiteral("Архив"), QStringLiteral("Выполняется"), 30, qlonglong(1),
                           qlonglong(1)}));
    QCOMPARE(cells.at(TaskTableModel::PercentColumn).type(), QVariant::Int);

    // A status that is not a text is kept as it was given, beside the rest.
    cells.set(TaskTableModel::StatusColumn, 3);
    QCOMPARE(cells.at(TaskTableModel::StatusColumn), QVariant(3));
    QCOMPARE(cells.name(), QStringLiteral("Архив"));
    QCOMPARE(cells.id(), qint64(5));

    // Cells past the end are added empty.
    TaskListCells shortRow{QStringLiteral("kept")};
    // The row has one cell and the status is at index 2, so index 1 is filled with an invalid
    // variant and the size becomes 3.
    shortRow.set(TaskTableModel::StatusColumn, QStringLiteral("Ошибка"));
    QCOMPARE(shortRow.toList(), (QVariantList{QStringLiteral("kept"), QVariant(), QStringLiteral("Ошибка")}));
    // Grows the row from three cells to four, just enough to hold a percent.
    shortRow.extend(TaskTableModel::PercentColumn + 1);
    QCOMPARE(shortRow.size(), TaskTableModel::PercentColumn + 1);
}

QTEST_MAIN(TestTaskListOrder)
#include "TestTaskListOrder.moc"
