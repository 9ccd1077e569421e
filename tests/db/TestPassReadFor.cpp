// The read of the scheduler's fields for a given set of tasks, on a real embedded database: whatever the number of
// tasks asked for, it answers exactly those that exist, with what the read of every task answers for them.
#include "TestSupport.h"
#include "db/ScheduleParams.h"
#include "db/ScheduleRecords.h"

#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// Fills a database with copy and script tasks that each have a schedule, deletes some of them,
// then compares the read for a list of ids with the read of every task. Each data row gets its own
// database: init() makes and opens it, cleanup() closes it and removes its folder. Both reads run
// after the deletes, so they answer from the same set of tasks.
class TestPassReadFor : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void answersTheTasksAskedFor_data();
    void answersTheTasksAskedFor();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestPassReadFor::initTestCase()
{
    TestSupport::prepareEmbeddedEngine();
}

void TestPassReadFor::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    const QString db = m_dir->path() + QStringLiteral("/RUZU.FDB");
    QCOMPARE(TestSupport::createDatabase(db), QString());
    QVERIFY(TestSupport::openDefault(db));
}

void TestPassReadFor::cleanup()
{
    // Closed first, so that the database file is no longer open when its folder is deleted.
    TestSupport::closeDefault();
    m_dir.reset();
}

void TestPassReadFor::answersTheTasksAskedFor_data()
{
    QTest::addColumn<int>("asked");
    QTest::addColumn<int>("missing");
    QTest::newRow("none") << 0 << 0;
    QTest::newRow("one") << 1 << 0;
    // 63, 64 and 65 lie around one full group of 64; 150 makes two full groups and 22 more.
    QTest::newRow("one short of a group") << 63 << 0;
    QTest::newRow("a group") << 64 << 0;
    QTest::newRow("a group and one") << 65 << 0;
    QTest::newRow("two groups and a part, some gone") << 150 << 7;
    QTest::newRow("only tasks that are gone") << 3 << 3;
}

void TestPassReadFor::answersTheTasksAskedFor()
{
    QFETCH(int, asked);
    QFETCH(int, missing);
    // Tasks that are not asked for lie between those that are.
    QVector<qint64> ids;
    QVector<qint64> notAsked;
    for (int i = 0; i < asked + 10; ++i) {
        const qint64 id = i % 2 ? TestSupport::addScriptTask(QStringLiteral("с%1").arg(i))
                                : TestSupport::addCopyTask(QStringLiteral("к%1").arg(i));
        QVERIFY(id > 0);
        QString error;
        ScheduleParams schedule;
        schedule.index = id;
        schedule.enable_scheduler = 1;
        schedule.repeat_type = 4;
        // Differs for each task, so that values answered under the wrong id are noticed.
        schedule.repeat_min = i + 1;
        QVERIFY2(ScheduleRecords().write(schedule, &error), qPrintable(error));
        (i % 4 == 3 && notAsked.size() < 10 ? notAsked : ids).append(id);
    }
    // Few tasks leave fewer than ten set aside above: with one asked for, 11 tasks give 9 in ids
    // and 2 in notAsked, and 8 more move over here.
    while (ids.size() > asked)
        notAsked.append(ids.takeLast());
    QVector<qint64> gone;
    // Walks back from the end in steps of two and wraps round: 3 ids give positions 2, 0, 1. With
    // an even number of ids, missing must not exceed half of them, or a position comes twice.
    for (int i = 0; i < missing; ++i)
        gone.append(ids.at(ids.size() - 1 - 2 * i % ids.size()));
    for (qint64 id : gone)
        QCOMPARE(TestSupport::exec(QStringLiteral("DELETE FROM TASKS WHERE ID = %1").arg(id)), QString());

    QHash<qint64, PassRecord> every;
    QString error;
    QVERIFY2(ScheduleRecords().readPass(every, &error), qPrintable(error));
    QHash<qint64, PassRecord> read;
    QVERIFY2(ScheduleRecords().readPassFor(ids, read, &error), qPrintable(error));

    QCOMPARE(read.size(), asked - gone.size());
    for (qint64 id : ids) {
        // The deleted ids stay in the list that was asked for, and must be passed over without an
        // error.
        QCOMPARE(read.contains(id), !gone.contains(id));
        if (gone.contains(id))
            continue;
        const PassRecord& mine = read.value(id);
        const PassRecord& all = every.value(id);
        QCOMPARE(int(mine.kind), int(all.kind));
        QCOMPARE(mine.schedule.repeat_min, all.schedule.repeat_min);
        QCOMPARE(mine.schedule.repeat_type, 4);
        QCOMPARE(mine.lastRun, all.lastRun);
    }
    for (qint64 id : notAsked)
        QVERIFY(!read.contains(id));
}

QTEST_GUILESS_MAIN(TestPassReadFor)
#include "TestPassReadFor.moc"
