/*
 * Checks the job log's texts, its use of a replaceable clock and its behaviour when two threads
 * use it at once. The data function supplies rows of a millisecond count and the expected text,
 * and the tests that need a log build their own, so no state passes between them. Time comes from
 * a stepping TestClock, which makes the expected stamps and run times exact.
 */
#include "platform/JobLog.h"

#include "TestClock.h"

#include <QtTest>

#include <thread>

class TestJobLog : public QObject
{
    Q_OBJECT

private slots:
    void durationText_data();
    void durationText();
    void timeStampAndRunTimeFromTheClock();
    void taskLine();
    void linesFromTwoThreads();
};

void TestJobLog::durationText_data()
{
    QTest::addColumn<qint64>("milliseconds");
    QTest::addColumn<QString>("text");

    QTest::newRow("nothing") << qint64(0) << QStringLiteral("0 час., 0 мин., 0 сек.");
    QTest::newRow("61 seconds") << qint64(61000) << QStringLiteral("0 час., 1 мин., 1 сек.");
    QTest::newRow("just under a minute") << qint64(59999) << QStringLiteral("0 час., 0 мин., 59 сек.");
    QTest::newRow("one hour") << qint64(3600000) << QStringLiteral("1 час., 0 мин., 0 сек.");
    QTest::newRow("1:01:01.999") << qint64(3661999) << QStringLiteral("1 час., 1 мин., 1 сек.");
    // Hours are not carried over into days: 93784 s is 26 * 3600 + 3 * 60 + 4.
    QTest::newRow("26 hours") << qint64(93784000) << QStringLiteral("26 час., 3 мин., 4 сек.");
}

void TestJobLog::durationText()
{
    QFETCH(qint64, milliseconds);
    QFETCH(QString, text);
    QCOMPARE(JobLog::durationText(milliseconds), text);
}

void TestJobLog::timeStampAndRunTimeFromTheClock()
{
    // Each stamp moves this clock on by 60 s and each elapsed reading by 1500 ms, so the number
    // and order of the calls below decide the expected values.
    const TestClock clock(QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)), 1500, 60);
    JobLog log;
    log.setClock(&clock);
    QCOMPARE(&log.clock(), &clock);
    QCOMPARE(log.timeStamp(), QStringLiteral("02.01.2026 03:04:05"));
    QCOMPARE(log.timeStamp(), QStringLiteral("02.01.2026 03:05:05"));
    log.startRun();
    QCOMPARE(log.elapsedMs(), qint64(1500));
    QCOMPARE(log.elapsedMs(), qint64(3000));
    // No clock gives the system clock back.
    log.setClock(nullptr);
    QCOMPARE(&log.clock(), &Clock::system());
}

void TestJobLog::taskLine()
{
    QCOMPARE(JobLog::taskLine(QStringLiteral("Архив"), QStringLiteral(". Завершено: ")),
             QStringLiteral("Задание Архив. Завершено: "));
}

void TestJobLog::linesFromTwoThreads()
{
    JobLog log;
    const int count = 20000;
    std::thread writer([&log] {
        for (int i = 0; i < count; ++i)
            log.append(QString::number(i));
    });
    // Copies taken while the other thread writes are always a complete prefix of what it writes.
    bool inOrder = true;
    for (int round = 0; round < 200 && inOrder; ++round) {
        const QStringList lines = log.lines();
        for (int i = 0; i < lines.size() && inOrder; ++i)
            inOrder = lines.at(i) == QString::number(i);
    }
    // The join comes before any QVERIFY, because a failed check returns at once and destroying a
    // joinable std::thread ends the program.
    writer.join();
    QVERIFY(inOrder);
    QCOMPARE(log.lines().size(), count);
    QCOMPARE(log.lines().last(), QString::number(count - 1));
}

QTEST_GUILESS_MAIN(TestJobLog)
#include "TestJobLog.moc"
