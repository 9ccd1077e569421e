// The percent relay between copy jobs and the task table: latest values, delivery per task, the final value
// at a job's end, and a real copy job followed through it.
#include "TestSupport.h"

#include "copyjob/CopyJobOptions.h"
#include "copyjob/ThreadCopy.h"
#include "scheduler/ProgressRelay.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <thread>

class TestProgressRelay : public QObject
{
    Q_OBJECT

private slots:
    void deliversLatestValuePerTask();
    void rearmsAfterDelivery();
    void flushHandsOnAtOnce();
    void followsCopyJobToItsLastPercent();
};

namespace {

struct Delivery
{
    qint64 taskId;
    double percent;
};

QVector<Delivery> deliveries(const QSignalSpy& spy)
{
    QVector<Delivery> out;
    for (const QList<QVariant>& args : spy)
        out.append({args.at(0).toLongLong(), args.at(1).toDouble()});
    return out;
}

} // namespace

void TestProgressRelay::deliversLatestValuePerTask()
{
    ProgressRelay relay(nullptr, 10);
    QSignalSpy spy(&relay, &ProgressRelay::progress);
    // Everything is posted from another thread before this thread looks at its events again.
    std::thread worker([&relay] {
        for (int i = 1; i <= 20000; ++i) {
            relay.post(5, i * 0.005);
            if (i % 4 == 0)
                relay.post(3, i * 0.001);
        }
    });
    worker.join();
    QTRY_COMPARE(spy.count(), 2);
    const QVector<Delivery> got = deliveries(spy);
    // Task 5 posted first, so it comes first; each with its last value.
    QCOMPARE(got.at(0).taskId, qint64(5));
    QCOMPARE(got.at(0).percent, 100.0);
    QCOMPARE(got.at(1).taskId, qint64(3));
    QCOMPARE(got.at(1).percent, 20.0);
    QTest::qWait(50);
    QCOMPARE(spy.count(), 2);
}

void TestProgressRelay::rearmsAfterDelivery()
{
    ProgressRelay relay(nullptr, 10);
    QSignalSpy spy(&relay, &ProgressRelay::progress);
    std::thread([&relay] { relay.post(1, 10.0); }).join();
    QTRY_COMPARE(spy.count(), 1);
    std::thread([&relay] { relay.post(1, 60.0); }).join();
    QTRY_COMPARE(spy.count(), 2);
    QCOMPARE(spy.at(1).at(1).toDouble(), 60.0);
}

void TestProgressRelay::flushHandsOnAtOnce()
{
    // An interval no test waits for: only flush can deliver.
    ProgressRelay relay(nullptr, 3600 * 1000);
    QSignalSpy spy(&relay, &ProgressRelay::progress);
    relay.post(9, 12.5);
    relay.post(9, 13.5);
    QCOMPARE(spy.count(), 0);
    relay.flush();
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(1).toDouble(), 13.5);
    relay.flush();
    QCOMPARE(spy.count(), 1);
}

void TestProgressRelay::followsCopyJobToItsLastPercent()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString source = dir.path() + QStringLiteral("/src");
    for (int i = 0; i < 4; ++i)
        QVERIFY(QDir().mkpath(source + QStringLiteral("/d%1").arg(i)));
    for (int i = 0; i < 40; ++i)
        QVERIFY(TestSupport::writeFile(source + QStringLiteral("/d%1/f%2.dat").arg(i % 4).arg(i),
                                       QByteArray(70000 + i, 'r')));
    ThreadCopy job;
    CopyJobOptions options;
    options.taskname = QStringLiteral("Relay");
    options.sourcefilesnames = QStringList{source};
    options.destdir = dir.path() + QStringLiteral("/dst");
    options.taskId = 77;
    job.setOptions(options);
    ProgressRelay relay(nullptr, 3600 * 1000);
    relay.follow(&job);
    std::atomic<int> sent{0};
    QObject::connect(&job, &ThreadCopy::setPercent, [&sent](qint64, double) { ++sent; });
    QSignalSpy spy(&relay, &ProgressRelay::progress);
    QSignalSpy stopped(&job, &ThreadCopy::thread_stopped);
    job.start();
    QVERIFY(stopped.wait(60000));
    // The job's end hands on its last percent without waiting for the interval.
    QTRY_COMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toLongLong(), qint64(77));
    QCOMPARE(spy.at(0).at(1).toDouble(), job.percent());
    QVERIFY(qAbs(job.percent() - 100.0) < 1e-9);
    // Two chunks per file: every one of them was still signalled by the job.
    QCOMPARE(sent.load(), 80);
}

QTEST_MAIN(TestProgressRelay)
#include "TestProgressRelay.moc"
