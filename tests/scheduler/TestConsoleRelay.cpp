#include "scheduler/ConsoleRelay.h"

#include <QSignalSpy>
#include <QtTest>

#include <thread>

// The relay of the jobs' console texts: posted from job threads, handed on in their order on the relay's thread, a
// bounded number per round, with a clearing in its place among the lines.
class TestConsoleRelay : public QObject
{
    Q_OBJECT

private slots:
    void textsKeepTheirOrderAcrossKinds();
    void floodIsHandedOnInRounds();
    void flushHandsOnEverythingAtOnce();
    void postsFromSeveralThreads();
};

namespace {

// What reached the receiver, in order: "L:" lines, "T:" texts, "C" clearings.
struct Received : QObject
{
    explicit Received(ConsoleRelay& relay)
    {
        connect(&relay, &ConsoleRelay::line, this, [this](const QString& t) { all << QStringLiteral("L:") + t; });
        connect(&relay, &ConsoleRelay::text, this, [this](const QString& t) { all << QStringLiteral("T:") + t; });
        connect(&relay, &ConsoleRelay::cleared, this, [this] { all << QStringLiteral("C"); });
    }
    QStringList all;
};

} // namespace

void TestConsoleRelay::textsKeepTheirOrderAcrossKinds()
{
    ConsoleRelay relay;
    Received received(relay);
    std::thread job([&relay] {
        relay.postText(QStringLiteral("раз "));
        relay.postLine(QStringLiteral("два"));
        relay.postClear();
        relay.postLine(QStringLiteral("три"));
    });
    job.join();
    // Nothing is handed on from the job's thread itself.
    QVERIFY(received.all.isEmpty());
    QTRY_COMPARE(received.all.size(), 4);
    QCOMPARE(
        received.all,
        (QStringList{QStringLiteral("T:раз "), QStringLiteral("L:два"), QStringLiteral("C"), QStringLiteral("L:три")}));
}

void TestConsoleRelay::floodIsHandedOnInRounds()
{
    ConsoleRelay relay;
    Received received(relay);
    const int count = 2 * ConsoleRelay::textsPerRound + 5;
    std::thread job([&relay, count] {
        for (int i = 0; i < count; ++i)
            relay.postLine(QString::number(i));
    });
    job.join();
    // Each round of the event loop takes at most one slice.
    QList<int> rounds;
    while (received.all.size() < count) {
        const int before = received.all.size();
        QCoreApplication::sendPostedEvents(&relay);
        rounds << received.all.size() - before;
        QVERIFY(rounds.size() <= 3);
    }
    QCOMPARE(rounds, (QList<int>{ConsoleRelay::textsPerRound, ConsoleRelay::textsPerRound, 5}));
    for (int i = 0; i < count; ++i)
        QCOMPARE(received.all.at(i), QStringLiteral("L:") + QString::number(i));
    // Once empty, a later post wakes the thread again.
    relay.postLine(QStringLiteral("позже"));
    QTRY_COMPARE(received.all.last(), QStringLiteral("L:позже"));
}

void TestConsoleRelay::flushHandsOnEverythingAtOnce()
{
    ConsoleRelay relay;
    Received received(relay);
    for (int i = 0; i < 3 * ConsoleRelay::textsPerRound; ++i)
        relay.postLine(QString::number(i));
    relay.flush();
    QCOMPARE(received.all.size(), 3 * ConsoleRelay::textsPerRound);
    // The delivery that was on its way finds nothing left.
    QCoreApplication::sendPostedEvents(&relay);
    QCOMPARE(received.all.size(), 3 * ConsoleRelay::textsPerRound);
}

void TestConsoleRelay::postsFromSeveralThreads()
{
    ConsoleRelay relay;
    Received received(relay);
    constexpr int perJob = 3000;
    std::thread first([&relay] {
        for (int i = 0; i < perJob; ++i)
            relay.postLine(QStringLiteral("a%1").arg(i));
    });
    std::thread second([&relay] {
        for (int i = 0; i < perJob; ++i)
            relay.postLine(QStringLiteral("b%1").arg(i));
    });
    first.join();
    second.join();
    QTRY_COMPARE(received.all.size(), 2 * perJob);
    // Each job's lines stay in its own order, however the two were interleaved.
    QStringList a = received.all.filter(QStringLiteral("L:a"));
    QStringList b = received.all.filter(QStringLiteral("L:b"));
    QCOMPARE(a.size(), perJob);
    QCOMPARE(b.size(), perJob);
    for (int i = 0; i < perJob; ++i) {
        QCOMPARE(a.at(i), QStringLiteral("L:a%1").arg(i));
        QCOMPARE(b.at(i), QStringLiteral("L:b%1").arg(i));
    }
}

QTEST_GUILESS_MAIN(TestConsoleRelay)
#include "TestConsoleRelay.moc"
