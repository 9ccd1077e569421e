// The version rules of copy tasks and the versions their runs made, in the database: the upgrade of a database made
// before them, the rules and the versions through their procedures, what a task's deletion takes with it, and a run's
// end that stores its version, at once or once the database is back, on a fresh embedded database per test.
#include "TestClock.h"
#include "TestSupport.h"
#include "db/DatabaseCreator.h"
#include "db/SchemaUpgrade.h"
#include "db/TaskHealthRecords.h"
#include "db/UnsavedRunEnds.h"
#include "db/VersionRecords.h"

#include <QSqlQuery>
#include <QtTest>

// Lets a RunState travel inside a QVariant; initTestCase also registers the type at run time,
// which queued signals and lookups by name need.
Q_DECLARE_METATYPE(RunState)

namespace {

// The order counts: the upgrade test joins this list into the exact list it expects from
// SchemaUpgrade::allAddedProcedures(), so reordering names here breaks that comparison.
const QStringList versionProcedures{QStringLiteral("SET_VERSION_RULES"), QStringLiteral("GET_VERSION_RULES"),
                                    QStringLiteral("STORE_TASK_VERSION"), QStringLiteral("GET_TASK_VERSIONS")};
// Compared letter for letter with what SchemaUpgrade::run reports. It is expected once per
// upgrade, whether one procedure is gone or both tables and all four procedures.
const QString upgradeLine = QStringLiteral("версии в подкаталогах по дате хранятся по правилам задания");

// Gives -1 when the query fails, so a table that cannot be read is not taken for an empty one. The
// name is joined into the text because SQL cannot bind a table name as a parameter.
int rowCount(const QString& table)
{
    QSqlQuery q;
    if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM ") + table) || !q.first())
        return -1;
    return q.value(0).toInt();
}

// Builds a policy in one expression for the data rows and comparisons. The four counts are plain
// ints in the order last, daily, weekly, monthly, so a swapped pair would compile without a
// warning.
VersionPolicy rules(bool link, int last, int daily, int weekly, int monthly)
{
    VersionPolicy p;
    p.link_versions = link;
    p.keep_last = last;
    p.keep_daily = daily;
    p.keep_weekly = weekly;
    p.keep_monthly = monthly;
    return p;
}

// The task's versions through the program's own procedure, as "name clean|failed made" lines, oldest first.
QStringList versionsOf(qint64 taskId)
{
    // A failed read comes back as one line that starts with <failed> and carries the error. It can
    // equal neither an empty list nor an expected version, so the comparison fails and shows the
    // reason.
    QVector<StoredVersion> versions;
    QString error;
    if (!VersionRecords::readVersions(taskId, &versions, &error))
        return {QStringLiteral("<failed> ") + error};
    QStringList lines;
    // The order is the one readVersions gives, with no sorting here, so comparing the lines also
    // checks that order. Seconds are left out of the text.
    for (const StoredVersion& v : versions)
        lines << v.folder + (v.clean ? QStringLiteral(" clean ") : QStringLiteral(" failed "))
                + v.madeAt.toString(QStringLiteral("dd.MM.yyyy hh:mm"));
    return lines;
}

} // namespace

// Qt Test calls init and cleanup around each test function, and around each row of the tests that
// have data, so no row sees what another one stored or dropped.
class TestVersionRecords : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void olderDatabaseGetsTheVersionTables_data();
    void olderDatabaseGetsTheVersionTables();
    void rulesRoundTrip();
    void versionsKeepTheirCleanMark_data();
    void versionsKeepTheirCleanMark();
    void namesTheRulesCannotFindStoreNothing();
    void deletedTaskLeavesNoRowsAndGoneTaskStoresNothing();
    void runEndStoresItsVersion_data();
    void runEndStoresItsVersion();
    void versionKeptWithTheRunEndUntilItCanBeStored();

private:
    // Owns the directory on disk, which is deleted when the pointer is reset. The path below is
    // usable between init and cleanup, and the last test opens the database by it a second time.
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path;
};

void TestVersionRecords::initTestCase()
{
    qRegisterMetaType<RunState>();
    // Done once for the whole program, before init opens the first database.
    TestSupport::prepareEmbeddedEngine();
}

// When a check fails here, Qt Test does not run the test function that was to follow, so the tests
// can rely on an open default connection.
void TestVersionRecords::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_path = m_dir->path() + QStringLiteral("/RUZU.FDB");
    // createDatabase returns the error text, empty on success; comparing it with an empty string
    // puts that text into the failure message.
    QCOMPARE(TestSupport::createDatabase(m_path), QString());
    QVERIFY(TestSupport::openDefault(m_path));
}

// The connection is closed before the directory goes, because the database file lies in it and an
// open file can keep the directory from being deleted.
void TestVersionRecords::cleanup()
{
    TestSupport::closeDefault();
    m_dir.reset();
}

void TestVersionRecords::olderDatabaseGetsTheVersionTables_data()
{
    // Each row tells what to take out of a current database to make an older one, and the change
    // lines the upgrade must then report, in their order.
    QTest::addColumn<QStringList>("droppedTables");
    QTest::addColumn<QStringList>("droppedProcedures");
    QTest::addColumn<QStringList>("changes");
    // As the schema was before the version rules: neither their tables nor their procedures.
    QTest::newRow("made before the version rules")
        << QStringList{QStringLiteral("TASK_VERSION_RULES"), QStringLiteral("TASK_VERSIONS")} << versionProcedures
        << QStringList{upgradeLine};
    // A database whose creation lost its last procedure keeps the rows it has.
    QTest::newRow("one procedure lost") << QStringList() << QStringList{QStringLiteral("GET_TASK_VERSIONS")}
                                        << QStringList{upgradeLine};
    // The rules' table and its two procedures stay here, so the rules 3, 7, 0, 12 must come
    // through the upgrade while the list of versions starts empty.
    QTest::newRow("only the versions' table missing")
        << QStringList{QStringLiteral("TASK_VERSIONS")}
        << QStringList{QStringLiteral("STORE_TASK_VERSION"), QStringLiteral("GET_TASK_VERSIONS")}
        << QStringList{upgradeLine};
    // Older still: made before the watch for clean ends too, and both are added at once.
    QTest::newRow("made before the watch as well")
        << QStringList{QStringLiteral("TASK_VERSION_RULES"), QStringLiteral("TASK_VERSIONS"),
                       QStringLiteral("TASK_HEALTH")}
        << versionProcedures + SchemaUpgrade::addedProcedures()
        << QStringList{QStringLiteral("задание можно отметить, если у него долго нет успешного запуска"), upgradeLine};
    // Made before the last run's percent was kept: only that procedure is added, and the task rows stay.
    QTest::newRow("made before the kept percent")
        << QStringList() << QStringList{QStringLiteral("SET_TASK_PERCENT")}
        << QStringList{QStringLiteral("процент выполнения последнего запуска сохраняется")};
}

void TestVersionRecords::olderDatabaseGetsTheVersionTables()
{
    QFETCH(QStringList, droppedTables);
    QFETCH(QStringList, droppedProcedures);
    QFETCH(QStringList, changes);
    // The task, its rules and its version are stored while the schema is still whole, since the
    // procedures that write them are among those dropped next.
    const qint64 old = TestSupport::addCopyTask(QStringLiteral("Старое"));
    QVERIFY(old > 0);
    QString error;
    const VersionPolicy before = rules(true, 3, 7, 0, 12);
    QVERIFY2(VersionRecords::writeRules(old, before, &error), qPrintable(error));
    const QDateTime made(QDate(2026, 12, 1), QTime(8, 0));
    QVERIFY2(VersionRecords::storeVersion(old, QStringLiteral("01.12.2026"), made, true, &error), qPrintable(error));
    // Procedures go before tables, because the engine refuses to drop a table that a procedure
    // still depends on.
    for (const QString& procedure : droppedProcedures)
        QCOMPARE(TestSupport::exec(QStringLiteral("DROP PROCEDURE ") + procedure), QString());
    for (const QString& table : droppedTables)
        QCOMPARE(TestSupport::exec(QStringLiteral("DROP TABLE ") + table), QString());

    QSqlDatabase db = QSqlDatabase::database();
    // Such a database is whole for the start-up, which leaves the rest to the upgrade.
    QVERIFY(!DatabaseCreator::hasCompleteSchema(db, &error));
    // The third argument names procedures that may be absent. The same database that was
    // incomplete a line ago passes once the ones an upgrade can add are excused.
    QVERIFY2(DatabaseCreator::hasCompleteSchema(db, &error, SchemaUpgrade::allAddedProcedures()), qPrintable(error));
    const QStringList runRecordProcedures{QStringLiteral("STORE_RUN_RECORD"), QStringLiteral("GET_TASK_RUNS"),
                                          QStringLiteral("GET_RUN_LOG")};
    const QStringList machineProcedures{
        QStringLiteral("SET_TASK_MACHINE"),  QStringLiteral("GET_TASK_MACHINE"),
        QStringLiteral("GET_TASK_MACHINES"), QStringLiteral("NOTE_MACHINE"),
        QStringLiteral("GET_MACHINES"),      QStringLiteral("CLAIM_TASK"),
        QStringLiteral("BEAT_TASK_CLAIMS"),  QStringLiteral("RELEASE_TASK_CLAIM"),
        QStringLiteral("GET_TASK_CLAIMS"),   QStringLiteral("SET_MACHINE_LAST_RUN_TIME")};
    // Checks contents and order together. A procedure added to the upgrade later has to be added
    // to this expectation too, in its place.
    QCOMPARE(SchemaUpgrade::allAddedProcedures(),
             SchemaUpgrade::addedProcedures() + versionProcedures + QStringList{QStringLiteral("SET_TASK_PERCENT")}
                 + runRecordProcedures + machineProcedures);

    QStringList done;
    // The earlier failed check may have left its text in error, and the run below is expected to
    // leave it empty.
    error.clear();
    QCOMPARE(SchemaUpgrade::run(db, &error, &done), SchemaUpgrade::Outcome::Upgraded);
    QCOMPARE(error, QString());
    QCOMPARE(done, changes);
    // Emptied so that the second run can be seen to report nothing: an upgraded database must not
    // be changed again.
    done.clear();
    QCOMPARE(SchemaUpgrade::run(db, &error, &done), SchemaUpgrade::Outcome::NothingToDo);
    QVERIFY(done.isEmpty());
    QVERIFY2(DatabaseCreator::hasCompleteSchema(db, &error), qPrintable(error));

    // The task of before keeps every version, or what it had; the procedures work.
    VersionPolicy read = rules(false, -1, -1, -1, -1);
    // The counts of -1 put in beforehand do not occur in the rules stored earlier, so a read that
    // left its output alone could not pass for one that found them.
    QVERIFY2(VersionRecords::readRules(old, &read, &error), qPrintable(error));
    // Rows survive exactly when their table was not dropped. With just GET_TASK_VERSIONS lost,
    // both flags are true, and the old rules and the version of 01.12.2026 are expected back.
    const bool rulesKept = !droppedTables.contains(QStringLiteral("TASK_VERSION_RULES"));
    QCOMPARE(read, rulesKept ? before : VersionPolicy());
    const bool versionsKept = !droppedTables.contains(QStringLiteral("TASK_VERSIONS"));
    QCOMPARE(versionsOf(old),
             versionsKept ? QStringList{QStringLiteral("01.12.2026 clean 01.12.2026 08:00")} : QStringList());
    // Depending on the row, this replaces rules that were kept or writes the first ones into a new
    // table; both must read back the same.
    QVERIFY2(VersionRecords::writeRules(old, rules(false, 1, 0, 0, 0), &error), qPrintable(error));
    QVERIFY2(VersionRecords::readRules(old, &read, &error), qPrintable(error));
    QCOMPARE(read, rules(false, 1, 0, 0, 0));
    QVERIFY2(VersionRecords::storeVersion(old, QStringLiteral("02.12.2026"), made.addDays(1), false, &error),
             qPrintable(error));
    // The last line is checked instead of the whole list, as the list holds one or two versions by
    // now. The new one was made a day later, so it comes last either way.
    QCOMPARE(versionsOf(old).last(), QStringLiteral("02.12.2026 failed 02.12.2026 08:00"));
}

void TestVersionRecords::rulesRoundTrip()
{
    const qint64 id = TestSupport::addCopyTask(QStringLiteral("Копия"));
    const qint64 other = TestSupport::addCopyTask(QStringLiteral("Другая"));
    QVERIFY(id > 0 && other > 0);
    QString error;
    // A task without a row keeps every version.
    VersionPolicy read = rules(true, 1, 1, 1, 1);
    QVERIFY2(VersionRecords::readRules(id, &read, &error), qPrintable(error));
    QCOMPARE(read, VersionPolicy());
    // Reading the rules of a task that has none must not create a row for it.
    QCOMPARE(rowCount(QStringLiteral("TASK_VERSION_RULES")), 0);

    // The counts 5, 14, 8, 24 all differ, so two columns swapped on the way would show. The others
    // cover zeros and the upper limit, and the default policy comes last, written over rules that
    // differ from it.
    const QVector<VersionPolicy> written{rules(true, 0, 0, 0, 0), rules(false, 5, 14, 8, 24),
                                         rules(true, VersionRecords::maxCount, 0, VersionRecords::maxCount, 1),
                                         VersionPolicy()};
    for (const VersionPolicy& policy : written) {
        QVERIFY2(VersionRecords::writeRules(id, policy, &error), qPrintable(error));
        QVERIFY2(VersionRecords::readRules(id, &read, &error), qPrintable(error));
        QCOMPARE(read, policy);
    }
    // One row per task, and the other task untouched.
    QCOMPARE(rowCount(QStringLiteral("TASK_VERSION_RULES")), 1);
    QVERIFY2(VersionRecords::readRules(other, &read, &error), qPrintable(error));
    QCOMPARE(read, VersionPolicy());
}

void TestVersionRecords::versionsKeepTheirCleanMark_data()
{
    // The runs into one folder in order, "c" ending clean and "f" not; the mark the folder keeps.
    QTest::addColumn<QString>("runs");
    QTest::addColumn<bool>("clean");
    // Index in runs of the run whose time the version keeps. Runs are an hour apart from 09:00, so
    // 1 means 10:00.
    QTest::addColumn<int>("madeBy");
    QTest::newRow("one clean run") << QStringLiteral("c") << true << 0;
    QTest::newRow("one failed run") << QStringLiteral("f") << false << 0;
    // A second run on the same day writes into that day's folder: a failure there does not make it a failed version.
    QTest::newRow("clean, then failed into it") << QStringLiteral("cf") << true << 0;
    // A clean run turns a failed folder clean and brings its own time, 10:00 here in place of
    // 09:00.
    QTest::newRow("failed, then clean") << QStringLiteral("fc") << true << 1;
    QTest::newRow("clean twice") << QStringLiteral("cc") << true << 1;
    // The second failure leaves the first one's time. Taken together, the rows say that the time
    // is that of the latest clean run, or of the first run when none was clean.
    QTest::newRow("failed twice") << QStringLiteral("ff") << false << 0;
}

void TestVersionRecords::versionsKeepTheirCleanMark()
{
    QFETCH(QString, runs);
    QFETCH(bool, clean);
    QFETCH(int, madeBy);
    const qint64 id = TestSupport::addCopyTask(QStringLiteral("Ежедневная"));
    QVERIFY(id > 0);
    const QDateTime first(QDate(2026, 12, 21), QTime(9, 0));
    QString error;
    for (int i = 0; i < runs.size(); ++i)
        QVERIFY2(VersionRecords::storeVersion(id, QStringLiteral("21.12.2026"), first.addSecs(3600 * i),
                                              runs.at(i) == QLatin1Char('c'), &error),
                 qPrintable(error));
    QVector<StoredVersion> versions;
    QVERIFY2(VersionRecords::readVersions(id, &versions, &error), qPrintable(error));
    // However many runs wrote into it, a folder is one version of its task.
    QCOMPARE(versions.size(), 1);
    QCOMPARE(versions.first().folder, QStringLiteral("21.12.2026"));
    QCOMPARE(versions.first().clean, clean);
    QCOMPARE(versions.first().madeAt, first.addSecs(3600 * madeBy));
    // The two name lists split the versions by their mark, so the folder must be in one of them
    // and absent from the other.
    QCOMPARE(VersionRecords::cleanNames(versions), clean ? QStringList{QStringLiteral("21.12.2026")} : QStringList());
    QCOMPARE(VersionRecords::failedNames(versions), clean ? QStringList() : QStringList{QStringLiteral("21.12.2026")});
}

void TestVersionRecords::namesTheRulesCannotFindStoreNothing()
{
    const qint64 id = TestSupport::addCopyTask(QStringLiteral("Имена"));
    QVERIFY(id > 0);
    const QDateTime when(QDate(2026, 12, 21), QTime(9, 0));
    QString error;
    // Names as a folder may have them come back as they are, oldest first.
    const QString spaced = QStringLiteral(" 21.12.2026 копия");
    // A Cyrillic letter takes more than one byte in UTF-8, so a name of this length is accepted
    // only if the limit counts characters and not bytes.
    const QString longest(VersionRecords::maxFolderName, QChar(0x0436));
    QVERIFY2(VersionRecords::storeVersion(id, spaced, when.addDays(1), true, &error), qPrintable(error));
    QVERIFY2(VersionRecords::storeVersion(id, longest, when, false, &error), qPrintable(error));
    // An empty name, and below it one a character over the limit, are reported as success and yet
    // leave no row: a name that cannot be kept must not make the run's end fail.
    QVERIFY2(VersionRecords::storeVersion(id, QString(), when, true, &error), qPrintable(error));
    QVERIFY2(VersionRecords::storeVersion(id, longest + QLatin1Char('x'), when, true, &error), qPrintable(error));
    QVector<StoredVersion> versions;
    QVERIFY2(VersionRecords::readVersions(id, &versions, &error), qPrintable(error));
    QCOMPARE(versions.size(), 2);
    // It was stored second but made a day before the other, so the order comes from the time made
    // and not from the order of storing.
    QCOMPARE(versions.at(0).folder, longest);
    QCOMPARE(versions.at(1).folder, spaced);
    // The longest name was stored as failed, so the clean list holds just the other one, its
    // leading space included.
    QCOMPARE(VersionRecords::cleanNames(versions), QStringList{spaced});
}

void TestVersionRecords::deletedTaskLeavesNoRowsAndGoneTaskStoresNothing()
{
    const qint64 gone = TestSupport::addCopyTask(QStringLiteral("Удаляемое"));
    const qint64 kept = TestSupport::addCopyTask(QStringLiteral("Остаётся"));
    QVERIFY(gone > 0 && kept > 0);
    const QDateTime when(QDate(2026, 12, 21), QTime(9, 0));
    QString error;
    // Both tasks get the same rows, so a deletion that ignored the task's number would take the
    // kept task's rows as well.
    for (qint64 id : {gone, kept}) {
        QVERIFY2(VersionRecords::writeRules(id, rules(true, 2, 0, 0, 0), &error), qPrintable(error));
        QVERIFY2(VersionRecords::storeVersion(id, QStringLiteral("20.12.2026"), when.addDays(-1), true, &error),
                 qPrintable(error));
        QVERIFY2(VersionRecords::storeVersion(id, QStringLiteral("21.12.2026"), when, false, &error),
                 qPrintable(error));
    }
    // Two tasks with two versions each; deleting one must leave 2 versions and 1 row of rules.
    QCOMPARE(rowCount(QStringLiteral("TASK_VERSIONS")), 4);
    QVERIFY(TestSupport::executeProcedure(QStringLiteral("DEL_REC"), {gone}));
    QCOMPARE(rowCount(QStringLiteral("TASK_VERSION_RULES")), 1);
    QCOMPARE(rowCount(QStringLiteral("TASK_VERSIONS")), 2);
    QCOMPARE(versionsOf(gone), QStringList());
    QCOMPARE(versionsOf(kept).size(), 2);

    // A run end or an editor's save that comes after the deletion stores nothing and does not fail.
    QVERIFY2(VersionRecords::writeRules(gone, rules(false, 9, 9, 9, 9), &error), qPrintable(error));
    QVERIFY2(VersionRecords::storeVersion(gone, QStringLiteral("22.12.2026"), when, true, &error), qPrintable(error));
    UnsavedRunEnds ends;
    QVERIFY2(ends.store(gone, {QStringLiteral("поздно")}, RunState::FinishedWithoutErrors, &error,
                        QStringLiteral("23.12.2026")),
             qPrintable(error));
    // The end of a run whose task is gone is dropped, not kept for a later attempt, since no later
    // attempt could find the task either.
    QVERIFY(ends.isEmpty());
    QCOMPARE(rowCount(QStringLiteral("TASK_VERSION_RULES")), 1);
    QCOMPARE(rowCount(QStringLiteral("TASK_VERSIONS")), 2);
    VersionPolicy read;
    QVERIFY2(VersionRecords::readRules(gone, &read, &error), qPrintable(error));
    // A deleted task reads like a task that never had rules: the default policy, with no error.
    QCOMPARE(read, VersionPolicy());
}

void TestVersionRecords::runEndStoresItsVersion_data()
{
    // Passed as a plain int and turned back into a RunState in the test.
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QStringList>("stored");
    // The name says 03-00 while the expected time is 03:15, which shows that the time made comes
    // from the clock at the run's end and is not read out of the folder's name.
    const QString name = QStringLiteral("2026-12-21_03-00");
    QTest::newRow("without errors") << int(RunState::FinishedWithoutErrors) << name
                                    << QStringList{name + QStringLiteral(" clean 21.12.2026 03:15")};
    QTest::newRow("with errors") << int(RunState::FinishedWithErrors) << name
                                 << QStringList{name + QStringLiteral(" failed 21.12.2026 03:15")};
    // With an empty name no version is stored, but the run's log still has to be.
    QTest::newRow("no dated folder") << int(RunState::FinishedWithoutErrors) << QString() << QStringList();
}

void TestVersionRecords::runEndStoresItsVersion()
{
    QFETCH(int, state);
    QFETCH(QString, version);
    QFETCH(QStringList, stored);
    const qint64 id = TestSupport::addCopyTask(QStringLiteral("Ночная"));
    QVERIFY(id > 0);
    const QDateTime ended(QDate(2026, 12, 21), QTime(3, 15));
    // Fixes the time that UnsavedRunEnds sees, so the version's time can be compared exactly.
    TestClock clock(ended);
    UnsavedRunEnds ends(clock);
    QString error;
    QVERIFY2(ends.store(id, {QStringLiteral("скопировано")}, RunState(state), &error, version), qPrintable(error));
    QVERIFY(ends.isEmpty());
    QCOMPARE(versionsOf(id), stored);
    QCOMPARE(TestSupport::storedLog(id), QStringLiteral("скопировано"));
}

void TestVersionRecords::versionKeptWithTheRunEndUntilItCanBeStored()
{
    const qint64 id = TestSupport::addCopyTask(QStringLiteral("Частая"));
    QVERIFY(id > 0);
    const QDateTime ended(QDate(2026, 12, 22), QTime(23, 59));
    TestClock clock(ended, 0, 3600);
    UnsavedRunEnds ends(clock);
    QString error;
    // The database is away when the run ends: the whole end is kept, its version with it.
    TestSupport::closeDefault();
    // False means that the end was not stored; it now waits in ends, which is why the same object
    // has to live through the rest of the test.
    QVERIFY(!ends.store(id, {QStringLiteral("первый")}, RunState::FinishedWithoutErrors, &error,
                        QStringLiteral("22.12.2026")));
    QVERIFY(!ends.isEmpty());
    QVERIFY(TestSupport::openDefault(m_path));
    // Back, but without the procedure of the versions: status, log and clean end go in, the version waits.
    QCOMPARE(TestSupport::exec(QStringLiteral("DROP PROCEDURE STORE_TASK_VERSION")), QString());
    error.clear();
    // Still false, because one part of the end is waiting, although the others were written.
    QVERIFY(!ends.flush(&error));
    QVERIFY2(error.contains(QStringLiteral("STORE_TASK_VERSION")), qPrintable(error));
    // The status is in the database already, so the failure of the version did not undo what went
    // in before it.
    QCOMPARE(TestSupport::storedStatus(id), QStringLiteral("Завершено без ошибок"));

    QStringList changes;
    QSqlDatabase db = QSqlDatabase::database();
    // The upgrade puts the dropped procedure back, and the next flush can then store the version
    // that waited.
    QCOMPARE(SchemaUpgrade::run(db, &error, &changes), SchemaUpgrade::Outcome::Upgraded);
    QVERIFY2(ends.flush(&error), qPrintable(error));
    QVERIFY(ends.isEmpty());
    // The version has the time the run ended, and the log holds the run once.
    QCOMPARE(versionsOf(id), QStringList{QStringLiteral("22.12.2026 clean 22.12.2026 23:59")});
    // If the second flush stored the whole end again, the line would be in the log twice; only the
    // waiting version may be written.
    QCOMPARE(TestSupport::storedLog(id), QStringLiteral("первый"));
}

// Runs the tests under a QCoreApplication, without a GUI. The moc output is included after it
// because the class with Q_OBJECT is declared in a source file and not in a header.
QTEST_GUILESS_MAIN(TestVersionRecords)
#include "TestVersionRecords.moc"
