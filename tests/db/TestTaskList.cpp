// The task table's reader on a fresh embedded database per test: its rows, their types and its failures.
#include "TestSupport.h"
#include "db/TaskList.h"

#include <QtTest>

// Reads the task table through TaskList::read and checks the rows, the types of their cells and
// the error texts. For each test, init builds a database file in a temporary directory and opens
// it as the default connection, and cleanup closes and removes it, so no test sees another's
// tasks. Besides the normal read, two paths are covered: a dropped procedure that costs the cells
// their number types, and failing statements, after which the caller's content must be unchanged.
class TestTaskList : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void readsEveryTaskWithTypedCells();
    void withoutFieldTypesCellsHoldText();
    void failures_data();
    void failures();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestTaskList::initTestCase()
{
    TestSupport::prepareEmbeddedEngine();
}

void TestTaskList::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    const QString path = m_dir->path() + QStringLiteral("/RUZU.FDB");
    // createDatabase answers with an error text, so an empty string means that the file was
    // created.
    QCOMPARE(TestSupport::createDatabase(path), QString());
    QVERIFY(TestSupport::openDefault(path));
}

void TestTaskList::cleanup()
{
    // The connection goes first, because the database file it has open lies in the directory that
    // reset deletes.
    TestSupport::closeDefault();
    m_dir.reset();
}

void TestTaskList::readsEveryTaskWithTypedCells()
{
    // The second argument is the schedule switch: 1 gives a row with scheduleOff false, 0 a row
    // with it true. The blanks around this name must be gone after reading.
    const qint64 on = TestSupport::addCopyTask(QStringLiteral("  Включено  "), 1);
    const qint64 off = TestSupport::addScriptTask(QStringLiteral("Выключено"), 0);
    QVERIFY(TestSupport::executeProcedure(QStringLiteral("WRITETASKSTATUS"), {on, QStringLiteral("log"), 2}));
    TaskListContent content;
    QString error;
    QVERIFY(TaskList::read(content, &error));
    QCOMPARE(error, QString());
    QCOMPARE(content.columns, 6);
    QCOMPARE(content.rows.size(), 2);
    // Rows are looked up by id, so the test does not depend on the order in which read returns
    // them.
    QMap<qint64, TaskListRow> byId;
    for (const TaskListRow& row : content.rows) {
        QCOMPARE(row.cells.size(), 6);
        byId.insert(row.cells.at(0).toLongLong(), row);
    }
    const TaskListRow first = byId.value(on);
    // Ids, percent, kind and the schedule switch are numbers, so that the table sorts them as numbers.
    for (int c : {0, 3, 4, 5})
        QCOMPARE(first.cells.at(c).type(), QVariant::LongLong);
    QCOMPARE(first.cells.at(1), QVariant(QStringLiteral("Включено")));
    QCOMPARE(first.cells.at(2), QVariant(QStringLiteral("Завершено с ошибками")));
    QCOMPARE(first.cells.at(4).toInt(), 1);
    QVERIFY(!first.scheduleOff);
    const TaskListRow second = byId.value(off);
    QCOMPARE(second.cells.at(1), QVariant(QStringLiteral("Выключено")));
    QCOMPARE(second.cells.at(2), QVariant(QString()));
    QCOMPARE(second.cells.at(4).toInt(), 2);
    QVERIFY(second.scheduleOff);
}

void TestTaskList::withoutFieldTypesCellsHoldText()
{
    TestSupport::addCopyTask(QStringLiteral("Одно"));
    // The cells get their number types with the help of this procedure. Without it the read still
    // succeeds, but ids and percents come back as strings too.
    QCOMPARE(TestSupport::exec(QStringLiteral("DROP PROCEDURE GET_FIELD_TYPE")), QString());
    TaskListContent content;
    QVERIFY(TaskList::read(content, nullptr));
    QCOMPARE(content.rows.size(), 1);
    for (const QVariant& cell : content.rows.first().cells)
        QCOMPARE(cell.type(), QVariant::String);
}

void TestTaskList::failures_data()
{
    QTest::addColumn<QString>("breakage");
    QTest::addColumn<QString>("error");
    QTest::newRow("no connection") << QStringLiteral("close")
                                   << QStringLiteral("Ошибка подсчета количества записей в базе - запрос: SELECT "
                                                     "COUNT(TASKS.ID) AS FIELD_1 FROM TASKS");
    QTest::newRow("select fails") << QStringLiteral(
        "drop column") << QStringLiteral("Ошибка выборки данных - запрос: select ID,NAME,STATUS,PERCENT from TASKS.");
}

void TestTaskList::failures()
{
    QFETCH(QString, breakage);
    QFETCH(QString, error);
    TestSupport::addCopyTask(QStringLiteral("Одно"));
    if (breakage == QLatin1String("close")) {
        // The tasks are counted before they are selected, so a closed connection is reported with
        // the text of the count statement.
        TestSupport::closeDefault();
    } else {
        // Without this column the count still works but the select fails.
        for (const char* p : {"SETUP_SCHEDULER", "REPLACE_ALL_PARAM", "GET_SCHEDULER_DATA"})
            QCOMPARE(TestSupport::exec(QStringLiteral("DROP PROCEDURE ") + QLatin1String(p)), QString());
        QCOMPARE(TestSupport::exec(QStringLiteral("DROP TRIGGER TASKS_PLAN_CHANGED")), QString());
        QCOMPARE(TestSupport::exec(QStringLiteral("ALTER TABLE TASKS DROP ENABLE_SCHEDULER")), QString());
    }
    TaskListContent content;
    // A successful read sets 6 columns, so a read that wrote into content before it failed would
    // show here.
    content.columns = 3;
    content.rows.append(TaskListRow{{QStringLiteral("kept")}, true});
    QString got;
    QVERIFY(!TaskList::read(content, &got));
    QCOMPARE(got, error);
    // What the caller had stays.
    QCOMPARE(content.columns, 3);
    QCOMPARE(content.rows.size(), 1);
    QCOMPARE(content.rows.first().cells, QVariantList{QStringLiteral("kept")});
}

QTEST_MAIN(TestTaskList)
#include "TestTaskList.moc"
