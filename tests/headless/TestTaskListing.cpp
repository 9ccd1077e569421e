// The last field of `rendal --list`: what the newest kept run of a task did.
#include "db/RunRecords.h"
#include "headless/TaskListing.h"

#include <QtTest>

// Checks the text that TaskListing::lastRunText() makes from a RunRecord built in memory, with no
// database; each data row gives the flags and counts and the exact text expected.
class TestTaskListing : public QObject
{
    Q_OBJECT

private slots:
    void lastRunText_data();
    void lastRunText();
};

void TestTaskListing::lastRunText_data()
{
    QTest::addColumn<bool>("recorded");
    QTest::addColumn<int>("result");
    QTest::addColumn<qint64>("copied");
    QTest::addColumn<QString>("expected");
    QTest::newRow("a copy run with errors") << true << int(RunCounts::Result::WithErrors) << qint64(1204)
                                            << QStringLiteral("С ошибками: скопировано 1 204, заменено 17, пропущено "
                                                              "18 790, ошибок 2, записано 3,1 ГБ");
    // A copied count of -1 marks a run without file counts, so the text is the result alone.
    QTest::newRow("a stopped script run")
        << true << int(RunCounts::Result::Stopped) << qint64(-1) << QStringLiteral("Остановлено");
    // The counts are filled in here as well, which shows that recorded being false outweighs them.
    QTest::newRow("a run kept before runs were recorded")
        << false << int(RunCounts::Result::Clean) << qint64(5) << QStringLiteral("-");
}

void TestTaskListing::lastRunText()
{
    QFETCH(bool, recorded);
    QFETCH(int, result);
    QFETCH(qint64, copied);
    QFETCH(QString, expected);
    RunRecord run;
    run.recorded = recorded;
    run.counts.result = RunCounts::Result(result);
    run.counts.copied = copied;
    if (copied >= 0) {
        run.counts.replaced = 17;
        run.counts.skipped = 18790;
        run.counts.failed = 2;
        // 3.1 times 1024 to the third power is about 3328599654, hence "3,1 ГБ" in the first row.
        run.counts.bytesWritten = 3328599654LL;
    }
    QCOMPARE(TaskListing::lastRunText(run), expected);
}

QTEST_GUILESS_MAIN(TestTaskListing)
#include "TestTaskListing.moc"
