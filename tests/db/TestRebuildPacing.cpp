// How far apart the connection rebuilds are while the database stays out of reach.
#include "db/RebuildPacing.h"

#include <QtTest>

class TestRebuildPacing : public QObject
{
    Q_OBJECT

private slots:
    void ticksThatTry_data();
    void ticksThatTry();
    void skipIsCapped();
};

void TestRebuildPacing::ticksThatTry_data()
{
    // Each character is one tick of the interface timer whose probe failed: 'f' an open that fails, 'o' one that
    // succeeds. The expected string marks the ticks that tried a rebuild with '+' and the skipped ones with '.'.
    QTest::addColumn<QString>("opens");
    QTest::addColumn<QString>("tries");
    QTest::newRow("working database, every tick") << QStringLiteral("oooo") << QStringLiteral("++++");
    QTest::newRow("first failure skips one tick") << QStringLiteral("ff") << QStringLiteral("+.+");
    QTest::newRow("doubling") << QStringLiteral("ffff") << QStringLiteral("+.+...+.......+");
    QTest::newRow("an open resets") << QStringLiteral("ffoff") << QStringLiteral("+.+...++.+");
}

void TestRebuildPacing::ticksThatTry()
{
    QFETCH(QString, opens);
    QFETCH(QString, tries);
    RebuildPacing pacing;
    QString seen;
    int next = 0;
    while (seen.size() < tries.size()) {
        if (!pacing.attemptNow()) {
            seen += QLatin1Char('.');
            continue;
        }
        seen += QLatin1Char('+');
        if (next < opens.size()) {
            if (opens.at(next++) == QLatin1Char('o'))
                pacing.opened();
            else
                pacing.failed();
        }
    }
    QCOMPARE(seen, tries);
}

void TestRebuildPacing::skipIsCapped()
{
    RebuildPacing pacing;
    for (int i = 0; i < 40; ++i) {
        int skipped = 0;
        while (!pacing.attemptNow())
            ++skipped;
        QCOMPARE(skipped, i == 0 ? 0 : qMin((1 << qMin(i, 20)) - 1, RebuildPacing::maxSkippedTicks()));
        pacing.failed();
    }
    QCOMPARE(RebuildPacing::maxSkippedTicks(), 63);
}

QTEST_GUILESS_MAIN(TestRebuildPacing)
#include "TestRebuildPacing.moc"
