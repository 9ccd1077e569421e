// The watch for tasks without a clean end in the database: the upgrade of a database made before it, the days
// and the last clean end through their procedures, the list that carries them, and the rule that makes a task
// stale, on a fresh embedded database per test.
#include "TestClock.h"
#include "TestSupport.h"
#include "db/DatabaseCreator.h"
#include "db/SchemaUpgrade.h"
#include "db/Sql.h"
#include "db/TaskHealth.h"
#include "db/TaskHealthRecords.h"
#include "db/TaskList.h"
#include "db/UnsavedRunEnds.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

namespace {

const QStringList healthProcedures{QStringLiteral("SET_STALE_DAYS"), QStringLiteral("GET_STALE_DAYS"),
                                   QStringLiteral("SET_LAST_CLEAN_END"), QStringLiteral("GET_TASKS_HEALTH")};

// The rows of TASK_HEALTH by TaskId, read through the program's own procedure.
QHash<qint64, TaskHealth> healthRows()
{
    QHash<qint64, TaskHealth> rows;
    QString error;
    if (!TaskHealthRecords::readAll(QSqlDatabase::database(), rows, &error))
        qWarning() << error;
    return rows;
}

int rowCount(const QString& table)
{
    QSqlQuery q;
    if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM ") + table) || !q.first())
        return -1;
    return q.value(0).toInt();
}

} // namespace

class TestTaskHealth : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void olderDatabaseGetsTheWatch_data();
    void olderDatabaseGetsTheWatch();
    void staleDaysRoundTrip();
    void cleanEndKeepsTheTimeTheRunEnded_data();
    void cleanEndKeepsTheTimeTheRunEnded();
    void statusStoredOnceWhenOnlyTheCleanEndFailed();
    void listCarriesEachTasksWatch();
    void goneTaskStoresNothingAndDeletingTakesTheRow();
    void staleRule_data();
    void staleRule();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path;
};

void TestTaskHealth::initTestCase()
{
    TestSupport::prepareEmbeddedEngine();
}

void TestTaskHealth::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_path = m_dir->path() + QStringLiteral("/RUZU.FDB");
    QCOMPARE(TestSupport::createDatabase(m_path), QString());
    QVERIFY(TestSupport::openDefault(m_path));
}

void TestTaskHealth::cleanup()
{
    TestSupport::closeDefault();
    m_dir.reset();
}

void TestTaskHealth::olderDatabaseGetsTheWatch_data()
{
    QTest::addColumn<bool>("dropTable");
    QTest::addColumn<QStringList>("dropped");
    // As the schema was before the watch: neither the table nor its procedures.
    QTest::newRow("made before the watch") << true << healthProcedures;
    // A database whose creation lost its last procedures keeps the rows it has.
    QTest::newRow("one procedure lost") << false << QStringList{QStringLiteral("GET_TASKS_HEALTH")};
}

void TestTaskHealth::olderDatabaseGetsTheWatch()
{
    QFETCH(bool, dropTable);
    QFETCH(QStringList, dropped);
    const qint64 old = TestSupport::addCopyTask(QStringLiteral("Старое"));
    QVERIFY(old > 0);
    const QDateTime earlier(QDate(2026, 12, 1), QTime(8, 0));
    QString error;
    QVERIFY2(TaskHealthRecords::storeCleanEnd(old, earlier, &error), qPrintable(error));
    for (const QString& procedure : dropped)
        QCOMPARE(TestSupport::exec(QStringLiteral("DROP PROCEDURE ") + procedure), QString());
    if (dropTable)
        QCOMPARE(TestSupport::exec(QStringLiteral("DROP TABLE TASK_HEALTH")), QString());

    QSqlDatabase db = QSqlDatabase::database();
    // Such a database is whole for the start-up, which leaves the rest to the upgrade.
    QVERIFY(!DatabaseCreator::hasCompleteSchema(db, &error));
    QVERIFY2(DatabaseCreator::hasCompleteSchema(db, &error, SchemaUpgrade::addedProcedures()), qPrintable(error));
    QCOMPARE(SchemaUpgrade::addedProcedures(), healthProcedures);

    QStringList changes;
    error.clear();
    QCOMPARE(SchemaUpgrade::run(db, &error, &changes), SchemaUpgrade::Outcome::Upgraded);
    QCOMPARE(error, QString());
    QCOMPARE(changes, QStringList{QStringLiteral("задание можно отметить, если у него долго нет успешного запуска")});
    changes.clear();
    QCOMPARE(SchemaUpgrade::run(db, &error, &changes), SchemaUpgrade::Outcome::NothingToDo);
    QVERIFY(changes.isEmpty());
    QVERIFY2(DatabaseCreator::hasCompleteSchema(db, &error), qPrintable(error));

    // The task of before is unwatched, or keeps what it had; the procedures work.
    int days = -1;
    QVERIFY2(TaskHealthRecords::readStaleDays(old, &days, &error), qPrintable(error));
    QCOMPARE(days, 0);
    QCOMPARE(healthRows().value(old).lastCleanEnd, dropTable ? QDateTime() : earlier);
    const QDateTime now(QDate(2026, 12, 20), QTime(9, 30));
    QVERIFY2(TaskHealthRecords::writeStaleDays(old, 5, now, &error), qPrintable(error));
    QVERIFY2(TaskHealthRecords::readStaleDays(old, &days, &error), qPrintable(error));
    QCOMPARE(days, 5);
    QCOMPARE(healthRows().value(old).watchedSince, now);
}

void TestTaskHealth::staleDaysRoundTrip()
{
    const qint64 id = TestSupport::addScriptTask(QStringLiteral("Скрипт"));
    const qint64 other = TestSupport::addCopyTask(QStringLiteral("Другое"));
    QVERIFY(id > 0 && other > 0);
    QString error;
    int days = -1;
    // A task without a row is not watched.
    QVERIFY(TaskHealthRecords::readStaleDays(id, &days, &error));
    QCOMPARE(days, 0);
    QVERIFY(healthRows().isEmpty());

    const QDateTime first(QDate(2026, 12, 10), QTime(12, 0));
    const QDateTime second(QDate(2026, 12, 15), QTime(13, 0));
    const QDateTime third(QDate(2026, 12, 18), QTime(14, 0));
    QVERIFY(TaskHealthRecords::writeStaleDays(id, 0, first, &error));
    QCOMPARE(healthRows().value(id).watchedSince, QDateTime());
    QVERIFY(TaskHealthRecords::writeStaleDays(id, 3, first, &error));
    QCOMPARE(healthRows().value(id).watchedSince, first);
    // Another number of days keeps the time the watch began; switched off and on again, it begins anew.
    QVERIFY(TaskHealthRecords::writeStaleDays(id, 7, second, &error));
    QVERIFY(TaskHealthRecords::readStaleDays(id, &days, &error));
    QCOMPARE(days, 7);
    QCOMPARE(healthRows().value(id).watchedSince, first);
    QVERIFY(TaskHealthRecords::writeStaleDays(id, 0, second, &error));
    QVERIFY(TaskHealthRecords::readStaleDays(id, &days, &error));
    QCOMPARE(days, 0);
    QVERIFY(TaskHealthRecords::writeStaleDays(id, TaskHealth::maxStaleDays, third, &error));
    QVERIFY(TaskHealthRecords::readStaleDays(id, &days, &error));
    QCOMPARE(days, TaskHealth::maxStaleDays);
    QCOMPARE(healthRows().value(id).watchedSince, third);
    // The other task is untouched.
    QVERIFY(TaskHealthRecords::readStaleDays(other, &days, &error));
    QCOMPARE(days, 0);
    QCOMPARE(healthRows().size(), 1);

    // A clean end changes neither the days nor the start of the watch.
    QVERIFY(TaskHealthRecords::storeCleanEnd(id, second, &error));
    const TaskHealth row = healthRows().value(id);
    QCOMPARE(row.staleDays, TaskHealth::maxStaleDays);
    QCOMPARE(row.watchedSince, third);
    QCOMPARE(row.lastCleanEnd, second);
}

void TestTaskHealth::cleanEndKeepsTheTimeTheRunEnded_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("clean");
    QTest::newRow("without errors") << int(RunState::FinishedWithoutErrors) << true;
    QTest::newRow("with errors") << int(RunState::FinishedWithErrors) << false;
    QTest::newRow("unknown task state") << int(RunState::Other) << false;
}

void TestTaskHealth::cleanEndKeepsTheTimeTheRunEnded()
{
    QFETCH(int, state);
    QFETCH(bool, clean);
    const qint64 id = TestSupport::addCopyTask(QStringLiteral("Ночная"));
    QVERIFY(id > 0);
    // Each read of the clock is an hour later: a time read again when the end is stored would show.
    const QDateTime ended(QDate(2026, 12, 21), QTime(3, 15));
    TestClock clock(ended, 0, 3600);
    UnsavedRunEnds ends(clock);
    TestSupport::closeDefault();
    QString error;
    QVERIFY(!ends.store(id, {QStringLiteral("скопировано")}, RunState(state), &error));
    QVERIFY(!ends.isEmpty());
    QCOMPARE(clock.dateTimeReads(), 1);

    QVERIFY(TestSupport::openDefault(m_path));
    QVERIFY2(ends.flush(&error), qPrintable(error));
    QVERIFY(ends.isEmpty());
    QCOMPARE(healthRows().value(id).lastCleanEnd, clean ? ended : QDateTime());
    QCOMPARE(TestSupport::storedLog(id), QStringLiteral("скопировано"));

    // A later clean end, stored at once, takes its place.
    QVERIFY2(ends.store(id, {QStringLiteral("снова")}, RunState::FinishedWithoutErrors, &error), qPrintable(error));
    QCOMPARE(healthRows().value(id).lastCleanEnd, ended.addSecs(3600));
}

void TestTaskHealth::statusStoredOnceWhenOnlyTheCleanEndFailed()
{
    const qint64 id = TestSupport::addCopyTask(QStringLiteral("Частая"));
    QVERIFY(id > 0);
    // The status goes in, and only the clean end finds no procedure: the end is kept for that part alone.
    QCOMPARE(TestSupport::exec(QStringLiteral("DROP PROCEDURE SET_LAST_CLEAN_END")), QString());
    const QDateTime ended(QDate(2026, 12, 22), QTime(23, 59));
    TestClock clock(ended);
    UnsavedRunEnds ends(clock);
    QString error;
    QVERIFY(!ends.store(id, {QStringLiteral("один раз")}, RunState::FinishedWithoutErrors, &error));
    QVERIFY2(error.contains(QStringLiteral("SET_LAST_CLEAN_END")), qPrintable(error));
    QCOMPARE(TestSupport::storedStatus(id), QStringLiteral("Завершено без ошибок"));

    QStringList changes;
    QSqlDatabase db = QSqlDatabase::database();
    QCOMPARE(SchemaUpgrade::run(db, &error, &changes), SchemaUpgrade::Outcome::Upgraded);
    QVERIFY2(ends.flush(&error), qPrintable(error));
    QCOMPARE(healthRows().value(id).lastCleanEnd, ended);
    // The log holds the run once: its status and log were not written again.
    QCOMPARE(TestSupport::storedLog(id), QStringLiteral("один раз"));
}

void TestTaskHealth::listCarriesEachTasksWatch()
{
    const qint64 watched = TestSupport::addCopyTask(QStringLiteral("Под наблюдением"));
    const qint64 plain = TestSupport::addScriptTask(QStringLiteral("Без наблюдения"));
    QVERIFY(watched > 0 && plain > 0);
    const QDateTime since(QDate(2026, 12, 1), QTime(10, 0));
    const QDateTime clean(QDate(2026, 12, 5), QTime(4, 30));
    QString error;
    QVERIFY(TaskHealthRecords::writeStaleDays(watched, 2, since, &error));
    QVERIFY(TaskHealthRecords::storeCleanEnd(watched, clean, &error));

    TaskListContent content;
    QVERIFY2(TaskList::read(content, &error), qPrintable(error));
    // The columns of the table stay as they were.
    QCOMPARE(content.columns, 6);
    QCOMPARE(content.rows.size(), 2);
    for (const TaskListRow& row : content.rows) {
        QCOMPARE(row.cells.size(), 6);
        const qint64 id = row.cells.at(0).toLongLong();
        QCOMPARE(row.health.staleDays, id == watched ? 2 : 0);
        QCOMPARE(row.health.lastCleanEnd, id == watched ? clean : QDateTime());
        QCOMPARE(row.health.watchedSince, id == watched ? since : QDateTime());
    }

    // Without the watch's procedure the list is still read, its tasks unwatched.
    QCOMPARE(TestSupport::exec(QStringLiteral("DROP PROCEDURE GET_TASKS_HEALTH")), QString());
    QVERIFY2(TaskList::read(content, &error), qPrintable(error));
    QCOMPARE(content.rows.size(), 2);
    for (const TaskListRow& row : content.rows)
        QCOMPARE(row.health.staleDays, 0);
}

void TestTaskHealth::goneTaskStoresNothingAndDeletingTakesTheRow()
{
    const qint64 gone = TestSupport::addCopyTask(QStringLiteral("Уйдёт"));
    const qint64 kept = TestSupport::addCopyTask(QStringLiteral("Останется"));
    QVERIFY(gone > 0 && kept > 0);
    const QDateTime when(QDate(2026, 12, 21), QTime(12, 0));
    QString error;
    for (qint64 id : {gone, kept}) {
        QVERIFY(TaskHealthRecords::writeStaleDays(id, 4, when, &error));
        QVERIFY(TaskHealthRecords::storeCleanEnd(id, when, &error));
    }
    QCOMPARE(rowCount(QStringLiteral("TASK_HEALTH")), 2);
    QVERIFY(TestSupport::executeProcedure(QStringLiteral("DEL_REC"), {gone}));
    QCOMPARE(rowCount(QStringLiteral("TASK_HEALTH")), 1);
    QVERIFY(healthRows().contains(kept));

    // A run end or an editor's save that comes after the deletion stores nothing and does not fail.
    QVERIFY2(TaskHealthRecords::storeCleanEnd(gone, when, &error), qPrintable(error));
    QVERIFY2(TaskHealthRecords::writeStaleDays(gone, 2, when, &error), qPrintable(error));
    UnsavedRunEnds ends;
    QVERIFY2(ends.store(gone, {QStringLiteral("поздно")}, RunState::FinishedWithoutErrors, &error), qPrintable(error));
    QVERIFY(ends.isEmpty());
    QCOMPARE(rowCount(QStringLiteral("TASK_HEALTH")), 1);
}

void TestTaskHealth::staleRule_data()
{
    QTest::addColumn<int>("days");
    QTest::addColumn<QDateTime>("lastCleanEnd");
    QTest::addColumn<QDateTime>("since");
    QTest::addColumn<QDate>("today");
    QTest::addColumn<bool>("stale");
    QTest::addColumn<QString>("text");
    const QDateTime clean(QDate(2026, 12, 21), QTime(23, 50));
    const QDateTime since(QDate(2026, 12, 1), QTime(0, 5));
    const QString noRunSince = QStringLiteral("Нет успешного запуска с 21.12.2026");
    const QString never = QStringLiteral("Успешных запусков не было");
    QTest::newRow("the day before") << 3 << clean << since << QDate(2026, 12, 24) << false << noRunSince;
    QTest::newRow("the right day") << 3 << clean << since << QDate(2026, 12, 25) << true << noRunSince;
    QTest::newRow("long after") << 3 << clean << since << QDate(2027, 2, 1) << true << noRunSince;
    QTest::newRow("the day of the clean end") << 1 << clean << since << QDate(2026, 12, 21) << false << noRunSince;
    QTest::newRow("not watched") << 0 << clean << since << QDate(2027, 6, 1) << false << noRunSince;
    QTest::newRow("never clean, counted from the watch, day before")
        << 2 << QDateTime() << since << QDate(2026, 12, 3) << false << never;
    QTest::newRow("never clean, counted from the watch")
        << 2 << QDateTime() << since << QDate(2026, 12, 4) << true << never;
    QTest::newRow("nothing to count from") << 2 << QDateTime() << QDateTime() << QDate(2027, 1, 1) << false << never;
    QTest::newRow("no day yet") << 2 << clean << since << QDate() << false << noRunSince;
}

void TestTaskHealth::staleRule()
{
    QFETCH(int, days);
    QFETCH(QDateTime, lastCleanEnd);
    QFETCH(QDateTime, since);
    QFETCH(QDate, today);
    QFETCH(bool, stale);
    QFETCH(QString, text);
    TaskHealth health;
    health.staleDays = days;
    health.lastCleanEnd = lastCleanEnd;
    health.watchedSince = since;
    QCOMPARE(health.isStaleOn(today), stale);
    QCOMPARE(health.staleText(), text);
}

QTEST_GUILESS_MAIN(TestTaskHealth)
#include "TestTaskHealth.moc"
