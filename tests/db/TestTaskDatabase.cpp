// The task database's procedures, exercised as the program calls them, on a real embedded database.
#include "TestSupport.h"
#include "db/DatabaseCreator.h"
#include "db/SchemaUpgrade.h"
#include "db/Sql.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtTest>

namespace {

// Calls the stored procedures with bound values and reads the results back through their select
// counterparts, the way a round trip through the program would go. The tests share one database,
// opened as the default connection in initTestCase(), and cleanup() empties TASKS after each of
// them, so a test can count rows without regard to the others. Two tests that damage or age a
// schema do so in a separate file over a named connection. The insert helpers give a task's id,
// which the later calls take as their first value.
QVariantList copyTaskValues(const QString& name)
{
    // The 26 values in the order INSERT_NEW_RECORD binds them.
    return {name,
            QStringLiteral("/home/user/Документы\n\n/home/user/it's; \"quoted\""),
            QStringLiteral("/mnt/backup/Копии"),
            1,
            QStringLiteral("dd.MM.yyyy"),
            0,
            1,
            0,
            1,
            QStringLiteral("01.02.2024"),
            3,
            1,
            2,
            QStringLiteral("1048576"),
            2,
            1,
            QStringLiteral(" /usr/bin/before "),
            QStringLiteral("-a <-dir> "),
            QStringLiteral(" /tmp "),
            1,
            QStringLiteral("/usr/bin/after"),
            QStringLiteral("  --x;y "),
            QStringLiteral("/var/tmp "),
            1,
            true,
            1};
}

// Inserts through a selectable procedure: the new id comes back as the first column of its one
// row. A failed call or an answer without a row gives -1, so callers can test for an id above
// zero.
qint64 insertCopyTask(const QString& name)
{
    QSqlQuery q;
    if (!Sql::run(q, Sql::selectProcedure(QStringLiteral("INSERT_NEW_RECORD"), 26), copyTaskValues(name))) {
        qWarning() << q.lastError().text();
        return -1;
    }
    // The id is read before clear(), which drops the result it comes from.
    const qint64 id = q.first() ? Sql::int64(q, 0) : -1;
    q.clear();
    return id;
}

// Works like insertCopyTask(), with three values: the name, the script's text and 2, the number
// GET_TASK_TYPE later answers for a script.
qint64 insertScript(const QString& name, const QString& text)
{
    QSqlQuery q;
    if (!Sql::run(q, Sql::selectProcedure(QStringLiteral("INSERT_NEW_SCRIPT"), 3), {name, text, 2}))
        return -1;
    const qint64 id = q.first() ? Sql::int64(q, 0) : -1;
    q.clear();
    return id;
}

// Every row of a selectable procedure, each as its list of column values (texts decoded).
QList<QVariantList> rowsOf(const QString& procedure, const QVariantList& values)
{
    // Stays empty when the procedure answers no row, and also when the call fails, in which case a
    // warning names the procedure.
    QList<QVariantList> rows;
    QSqlQuery q;
    if (!Sql::run(q, Sql::selectProcedure(procedure, values.size()), values)) {
        qWarning() << procedure << q.lastError().text();
        return rows;
    }
    while (q.next()) {
        QVariantList row;
        for (int c = 0; c < q.record().count(); ++c) {
            const QVariant v = q.value(c);
            // Long texts arrive from the driver as raw bytes, so they are decoded as UTF-8 here;
            // the tests can then compare strings whichever kind of column a value came from.
            row.append(v.type() == QVariant::ByteArray ? QVariant(QString::fromUtf8(v.toByteArray())) : v);
        }
        rows.append(row);
    }
    return rows;
}

} // namespace

// One object lives through the whole run. The order matters: initTestCase() opens the database
// before the first test, cleanup() runs after every test and every data row, and cleanupTestCase()
// closes the connection before m_dir deletes the files.
class TestTaskDatabase : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();

    void copyTaskRoundTrip();
    void updateRewritesEveryValue();
    void listKeepsOrderAndClears_data();
    void listKeepsOrderAndClears();
    void scriptTaskAndKinds();
    void scheduleRoundTrip();
    void replaceAllParamWritesEveryTask();
    void lastRunStamp();
    void statusCodes_data();
    void statusCodes();
    void logsAddUpAndClear();
    void bigLogRoundTrip();
    void logKeepsTheNewestRuns_data();
    void logKeepsTheNewestRuns();
    void logAfterAnOlderDatabasesText();
    void olderDatabaseIsBroughtUpToDate();
    void fieldTypes_data();
    void fieldTypes();
    void planItemsListEveryTask();
    void delRecRemovesEverything();
    void schemaCheckFindsAMissingProcedure();

private:
    // Holds the shared database and the extra files of two tests. The folder goes when the test
    // object is destroyed, which is after cleanupTestCase().
    QTemporaryDir m_dir;
};

void TestTaskDatabase::schemaCheckFindsAMissingProcedure()
{
    QString error;
    // The shared database serves as the complete one and is only looked at, never changed, in this
    // test.
    QSqlDatabase complete = QSqlDatabase::database();
    QVERIFY(DatabaseCreator::hasCompleteSchema(complete, &error));
    QCOMPARE(error, QString());

    // A file of its own, since dropping a procedure from the shared database would break the tests
    // that come after.
    const QString path = m_dir.path() + QStringLiteral("/PARTIAL.FDB");
    QCOMPARE(TestSupport::createDatabase(path), QString());
    {
        // The connection and the query live in an inner block because
        // QSqlDatabase::removeDatabase() expects that no handle to the connection is left. Both
        // are destroyed at the closing brace, before the removal below.
        QSqlDatabase partial = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), QStringLiteral("partial"));
        DatabaseLink::applySettings(partial, {QString(), path, QStringLiteral("SYSDBA"), QString()});
        QVERIFY(partial.open());
        QSqlQuery drop(partial);
        // One missing procedure out of all of them must be enough to make the check fail.
        QVERIFY(drop.exec(QStringLiteral("DROP PROCEDURE GET_FIELD_TYPE")));
        QVERIFY(!DatabaseCreator::hasCompleteSchema(partial, &error));
        // Only the start of the message is compared, which says that the schema is incomplete and
        // goes on to the procedures; the rest may vary without failing the test.
        QVERIFY2(error.startsWith(QStringLiteral("Схема базы данных неполна: процедур ")), qPrintable(error));
        partial.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("partial"));
}

void TestTaskDatabase::initTestCase()
{
    // A failure in here stops the whole run, so no test starts without an open database.
    QVERIFY(m_dir.isValid());
    const QString path = m_dir.path() + QStringLiteral("/RUZU.FDB");
    const QString error = TestSupport::createDatabase(path);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY(TestSupport::openDefault(path));
}

void TestTaskDatabase::cleanupTestCase()
{
    TestSupport::closeDefault();
}

void TestTaskDatabase::cleanup()
{
    // Deletes the tasks but keeps the schema, which spares making a new database for each test.
    // Tests that expect an exact number of plan items rely on it.
    QCOMPARE(TestSupport::exec(QStringLiteral("DELETE FROM TASKS")), QString());
}

void TestTaskDatabase::copyTaskRoundTrip()
{
    // The name holds both kinds of quotes and a semicolon, and other values have line breaks,
    // Cyrillic letters and spaces at their ends. They must come back unchanged, which they do only
    // if they are bound as values and not pasted into the statement.
    const QVariantList in = copyTaskValues(QStringLiteral("Задание 'один'; \"два\""));
    const qint64 id = insertCopyTask(in.at(0).toString());
    QVERIFY(id > 0);

    const auto rows = rowsOf(QStringLiteral("GET_DATA"), {id});
    QCOMPARE(rows.size(), 1);
    const QVariantList out = rows.first();
    QCOMPARE(out.size(), 26);
    // GET_DATA's column for each of the 26 inserted values, in insertion order.
    const int column[26]
        = {3, 0, 1, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 2};
    // The two orders differ: the name, first on insert, is column 3, and the last value is column
    // 2. From the fourth value on, value i is in column i + 1, so the text 1048576, value 13, is
    // read from column 14.
    for (int i = 0; i < 26; ++i) {
        const QVariant expected = in.at(i);
        const QVariant got = out.at(column[i]);
        // Texts are compared as texts and everything else as numbers, since the database has its
        // own column types and a bound true comes back as 1.
        if (expected.type() == QVariant::String)
            QCOMPARE(got.toString(), expected.toString());
        else
            QCOMPARE(got.toInt(), expected.toInt());
    }
    // value() is used instead of at(), so a missing row or column gives an empty value and a
    // failed comparison, not an assertion that ends the program.
    QCOMPARE(rowsOf(QStringLiteral("GET_TASK_TYPE"), {id}).value(0).value(0).toInt(), 1);
}

void TestTaskDatabase::updateRewritesEveryValue()
{
    const qint64 id = insertCopyTask(QStringLiteral("old"));
    QVERIFY(id > 0);
    // UPDATE_DATA takes the task's id first and then the same 26 values as the insert, in the same
    // order.
    QVariantList values{id};
    // Differs from what insertCopyTask() stored in nearly every place: flags are turned over,
    // numbers changed and texts emptied, so a value that the update skips would show its old
    // content.
    values << QStringLiteral("new name") << QStringLiteral("/a\n/b") << QStringLiteral("/dest") << 0
           << QStringLiteral("yyyy") << 1 << 0 << 1 << 0 << QStringLiteral("7") << 1 << 0 << 1 << QStringLiteral("99")
           << 0 << 0 << QString() << QString() << QString() << 0 << QString() << QString() << QString() << 0 << false
           << 1;
    // Guards the hand-written list above: one value too many or too few would shift the parameters
    // or fail the call with a less clear message.
    QCOMPARE(values.size(), 27);
    QVERIFY(TestSupport::executeProcedure(QStringLiteral("UPDATE_DATA"), values));
    const QVariantList out = rowsOf(QStringLiteral("GET_DATA"), {id}).value(0);
    QCOMPARE(out.value(3).toString(), QStringLiteral("new name"));
    QCOMPARE(out.value(0).toString(), QStringLiteral("/a\n/b"));
    QCOMPARE(out.value(5).toString(), QStringLiteral("yyyy"));
    QCOMPARE(out.value(14).toString(), QStringLiteral("99"));
    // An empty text must replace the old command. QString counts null and empty as equal, so it
    // does not matter which of the two the database answers.
    QCOMPARE(out.value(17).toString(), QString());
    QCOMPARE(out.value(24).toInt(), 0);
    // The bound false, value 24 of the insert order, is column 25 and must read as 0.
    QCOMPARE(out.value(25).toInt(), 0);
}

void TestTaskDatabase::listKeepsOrderAndClears_data()
{
    // Each row pairs the procedure that adds to a list with the one that reads it. The same test
    // body then serves all three lists.
    QTest::addColumn<QString>("add");
    QTest::addColumn<QString>("get");
    QTest::newRow("masks") << QStringLiteral("ADD_EXTENSIONS") << QStringLiteral("GET_EXT");
    QTest::newRow("files") << QStringLiteral("ADD_FILES") << QStringLiteral("GET_FILES");
    QTest::newRow("folders") << QStringLiteral("ADD_DIRS") << QStringLiteral("GET_DIRS");
}

void TestTaskDatabase::listKeepsOrderAndClears()
{
    QFETCH(QString, add);
    QFETCH(QString, get);
    const QStringList lists{QStringLiteral("ADD_EXTENSIONS"), QStringLiteral("ADD_FILES"), QStringLiteral("ADD_DIRS")};
    const qint64 task = insertCopyTask(QStringLiteral("a"));
    const qint64 other = insertCopyTask(QStringLiteral("b"));

    // Entries in every list of both tasks, so that a clear can be seen to touch only its own list.
    for (const QString& l : lists) {
        // The second task gets one entry in each of the three lists, which shows later whether a
        // clear reaches across tasks.
        QVERIFY(TestSupport::executeProcedure(l, {other, QStringLiteral("keep"), 1}));
        // The list under test is left out for this task, because its exact content is compared
        // below.
        if (l != add)
            QVERIFY(TestSupport::executeProcedure(l, {task, QStringLiteral("sibling"), 2}));
    }
    QVERIFY(TestSupport::executeProcedure(add, {task, QStringLiteral("x"), 0}));
    // This text would come first if the entries were sorted by text, so finding it second shows
    // that the order of adding is kept.
    QVERIFY(TestSupport::executeProcedure(add, {task, QStringLiteral("*.тмп; 'y'"), 1}));
    QVERIFY(TestSupport::executeProcedure(add, {task, QStringLiteral("z"), 2}));

    const auto rows = rowsOf(get, {task});
    QCOMPARE(rows.size(), 3);
    QCOMPARE(rows.at(0).value(0).toString(), QStringLiteral("x"));
    QCOMPARE(rows.at(1).value(0).toString(), QStringLiteral("*.тмп; 'y'"));
    QCOMPARE(rows.at(2).value(0).toString(), QStringLiteral("z"));
    // Column 1 gives back the number each entry was added with; all three values 0, 1 and 2 are
    // tried.
    QCOMPARE(rows.at(0).value(1).toInt(), 0);
    QCOMPARE(rows.at(1).value(1).toInt(), 1);
    QCOMPARE(rows.at(2).value(1).toInt(), 2);

    // The clear the program sends: an empty text and an empty text as the mark.
    QVERIFY(TestSupport::executeProcedure(add, {task, QString(), QString()}));
    // Nothing is left: the empty text was taken as an order to clear and not stored as a fourth
    // entry.
    QCOMPARE(rowsOf(get, {task}).size(), 0);
    QCOMPARE(rowsOf(get, {other}).size(), 1);
    const QStringList gets{QStringLiteral("GET_EXT"), QStringLiteral("GET_FILES"), QStringLiteral("GET_DIRS")};
    // The two other lists of the same task must still hold their one entry, so the clear is
    // limited both by task and by list.
    for (const QString& g : gets) {
        if (g != get)
            QCOMPARE(rowsOf(g, {task}).size(), 1);
    }
}

void TestTaskDatabase::scriptTaskAndKinds()
{
    // Quotes, semicolons, a line break and spaces at the end all belong to the script and must
    // survive storing, so the text is compared without trimming.
    const QString script = QStringLiteral("engine.output('Привет; \"мир\"');\n  // end  ");
    const qint64 id = insertScript(QStringLiteral("Скрипт"), script);
    QVERIFY(id > 0);
    QCOMPARE(rowsOf(QStringLiteral("GET_SCRIPT"), {id}).value(0).value(0).toString(), script);
    QCOMPARE(rowsOf(QStringLiteral("GET_TASK_TYPE"), {id}).value(0).value(0).toInt(), 2);
    // Writes a new name and a new text under the same id. The script is read back through
    // GET_SCRIPT and the name through GET_PLAN_ITEM, because the two come from different
    // procedures.
    QVERIFY(TestSupport::executeProcedure(QStringLiteral("EDIT_SCRIPT"),
                                          {id, QStringLiteral("Другой"), QStringLiteral("quit();"), 2}));
    QCOMPARE(rowsOf(QStringLiteral("GET_SCRIPT"), {id}).value(0).value(0).toString(), QStringLiteral("quit();"));
    const auto plan = rowsOf(QStringLiteral("GET_PLAN_ITEM"), {});
    // A single row shows that the edit changed the task in place and did not add another one.
    QCOMPARE(plan.size(), 1);
    QCOMPARE(plan.first().value(1).toString(), QStringLiteral("Другой"));
}

void TestTaskDatabase::scheduleRoundTrip()
{
    const qint64 id = insertCopyTask(QStringLiteral("s"));
    // The values go in as the id, two numbers, seven flags, twelve flags, one number and two
    // texts, 25 in all.
    QVariantList values{id, 1, 4};
    for (int d = 0; d < 7; ++d)
        values << (d % 2);
    // Every third flag is set here and every second one in the group before, so flags that land in
    // a neighbouring column are likely to show.
    for (int m = 0; m < 12; ++m)
        values << (m % 3 == 0 ? 1 : 0);
    values << 10080 << QStringLiteral("31.12.2026") << QStringLiteral("23:59");
    QCOMPARE(values.size(), 25);
    QVERIFY(TestSupport::executeProcedure(QStringLiteral("SETUP_SCHEDULER"), values));
    const QVariantList out = rowsOf(QStringLiteral("GET_SCHEDULER_DATA"), {id}).value(0);
    QCOMPARE(out.size(), 25);
    // The answer has no id, so each column is one place before its bound value: 10080 is bound at
    // index 22 and read from column 21. Columns 22 and 23 hold the two texts, and the last column
    // is the time of the last run, which this call does not set.
    for (int c = 0; c < 22; ++c)
        QCOMPARE(out.at(c).toInt(), values.at(c + 1).toInt());
    // Trimmed, so that spaces the database may add to fill a column do not count as a difference.
    QCOMPARE(out.at(22).toString().trimmed(), QStringLiteral("31.12.2026"));
    QCOMPARE(out.at(23).toString().trimmed(), QStringLiteral("23:59"));
}

void TestTaskDatabase::replaceAllParamWritesEveryTask()
{
    const qint64 a = insertCopyTask(QStringLiteral("a"));
    const qint64 b = insertScript(QStringLiteral("b"), QStringLiteral("x"));
    // The same order as for SETUP_SCHEDULER but without the id in front, hence 24 values and not
    // 25.
    QVariantList values{1, 1};
    for (int i = 0; i < 19; ++i)
        values << 1;
    values << 15 << QStringLiteral("01.01.2027") << QStringLiteral("08:30");
    QCOMPARE(values.size(), 24);
    QVERIFY(TestSupport::executeProcedure(QStringLiteral("REPLACE_ALL_PARAM"), values));
    // Both kinds of task are checked, because the call names no task and has to reach copy tasks
    // and scripts alike.
    for (qint64 id : {a, b}) {
        const QVariantList out = rowsOf(QStringLiteral("GET_SCHEDULER_DATA"), {id}).value(0);
        QCOMPARE(out.value(0).toInt(), 1);
        // Without an id in the list, the bound value and the column have the same index: 15 is
        // number 21 in both.
        QCOMPARE(out.value(21).toInt(), 15);
        QCOMPARE(out.value(23).toString().trimmed(), QStringLiteral("08:30"));
    }
}

void TestTaskDatabase::lastRunStamp()
{
    const qint64 a = insertCopyTask(QStringLiteral("a"));
    const qint64 b = insertScript(QStringLiteral("b"), QStringLiteral("x"));
    // Reads column 24, the last one of GET_SCHEDULER_DATA, where the stamp is kept as text in the
    // form it was sent.
    auto lastRun = [](qint64 id) {
        return rowsOf(QStringLiteral("GET_SCHEDULER_DATA"), {id}).value(0).value(24).toString().trimmed();
    };
    // The id -1 stands for all tasks, so both must carry this stamp afterwards.
    QVERIFY(TestSupport::executeProcedure(QStringLiteral("SET_LAST_RUN_TIME"),
                                          {qint64(-1), QStringLiteral("01:02:2026:03:04:05")}));
    QCOMPARE(lastRun(a), QStringLiteral("01:02:2026:03:04:05"));
    QCOMPARE(lastRun(b), QStringLiteral("01:02:2026:03:04:05"));
    QVERIFY(
        TestSupport::executeProcedure(QStringLiteral("SET_LAST_RUN_TIME"), {b, QStringLiteral("09:09:2026:09:09:09")}));
    // A real id changes that one task: the first task keeps the stamp from the call for all.
    QCOMPARE(lastRun(a), QStringLiteral("01:02:2026:03:04:05"));
    QCOMPARE(lastRun(b), QStringLiteral("09:09:2026:09:09:09"));
}

void TestTaskDatabase::statusCodes_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("log");
    // Codes 0 and 2 set a status text, finished without errors and finished with errors, and keep
    // the log. Code 3 sets no text and leaves no log.
    QTest::newRow("0 without errors") << 0 << QStringLiteral("Завершено без ошибок") << QStringLiteral("run log");
    QTest::newRow("2 with errors") << 2 << QStringLiteral("Завершено с ошибками") << QStringLiteral("run log");
    QTest::newRow("3 errors cleared") << 3 << QString() << QString();
}

void TestTaskDatabase::statusCodes()
{
    QFETCH(int, code);
    QFETCH(QString, status);
    QFETCH(QString, log);
    const qint64 id = insertCopyTask(QStringLiteral("st"));
    // An earlier run with errors, whose status and log code 3 must take away.
    QVERIFY(TestSupport::executeProcedure(QStringLiteral("WRITETASKSTATUS"), {id, QStringLiteral("old error"), 2}));
    // CLEARLOG takes the log away but leaves the status, so the later log holds the new run alone,
    // while the old status is still there for the last call to replace or clear.
    QVERIFY(TestSupport::executeProcedure(QStringLiteral("CLEARLOG"), {id}));
    QVERIFY(TestSupport::executeProcedure(QStringLiteral("WRITETASKSTATUS"),
                                          {id, code == 3 ? QString() : QStringLiteral("run log"), code}));
    QCOMPARE(TestSupport::storedStatus(id), status);
    QCOMPARE(TestSupport::storedLog(id), log);
}

void TestTaskDatabase::logsAddUpAndClear()
{
    const qint64 a = insertCopyTask(QStringLiteral("a"));
    const qint64 b = insertCopyTask(QStringLiteral("b"));
    QVERIFY(TestSupport::executeProcedure(QStringLiteral("WRITETASKSTATUS"), {a, QStringLiteral("first\nrun"), 0}));
    QVERIFY(TestSupport::executeProcedure(QStringLiteral("WRITETASKSTATUS"), {a, QStringLiteral("second"), 2}));
    QVERIFY(TestSupport::executeProcedure(QStringLiteral("WRITETASKSTATUS"), {b, QStringLiteral("b log"), 0}));
    // The two runs are joined by one line break, the same mark that separates lines inside a run,
    // so the joined log alone does not show where a run begins.
    QCOMPARE(TestSupport::storedLog(a), QStringLiteral("first\nrun\nsecond"));
    // The status is that of the latest run, while the log keeps both.
    QCOMPARE(TestSupport::storedStatus(a), QStringLiteral("Завершено с ошибками"));
    QVERIFY(TestSupport::executeProcedure(QStringLiteral("CLEARLOG"), {a}));
    QCOMPARE(TestSupport::storedLog(a), QString());
    // Clearing the log must not touch the status: the task still shows that its last run had
    // errors.
    QCOMPARE(TestSupport::storedStatus(a), QStringLiteral("Завершено с ошибками"));
    QCOMPARE(TestSupport::storedLog(b), QStringLiteral("b log"));
    // The call for all tasks goes further than CLEARLOG and empties the status together with the
    // log.
    QVERIFY(TestSupport::executeProcedure(QStringLiteral("CLEAR_ALL_TASKS_STATUS"), {}));
    QCOMPARE(TestSupport::storedStatus(a), QString());
    QCOMPARE(TestSupport::storedStatus(b), QString());
    QCOMPARE(TestSupport::storedLog(b), QString());
    // A log for a task without a row, with no status code, is accepted and changes nothing.
    QVERIFY(TestSupport::executeProcedure(QStringLiteral("WRITETASKSTATUS"),
                                          {qint64(987654), QStringLiteral("x"), QVariant(QVariant::Int)}));
}

void TestTaskDatabase::bigLogRoundTrip()
{
    const qint64 id = insertCopyTask(QStringLiteral("big"));
    QStringList lines;
    // Adds lines until the joined text has at least 1024 * 1024 characters; the Cyrillic letters
    // take two bytes each in UTF-8, so the stored text is larger still. The number is filled up to
    // six digits and stands twice in each line, 000042 for i = 42, so a piece lost or swapped on
    // the way would change the text.
    for (int i = 0; lines.join(QLatin1Char('\n')).size() < 1024 * 1024; ++i)
        lines << QStringLiteral("%1 Копирование файла /home/user/файл_%1.txt ... OK").arg(i, 6, 10, QLatin1Char('0'));
    const QString log = lines.join(QLatin1Char('\n'));
    QVERIFY(TestSupport::executeProcedure(QStringLiteral("WRITETASKSTATUS"), {id, log, 0}));
    QCOMPARE(TestSupport::storedLog(id), log);
}

namespace {

// Counts the rows behind a task's log, because the joined text cannot show how many runs are kept
// when some of them are empty. A failed query gives -1, which no data row expects.
int storedRunCount(qint64 taskId)
{
    QSqlQuery q;
    if (!Sql::run(q, QStringLiteral("SELECT COUNT(*) FROM TASK_LOG_RUNS WHERE TASK_ID = ?"), {taskId}) || !q.first())
        return -1;
    return q.value(0).toInt();
}

// Gives runs numbered from 1, three lines each. The lines make sure that the cap counts runs and
// not lines, and the numbers tell which runs were dropped.
QStringList numberedRuns(int count)
{
    QStringList runs;
    for (int i = 1; i <= count; ++i)
        runs << QStringLiteral("run %1 started\nrun %1 line two\nrun %1 ended").arg(i);
    return runs;
}

} // namespace

void TestTaskDatabase::logKeepsTheNewestRuns_data()
{
    QTest::addColumn<QStringList>("runs");
    QTest::addColumn<QString>("shown"); // what GETTASKSTATUS answers afterwards
    QTest::addColumn<int>("keptRuns");
    QTest::newRow("no run") << QStringList() << QString() << 0;
    QTest::newRow("one run") << QStringList{QStringLiteral("a\nb")} << QStringLiteral("a\nb") << 1;
    // A line break is put before a run only when there is text already. An empty first run
    // therefore adds nothing to the log, yet it takes up a row, so two runs are kept.
    QTest::newRow("empty first run") << QStringList{QString(), QStringLiteral("a")} << QStringLiteral("a") << 2;
    QTest::newRow("empty run between") << QStringList{QStringLiteral("a"), QString(), QStringLiteral("b")}
                                       << QStringLiteral("a\n\nb") << 3;
    QTest::newRow("empty last run") << QStringList{QStringLiteral("a"), QString()} << QStringLiteral("a\n") << 2;
    QTest::newRow("only empty runs") << QStringList{QString(), QString()} << QString() << 2;
    QTest::newRow("100 runs, all kept") << numberedRuns(100) << numberedRuns(100).join(QLatin1Char('\n')) << 100;
    // mid(1) leaves out run 1, so runs 2 to 101 are expected.
    QTest::newRow("101 runs, the oldest goes")
        << numberedRuns(101) << numberedRuns(101).mid(1).join(QLatin1Char('\n')) << 100;
    // mid(150) leaves out runs 1 to 150, so 151 to 250 are expected: the cap holds however many
    // runs were added beyond it.
    QTest::newRow("250 runs") << numberedRuns(250) << numberedRuns(250).mid(150).join(QLatin1Char('\n')) << 100;
}

void TestTaskDatabase::logKeepsTheNewestRuns()
{
    QFETCH(QStringList, runs);
    QFETCH(QString, shown);
    QFETCH(int, keptRuns);
    const qint64 id = insertCopyTask(QStringLiteral("runs"));
    const qint64 other = insertCopyTask(QStringLiteral("other"));
    // Stored before the runs under test, which makes it the oldest run in the table. It would be
    // the first to go if the cap were counted over all tasks.
    QVERIFY(TestSupport::executeProcedure(QStringLiteral("WRITETASKSTATUS"), {other, QStringLiteral("other's"), 0}));
    for (const QString& run : runs)
        QVERIFY(TestSupport::executeProcedure(QStringLiteral("WRITETASKSTATUS"), {id, run, 0}));
    QCOMPARE(TestSupport::storedLog(id), shown);
    QCOMPARE(storedRunCount(id), keptRuns);
    // Another task's log is not cut by this one's runs.
    QCOMPARE(TestSupport::storedLog(other), QStringLiteral("other's"));
}

void TestTaskDatabase::logAfterAnOlderDatabasesText()
{
    // A database from before the runs were kept apart holds its log in one text; it reads as the oldest part.
    const qint64 id = insertCopyTask(QStringLiteral("older"));
    // Puts the text straight into TASKS.LOG_TEXT, past the procedures, since WRITETASKSTATUS now
    // stores each run as a row elsewhere.
    QCOMPARE(TestSupport::exec(QStringLiteral("UPDATE TASKS SET LOG_TEXT = 'old one\nold two' WHERE ID = ")
                               + QString::number(id)),
             QString());
    QCOMPARE(TestSupport::storedLog(id), QStringLiteral("old one\nold two"));
    QVERIFY(TestSupport::executeProcedure(QStringLiteral("WRITETASKSTATUS"), {id, QStringLiteral("new"), 2}));
    // The old text comes first and is joined to the new run by a line break, like one run to the
    // next.
    QCOMPARE(TestSupport::storedLog(id), QStringLiteral("old one\nold two\nnew"));
    QCOMPARE(TestSupport::storedStatus(id), QStringLiteral("Завершено с ошибками"));
    // Once the newest runs fill the cap, the older text is the first to go.
    const QStringList runs = numberedRuns(100);
    // With the run stored above, this makes 101 runs, so that run has to go as well as the old
    // text.
    for (const QString& run : runs)
        QVERIFY(TestSupport::executeProcedure(QStringLiteral("WRITETASKSTATUS"), {id, run, 0}));
    QCOMPARE(TestSupport::storedLog(id), runs.join(QLatin1Char('\n')));
    QVERIFY(TestSupport::executeProcedure(QStringLiteral("CLEARLOG"), {id}));
    QCOMPARE(TestSupport::storedLog(id), QString());
    // CLEARLOG has to empty both places: the old text in TASKS and the rows of the runs.
    QCOMPARE(storedRunCount(id), 0);
}

void TestTaskDatabase::olderDatabaseIsBroughtUpToDate()
{
    // Its own file and a named connection, since this test replaces procedures and drops tables
    // that the other tests need.
    const QString path = m_dir.path() + QStringLiteral("/OLDER.FDB");
    QCOMPARE(TestSupport::createDatabase(path), QString());
    const QString name = QStringLiteral("older");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), name);
        DatabaseLink::applySettings(db, {QString(), path, QStringLiteral("SYSDBA"), QString()});
        QVERIFY(db.open());
        // Runs a statement on the named connection, which the TestSupport helpers are not given.
        // On failure it prints the first 60 characters of the statement, enough to recognise it
        // among the long ones below.
        auto exec = [&db](const QString& statement, const QVariantList& values = {}) {
            QSqlQuery q(db);
            const bool ok = Sql::run(q, statement, values);
            if (!ok)
                qWarning() << statement.left(60) << q.lastError().text();
            return ok;
        };
        // A failed read gives a text that no run contains, so it cannot be taken for an empty log.
        auto storedLog = [&db](qint64 id) {
            QSqlQuery q(db);
            return Sql::run(q, Sql::selectProcedure(QStringLiteral("GETTASKSTATUS"), 1), {id}) && q.first()
                ? Sql::rawText(q, 0)
                : QStringLiteral("<failed>");
        };
        // The log procedures as the program's earlier versions made them: one text per task, runs added to it.
        QVERIFY(exec(QStringLiteral(
            "CREATE OR ALTER PROCEDURE WRITETASKSTATUS (TASK_ID BIGINT, LOG_TEXT BLOB SUB_TYPE TEXT, "
            "STATUS_CODE INTEGER) AS BEGIN IF (STATUS_CODE = 3) THEN UPDATE TASKS SET STATUS = '', STATUS_CODE = 3, "
            "LOG_TEXT = NULL WHERE ID = :TASK_ID; ELSE UPDATE TASKS SET STATUS_CODE = COALESCE(:STATUS_CODE, "
            "STATUS_CODE), LOG_TEXT = CASE WHEN LOG_TEXT IS NULL OR CHAR_LENGTH(LOG_TEXT) = 0 THEN "
            "COALESCE(:LOG_TEXT, '') ELSE LOG_TEXT || ASCII_CHAR(10) || COALESCE(:LOG_TEXT, '') END WHERE ID = "
            ":TASK_ID; END")));
        // Together with the procedures around it, this takes away the references to the table of
        // runs, so that the table can be dropped further down.
        QVERIFY(exec(QStringLiteral("CREATE OR ALTER PROCEDURE GETTASKSTATUS (TASK_ID BIGINT) RETURNS (LOG_TEXT BLOB "
                                    "SUB_TYPE TEXT) AS BEGIN FOR SELECT LOG_TEXT FROM TASKS WHERE ID = :TASK_ID INTO "
                                    ":LOG_TEXT DO SUSPEND; END")));
        QVERIFY(exec(QStringLiteral("CREATE OR ALTER PROCEDURE CLEARLOG (TASK_ID BIGINT) AS BEGIN UPDATE TASKS SET "
                                    "LOG_TEXT = NULL WHERE ID = :TASK_ID; END")));
        QVERIFY(exec(QStringLiteral("CREATE OR ALTER PROCEDURE CLEAR_ALL_TASKS_STATUS AS BEGIN UPDATE TASKS SET "
                                    "STATUS = '', STATUS_CODE = 3, LOG_TEXT = NULL; END")));
        // Nor did they keep records of runs: the procedures over them are reduced to names, and their table goes.
        for (const char* procedure : {"STORE_RUN_RECORD", "GET_TASK_RUNS", "GET_RUN_LOG"})
            QVERIFY(exec(QStringLiteral("CREATE OR ALTER PROCEDURE ") + QLatin1String(procedure)
                         + QStringLiteral(" AS BEGIN END")));
        // Possible now because the procedures over it no longer mention it. Their names had to
        // stay, though: the check below asks for a complete schema without allowing for missing
        // procedures.
        QVERIFY(exec(QStringLiteral("DROP TABLE TASK_RUN_RECORDS")));
        QVERIFY(exec(QStringLiteral("DROP TABLE TASK_LOG_RUNS")));
        qint64 id = -1;
        {
            // The inner block ends the query, and with it the open result, before the next
            // statements run on this connection.
            QSqlQuery q(db);
            QVERIFY(Sql::run(q, Sql::selectProcedure(QStringLiteral("INSERT_NEW_SCRIPT"), 3),
                             {QStringLiteral("older"), QStringLiteral("x"), 2}));
            QVERIFY(q.first());
            id = Sql::int64(q, 0);
        }
        QVERIFY(exec(Sql::executeProcedure(QStringLiteral("WRITETASKSTATUS"), 3), {id, QStringLiteral("r1"), 0}));
        QVERIFY(exec(Sql::executeProcedure(QStringLiteral("WRITETASKSTATUS"), 3), {id, QStringLiteral("r2"), 0}));
        // Confirms that the older procedures put in above really work as one growing text, so the
        // upgrade starts from data in the old form.
        QCOMPARE(storedLog(id), QStringLiteral("r1\nr2"));

        // Such a database is complete, and is brought up to date once.
        QString error;
        QVERIFY(DatabaseCreator::hasCompleteSchema(db, &error));
        // The schema check passes both before and after, so it cannot tell the two states apart;
        // it is the upgrade itself that has to notice the difference, do its work once and find
        // nothing the second time.
        QCOMPARE(SchemaUpgrade::run(db, &error), SchemaUpgrade::Outcome::Upgraded);
        QCOMPARE(error, QString());
        QCOMPARE(SchemaUpgrade::run(db, &error), SchemaUpgrade::Outcome::NothingToDo);
        QVERIFY(DatabaseCreator::hasCompleteSchema(db, &error));

        // What it kept reads as before, new runs follow it, and the newest 100 runs are what stays.
        QCOMPARE(storedLog(id), QStringLiteral("r1\nr2"));
        // The first run written through the upgraded procedure, which must go behind the text kept
        // from before.
        QVERIFY(exec(Sql::executeProcedure(QStringLiteral("WRITETASKSTATUS"), 3), {id, QStringLiteral("r3"), 2}));
        QCOMPARE(storedLog(id), QStringLiteral("r1\nr2\nr3"));
        const QStringList runs = numberedRuns(100);
        for (const QString& run : runs)
            QVERIFY(exec(Sql::executeProcedure(QStringLiteral("WRITETASKSTATUS"), 3), {id, run, 0}));
        // The 100 new runs fill the cap, so both the old text with r1 and r2 and the later run r3
        // are gone.
        QCOMPARE(storedLog(id), runs.join(QLatin1Char('\n')));
        db.close();
    }
    // Comes after the block, when the handle and the queries on this connection no longer exist.
    QSqlDatabase::removeDatabase(name);
}

void TestTaskDatabase::fieldTypes_data()
{
    // Each row gives a column of TASKS and the type name expected for it, covering a 64-bit
    // number, small numbers and texts of varying length.
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("type");
    QTest::newRow("ID") << QStringLiteral("ID") << QStringLiteral("INT64");
    QTest::newRow("PERCENT") << QStringLiteral("PERCENT") << QStringLiteral("SHORT");
    QTest::newRow("MYINDEX") << QStringLiteral("MYINDEX") << QStringLiteral("SHORT");
    QTest::newRow("ENABLE_SCHEDULER") << QStringLiteral("ENABLE_SCHEDULER") << QStringLiteral("SHORT");
    QTest::newRow("NAME") << QStringLiteral("NAME") << QStringLiteral("VARYING");
    QTest::newRow("STATUS") << QStringLiteral("STATUS") << QStringLiteral("VARYING");
}

void TestTaskDatabase::fieldTypes()
{
    QFETCH(QString, column);
    QFETCH(QString, type);
    // Asks by table and column name, and expects exactly one row for the pair.
    const auto rows = rowsOf(QStringLiteral("GET_FIELD_TYPE"), {QStringLiteral("TASKS"), column});
    QCOMPARE(rows.size(), 1);
    // The type name is in column 1. It is trimmed because names read from the database's own
    // tables may be filled up with spaces.
    QCOMPARE(rows.first().value(1).toString().trimmed(), type);
}

void TestTaskDatabase::planItemsListEveryTask()
{
    const qint64 a = insertCopyTask(QStringLiteral("same"));
    // Has the same name as the first task on purpose: the list must go by id, or the two would run
    // together into one.
    const qint64 b = insertCopyTask(QStringLiteral("same"));
    const qint64 c = insertScript(QStringLiteral("Сценарий"), QStringLiteral("x"));
    const auto rows = rowsOf(QStringLiteral("GET_PLAN_ITEM"), {});
    QCOMPARE(rows.size(), 3);
    QSet<qint64> ids;
    for (const auto& r : rows)
        ids.insert(r.value(0).toLongLong());
    // With three rows counted above, three different ids also rule out that one task is listed
    // twice while another is left out.
    QCOMPARE(ids, (QSet<qint64>{a, b, c}));
}

void TestTaskDatabase::delRecRemovesEverything()
{
    const qint64 gone = insertCopyTask(QStringLiteral("gone"));
    const qint64 kept = insertCopyTask(QStringLiteral("kept"));
    // Both tasks get the same entries in each list and a log, so that what is missing afterwards
    // can only come from the deletion.
    for (qint64 id : {gone, kept}) {
        QVERIFY(TestSupport::executeProcedure(QStringLiteral("ADD_EXTENSIONS"), {id, QStringLiteral("*.txt"), 1}));
        QVERIFY(TestSupport::executeProcedure(QStringLiteral("ADD_FILES"), {id, QStringLiteral("/f"), 2}));
        QVERIFY(TestSupport::executeProcedure(QStringLiteral("ADD_DIRS"), {id, QStringLiteral("/d"), 0}));
        QVERIFY(TestSupport::executeProcedure(QStringLiteral("WRITETASKSTATUS"), {id, QStringLiteral("log"), 2}));
    }
    QVERIFY(TestSupport::executeProcedure(QStringLiteral("DEL_REC"), {gone}));
    for (const QString& p : {QStringLiteral("GET_DATA"), QStringLiteral("GET_EXT"), QStringLiteral("GET_FILES"),
                             QStringLiteral("GET_DIRS"), QStringLiteral("GET_SCHEDULER_DATA"),
                             QStringLiteral("GETTASKSTATUS"), QStringLiteral("GET_TASK_TYPE")}) {
        // The procedure's name is given as the message, since the loop would otherwise not tell
        // which of the seven failed.
        QVERIFY2(rowsOf(p, {gone}).isEmpty(), qPrintable(p));
        // The second task must still answer in each case, which also shows that the procedure
        // itself works and that an empty answer for the first task means something.
        QVERIFY2(!rowsOf(p, {kept}).isEmpty(), qPrintable(p));
    }
    QSqlQuery q;
    // Looks into the table itself, because entries left behind without their task might not show
    // up through the procedures.
    QVERIFY(q.exec(QStringLiteral("SELECT COUNT(*) FROM TASK_LIST_ITEMS WHERE TASK_ID = ") + QString::number(gone)));
    QVERIFY(q.first());
    QCOMPARE(q.value(0).toInt(), 0);
}

// Makes a main() with a QCoreApplication, so the test runs without a display. The include after it
// brings in the code that moc generates for a Q_OBJECT class declared in a .cpp file.
QTEST_GUILESS_MAIN(TestTaskDatabase)
#include "TestTaskDatabase.moc"
