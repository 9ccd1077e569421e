// Export of stored tasks into the task file and import of its tasks, on a fresh embedded database per test.
#include "ExchangeFixture.h"
#include "ScratchMount.h"
#include "TestClock.h"
#include "TestSupport.h"
#include "db/ScheduleRecords.h"
#include "db/Sql.h"
#include "db/TaskHealthRecords.h"
#include "db/TaskRecords.h"
#include "db/VersionRecords.h"
#include "exchange/TaskExchange.h"
#include "exchange/TaskFile.h"

#include <QSqlQuery>
#include <QStandardItemModel>
#include <QtTest>

using namespace ExchangeFixture;

namespace {

// The stored rows of one list in the order the procedure returns them, as "text|mark".
QStringList storedList(const QString& procedure, qint64 taskId)
{
    // A failed query returns one row reading "<failed>", so it can't pass for a task whose list is
    // empty.
    QStringList rows;
    QSqlQuery q;
    if (!Sql::run(q, Sql::selectProcedure(procedure, 1), {taskId}))
        return {QStringLiteral("<failed>")};
    while (q.next())
        rows << Sql::rawText(q, 0) + QLatin1Char('|') + QString::number(Sql::int32(q, 1));
    return rows;
}

// The ascending order matters to the callers: they take the end of the list as the tasks imported
// last. A failed query gives an empty list.
QList<qint64> taskIds()
{
    QList<qint64> ids;
    QSqlQuery q;
    q.exec(QStringLiteral("SELECT ID FROM TASKS ORDER BY ID"));
    while (q.next())
        ids << Sql::int64(q, 0);
    return ids;
}

// The marker "<no row>" stands for a missing task as well as for a failed query, so neither is
// mistaken for an empty last-run time.
QString lastRunOf(qint64 id)
{
    QSqlQuery q;
    q.exec(QStringLiteral("SELECT LAST_RUN FROM TASKS WHERE ID = %1").arg(id));
    return q.first() ? Sql::text(q, 0) : QStringLiteral("<no row>");
}

// Builds the same "text|mark" form as storedList, so entries read from a file compare directly
// with rows read from the database.
QStringList texts(const FilterEntries& entries)
{
    QStringList rows;
    for (const FilterEntry& e : entries)
        rows << e.text + QLatin1Char('|') + e.mark;
    return rows;
}

} // namespace

// The record objects live as long as the test class, while the database under them is replaced:
// init makes and opens one before each test or data row, and cleanup closes it. No test sees the
// tasks of another, so counts and positions in taskIds() can be stated exactly.
class TestTaskExchange : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void roundTripOfThreeTasks();
    void entryOrderKeptOverExportAndImport();
    void longestPathGoesThroughWhole_data();
    void longestPathGoesThroughWhole();
    void exportReadFailuresGoToTheConsole();
    void exportToAFullDiskFails();
    void importFailures_data();
    void importFailures();
    void fileWithoutVersionRulesImportsKeepingEveryVersion();
    void importedScheduleIsOnOnlyWhenTheFileSaysSo();
    void storedNamesAreTrimmed();

private:
    // Stores the task as the editor would: the record, its lists in the given order, its schedule.
    qint64 store(const ExchangedTask& task);
    // Returns the path of the written file, or an empty string when the export failed.
    QString exportToFile(const QVector<qint64>& ids, QStringList* consoleLines = nullptr);
    QVector<ExchangedTask> readFile(const QString& path);

    // Held by pointer so that cleanup can delete the folder between tests.
    std::unique_ptr<QTemporaryDir> m_dir;
    TaskRecords m_tasks;
    ScheduleRecords m_schedules;
    // A fixed time makes the last-run stamp of an import predictable: it is compared below as
    // "04:03:2026:05:06:07", day before month.
    TestClock m_clock{QDateTime(QDate(2026, 3, 4), QTime(5, 6, 7))};
};

void TestTaskExchange::initTestCase()
{
    TestSupport::prepareEmbeddedEngine();
}

void TestTaskExchange::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    const QString path = m_dir->filePath(QStringLiteral("RUZU.FDB"));
    const QString error = TestSupport::createDatabase(path);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY(TestSupport::openDefault(path));
}

// Qt Test runs this after a failed test too. The database is closed first, because the reset
// deletes the folder its file is in.
void TestTaskExchange::cleanup()
{
    TestSupport::closeDefault();
    m_dir.reset();
}

// Goes through the record classes and not through importTasks, so the originals don't depend on
// the code under test. Returns the new task's id, or -1 when the task itself could not be
// inserted.
qint64 TestTaskExchange::store(const ExchangedTask& task)
{
    QString error;
    qint64 id = -1;
    if (task.isScript) {
        id = m_tasks.insertScript(task.copy.taskname, task.script, 2, &error);
    } else {
        // The copy parameters hold pointers to these models, so the models have to outlive the
        // insertCopyTask call. The task passed in is const, hence the local copy that receives the
        // pointers.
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
    // The schedule is tied to its task by this index, which is known only after the insert.
    schedule.index = id;
    // The order of the conditions counts: with id -1 the chain stops at once and nothing is
    // written for a task that doesn't exist. A later failure stops the writes that follow it and
    // is reported as a warning.
    if (id == -1 || !m_schedules.write(schedule, &error)
        || !TaskHealthRecords::writeStaleDays(id, task.staleDays, m_clock.currentDateTime(), &error)
        || !VersionRecords::writeRules(id, task.versions, &error))
        qWarning("%s", qPrintable(error));
    return id;
}

// The name is the same on each call, so a second export in one test overwrites the first. The
// local QFile closes on return, which flushes it before the caller opens the path for reading.
QString TestTaskExchange::exportToFile(const QVector<qint64>& ids, QStringList* consoleLines)
{
    const QString path = m_dir->filePath(QStringLiteral("задания & <выгрузка>.xml"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    QString error;
    QStringList lines;
    const bool ok = TaskExchange(m_tasks, m_schedules, m_clock).exportTasks(&file, ids, &lines, &error);
    // Handed out whether or not the export succeeded.
    if (consoleLines)
        *consoleLines = lines;
    return ok ? path : QString();
}

// A file that can't be opened gives an empty list and a warning, so callers check the size before
// using at().
QVector<ExchangedTask> TestTaskExchange::readFile(const QString& path)
{
    QFile file(path);
    QVector<ExchangedTask> tasks;
    QString error;
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text) || !TaskFile::read(&file, tasks, &error))
        qWarning("%s", qPrintable(error));
    return tasks;
}

// Exports three stored tasks and imports them into the same database, so each original and its
// copy can be read side by side. The tasks cover a copy task, a script, and a copy task without
// sources; their texts carry quotes, ampersands and angle brackets to try the escaping.
void TestTaskExchange::roundTripOfThreeTasks()
{
    ExchangedTask noSources = fullCopyTask(QStringLiteral("Без источников"));
    noSources.copy.sourcefilesnames.clear();
    noSources.copy.destdir = QStringLiteral("/куда & <сюда>");
    noSources.schedule.repeat_type = 3;
    const QVector<ExchangedTask> originals{
        fullCopyTask(QStringLiteral("Копия & <первая>")),
        scriptTask(QStringLiteral("Скрипт «два» & <b>"), QStringLiteral("var a = 1 < 2 && \"три\";\nengine.x();")),
        noSources};
    QVector<qint64> old;
    for (const ExchangedTask& task : originals)
        old << store(task);
    // store() signals a failed insert by -1. Without this check the test would go on to export an
    // id that has no task.
    QVERIFY(!old.contains(-1));

    const QString path = exportToFile(old);
    QVERIFY(!path.isEmpty());
    const QVector<ExchangedTask> inFile = readFile(path);
    QCOMPARE(inFile.size(), 3);
    const QVector<TaskExchange::Report> reports = TaskExchange(m_tasks, m_schedules, m_clock).importTasks(inFile);
    QVERIFY(reports.isEmpty());

    const QList<qint64> all = taskIds();
    QCOMPARE(all.size(), 6);
    TaskExchange exchange(m_tasks, m_schedules, m_clock);
    for (int i = 0; i < 3; ++i) {
        // Ids come back in ascending order: positions 0 to 2 are the originals and 3 to 5 the
        // imported copies in file order. For i = 1 the script at position 4 is compared with
        // old.at(1).
        const qint64 copy = all.at(3 + i);
        QStringList consoleLines;
        QCOMPARE(describe(exchange.readTask(copy, &consoleLines)),
                 describe(exchange.readTask(old.at(i), &consoleLines)));
        // Read failures go to these lines. Two tasks that both failed to read could still look
        // alike, so the lines must be empty for the comparison to mean something.
        QVERIFY2(consoleLines.isEmpty(), qPrintable(consoleLines.join(QLatin1Char('\n'))));
        QCOMPARE(m_tasks.readTaskKind(copy, nullptr), originals.at(i).isScript ? TaskKind::Script : TaskKind::Copy);
        // The import stamps its tasks with the clock it was given, not with a time from the file.
        QCOMPARE(lastRunOf(copy), QStringLiteral("04:03:2026:05:06:07"));
    }
    // What came back is what was stored first, not only what export and import agree on.
    const ExchangedTask first = exchange.readTask(all.at(3), nullptr);
    QCOMPARE(first.copy.taskname, QStringLiteral("Копия & <первая>"));
    QCOMPARE(first.copy.sourcefilesnames, originals.at(0).copy.sourcefilesnames);
    QCOMPARE(first.copy.execute_before_cmd, QStringLiteral("-a <-dir> && echo \"q\""));
    QCOMPARE(first.schedule.repeat_min, 10080);
    QCOMPARE(first.schedule.start_time, QStringLiteral("23:59"));
    QCOMPARE(first.staleDays, 7);
    QVERIFY(TestSupport::readFile(path).contains("<stale_days>7</stale_days>"));
    QCOMPARE(first.versions, originals.at(0).versions);
    // Makes sure the rules just compared are not the plain defaults; otherwise equal rules could
    // also mean that none were carried over.
    QVERIFY(first.versions.prunes() && first.versions.link_versions);
    QVERIFY(TestSupport::readFile(path).contains("<keep_daily>14</keep_daily>"));
    QCOMPARE(exchange.readTask(all.at(4), nullptr).script, originals.at(1).script);
    const ExchangedTask third = exchange.readTask(all.at(5), nullptr);
    // An empty source element is read as one empty path, which is stored as the empty text it came from.
    QCOMPARE(inFile.at(2).copy.sourcefilesnames, QStringList{QString()});
    // Compared with the stored original as read back, not with originals.at(2): there the list is
    // empty, while reading yields the stored empty text.
    QCOMPARE(third.copy.sourcefilesnames, exchange.readTask(old.at(2), nullptr).copy.sourcefilesnames);
    QCOMPARE(third.copy.destdir, QStringLiteral("/куда & <сюда>"));
    QCOMPARE(third.schedule.repeat_type, 3);
}

// Two reversals have to cancel out: the export writes the entries last to first, and reading the
// file turns them round again. Changing one side alone would flip the order with each export and
// import.
void TestTaskExchange::entryOrderKeptOverExportAndImport()
{
    ExchangedTask task = fullCopyTask(QStringLiteral("Порядок"));
    // Four distinct texts with the marks 1, 2, 0, 1 show both a changed order and a mark that has
    // moved to another entry.
    task.ext = {{QStringLiteral("*.1"), QStringLiteral("1")},
                {QStringLiteral("*.2"), QStringLiteral("2")},
                {QStringLiteral("*.3"), QStringLiteral("0")},
                {QStringLiteral("*.4"), QStringLiteral("1")}};
    const qint64 id = store(task);
    const QStringList stored{QStringLiteral("*.1|1"), QStringLiteral("*.2|2"), QStringLiteral("*.3|0"),
                             QStringLiteral("*.4|1")};
    QCOMPARE(storedList(QStringLiteral("GET_EXT"), id), stored);

    const QString path = exportToFile({id});
    // The file holds the rows as the record reader shows them: the stored order reversed.
    QVERIFY(TestSupport::readFile(path).contains("<ext>*.4\n1\n*.3\n0\n*.2\n2\n*.1\n1</ext>"));
    const QVector<ExchangedTask> inFile = readFile(path);
    QCOMPARE(inFile.size(), 1);
    // The file starts with *.4, yet the entries in memory start with *.1, so the turning back
    // happens while reading and not during the import.
    QCOMPARE(texts(inFile.at(0).ext), stored);
    QVERIFY(TaskExchange(m_tasks, m_schedules, m_clock).importTasks(inFile).isEmpty());
    // The newest id belongs to the imported task; the check after it makes sure this isn't the
    // original again.
    const qint64 copy = taskIds().last();
    QVERIFY(copy != id);
    QCOMPARE(storedList(QStringLiteral("GET_EXT"), copy), stored);
    QCOMPARE(storedList(QStringLiteral("GET_FILES"), copy), storedList(QStringLiteral("GET_FILES"), id));
    // Spelled out and not read from the original, so a wrong order in both tasks would be noticed
    // too.
    QCOMPARE(storedList(QStringLiteral("GET_DIRS"), copy),
             (QStringList{QStringLiteral("/var/log|2"), QStringLiteral("/opt/папка|1")}));
}

void TestTaskExchange::longestPathGoesThroughWhole_data()
{
    // An empty refusal marks a length that has to be accepted; otherwise it is the exact error
    // text expected from reading.
    QTest::addColumn<int>("bytes");
    QTest::addColumn<QString>("refusal");
    // The longest path Linux has (4095 bytes) with Cyrillic names, and a byte beyond what the list column holds.
    QTest::newRow("4095 bytes") << 4095 << QString();
    QTest::newRow("4096 bytes") << 4096 << QString();
    QTest::newRow("4097 bytes") << 4097 << QStringLiteral("Задание 1 файла: текст элемента files длиннее 4096 байт");
}

void TestTaskExchange::longestPathGoesThroughWhole()
{
    QFETCH(int, bytes);
    QFETCH(QString, refusal);
    QString path = QStringLiteral("/данные");
    // One "/данные" is 13 bytes in UTF-8: the slash and six letters of two bytes. 315 of them make
    // exactly 4095 bytes, so the next loop adds nothing for that row, one x for 4096 and two for
    // 4097. That is at most 2207 characters, so a limit counted in characters would not refuse the
    // last row.
    while (path.toUtf8().size() + 13 <= bytes)
        path += QStringLiteral("/данные");
    while (path.toUtf8().size() < bytes)
        path += QLatin1Char('x');
    QCOMPARE(path.toUtf8().size(), bytes);
    ExchangedTask task = fullCopyTask(QStringLiteral("Длинный путь"));
    task.files = {{path, QStringLiteral("2")}};
    QVector<ExchangedTask> inFile;
    QString error;
    // Reading must succeed exactly when no refusal is expected, and the error must then stay
    // empty.
    QCOMPARE(readBytes(written({task}), inFile, &error), refusal.isEmpty());
    QCOMPARE(error, refusal);
    const int before = taskIds().size();
    if (!refusal.isEmpty()) {
        // Nothing was read from a refused file, so there is nothing left to import.
        QVERIFY(inFile.isEmpty());
        return;
    }
    QVERIFY(TaskExchange(m_tasks, m_schedules, m_clock).importTasks(inFile).isEmpty());
    QCOMPARE(taskIds().size(), before + 1);
    const qint64 id = taskIds().last();
    QCOMPARE(storedList(QStringLiteral("GET_FILES"), id), QStringList{path + QStringLiteral("|2")});
    // The stored path has to survive the way out as well: it is exported from the database and
    // read from the new file.
    const QVector<ExchangedTask> again = readFile(exportToFile({id}));
    QCOMPARE(again.size(), 1);
    QCOMPARE(texts(again.at(0).files), QStringList{path + QStringLiteral("|2")});
}

// A schedule that can't be read does not stop the export. The task is still written with the
// fields that could be read, and the failure is told in the console lines.
void TestTaskExchange::exportReadFailuresGoToTheConsole()
{
    const qint64 a = store(fullCopyTask(QStringLiteral("a")));
    const qint64 b = store(scriptTask(QStringLiteral("b"), QStringLiteral("x();")));
    // Dropped after both tasks are stored, so the export's reading is what meets the missing
    // procedure.
    QCOMPARE(TestSupport::exec(QStringLiteral("DROP PROCEDURE GET_SCHEDULER_DATA")), QString());
    QStringList lines;
    const QString path = exportToFile({a, b}, &lines);
    QVERIFY(!path.isEmpty());
    const QString failure = QStringLiteral("Ошибка выборки данных (Хранимая процедура GET_SCHEDULER_DATA)");
    // One line for each task: the failure of the first doesn't keep the second from being read and
    // reported.
    QCOMPARE(lines, (QStringList{failure, failure}));
    const QVector<ExchangedTask> inFile = readFile(path);
    QCOMPARE(inFile.size(), 2);
    QCOMPARE(inFile.at(0).copy.taskname, QStringLiteral("a"));
    QCOMPARE(inFile.at(1).script, QStringLiteral("x();"));
    // The plan that could not be read arrives with an empty start date, while the name and script
    // around it are intact.
    QCOMPARE(inFile.at(1).schedule.start_date, QString());
}

// Uses a small file system of its own, so the write fails with the system's real error and the
// rest of the machine keeps its space.
void TestTaskExchange::exportToAFullDiskFails()
{
    // The script alone is 102400 bytes, far more than the 16 KiB by which the filler below falls
    // short of 4 MiB.
    const qint64 id = store(scriptTask(QStringLiteral("big"), QString(100 * 1024, QLatin1Char('x'))));
    const QString at = m_dir->filePath(QStringLiteral("full"));
    QVERIFY(QDir().mkpath(at));
    ScratchMount mount = ScratchMount::tmpfs(at);
    QVERIFY2(mount.isMounted(), qPrintable(mount.error()));
    // The disk holds a few kilobytes less than the task file needs.
    QFile filler(at + QStringLiteral("/filler"));
    QVERIFY(filler.open(QIODevice::WriteOnly));
    filler.write(QByteArray(4 * 1024 * 1024 - 16 * 1024, '\0'));
    // Closing flushes what QFile still buffers, so the space is really taken before the export
    // starts.
    filler.close();

    // An earlier export of the same name, which a failed one must leave as it was.
    const QString path = at + QStringLiteral("/tasks.xml");
    const QByteArray earlier = "<?xml version=\"1.0\"?><TASKS/>\n";
    QVERIFY(TestSupport::writeFile(path, earlier));

    TaskExchange exchange(m_tasks, m_schedules, m_clock);
    QString error;
    QStringList lines;
    // saveToFile is given a path and not an open device, so it decides itself when the old file is
    // replaced. The tests through exportToFile, which truncates its file beforehand, can't show
    // this.
    QVERIFY(!exchange.saveToFile(path, {id}, &lines, &error));
    QVERIFY2(error.contains(QLatin1String("No space left on device")), qPrintable(error));
    // The task was read without trouble; a failed write is told through error and not through the
    // console lines.
    QVERIFY(lines.isEmpty());
    QFile kept(path);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), earlier);
    // Nothing of the failed export is left beside it.
    QCOMPARE(QDir(at).entryList(QDir::Files | QDir::Hidden | QDir::System),
             (QStringList{QStringLiteral("filler"), QStringLiteral("tasks.xml")}));
}

// Each row drops one stored procedure and lists the reports expected as "console beginning|box
// text". Apart from the last-run time, a failure gives a single report and leaves none of the
// three tasks stored.
void TestTaskExchange::importFailures_data()
{
    QTest::addColumn<QString>("procedure");
    QTest::addColumn<QStringList>("reports");
    QTest::addColumn<bool>("stored");
    QTest::addColumn<int>("count");
    // Nothing follows the bar: this failure goes to the console line and leaves the box text
    // empty.
    const QString stamp = QStringLiteral("Ошибка обновления данных (Хранимая процедура SET_LAST_RUN_TIME).|");
    QTest::newRow("INSERT_NEW_RECORD") << QStringLiteral("INSERT_NEW_RECORD")
                                       << QStringList{QStringLiteral(
                                              "|Ошибка добавления данных. (Хранимая процедура INSERT_NEW_RECORD)")}
                                       << false << 0;
    // Here the console line is checked too. The box names INSERT_NEW_RECORD although the dropped
    // procedure is ADD_DIRS, as the directories are stored as part of inserting the copy task.
    QTest::newRow("ADD_DIRS") << QStringLiteral("ADD_DIRS")
                              << QStringList{QStringLiteral(
                                     "Ошибка выполнения запроса. |Ошибка добавления данных. (Хранимая процедура "
                                     "INSERT_NEW_RECORD)")}
                              << false << 0;
    // The script is the second of the three tasks, so the first has already been inserted when
    // this fails. The count of 0 shows that it is taken back as well.
    QTest::newRow("INSERT_NEW_SCRIPT") << QStringLiteral("INSERT_NEW_SCRIPT")
                                       << QStringList{QStringLiteral(
                                              "|Ошибка обновления данных (Хранимая процедура INSERT_NEW_SCRIPT).")}
                                       << false << 0;
    // The task's record exists by the time its schedule fails, and it too must be gone afterwards.
    QTest::newRow("SETUP_SCHEDULER") << QStringLiteral("SETUP_SCHEDULER")
                                     << QStringList{QStringLiteral(
                                            "|Ошибка обновления данных (Хранимая процедура SETUP_SCHEDULER).")}
                                     << false << 0;
    QTest::newRow("SET_STALE_DAYS") << QStringLiteral(
        "SET_STALE_DAYS") << QStringList{QStringLiteral("|Ошибка записи данных (Хранимая процедура SET_STALE_DAYS)")}
                                    << false << 0;
    QTest::newRow("SET_VERSION_RULES") << QStringLiteral("SET_VERSION_RULES")
                                       << QStringList{QStringLiteral(
                                              "|Ошибка записи данных (Хранимая процедура SET_VERSION_RULES)")}
                                       << false << 0;
    // A task without its new last-run time is still a whole task.
    QTest::newRow("SET_LAST_RUN_TIME") << QStringLiteral("SET_LAST_RUN_TIME") << QStringList{stamp, stamp, stamp}
                                       << true << 3;
}

void TestTaskExchange::importFailures()
{
    QFETCH(QString, procedure);
    QFETCH(QStringList, reports);
    QFETCH(bool, stored);
    QFETCH(int, count);
    // Stored before the procedure is dropped, since store() may need that very procedure. This
    // task has to survive the failed import.
    const qint64 before = store(fullCopyTask(QStringLiteral("before")));
    const QVector<ExchangedTask> tasks{fullCopyTask(QStringLiteral("a")),
                                       scriptTask(QStringLiteral("b"), QStringLiteral("c")),
                                       fullCopyTask(QStringLiteral("d"))};
    QCOMPARE(TestSupport::exec(QStringLiteral("DROP PROCEDURE ") + procedure), QString());
    // Starts as the opposite of the expected value, so the test fails if importTasks leaves it
    // unset.
    bool wasStored = !stored;
    const QVector<TaskExchange::Report> got
        = TaskExchange(m_tasks, m_schedules, m_clock).importTasks(tasks, &wasStored);
    // Console lines are compared up to the driver's own words, which follow the expected beginning.
    QStringList shown;
    // The cut is the position of the bar in the first expected report, which serves for all
    // reports as those of a row are alike. When the expected text starts with the bar the cut is
    // 0, and the box text alone is compared.
    for (const TaskExchange::Report& report : got)
        shown << report.consoleLine.left(reports.value(0).indexOf(QLatin1Char('|'))) + QLatin1Char('|') + report.box;
    QCOMPARE(shown, reports);
    QCOMPARE(wasStored, stored);
    // The 1 is the task stored beforehand: a failed import leaves 1, and the row with the missing
    // last-run time leaves 1 + 3 = 4.
    QCOMPARE(taskIds().size(), 1 + count);
    QCOMPARE(taskIds().first(), before);
    // The records work on their own again afterwards.
    QStandardItemModel ext;
    CopyTaskParams after;
    after.taskname = QStringLiteral("after");
    after.ext = &ext;
    QString error;
    // For these two rows the procedure needed to insert a copy task is still gone, so the insert
    // could not work.
    if (procedure != QLatin1String("INSERT_NEW_RECORD") && procedure != QLatin1String("ADD_DIRS")) {
        // A failed import must not leave its transaction open or its changes pending: a plain
        // insert has to succeed, and it adds exactly one task.
        QVERIFY2(m_tasks.insertCopyTask(after, &error) > 0, qPrintable(error));
        QCOMPARE(taskIds().size(), 2 + count);
    }
}

void TestTaskExchange::fileWithoutVersionRulesImportsKeepingEveryVersion()
{
    // As a file written before the version rules: a copy task with a dated sub-folder, its plan ending in stale_days.
    const QByteArray older = document("<TASK_DATA><source>/home/a</source><dest>/mnt/b</dest><task_type>1</task_type>"
                                      "<taskname>Старая</taskname><create_add_dir>1</create_add_dir>"
                                      "<add_dir_name>yyyy-MM-dd</add_dir_name></TASK_DATA>"
                                      "<TASK_PLAN><start_date>01.01.2026</start_date><start_time>10:00</start_time>"
                                      "<stale_days>2</stale_days></TASK_PLAN>");
    QVector<ExchangedTask> tasks;
    QString error;
    QVERIFY2(readBytes(older, tasks, &error), qPrintable(error));
    QCOMPARE(tasks.size(), 1);
    bool stored = false;
    QVERIFY(TaskExchange(m_tasks, m_schedules, m_clock).importTasks(tasks, &stored).isEmpty());
    QVERIFY(stored);
    const QList<qint64> ids = taskIds();
    QCOMPARE(ids.size(), 1);
    VersionPolicy rules;
    // A value the defaults don't have, so the comparison passes only if readRules really fills the
    // rules in.
    rules.keep_last = -1;
    QVERIFY2(VersionRecords::readRules(ids.first(), &rules, &error), qPrintable(error));
    QCOMPARE(rules, VersionPolicy());
    // Keeping every version needs no row.
    QSqlQuery q;
    QVERIFY(q.exec(QStringLiteral("SELECT COUNT(*) FROM TASK_VERSION_RULES")) && q.first());
    QCOMPARE(q.value(0).toInt(), 0);
    // Lets go of the query's result before the export reads from the same database.
    q.clear();
    // Exported again, the task says it keeps every version.
    const QString path = exportToFile({ids.first()});
    QVERIFY(!path.isEmpty());
    // The text searched for includes the line breaks and the indentation, so it also fixes the
    // place of the rules directly after stale_days.
    QVERIFY(
        TestSupport::readFile(path).contains("<stale_days>2</stale_days>\n        <link_versions>0</link_versions>\n"
                                             "        <keep_last>0</keep_last>"));
}

// Fields missing from a TASK_PLAN are taken over from the task before, with enable_scheduler as
// the exception: it falls back to off. Otherwise an import could switch on a schedule that its
// file never mentions.
void TestTaskExchange::importedScheduleIsOnOnlyWhenTheFileSaysSo()
{
    // The first task follows a task switched on in the same file, the second says on, the third off.
    const QByteArray file = document("<TASK_DATA><taskname>a</taskname></TASK_DATA>"
                                     "<TASK_PLAN><repeat_type>1</repeat_type><start_time>10:00</start_time></TASK_PLAN>"
                                     "<TASK_DATA><taskname>b</taskname></TASK_DATA>"
                                     "<TASK_PLAN><enable_scheduler>1</enable_scheduler></TASK_PLAN>"
                                     "<TASK_DATA><taskname>c</taskname></TASK_DATA>"
                                     "<TASK_PLAN><start_time>11:00</start_time></TASK_PLAN>"
                                     "<TASK_DATA><taskname>d</taskname></TASK_DATA>"
                                     "<TASK_PLAN><enable_scheduler>0</enable_scheduler></TASK_PLAN>");
    QVector<ExchangedTask> tasks;
    QString error;
    QVERIFY2(readBytes(file, tasks, &error), qPrintable(error));
    bool stored = false;
    QVERIFY(TaskExchange(m_tasks, m_schedules, m_clock).importTasks(tasks, &stored).isEmpty());
    QVERIFY(stored);
    const QList<qint64> ids = taskIds();
    QCOMPARE(ids.size(), 4);
    QList<int> enabled;
    QStringList times;
    for (qint64 id : ids) {
        ScheduleParams schedule;
        QVERIFY2(m_schedules.read(id, schedule, &error), qPrintable(error));
        enabled << schedule.enable_scheduler;
        // Gives "1 10:00" for the first task. The second names neither field and takes over both,
        // the third replaces the time but keeps repeat type 1, and the fourth takes over "1
        // 11:00".
        times << QString::number(schedule.repeat_type) + QLatin1Char(' ') + schedule.start_time;
    }
    // The third task is the telling one: it follows a task that is switched on and says nothing
    // itself, and it must come out as 0.
    QCOMPARE(enabled, (QList<int>{0, 1, 0, 0}));
    // The rest of the plan is carried from task to task as before.
    QCOMPARE(times,
             (QStringList{QStringLiteral("1 10:00"), QStringLiteral("1 10:00"), QStringLiteral("1 11:00"),
                          QStringLiteral("1 11:00")}));
}

void TestTaskExchange::storedNamesAreTrimmed()
{
    // The spaces are stored round the name on purpose; storedNames has to return it without them.
    QVERIFY(store(scriptTask(QStringLiteral("  Скрипт "), QStringLiteral("x()"))) > 0);
    QVERIFY(store(fullCopyTask(QStringLiteral("Копия"))) > 0);
    TaskExchange exchange(m_tasks, m_schedules, m_clock);
    QStringList names;
    QString error;
    QVERIFY2(exchange.storedNames(names, &error), qPrintable(error));
    QCOMPARE(names, (QStringList{QStringLiteral("Скрипт"), QStringLiteral("Копия")}));
    QCOMPARE(TestSupport::exec(QStringLiteral("DROP PROCEDURE GET_PLAN_ITEM")), QString());
    // names still holds the two names from the first call, so the check that it is empty shows
    // that a failure clears old results.
    QVERIFY(!exchange.storedNames(names, &error));
    QVERIFY2(error.contains(QStringLiteral("GET_PLAN_ITEM")), qPrintable(error));
    QVERIFY(names.isEmpty());
}

// The tests open no window, so an application object without a display is enough; the item models
// used in store() work without one.
QTEST_GUILESS_MAIN(TestTaskExchange)
#include "TestTaskExchange.moc"
