/*
 * Checks two functions of Retention against tables of rows: one reads a version's time from its
 * folder name, the other chooses which version folders stay. For the second, small helpers build
 * the rows: one turns a string of letters into dated versions, one packs the four limits, one
 * writes the expected names in the same date format. The names that come back are compared with
 * the expected ones without regard to order. The versions are made in memory with fixed dates in
 * December 2026, so no row depends on today's date.
 */
#include "copyjob/VersionPolicy.h"

#include <QtTest>

// QTest::addColumn and QFETCH pass values through Qt's meta-type system, which must know these
// types; QVector<VersionFolder> follows from its element type.
Q_DECLARE_METATYPE(VersionPolicy)
Q_DECLARE_METATYPE(VersionFolder)

// The retention rules over dated folder names and the results of their runs.
class TestRetention : public QObject
{
    Q_OBJECT

private slots:
    void madeAt_data();
    void madeAt();
    void kept_data();
    void kept();
};

void TestRetention::madeAt_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QDateTime>("made");
    QTest::newRow("a day folder") << QStringLiteral("21.12.2026") << QStringLiteral("dd.MM.yyyy")
                                  << QDateTime(QDate(2026, 12, 21), QTime(0, 0));
    QTest::newRow("with the time") << QStringLiteral("2026-12-21_21-30") << QStringLiteral("yyyy-MM-dd_HH-mm")
                                   << QDateTime(QDate(2026, 12, 21), QTime(21, 30));
    // From here on the expected value is an invalid QDateTime: the name must not be taken for a
    // version.
    QTest::newRow("a user's folder") << QStringLiteral("старое") << QStringLiteral("dd.MM.yyyy") << QDateTime();
    // The format writes 1 December as 01.12.2026, so a name without the leading zero cannot come
    // from it.
    QTest::newRow("not the task's own spelling")
        << QStringLiteral("1.12.2026") << QStringLiteral("dd.MM.yyyy") << QDateTime();
    QTest::newRow("a day that does not exist")
        << QStringLiteral("31.02.2026") << QStringLiteral("dd.MM.yyyy") << QDateTime();
    QTest::newRow("no format") << QStringLiteral("21.12.2026") << QString() << QDateTime();
}

void TestRetention::madeAt()
{
    QFETCH(QString, name);
    QFETCH(QString, format);
    QFETCH(QDateTime, made);
    QCOMPARE(Retention::madeAt(name, format), made);
}

namespace {

// Daily versions from 1 December 2026 on, "c" clean and "f" failed, one letter a day.
QVector<VersionFolder> days(const char* results)
{
    QVector<VersionFolder> versions;
    const QDate first(2026, 12, 1);
    // The string's closing zero ends the loop: "cfcc" gives 1 to 4 December, oldest first, with
    // only the 2nd not clean.
    for (int i = 0; results[i]; ++i) {
        const QDate day = first.addDays(i);
        versions.append({day.toString(QStringLiteral("dd.MM.yyyy")), QDateTime(day, QTime(0, 0)), results[i] == 'c'});
    }
    return versions;
}

VersionPolicy policy(int last, int daily, int weekly, int monthly)
{
    VersionPolicy p;
    p.keep_last = last;
    p.keep_daily = daily;
    p.keep_weekly = weekly;
    p.keep_monthly = monthly;
    return p;
}

QStringList dayNames(std::initializer_list<int> daysOfDecember)
{
    QStringList names;
    for (int d : daysOfDecember)
        names << QDate(2026, 12, d).toString(QStringLiteral("dd.MM.yyyy"));
    return names;
}

} // namespace

void TestRetention::kept_data()
{
    QTest::addColumn<QVector<VersionFolder>>("versions");
    QTest::addColumn<VersionPolicy>("rules");
    QTest::addColumn<QString>("justMade");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("no rule keeps everything, failed runs too")
        << days("cfcc") << policy(0, 0, 0, 0) << QString() << dayNames({1, 2, 3, 4});
    QTest::newRow("the newest two") << days("ccccc") << policy(2, 0, 0, 0) << QString() << dayNames({4, 5});
    // The clean days are 1, 2, 3 and 5; the newest two of them are 5 and 3, so the failed 4 and 6
    // go.
    QTest::newRow("a failed run fills no slot")
        << days("cccfcf") << policy(2, 0, 0, 0) << QString() << dayNames({3, 5});
    QTest::newRow("the version just made is kept though its run is not recorded yet")
        << days("cccf") << policy(1, 0, 0, 0) << dayNames({4}).first() << dayNames({3, 4});
    QTest::newRow("only failed runs: nothing but the one just made")
        << days("fff") << policy(1, 0, 0, 0) << QString() << QStringList();
    // 1 December 2026 is a Tuesday: weeks run 1–6, 7–13, 14–20.
    QTest::newRow("one a week for two weeks")
        << days("cccccccccccccc") << policy(0, 0, 2, 0) << QString() << dayNames({13, 14});
    // The rules add up: three days give 14, 13 and 12, two weeks give 14 and 13, and a version
    // stays if either rule picks it.
    QTest::newRow("days and weeks together")
        << days("cccccccccccccc") << policy(0, 3, 2, 0) << QString() << dayNames({12, 13, 14});
    QTest::newRow("a month: the newest clean one") << days("ccccf") << policy(0, 0, 0, 1) << QString() << dayNames({4});
    QTest::newRow("the newest days failed: the newest clean version stays")
        << days("cff") << policy(0, 1, 0, 0) << QString() << dayNames({1});
    QVector<VersionFolder> odd = days("ccc");
    odd.append({QStringLiteral("без даты"), QDateTime(), true});
    QVector<VersionFolder> unknown = days("ccc");
    // keep_last 1 picks only the 3rd; the 1st stays because its result is unknown, while the clean
    // 2nd goes.
    unknown[0].clean = false;
    unknown[0].known = false;
    QTest::newRow("a version whose run the records do not know is never removed")
        << unknown << policy(1, 0, 0, 0) << QString() << dayNames({1, 3});
    QTest::newRow("a version whose time cannot be read is never removed")
        << odd << policy(1, 0, 0, 0) << QString() << (dayNames({3}) << QStringLiteral("без даты"));
}

void TestRetention::kept()
{
    QFETCH(QVector<VersionFolder>, versions);
    QFETCH(VersionPolicy, rules);
    QFETCH(QString, justMade);
    QFETCH(QStringList, expected);
    // The result has no order to rely on, so both lists are sorted before they are compared.
    QStringList got = Retention::kept(versions, rules, justMade).values();
    got.sort();
    expected.sort();
    QCOMPARE(got, expected);
}

QTEST_GUILESS_MAIN(TestRetention)
#include "TestRetention.moc"
