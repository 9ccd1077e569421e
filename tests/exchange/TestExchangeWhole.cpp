// Export and import of many tasks at once: the file an export writes, byte for byte, and an import that stores a
// whole file or, when the database refuses one task of it, none of its tasks.
#include "ExchangeFixture.h"
#include "TestClock.h"
#include "TestSupport.h"
#include "db/DatabaseLink.h"
#include "db/MachineRecords.h"
#include "db/ScheduleRecords.h"
#include "db/Sql.h"
#include "db/TaskExportRecords.h"
#include "db/TaskHealthRecords.h"
#include "db/TaskRecords.h"
#include "db/VersionRecords.h"
#include "exchange/TaskExchange.h"
#include "exchange/TaskFile.h"

#include <QBuffer>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardItemModel>
#include <QtTest>

using namespace ExchangeFixture;

namespace {

// In ID order, which is the order of storing. Tests rely on it to pair the n-th stored task with
// the n-th task of a file.
QList<qint64> taskIds()
{
    QList<qint64> ids;
    QSqlQuery q;
    q.exec(QStringLiteral("SELECT ID FROM TASKS ORDER BY ID"));
    while (q.next())
        ids << Sql::int64(q, 0);
    return ids;
}

// Gives -1 when the query fails, so that an error is not taken for an empty table. The name is
// pasted into the SQL text, so it has to be a plain table name.
int rowCount(const QString& table)
{
    QSqlQuery q;
    if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM ") + table) || !q.first())
        return -1;
    return q.value(0).toInt();
}

// Tasks that differ from one another in every part the file carries: each list kind full or empty, sources
// several, one or none, scripts, schedules on and off, version rules and days without a clean end.
QVector<ExchangedTask> variedTasks()
{
    // Seven tasks whose content and order are both fixed points: exported_tasks.xml is compared
    // byte for byte with an export of them, and tests pick them by position. After a change here
    // that file has to change too.
    QVector<ExchangedTask> tasks;
    tasks << fullCopyTask(QStringLiteral("Полная & <первая>"));

    // Keeps the defaults nearly everywhere. The blanks around its name are expected to be gone
    // after an import.
    ExchangedTask bare;
    bare.copy.taskname = QStringLiteral("  Пустая  ");
    bare.copy.index = 1;
    tasks << bare;

    ExchangedTask onlyDirs = fullCopyTask(QStringLiteral("Только папки"));
    onlyDirs.ext.clear();
    onlyDirs.files.clear();
    onlyDirs.copy.sourcefilesnames = QStringList{QStringLiteral("/один")};
    // Unlike the blanks around a name, these must survive: readBack() trims only the name.
    onlyDirs.copy.execute_before = QStringLiteral("  с пробелами  ");
    onlyDirs.schedule.enable_scheduler = 0;
    onlyDirs.staleDays = 0;
    onlyDirs.versions = VersionPolicy();
    tasks << onlyDirs;

    tasks << scriptTask(QStringLiteral("Скрипт «два» & <b>"), QStringLiteral("var a = 1 < 2 && \"три\";\nengine.x();"));

    ExchangedTask manyEntries = fullCopyTask(QStringLiteral("Много строк"));
    manyEntries.ext.clear();
    manyEntries.files.clear();
    manyEntries.dirs.clear();
    // The second values are shifted by one from list to list: i = 4 gives 1, 2 and 0. Lists mixed
    // up with one another would therefore show. Twelve entries also tell order by number from
    // order by text, where 10 comes before 2.
    for (int i = 0; i < 12; ++i) {
        manyEntries.ext.append({QStringLiteral("*.e%1").arg(i), QString::number(i % 3)});
        manyEntries.files.append({QStringLiteral("/файл/%1 & <x>").arg(i), QString::number((i + 1) % 3)});
        manyEntries.dirs.append({QStringLiteral("/папка/%1").arg(i), QString::number((i + 2) % 3)});
    }
    manyEntries.staleDays = 30;
    // Starts from the default rules and sets a single one, so the rules differ from the defaults
    // in one field only.
    manyEntries.versions = VersionPolicy();
    manyEntries.versions.keep_last = 3;
    manyEntries.schedule.repeat_type = 2;
    tasks << manyEntries;

    // A script task with an empty script and a default schedule, but with a stale-days value, so
    // that one still has to be carried.
    ExchangedTask quietScript = scriptTask(QStringLiteral("Скрипт без плана"), QString());
    quietScript.schedule = ScheduleParams();
    quietScript.staleDays = 2;
    tasks << quietScript;

    ExchangedTask onlyFiles = fullCopyTask(QStringLiteral("Только файлы"));
    onlyFiles.ext.clear();
    onlyFiles.dirs.clear();
    onlyFiles.copy.sourcefilesnames.clear();
    onlyFiles.copy.create_add_dir = 0;
    onlyFiles.versions.link_versions = false;
    tasks << onlyFiles;
    return tasks;
}

// The task as it reads back after an import: its name trimmed, one empty source as none, and a list's entries in
// the reverse of the stored order, as the records show them.
ExchangedTask readBack(ExchangedTask task)
{
    // Works on its own copy, as the parameter is taken by value; the caller's task keeps its name
    // and the order of its lists.
    task.copy.taskname = task.copy.taskname.trimmed();
    if (task.copy.sourcefilesnames == QStringList{QString()})
        task.copy.sourcefilesnames.clear();
    // Goes over pointers, because a braced list of the vectors themselves would hold copies and
    // the reversal would be lost. Entries A, B, C become C, B, A.
    for (FilterEntries* list : {&task.ext, &task.files, &task.dirs})
        std::reverse(list->begin(), list->end());
    return task;
}

} // namespace

// Every test gets an empty database file of its own as the default connection. store() puts tasks
// in through the record classes without an import, so an export can be tested by itself, and
// exported() gives the resulting file as bytes.
class TestExchangeWhole : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void exportWritesTheSameBytes();
    void importStoresAWholeFile();
    void refusedTaskMidwayStoresNone();
    void serverExportCarriesEachMachine();

private:
    qint64 store(const ExchangedTask& task);
    QByteArray exported(const QVector<qint64>& ids, QStringList* consoleLines);

    std::unique_ptr<QTemporaryDir> m_dir;
    // This and the next two members live through all tests, while init() replaces the database
    // beneath them.
    TaskRecords m_tasks;
    ScheduleRecords m_schedules;
    // A fixed time, so that values taken from this clock are the same on every run.
    TestClock m_clock{QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7))};
};

void TestExchangeWhole::initTestCase()
{
    TestSupport::prepareEmbeddedEngine();
}

void TestExchangeWhole::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    const QString path = m_dir->filePath(QStringLiteral("RUZU.FDB"));
    const QString error = TestSupport::createDatabase(path);
    // createDatabase() hands back an error text, and an empty one means success.
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY(TestSupport::openDefault(path));
}

void TestExchangeWhole::cleanup()
{
    // The connection is closed before the folder holding its database file is removed.
    TestSupport::closeDefault();
    m_dir.reset();
}

// Returns the new ID, or -1 when the task could not be inserted. QVERIFY cannot be used in a
// function that returns a value, so an error goes out as a warning and the callers look for -1.
qint64 TestExchangeWhole::store(const ExchangedTask& task)
{
    QString error;
    qint64 id = -1;
    if (task.isScript) {
        id = m_tasks.insertScript(task.copy.taskname, task.script, 2, &error);
    } else {
        // The parameters take the filter lists as pointers to models. These live until the end of
        // the block, which covers the insert, and the pointers are set in a copy so that the
        // caller's task never holds them.
        QStandardItemModel ext, files, dirs;
        TaskFile::fillModel(&ext, task.ext);
        TaskFile::fillModel(&files, task.files);
        TaskFile::fillModel(&dirs, task.dirs);
        CopyTaskParams copy = task.copy;
        copy.ext = &ext;
        copy.files = &files;
        copy.dirs = &dirs;
        id = m_tasks.insertCopyTask(copy, &error);
    }
    ScheduleParams schedule = task.schedule;
    // A schedule belongs to a task by its ID, which is known only once the task is inserted.
    schedule.index = id;
    // The steps run left to right and stop at the first failure, so the error printed is the one
    // that stopped them. Stale days of 0 and default version rules are not written at all, so such
    // tasks are stored without them.
    if (id == -1 || !m_schedules.write(schedule, &error)
        || (task.staleDays != 0
            && !TaskHealthRecords::writeStaleDays(id, task.staleDays, m_clock.currentDateTime(), &error))
        || (!(task.versions == VersionPolicy()) && !VersionRecords::writeRules(id, task.versions, &error)))
        qWarning("%s", qPrintable(error));
    return id;
}

// Puts a failure into the returned bytes, so that a comparison that fails shows the reason and not
// just a missing file.
QByteArray TestExchangeWhole::exported(const QVector<qint64>& ids, QStringList* consoleLines)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QString error;
    if (!TaskExchange(m_tasks, m_schedules, m_clock).exportTasks(&buffer, ids, consoleLines, &error))
        return QByteArrayLiteral("<export failed: ") + error.toUtf8() + '>';
    return bytes;
}

void TestExchangeWhole::exportWritesTheSameBytes()
{
    const QVector<ExchangedTask> tasks = variedTasks();
    QVector<qint64> ids;
    for (const ExchangedTask& task : tasks)
        ids << store(task);
    // A task that was not stored would otherwise show up later only as a confusing difference in
    // the bytes.
    QVERIFY(!ids.contains(-1));
    // Out of their stored order, one twice and one that is gone, as a selection of the table may name them.
    const QVector<qint64> selection{ids.at(3), ids.at(0),        ids.at(6), ids.at(1), ids.at(0),
                                    ids.at(5), ids.last() + 100, ids.at(2), ids.at(4)};
    QStringList lines;
    const QByteArray bytes = exported(selection, &lines);
    QVERIFY2(lines.isEmpty(), qPrintable(lines.join(QLatin1Char('\n'))));
    // The expected file lies in the source tree and is compared whole, so a change in the writer's
    // layout, down to a blank, makes this test fail.
    const QByteArray expected
        = TestSupport::readFile(QStringLiteral(RENDAL_SOURCE_DIR "/tests/exchange/exported_tasks.xml"));
    // Caught here, an empty or unread file is told apart from a real difference in the export.
    QVERIFY(!expected.isEmpty());
    QCOMPARE(bytes, expected);
    // The whole table as well, in its order.
    const QByteArray all = exported(ids, &lines);
    // Nothing may be reported for either export, including the first one, whose selection names a
    // task that does not exist.
    QVERIFY(lines.isEmpty());
    QCOMPARE(all.count("<TASK_DATA>"), tasks.size());
    QVector<ExchangedTask> read;
    QString error;
    QVERIFY2(readBytes(all, read, &error), qPrintable(error));
    QCOMPARE(read.size(), tasks.size());
    // Names are compared trimmed, as one of the tasks has blanks around its name; the same index
    // on both sides also checks the order.
    for (int i = 0; i < tasks.size(); ++i)
        QCOMPARE(read.at(i).copy.taskname, tasks.at(i).copy.taskname.trimmed());
}

void TestExchangeWhole::importStoresAWholeFile()
{
    const QVector<ExchangedTask> kinds = variedTasks();
    QVector<ExchangedTask> tasks;
    // The seven kinds take turns, so each occurs 50 times in 350 tasks. The number added to the
    // name keeps all names different: i = 8 is the second kind and ends in 8.
    for (int i = 0; i < 350; ++i) {
        ExchangedTask task = kinds.at(i % kinds.size());
        task.copy.taskname += QString::number(i);
        tasks << task;
    }
    QVector<ExchangedTask> inFile;
    QString error;
    // The tasks go through the writer and the reader first, so what is imported is what a real
    // file would give.
    QVERIFY2(readBytes(written(tasks), inFile, &error), qPrintable(error));
    QCOMPARE(inFile.size(), tasks.size());
    bool stored = false;
    const QVector<TaskExchange::Report> reports
        = TaskExchange(m_tasks, m_schedules, m_clock).importTasks(inFile, &stored);
    // value(0) gives a default report when the list is empty, as it should be here, where at(0)
    // would be out of range.
    QVERIFY2(reports.isEmpty(), qPrintable(reports.value(0).consoleLine + QLatin1Char('|') + reports.value(0).box));
    QVERIFY(stored);
    const QList<qint64> ids = taskIds();
    QCOMPARE(ids.size(), tasks.size());
    // Read back one by one, each task is what the file said, and exported again it gives the same file.
    TaskExchange exchange(m_tasks, m_schedules, m_clock);
    QVector<qint64> order;
    for (int i = 0; i < ids.size(); ++i) {
        QStringList consoleLines;
        ExchangedTask back = exchange.readTask(ids.at(i), &consoleLines);
        QVERIFY(consoleLines.isEmpty());
        // Compared with the task as read from the file, after readBack() applies the changes that
        // storing makes. The pairing by index holds because the import stores tasks in the order
        // of the file.
        QCOMPARE(describe(back), describe(readBack(inFile.at(i))));
        order << ids.at(i);
    }
    QVector<ExchangedTask> expected;
    for (const ExchangedTask& task : inFile)
        expected << readBack(task);
    // Read many at a time, the tasks are all there.
    QHash<qint64, TaskExportRecords::StoredTask> many;
    // The second way of reading: all the IDs in one call, with results looked up by ID and not by
    // position.
    QVERIFY2(TaskExportRecords::read(order, many, &error), qPrintable(error));
    QCOMPARE(many.size(), order.size());
    QCOMPARE(many.value(order.last()).copy.taskname, expected.last().copy.taskname);
    QStringList lines;
    // Exporting what was imported must give the same bytes as writing the expected tasks directly,
    // reversed lists included.
    QCOMPARE(exported(order, &lines), written(expected));
    QVERIFY(lines.isEmpty());
}

void TestExchangeWhole::refusedTaskMidwayStoresNone()
{
    // Present before the import, so the counts below show that undoing the import leaves earlier
    // data alone.
    const qint64 before = store(fullCopyTask(QStringLiteral("before")));
    const int entriesBefore = rowCount(QStringLiteral("TASK_LIST_ITEMS"));
    QVector<ExchangedTask> tasks;
    for (int i = 0; i < 200; ++i)
        tasks << fullCopyTask(QStringLiteral("t%1").arg(i));
    // A folder entry longer than the database holds, in the middle of the file.
    tasks[120].dirs.append({QString(9000, QLatin1Char('x')), QStringLiteral("1")});
    // Starts as true, so the check for false passes only if the import sets it.
    bool stored = true;
    const QVector<TaskExchange::Report> reports
        = TaskExchange(m_tasks, m_schedules, m_clock).importTasks(tasks, &stored);
    QVERIFY(!stored);
    // The import stops at the refused task: there is one report, not one for each of the 79 tasks
    // after it.
    QCOMPARE(reports.size(), 1);
    QVERIFY2(reports.at(0).consoleLine.startsWith(QStringLiteral("Ошибка выполнения запроса. ")),
             qPrintable(reports.at(0).consoleLine));
    QCOMPARE(reports.at(0).box, QStringLiteral("Ошибка добавления данных. (Хранимая процедура INSERT_NEW_RECORD)"));
    // By the refused entry 120 tasks had gone before it, and none of them may stay.
    QCOMPARE(taskIds(), QList<qint64>{before});
    // Tasks are spread over several tables, so each is counted. The one row left in the next two
    // tables belongs to the task stored at the start.
    QCOMPARE(rowCount(QStringLiteral("TASK_LIST_ITEMS")), entriesBefore);
    QCOMPARE(rowCount(QStringLiteral("TASK_HEALTH")), 1);
    QCOMPARE(rowCount(QStringLiteral("TASK_VERSION_RULES")), 1);
    // The same file without the refused entry is stored whole afterwards.
    tasks[120].dirs.removeLast();
    // Also shows that the failed import left nothing behind, such as an open transaction, that
    // would hinder the next one.
    QVERIFY(TaskExchange(m_tasks, m_schedules, m_clock).importTasks(tasks, &stored).isEmpty());
    QVERIFY(stored);
    // The 200 tasks of the file and the one stored before them.
    QCOMPARE(taskIds().size(), 201);
}

void TestExchangeWhole::serverExportCarriesEachMachine()
{
    QString password;
    const QString missing = TestSupport::serverMissing(&password);
    // Without a database server the test is skipped, unless the environment demands one; then the
    // same reason makes it fail.
    if (!missing.isEmpty()) {
        if (TestSupport::serverRequired())
            QFAIL(qPrintable(missing));
        QSKIP(qPrintable(missing));
    }
    // init() has opened the embedded database as the default connection, which the server's
    // database must now take over, because the record classes use the default one.
    TestSupport::closeDefault();
    const QString host = QStringLiteral("127.0.0.1");
    QString path;
    // The destructor runs on every way out, including the early return of a failed QVERIFY2. It
    // closes the connection before it deletes the file, and does nothing to the disk while the
    // path is still empty. It points at path, which is declared earlier and so outlives it.
    struct RemoveFile
    {
        QString* path;
        ~RemoveFile()
        {
            TestSupport::closeDefault();
            if (!path->isEmpty())
                QFile::remove(*path);
        }
    } removeFile{&path};
    const QString created = TestSupport::makeServerTestDatabase(host, QStringLiteral("rendal-exchange"), &path);
    QVERIFY2(created.isEmpty(), qPrintable(created));
    {
        // The handle lives only inside this block. Qt warns when a connection is removed while a
        // QSqlDatabase still refers to it, and the connection is closed later.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"));
        DatabaseLink::applySettings(db, {host, path, QStringLiteral("SYSDBA"), password});
        QVERIFY2(db.open(), qPrintable(db.lastError().text()));
    }
    // Makes sure the database counts as shared, as the machine names set below are meant for that
    // case.
    QVERIFY(MachineRecords::isShared());
    const QVector<ExchangedTask> tasks = variedTasks();
    QVector<qint64> ids;
    for (const ExchangedTask& task : tasks)
        ids << store(task);
    QVERIFY(!ids.contains(-1));
    QString error;
    QVERIFY2(MachineRecords::setTaskMachine(ids.at(0), QStringLiteral("пк-один"), &error), qPrintable(error));
    QVERIFY2(MachineRecords::setTaskMachine(ids.at(3), QStringLiteral("server-2"), &error), qPrintable(error));

    // Two tasks with a machine, two without one, and an ID that does not exist.
    const QVector<qint64> selection{ids.at(3), ids.at(1), ids.at(0), ids.last() + 100, ids.at(5)};
    QStringList lines;
    const QByteArray bytes = exported(selection, &lines);
    QVERIFY2(lines.isEmpty(), qPrintable(lines.join(QLatin1Char('\n'))));
    // The same file as the reads of one task at a time give.
    TaskExchange exchange(m_tasks, m_schedules, m_clock);
    QVector<ExchangedTask> oneByOne;
    // readTask() gives an entry for the missing ID too, so both ways of reading must agree on what
    // such an ID turns into.
    for (qint64 id : selection)
        oneByOne << exchange.readTask(id, &lines);
    QVERIFY(lines.isEmpty());
    QCOMPARE(bytes, written(oneByOne));
    QCOMPARE(bytes.count("<machine>"), selection.size());
    QVERIFY(bytes.contains("<machine>server-2</machine>"));
    QVERIFY(bytes.contains(QStringLiteral("<machine>пк-один</machine>").toUtf8()));
    // Five tasks are written and two of them carry a name. The empty ones are the two tasks left
    // without a machine and the ID that does not exist.
    QCOMPARE(bytes.count("<machine></machine>"), 3);
}

// No window is shown here, so a QCoreApplication is enough and the test runs without a display.
QTEST_GUILESS_MAIN(TestExchangeWhole)
#include "TestExchangeWhole.moc"
