// The record of each run: stored beside the run's log, kept exactly as long as that log keeps the run, and kept
// with a run end while the database is away.
#include "TestClock.h"
#include "TestSupport.h"

#include "db/DatabaseCreator.h"
#include "db/RunRecords.h"
#include "db/SchemaUpgrade.h"
#include "db/Sql.h"
#include "db/UnsavedRunEnds.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Stores run ends through UnsavedRunEnds and reads them back through RunRecords, to check that a
// run's counts stay tied to the row of its log. The run ends come from copyEnd(), which derives
// the times and some counts from a run number, so a test can tell from the values which run it
// got. Each test, and each data row, works on a new database that init() opens as the default
// connection. Where a test needs an older state, it makes one by writing or dropping parts of that
// database directly.
const QDateTime morning(QDate(2026, 3, 2), QTime(8, 0));

// Builds a run end from its number: n = 2 starts at 08:02:00, ends at 08:02:30, copied 2 files and
// wrote 2000 bytes. The remaining counts are fixed. A state other than FinishedWithoutErrors also
// gives one failed file, an error text and the result WithErrors, so the state and the counts
// agree.
RunEnd copyEnd(qint64 taskId, int n, RunState state = RunState::FinishedWithoutErrors)
{
    RunEnd end;
    end.taskId = taskId;
    end.lines = QStringList{QStringLiteral("запуск %1").arg(n), QStringLiteral("строка")};
    end.state = state;
    end.recorded = true;
    end.counts.started = morning.addSecs(n * 60);
    end.counts.ended = morning.addSecs(n * 60 + 30);
    end.counts.result
        = state == RunState::FinishedWithoutErrors ? RunCounts::Result::Clean : RunCounts::Result::WithErrors;
    end.counts.copied = n;
    end.counts.replaced = 2;
    end.counts.skipped = 3;
    end.counts.failed = state == RunState::FinishedWithoutErrors ? 0 : 1;
    end.counts.bytesWritten = 1000LL * n;
    end.counts.foldersMade = 4;
    end.counts.removed = 5;
    end.counts.firstError = state == RunState::FinishedWithoutErrors ? QString() : QStringLiteral("нет доступа");
    return end;
}

// Counts the records of all tasks directly in the table, so that a record left behind without its
// log is noticed too. A failed query gives -1, which matches no expected count.
int recordRows()
{
    QSqlQuery q;
    if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM TASK_RUN_RECORDS")) || !q.next())
        return -1;
    return q.value(0).toInt();
}

// A failed read is only reported as a warning here; the callers notice it when they compare the
// number of runs.
QVector<RunRecord> runsOf(qint64 taskId)
{
    QVector<RunRecord> runs;
    QString error;
    if (!RunRecords::readRuns(taskId, runs, &error))
        qWarning() << error;
    return runs;
}

} // namespace

class TestRunRecords : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void recordsAreReadNewestFirstWithTheirCounts();
    void recordsGoWithTheirLogs_data();
    void recordsGoWithTheirLogs();
    void runEndKeptWhileTheDatabaseIsAwayKeepsItsCounts();
    void runsWithoutRecordsAreListedByTheirLogs();
    void olderDatabaseGetsTheRunRecords();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    // Kept as a member because one test closes the database and opens the same file again.
    QString m_path;
};

void TestRunRecords::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_path = m_dir->path() + QStringLiteral("/RUZU.FDB");
    QCOMPARE(TestSupport::createDatabase(m_path), QString());
    QVERIFY(TestSupport::openDefault(m_path));
}

void TestRunRecords::cleanup()
{
    // The connection lets go of the file before the folder that holds it is deleted.
    TestSupport::closeDefault();
    m_dir.reset();
}

void TestRunRecords::recordsAreReadNewestFirstWithTheirCounts()
{
    const qint64 id = TestSupport::addCopyTask(QStringLiteral("Ночная"));
    QVERIFY(id > 0);
    UnsavedRunEnds ends;
    QString error;
    QVERIFY2(ends.store(copyEnd(id, 1), &error), qPrintable(error));
    // The second run ends with errors, so its record differs from the first in the result, the
    // failed count and the error text, not just in its numbers.
    QVERIFY2(ends.store(copyEnd(id, 2, RunState::FinishedWithErrors), &error), qPrintable(error));

    const QVector<RunRecord> runs = runsOf(id);
    QCOMPARE(runs.size(), 2);
    // Positions grow with each stored run, and the list is ordered from the highest down, so index
    // 0 is run 2 and index 1 is run 1.
    QVERIFY(runs.at(0).runPos > runs.at(1).runPos);
    QVERIFY(runs.at(0).recorded && runs.at(1).recorded);
    const RunCounts& newest = runs.at(0).counts;
    QCOMPARE(newest.started, morning.addSecs(120));
    QCOMPARE(newest.ended, morning.addSecs(150));
    // The duration is not set by copyEnd(); it follows from the two times, 08:02:00 to 08:02:30.
    QCOMPARE(newest.durationSeconds(), qint64(30));
    QCOMPARE(newest.result, RunCounts::Result::WithErrors);
    QCOMPARE(newest.copied, qint64(2));
    QCOMPARE(newest.replaced, qint64(2));
    QCOMPARE(newest.skipped, qint64(3));
    QCOMPARE(newest.failed, qint64(1));
    QCOMPARE(newest.bytesWritten, qint64(2000));
    QCOMPARE(newest.foldersMade, qint64(4));
    QCOMPARE(newest.removed, qint64(5));
    QCOMPARE(newest.firstError, QStringLiteral("нет доступа"));
    QCOMPARE(runs.at(0).firstLine, QStringLiteral("запуск 2"));
    QCOMPARE(runs.at(1).counts.result, RunCounts::Result::Clean);
    QCOMPARE(runs.at(1).counts.copied, qint64(1));

    // Each run's own lines, and the whole log as before.
    QStringList lines;
    // The position taken from the list is the key to a single run's lines, so it has to be passed
    // on unchanged.
    QVERIFY2(RunRecords::readLog(id, runs.at(1).runPos, lines, &error), qPrintable(error));
    QCOMPARE(lines, (QStringList{QStringLiteral("запуск 1"), QStringLiteral("строка")}));
    QCOMPARE(TestSupport::storedLog(id), QStringLiteral("запуск 1\nстрока\nзапуск 2\nстрока"));
    // A record stored again for the same log row is not doubled.
    QVERIFY2(RunRecords::store(id, copyEnd(id, 9).counts, &error), qPrintable(error));
    QCOMPARE(recordRows(), 2);
    // The record that was there first wins: the newest run still shows 2 copied files, not the 9
    // of the second attempt.
    QCOMPARE(runsOf(id).at(0).counts.copied, qint64(2));
}

void TestRunRecords::recordsGoWithTheirLogs_data()
{
    QTest::addColumn<QString>("how");
    // Counts just the runs of the task under test; the other task's run is worked out separately
    // in the test.
    QTest::addColumn<int>("left"); // the task's runs that stay
    QTest::newRow("the oldest trimmed at 100") << QStringLiteral("trim") << 100;
    QTest::newRow("its log cleared") << QStringLiteral("CLEARLOG") << 0;
    QTest::newRow("its errors cleared") << QStringLiteral("clear errors") << 0;
    QTest::newRow("every log cleared") << QStringLiteral("CLEAR_ALL_TASKS_STATUS") << 0;
    QTest::newRow("the task deleted") << QStringLiteral("DEL_REC") << 0;
}

void TestRunRecords::recordsGoWithTheirLogs()
{
    QFETCH(QString, how);
    QFETCH(int, left);
    const qint64 id = TestSupport::addCopyTask(QStringLiteral("Частая"));
    const qint64 other = TestSupport::addScriptTask(QStringLiteral("Другая"));
    QVERIFY(id > 0 && other > 0);
    UnsavedRunEnds ends;
    QString error;
    // 103 is three more than the 100 runs that are kept, so storing alone brings about the
    // trimming and that row needs no further action below. The other rows need only a few runs to
    // clear.
    const int runs = how == QLatin1String("trim") ? 103 : 3;
    for (int n = 1; n <= runs; ++n)
        QVERIFY2(ends.store(copyEnd(id, n), &error), qPrintable(error));
    RunEnd script = copyEnd(other, 1);
    // The counts are replaced by empty ones, so this run has a result but nothing counted. It
    // checks that such a run gets a record as well.
    script.counts = RunCounts();
    script.counts.result = RunCounts::Result::Stopped;
    QVERIFY2(ends.store(script, &error), qPrintable(error));
    // Clearing every log is the one case here that reaches beyond the first task, so the other
    // task's run must survive in the remaining ones.
    const bool otherKept = how != QLatin1String("CLEAR_ALL_TASKS_STATUS");

    if (how == QLatin1String("CLEARLOG") || how == QLatin1String("DEL_REC"))
        QVERIFY(TestSupport::executeProcedure(how, {id}));
    else if (how == QLatin1String("CLEAR_ALL_TASKS_STATUS"))
        QCOMPARE(TestSupport::exec(QStringLiteral("EXECUTE PROCEDURE CLEAR_ALL_TASKS_STATUS")), QString());
    else if (how == QLatin1String("clear errors"))
        QVERIFY(TestSupport::executeProcedure(QStringLiteral("WRITETASKSTATUS"), {id, QString(), 3}));

    const QVector<RunRecord> kept = runsOf(id);
    QCOMPARE(kept.size(), left);
    for (const RunRecord& run : kept)
        QVERIFY(run.recorded);
    if (left > 0) {
        // The newest stay, each beside its own log.
        QCOMPARE(kept.first().counts.copied, qint64(runs));
        // For the trimmed row this is 103 - 100 + 1 = 4: runs 1 to 3 are gone and run 4 is the
        // oldest left. The log line read below must name the same run, which shows that records
        // and logs were cut at the same place.
        QCOMPARE(kept.last().counts.copied, qint64(runs - left + 1));
        QStringList lines;
        QVERIFY2(RunRecords::readLog(id, kept.last().runPos, lines, &error), qPrintable(error));
        QCOMPARE(lines.first(), QStringLiteral("запуск %1").arg(runs - left + 1));
    }
    const QVector<RunRecord> others = runsOf(other);
    QCOMPARE(others.size(), otherKept ? 1 : 0);
    if (otherKept) {
        QCOMPARE(others.first().counts.result, RunCounts::Result::Stopped);
        // Stopped is stored as a result, yet counted() stays false, so a run without counts can be
        // told from one that counted zero files.
        QVERIFY(!others.first().counts.counted());
    }
    // Looks at the whole table, so records of removed runs cannot linger unseen: after the
    // trimming it holds 100 for this task and 1 for the other.
    QCOMPARE(recordRows(), left + (otherKept ? 1 : 0));
}

void TestRunRecords::runEndKeptWhileTheDatabaseIsAwayKeepsItsCounts()
{
    const qint64 id = TestSupport::addCopyTask(QStringLiteral("Ночная"));
    QVERIFY(id > 0);
    const QDateTime ended(QDate(2026, 3, 3), QTime(2, 15));
    // The clock stands at 02:15 the next day, far from the times copyEnd() sets, so an end time
    // taken from the clock cannot be mistaken for one of those.
    TestClock clock(ended);
    UnsavedRunEnds ends(clock);
    RunEnd end = copyEnd(id, 7, RunState::FinishedWithErrors);
    // Without an end time of its own, the run end has to get one from the clock given to
    // UnsavedRunEnds.
    end.counts.ended = QDateTime();
    TestSupport::closeDefault();
    QString error;
    // With the connection closed, store() must report failure and still hold on to the run end, or
    // flush() would have nothing to write later.
    QVERIFY(!ends.store(end, &error));
    QVERIFY(!ends.isEmpty());

    QVERIFY(TestSupport::openDefault(m_path));
    // Writes what was held back: the log, the status and the record all have to arrive through
    // this one call.
    QVERIFY2(ends.flush(&error), qPrintable(error));
    const QVector<RunRecord> runs = runsOf(id);
    QCOMPARE(runs.size(), 1);
    QVERIFY(runs.first().recorded);
    QCOMPARE(runs.first().counts.copied, qint64(7));
    QCOMPARE(runs.first().counts.bytesWritten, qint64(7000));
    QCOMPARE(runs.first().counts.firstError, QStringLiteral("нет доступа"));
    // The end is the moment the run ended, not the one it got stored.
    QCOMPARE(runs.first().counts.ended, ended);
    // The status text, which means finished with errors, shows that the state was held back
    // together with the counts.
    QCOMPARE(TestSupport::storedStatus(id), QStringLiteral("Завершено с ошибками"));
}

void TestRunRecords::runsWithoutRecordsAreListedByTheirLogs()
{
    const qint64 id = TestSupport::addCopyTask(QStringLiteral("Старая"));
    QVERIFY(id > 0);
    // What a database kept in one text, then a run stored without a record, then one with.
    QCOMPARE(TestSupport::exec(QStringLiteral("UPDATE TASKS SET LOG_TEXT = 'давнее 01.02.2024 10:11:12\nещё' "
                                              "WHERE ID = %1")
                                   .arg(id)),
             QString());
    // Calling the procedure directly adds a log row but no record, which is how a run looks that
    // was stored without counts.
    QVERIFY(TestSupport::executeProcedure(
        QStringLiteral("WRITETASKSTATUS"),
        {id, QStringLiteral("Задание Старая Начало работы: 05.02.2025 09:00:00\nконец"), 2}));
    UnsavedRunEnds ends;
    QString error;
    QVERIFY2(ends.store(copyEnd(id, 1), &error), qPrintable(error));

    const QVector<RunRecord> runs = runsOf(id);
    QCOMPARE(runs.size(), 3);
    QVERIFY(runs.at(0).recorded);
    QVERIFY(!runs.at(1).recorded);
    // With no record to ask, the start comes from the date and time in the log's text, read as
    // day.month.year: 05.02.2025 is 5 February.
    QCOMPARE(runs.at(1).counts.started, QDateTime(QDate(2025, 2, 5), QTime(9, 0)));
    QVERIFY(!runs.at(1).counts.counted());
    // Position 0 stands for the single text in TASKS.LOG_TEXT, which has no row of its own among
    // the runs. It comes last because it is older than any run stored apart.
    QCOMPARE(runs.at(2).runPos, qint64(0));
    QVERIFY(!runs.at(2).recorded);
    QCOMPARE(runs.at(2).counts.started, QDateTime(QDate(2024, 2, 1), QTime(10, 11, 12)));
    QStringList lines;
    // The same position 0 works for reading, and gives the old text split into its lines.
    QVERIFY2(RunRecords::readLog(id, 0, lines, &error), qPrintable(error));
    QCOMPARE(lines, (QStringList{QStringLiteral("давнее 01.02.2024 10:11:12"), QStringLiteral("ещё")}));
    QVERIFY2(RunRecords::readLog(id, runs.at(1).runPos, lines, &error), qPrintable(error));
    QCOMPARE(lines.last(), QStringLiteral("конец"));
}

void TestRunRecords::olderDatabaseGetsTheRunRecords()
{
    const qint64 id = TestSupport::addCopyTask(QStringLiteral("Старая"));
    QVERIFY(id > 0);
    // Leaves one log row without a record before the table is taken away, to see how it is listed
    // after the upgrade.
    QVERIFY(TestSupport::executeProcedure(QStringLiteral("WRITETASKSTATUS"), {id, QStringLiteral("прежний"), 0}));
    // The procedures go before the table, because the database refuses to drop a table that
    // procedures still depend on.
    for (const char* procedure : {"STORE_RUN_RECORD", "GET_TASK_RUNS", "GET_RUN_LOG"})
        QCOMPARE(TestSupport::exec(QStringLiteral("DROP PROCEDURE ") + QLatin1String(procedure)), QString());
    QCOMPARE(TestSupport::exec(QStringLiteral("DROP TABLE TASK_RUN_RECORDS")), QString());

    QSqlDatabase db = QSqlDatabase::database();
    QString error;
    QVERIFY(!DatabaseCreator::hasCompleteSchema(db, &error));
    // The third argument names procedures that may be absent. With those an upgrade can add left
    // out, the same database passes, so it counts as older and not as broken.
    QVERIFY2(DatabaseCreator::hasCompleteSchema(db, &error, SchemaUpgrade::allAddedProcedures()), qPrintable(error));
    QStringList done;
    // Emptied because the check that failed above may have left its text here, and the upgrade is
    // expected to leave none.
    error.clear();
    QCOMPARE(SchemaUpgrade::run(db, &error, &done), SchemaUpgrade::Outcome::Upgraded);
    QCOMPARE(error, QString());
    // Exactly one step is reported, the one for the run records; its text says that each run's
    // outcome and counts are now kept. The other parts of this database were already current.
    QCOMPARE(done, QStringList{QStringLiteral("для каждого запуска хранятся его итог и счётчики")});
    // A second run must find no work, so the upgrade can be called again on a database that
    // already had it.
    QCOMPARE(SchemaUpgrade::run(db, &error), SchemaUpgrade::Outcome::NothingToDo);
    QVERIFY2(DatabaseCreator::hasCompleteSchema(db, &error), qPrintable(error));

    // The run of before is listed by its log; a new run has its record.
    UnsavedRunEnds ends;
    QVERIFY2(ends.store(copyEnd(id, 1), &error), qPrintable(error));
    const QVector<RunRecord> runs = runsOf(id);
    QCOMPARE(runs.size(), 2);
    QVERIFY(runs.at(0).recorded);
    QVERIFY(!runs.at(1).recorded);
    QCOMPARE(runs.at(1).firstLine, QStringLiteral("прежний"));
}

QTEST_GUILESS_MAIN(TestRunRecords)
#include "TestRunRecords.moc"
