/*
 * Checks that the end of a run, meaning its log lines and final state, is kept by UnsavedRunEnds
 * while the database is closed and written once it is open again. Each test gets a new database in
 * a temporary directory, closes it to make storing fail, reopens it under the same path and reads
 * status and log back.
 */
#include "TestSupport.h"

#include "db/UnsavedRunEnds.h"

#include <QTemporaryDir>
#include <QtTest>

class TestUnsavedRunEnds : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void endIsKeptWhileTheDatabaseIsAwayAndStoredOnce();
    void endsAreStoredInTheOrderTheRunsEnded();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path;
};

void TestUnsavedRunEnds::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_path = m_dir->path() + QStringLiteral("/RUZU.FDB");
    QCOMPARE(TestSupport::createDatabase(m_path), QString());
    QVERIFY(TestSupport::openDefault(m_path));
}

void TestUnsavedRunEnds::cleanup()
{
    // The connection is closed before the directory goes, because destroying QTemporaryDir deletes
    // the database file.
    TestSupport::closeDefault();
    m_dir.reset();
}

void TestUnsavedRunEnds::endIsKeptWhileTheDatabaseIsAwayAndStoredOnce()
{
    const qint64 id = TestSupport::addCopyTask(QStringLiteral("Ночная"));
    QVERIFY(id > 0);
    UnsavedRunEnds ends;
    TestSupport::closeDefault();
    QString error;
    QVERIFY(
        !ends.store(id, {QStringLiteral("первая"), QStringLiteral("вторая")}, RunState::FinishedWithErrors, &error));
    QVERIFY(!error.isEmpty());
    QVERIFY(!ends.isEmpty());
    // Cleared so that a non-empty text afterwards can only come from flush.
    error.clear();
    QVERIFY(!ends.flush(&error));
    QVERIFY(!error.isEmpty());

    QVERIFY(TestSupport::openDefault(m_path));
    QVERIFY(ends.flush(&error));
    QVERIFY(ends.isEmpty());
    // With nothing left, flush still succeeds and must not write again: a second write would put
    // the two lines into the log once more.
    QVERIFY(ends.flush(&error));
    QCOMPARE(TestSupport::storedStatus(id), QStringLiteral("Завершено с ошибками"));
    QCOMPARE(TestSupport::storedLog(id), QStringLiteral("первая\nвторая"));
}

void TestUnsavedRunEnds::endsAreStoredInTheOrderTheRunsEnded()
{
    const qint64 id = TestSupport::addCopyTask(QStringLiteral("Частая"));
    QVERIFY(id > 0);
    UnsavedRunEnds ends;
    TestSupport::closeDefault();
    QString error;
    QVERIFY(!ends.store(id, {QStringLiteral("ранний")}, RunState::FinishedWithErrors, &error));
    QVERIFY(TestSupport::openDefault(m_path));
    // The next end stores the kept one first.
    QVERIFY(ends.store(id, {QStringLiteral("поздний")}, RunState::FinishedWithoutErrors, &error));
    QVERIFY(ends.isEmpty());
    // Both ends belong to one task, so its status shows which was written last, while the log
    // keeps both.
    QCOMPARE(TestSupport::storedStatus(id), QStringLiteral("Завершено без ошибок"));
    const QString log = TestSupport::storedLog(id);
    QVERIFY2(log.indexOf(QStringLiteral("ранний")) >= 0
                 && log.indexOf(QStringLiteral("ранний")) < log.indexOf(QStringLiteral("поздний")),
             qPrintable(log));
}

QTEST_GUILESS_MAIN(TestUnsavedRunEnds)
#include "TestUnsavedRunEnds.moc"
