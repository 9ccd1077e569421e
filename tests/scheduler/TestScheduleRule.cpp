/*
 * Checks when a schedule makes a task due, which start was missed and which comes next, and how
 * the stored date and time texts are read. Each table function fills rows of a schedule, a last
 * run and a moment, and its partner of the same name puts them to the rule and compares the
 * answer. Moments are passed in rather than read from the clock, so the results do not depend on
 * the day of the run. The zone is fixed to Berlin before the first table is built, because local
 * times are made from then on. Several checks ask two implementations the same question and
 * require one answer.
 */
#include "app/ProgramSettings.h"
#include "db/ScheduleParams.h"
#include "job/TimeText.h"
#include "scheduler/ScheduleRule.h"

#include <QTest>

#include <ctime>

namespace {

// Monday 21 December 2026.
const QDate monday(2026, 12, 21);

// Makes a local time from its wall clock reading. That reading is ambiguous in the repeated autumn
// hour and does not exist in the skipped spring one, so rows inside those hours use fromUtc
// instead.
QDateTime at(const QDate& date, int hour, int minute, int second = 0)
{
    return QDateTime(date, QTime(hour, minute, second));
}

// Gives an enabled schedule with no day or month flag and no interval set here; rows add what
// their type needs. The types are 0 once, 1 daily by day flags, 2 monthly by month flags on the
// start date's day, 3 yearly from the start date's year, and 4 every repeat_min minutes.
ScheduleParams scheduleOf(int repeatType, const QString& startDate, const QString& startTime)
{
    ScheduleParams s;
    s.enable_scheduler = 1;
    s.repeat_type = repeatType;
    s.start_date = startDate;
    s.start_time = startTime;
    return s;
}

} // namespace

// Lets QTest carry a schedule as a table column, which goes through Qt's meta-type system; it has
// to stand outside any namespace and ahead of the first addColumn or QFETCH of the type.
Q_DECLARE_METATYPE(ScheduleParams)

class TestScheduleRule : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void taskSchedule_data();
    void taskSchedule();
    void taskGates_data();
    void taskGates();
    void commonSchedule_data();
    void commonSchedule();
    void daylightSavingEdges_data();
    void daylightSavingEdges();
    void lastStartBetween_data();
    void lastStartBetween();
    void storedTexts_data();
    void storedTexts();
    void nextStartAfter_data();
    void nextStartAfter();
    void nextStartOfATask_data();
    void nextStartOfATask();
    void keptTestAnswersAsTheRule_data();
    void keptTestAnswersAsTheRule();
};

void TestScheduleRule::initTestCase()
{
    // Local time with daylight saving for the edge rows; the other rows are far from its changes.
    qputenv("TZ", "Europe/Berlin");
    // Makes the C library read the changed variable, so that local times built later follow
    // Berlin's rules whatever zone the computer has.
    tzset();
}

namespace {

// A local date-time from its UTC reading, which tells apart the two passes through a repeated hour.
QDateTime fromUtc(const QDate& date, int hour, int minute, int second = 0)
{
    return QDateTime(date, QTime(hour, minute, second), Qt::UTC).toLocalTime();
}

} // namespace

void TestScheduleRule::daylightSavingEdges_data()
{
    QTest::addColumn<ScheduleParams>("schedule");
    QTest::addColumn<QDateTime>("lastRun");
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<bool>("due");
    // 2026 in Berlin: on 29 March 02:00 CET jumps to 03:00 CEST; on 25 October 03:00 CEST falls back to 02:00 CET.
    const QDate spring(2026, 3, 29);
    const QDate autumn(2026, 10, 25);
    const QDateTime longAgo = fromUtc(QDate(2026, 1, 10), 3, 0);
    // Guards the table itself: 00:30 and 01:30 UTC must both read 02:30 in autumn, and 01:00 UTC
    // must read 03:00 in spring. Without Berlin's zone rules the rows below would pass or fail for
    // the wrong reason.
    QVERIFY(fromUtc(autumn, 0, 30).time() == QTime(2, 30) && fromUtc(autumn, 1, 30).time() == QTime(2, 30));
    QVERIFY(fromUtc(spring, 1, 0).time() == QTime(3, 0));

    ScheduleParams daily = scheduleOf(1, QString(), QStringLiteral("02:30"));
    // Both change days are Sundays, so the one flag covers the spring and the autumn rows.
    daily.day_7 = 1;
    // The minute that does not exist is never read off the clock: the start is missed, nothing is caught up.
    QTest::newRow("spring: the last minute before the gap") << daily << longAgo << fromUtc(spring, 0, 59, 59) << false;
    QTest::newRow("spring: the first minute after the gap") << daily << longAgo << fromUtc(spring, 1, 0) << false;
    QTest::newRow("spring: an hour after the gap") << daily << longAgo << fromUtc(spring, 1, 30) << false;
    // A time built inside the gap is invalid or moved past the gap: either way it is not the start minute.
    QTest::newRow("spring: now built inside the gap") << daily << longAgo << QDateTime(spring, QTime(2, 30)) << false;
    const ScheduleParams once = scheduleOf(0, QStringLiteral("29.03.2026"), QStringLiteral("02:30"));
    QTest::newRow("spring: once in the missing minute") << once << longAgo << fromUtc(spring, 1, 30) << false;

    // Here 00:30:05 UTC reads 02:30:05 in summer time, the first of two such minutes that night.
    QTest::newRow("autumn: first pass through the minute") << daily << longAgo << fromUtc(autumn, 0, 30, 5) << true;
    // The two moments are 59 min 25 s apart, far beyond the guard of about a minute against a
    // second run, so the rule has to recognise that the same wall clock minute has already been
    // served.
    QTest::newRow("autumn: second pass after a run in the first")
        << daily << fromUtc(autumn, 0, 30, 40) << fromUtc(autumn, 1, 30, 5) << false;
    // This pair lies 3645 s apart, more than the repeated hour itself, so a check that merely
    // looked back one hour would start the task twice.
    QTest::newRow("autumn: second pass, late in the minute")
        << daily << fromUtc(autumn, 0, 30, 10) << fromUtc(autumn, 1, 30, 55) << false;
    // With no run in the first pass, the second one still counts as the start minute, and the task
    // is not lost for the day.
    QTest::newRow("autumn: second pass when the first was missed")
        << daily << longAgo << fromUtc(autumn, 1, 30, 5) << true;
    QTest::newRow("autumn: once, second pass after a run in the first")
        << scheduleOf(0, QStringLiteral("25.10.2026"), QStringLiteral("02:30")) << fromUtc(autumn, 0, 30, 20)
        << fromUtc(autumn, 1, 30, 20) << false;
    QTest::newRow("autumn: the minute after the second pass")
        << daily << fromUtc(autumn, 0, 30, 40) << fromUtc(autumn, 1, 31) << false;

    // Intervals count real seconds, not the wall clock's jump.
    ScheduleParams interval = scheduleOf(4, QString(), QString());
    interval.repeat_min = 20;
    // The clock goes from 01:50 to 03:10, which looks like 80 minutes, but exactly 20 have passed
    // and the interval is over.
    QTest::newRow("spring: interval across the gap")
        << interval << fromUtc(spring, 0, 50) << fromUtc(spring, 1, 10) << true;
    QTest::newRow("spring: interval across the gap, short")
        << interval << fromUtc(spring, 0, 50) << fromUtc(spring, 1, 9, 59) << false;
    // The clock goes from 02:50 back to 02:10, so a difference of wall clock readings would be
    // negative; in real time 20 minutes have passed.
    QTest::newRow("autumn: interval across the fall back")
        << interval << fromUtc(autumn, 0, 50) << fromUtc(autumn, 1, 10) << true;
    QTest::newRow("autumn: interval across the fall back, short")
        << interval << fromUtc(autumn, 0, 50) << fromUtc(autumn, 1, 9) << false;
}

void TestScheduleRule::daylightSavingEdges()
{
    QFETCH(ScheduleParams, schedule);
    QFETCH(QDateTime, lastRun);
    QFETCH(QDateTime, now);
    QFETCH(bool, due);
    // The task test, with both of its modes off, and the bare rule must agree on each of these
    // rows.
    QCOMPARE(ScheduleTest::taskPasses(schedule, lastRun, false, false, now), due);
    QCOMPARE(ScheduleRule::fromTask(schedule).isDue(lastRun, now), due);
}

void TestScheduleRule::lastStartBetween_data()
{
    QTest::addColumn<ScheduleParams>("schedule");
    QTest::addColumn<QDateTime>("lastRun");
    QTest::addColumn<QDateTime>("now");
    // An invalid time in this column means that no start was missed.
    QTest::addColumn<QDateTime>("missed");

    ScheduleParams daily = scheduleOf(1, QString(), QStringLiteral("21:30"));
    // Monday to Friday; day_1 is Monday and day_7 Sunday.
    daily.day_1 = daily.day_2 = daily.day_3 = daily.day_4 = daily.day_5 = 1;
    QTest::newRow("daily: off over the evening")
        << daily << at(monday, 18, 0) << at(monday.addDays(1), 8, 0) << at(monday, 21, 30);
    // Five starts fell into the week, Monday to Friday, and only Friday's is reported, so a long
    // absence leads to one catch-up run and not to five.
    QTest::newRow("daily: a week off counts the latest start once")
        << daily << at(monday, 18, 0) << at(monday.addDays(7), 8, 0) << at(monday.addDays(4), 21, 30);
    QTest::newRow("daily: the weekend has no start")
        << daily << at(monday.addDays(4), 22, 0) << at(monday.addDays(7), 8, 0) << QDateTime();
    // The last run came 20 s into the start minute. A start at or before the last run counts as
    // done.
    QTest::newRow("daily: ran at its start")
        << daily << at(monday, 21, 30, 20) << at(monday.addDays(1), 8, 0) << QDateTime();
    // The upper end is inclusive: at 21:30:00 sharp the start of that minute is already reported,
    // while one second earlier, in the next row, it is not.
    QTest::newRow("daily: now is the start minute")
        << daily << at(monday, 9, 0) << at(monday, 21, 30) << at(monday, 21, 30);
    QTest::newRow("daily: before the start") << daily << at(monday, 9, 0) << at(monday, 21, 29, 59) << QDateTime();

    const ScheduleParams once = scheduleOf(0, QStringLiteral("21.12.2026"), QStringLiteral("10:30"));
    QTest::newRow("once: passed while off") << once << at(monday, 9, 0) << at(monday, 12, 0) << at(monday, 10, 30);
    QTest::newRow("once: ran already") << once << at(monday, 10, 30, 5) << at(monday.addDays(3), 12, 0) << QDateTime();
    QTest::newRow("once: still ahead") << once << at(monday, 9, 0) << at(monday, 10, 29) << QDateTime();

    ScheduleParams monthly = scheduleOf(2, QStringLiteral("31.01.2026"), QStringLiteral("12:00"));
    monthly.month_11 = monthly.month_12 = 1;
    // November is flagged but has no day 31, and October has one but is not flagged, so the whole
    // span up to 30 December holds no start. The day is not moved to the month's end.
    QTest::newRow("monthly: day 31 skips November")
        << monthly << at(QDate(2026, 10, 1), 0, 0) << at(QDate(2026, 12, 30), 0, 0) << QDateTime();
    QTest::newRow("monthly: day 31 of December")
        << monthly << at(QDate(2026, 10, 1), 0, 0) << at(QDate(2027, 1, 5), 0, 0) << at(QDate(2026, 12, 31), 12, 0);

    const ScheduleParams leap = scheduleOf(3, QStringLiteral("29.02.2024"), QStringLiteral("06:00"));
    // The years 2025 to 2027 have no such day, so the search has to go past them to find the one
    // of 2028.
    QTest::newRow("yearly: the 29th of February years back")
        << leap << at(QDate(2024, 3, 1), 0, 0) << at(QDate(2028, 3, 1), 0, 0) << at(QDate(2028, 2, 29), 6, 0);
    // The span also contains 21 December 2026, which matches in day and month but lies before the
    // start year; the first real start is still one minute away.
    QTest::newRow("yearly: none before the start year")
        << scheduleOf(3, QStringLiteral("21.12.2027"), QStringLiteral("08:15")) << at(QDate(2026, 1, 1), 0, 0)
        << at(QDate(2027, 12, 21), 8, 14) << QDateTime();

    ScheduleParams interval = scheduleOf(4, QString(), QString());
    interval.repeat_min = 60;
    // The missed start is the last run plus one interval, 08:00 + 60 min = 09:00. Later multiples
    // are not counted, since each interval begins with a run.
    QTest::newRow("every 60 min: the interval passed")
        << interval << at(monday, 8, 0) << at(monday, 11, 0) << at(monday, 9, 0);
    QTest::newRow("every 60 min: not yet") << interval << at(monday, 8, 0) << at(monday, 8, 59) << QDateTime();
    // Earlier rows keep the value they were given, because the table stores a copy of the
    // schedule; the same variable can therefore be changed for the next row.
    interval.repeat_min = 0;
    QTest::newRow("no interval: never missed") << interval << at(monday, 8, 0) << at(monday, 11, 0) << QDateTime();
    QTest::newRow("unreadable start time") << scheduleOf(1, QString(), QStringLiteral("xx")) << at(monday, 8, 0)
                                           << at(monday.addDays(3), 8, 0) << QDateTime();
    // Monday's 21:30 lies before `now`, but the last run is set to Wednesday, so there is no span
    // to search and nothing is reported.
    QTest::newRow("last run in the future") << daily << at(monday.addDays(2), 8, 0) << at(monday, 23, 0) << QDateTime();
}

void TestScheduleRule::lastStartBetween()
{
    QFETCH(ScheduleParams, schedule);
    QFETCH(QDateTime, lastRun);
    QFETCH(QDateTime, now);
    QFETCH(QDateTime, missed);
    QCOMPARE(ScheduleRule::fromTask(schedule).lastStartBetween(lastRun, now), missed);
}

void TestScheduleRule::taskSchedule_data()
{
    QTest::addColumn<ScheduleParams>("schedule");
    QTest::addColumn<QDateTime>("lastRun");
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<bool>("due");

    const QDateTime longAgo = at(monday.addDays(-30), 3, 0);
    const ScheduleParams once = scheduleOf(0, QStringLiteral("21.12.2026"), QStringLiteral("10:30"));
    // The whole minute counts as the start, up to its last second, so a check that comes late
    // within the minute still finds the task due.
    QTest::newRow("once: start minute of the start date") << once << longAgo << at(monday, 10, 30, 55) << true;
    QTest::newRow("once: the minute after") << once << longAgo << at(monday, 10, 31) << false;
    QTest::newRow("once: start minute of another day") << once << longAgo << at(monday.addDays(1), 10, 30) << false;
    // This row and the next pin down the guard against a second run: 60 s after the last run the
    // task is still held back, and at 61 s it is free again.
    QTest::newRow("once: run 60 s ago is guarded") << once << at(monday, 10, 29, 30) << at(monday, 10, 30, 30) << false;
    QTest::newRow("once: run 61 s ago is not") << once << at(monday, 10, 29, 29) << at(monday, 10, 30, 30) << true;
    // The guard also works when the last run lies slightly ahead of the clock, as it can after the
    // clock was set back.
    QTest::newRow("once: last run 30 s in the future is guarded")
        << once << at(monday, 10, 31, 0) << at(monday, 10, 30, 30) << false;
    // Asked at midnight on purpose: if an unreadable time were taken as 00:00, the schedule would
    // be due here.
    QTest::newRow("once: unreadable start time never matches")
        << scheduleOf(0, QStringLiteral("21.12.2026"), QStringLiteral("xx")) << longAgo << at(monday, 0, 0) << false;

    ScheduleParams daily = scheduleOf(1, QString(), QStringLiteral("02:00"));
    daily.day_1 = 1;
    daily.day_7 = 1;
    QTest::newRow("daily: Monday flag set") << daily << longAgo << at(monday, 2, 0) << true;
    // The day before Monday the 21st, asked in the last second of the start minute.
    QTest::newRow("daily: Sunday flag set") << daily << longAgo << at(monday.addDays(-1), 2, 0, 59) << true;
    QTest::newRow("daily: Tuesday flag clear") << daily << longAgo << at(monday.addDays(1), 2, 0) << false;
    QTest::newRow("daily: other hour") << daily << longAgo << at(monday, 3, 0) << false;

    // Only the day of the start date counts for a monthly schedule; its January of 2020 does not
    // matter, as the months come from the flags.
    ScheduleParams monthly = scheduleOf(2, QStringLiteral("21.01.2020"), QStringLiteral("23:59"));
    monthly.month_12 = 1;
    QTest::newRow("monthly: December, day 21") << monthly << longAgo << at(monday, 23, 59) << true;
    QTest::newRow("monthly: January not flagged") << monthly << longAgo << at(QDate(2027, 1, 21), 23, 59) << false;
    QTest::newRow("monthly: other day") << monthly << longAgo << at(monday.addDays(1), 23, 59) << false;
    ScheduleParams day31 = scheduleOf(2, QStringLiteral("31.01.2026"), QStringLiteral("12:00"));
    day31.month_11 = 1;
    day31.month_12 = 1;
    QTest::newRow("monthly: day 31 in a 30-day month never")
        << day31 << longAgo << at(QDate(2026, 11, 30), 12, 0) << false;
    QTest::newRow("monthly: day 31 in a 31-day month") << day31 << longAgo << at(QDate(2026, 12, 31), 12, 0) << true;

    const ScheduleParams yearly = scheduleOf(3, QStringLiteral("21.12.2027"), QStringLiteral("08:15"));
    QTest::newRow("yearly: before the start year") << yearly << longAgo << at(monday, 8, 15) << false;
    QTest::newRow("yearly: the start year") << yearly << longAgo << at(QDate(2027, 12, 21), 8, 15) << true;
    QTest::newRow("yearly: a later year") << yearly << longAgo << at(QDate(2031, 12, 21), 8, 15) << true;
    QTest::newRow("yearly: other month") << yearly << longAgo << at(QDate(2028, 11, 21), 8, 15) << false;

    ScheduleParams interval = scheduleOf(4, QString(), QString());
    interval.repeat_min = 15;
    QTest::newRow("interval: 15 min passed") << interval << at(monday, 10, 0) << at(monday, 10, 15) << true;
    QTest::newRow("interval: a second short") << interval << at(monday, 10, 0) << at(monday, 10, 14, 59) << false;
    // From 10:00:59 to 10:16:00 is 901 s, just over the 900 s needed; seconds count, and the time
    // is not rounded to whole minutes.
    QTest::newRow("interval: no minute guard") << interval << at(monday, 10, 0, 59) << at(monday, 10, 16) << true;

    // A type outside 0 to 4 is never due, although date and minute would fit a one-time schedule.
    QTest::newRow("unknown repeat type never") << scheduleOf(5, QStringLiteral("21.12.2026"), QStringLiteral("10:30"))
                                               << longAgo << at(monday, 10, 30) << false;
}

void TestScheduleRule::taskSchedule()
{
    QFETCH(ScheduleParams, schedule);
    QFETCH(QDateTime, lastRun);
    QFETCH(QDateTime, now);
    QFETCH(bool, due);
    // Both modes are off, so the answer comes from the schedule and the last run alone.
    QCOMPARE(ScheduleTest::taskPasses(schedule, lastRun, false, false, now), due);
}

void TestScheduleRule::taskGates_data()
{
    QTest::addColumn<int>("enabled");
    QTest::addColumn<bool>("commonMode");
    QTest::addColumn<bool>("runNow");
    QTest::addColumn<QDateTime>("lastRun");
    QTest::addColumn<bool>("passes");

    // The schedule itself is not due at the moment asked about (wrong minute, run a moment ago).
    const QDateTime recent = at(monday, 9, 59);
    // The switch outranks everything else: the last run is unknown and run-now is on, each of
    // which lets an enabled task pass, and this one is still refused.
    QTest::newRow("switched off, even in run-now mode") << 0 << false << true << QDateTime() << false;
    QTest::newRow("switched off in common mode") << 0 << true << false << recent << false;
    QTest::newRow("common mode takes every enabled task") << 1 << true << false << recent << true;
    QTest::newRow("run-now mode takes every enabled task") << 1 << false << true << recent << true;
    // A task whose last run is unknown does not wait for its minute, so a task that has never run
    // starts at the next check.
    QTest::newRow("unknown last run starts at once") << 1 << false << false << QDateTime() << true;
    QTest::newRow("not due") << 1 << false << false << recent << false;
}

void TestScheduleRule::taskGates()
{
    QFETCH(int, enabled);
    QFETCH(bool, commonMode);
    QFETCH(bool, runNow);
    QFETCH(QDateTime, lastRun);
    QFETCH(bool, passes);
    ScheduleParams schedule = scheduleOf(0, QStringLiteral("21.12.2026"), QStringLiteral("10:30"));
    schedule.enable_scheduler = enabled;
    QCOMPARE(ScheduleTest::taskPasses(schedule, lastRun, commonMode, runNow, at(monday, 10, 0)), passes);
}

void TestScheduleRule::commonSchedule_data()
{
    QTest::addColumn<bool>("perTaskMode");
    QTest::addColumn<int>("repeat");
    QTest::addColumn<QDateTime>("lastRun");
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<bool>("passes");

    const QDateTime startUp = at(monday, 6, 59, 30);
    // In this mode the tasks follow their own schedules and the common one must hold nobody back,
    // even with a moment that lies before the last run.
    QTest::newRow("per-task mode always passes") << true << 0 << startUp << at(monday, 1, 0) << true;
    QTest::newRow("unknown last run passes") << false << 0 << QDateTime() << at(monday, 1, 0) << true;
    QTest::newRow("daily on a flagged day") << false << 1 << at(monday, 6, 0) << at(monday, 7, 0, 10) << true;
    // Only 50 s lie between 06:59:30 and 07:00:20, so the guard against a second run holds the
    // start back, although the earlier time is a start-up and not a run.
    QTest::newRow("start minute within a minute of start-up is missed")
        << false << 1 << startUp << at(monday, 7, 0, 20) << false;
    QTest::newRow("daily on a day without flag")
        << false << 1 << at(monday, 6, 0) << at(monday.addDays(2), 7, 0) << false;
    // Repeat 4 uses the 45 minutes set in commonSchedule: 60 have passed in this row and only 30
    // in the next.
    QTest::newRow("interval counts from the last run") << false << 4 << at(monday, 6, 0) << at(monday, 7, 0) << true;
    QTest::newRow("interval not yet over") << false << 4 << at(monday, 6, 30) << at(monday, 7, 0) << false;
}

void TestScheduleRule::commonSchedule()
{
    QFETCH(bool, perTaskMode);
    QFETCH(int, repeat);
    QFETCH(QDateTime, lastRun);
    QFETCH(QDateTime, now);
    QFETCH(bool, passes);
    ProgramSettings settings;
    settings.concurrent_execution = perTaskMode;
    settings.repeat = repeat;
    settings.days = QVector<bool>(7, false);
    // The common settings count days from 0, so index 0 is Monday, where a task's own schedule
    // calls it day_1.
    settings.days[0] = true; // Monday
    settings.months = QVector<bool>(12, true);
    settings.repeat_min = 45;
    // Fits none of the daily and interval rows on purpose: those types take only the time or the
    // interval, not the start date.
    settings.start_date = QDate(2026, 1, 1);
    settings.start_time = QTime(7, 0);
    settings.last_run = lastRun;
    QCOMPARE(ScheduleTest::commonPasses(settings, now), passes);
}

void TestScheduleRule::keptTestAnswersAsTheRule_data()
{
    QTest::addColumn<ScheduleParams>("schedule");
    QTest::newRow("once") << scheduleOf(0, QStringLiteral("21.12.2026"), QStringLiteral("10:30"));
    ScheduleParams daily = scheduleOf(1, QString(), QStringLiteral("10:30"));
    daily.day_1 = 1;
    QTest::newRow("daily on Monday") << daily;
    ScheduleParams monthly = scheduleOf(2, QStringLiteral("21.01.2026"), QStringLiteral("10:30"));
    monthly.month_12 = 1;
    QTest::newRow("monthly in December") << monthly;
    QTest::newRow("yearly") << scheduleOf(3, QStringLiteral("21.12.2020"), QStringLiteral("10:30"));
    ScheduleParams interval = scheduleOf(4, QString(), QString());
    interval.repeat_min = 2;
    QTest::newRow("every 2 minutes") << interval;
    // Reuses the variable after the row above took its copy; with 0 minutes the interval is always
    // over once the last run is not in the future.
    interval.repeat_min = 0;
    QTest::newRow("every 0 minutes") << interval;
    QTest::newRow("invalid start time") << scheduleOf(1, QString(), QStringLiteral("25:99"));
    QTest::newRow("unknown type") << scheduleOf(7, QString(), QStringLiteral("10:30"));
    ScheduleParams off = daily;
    off.enable_scheduler = 0;
    QTest::newRow("switched off") << off;
}

void TestScheduleRule::keptTestAnswersAsTheRule()
{
    QFETCH(ScheduleParams, schedule);
    // Last runs and moments around the start minute and the interval, to the millisecond, in both modes.
    const QDateTime start = at(monday, 10, 30);
    // The offsets are taken from 10:30:00 and sit on both sides of each limit. For the interval of
    // 2 minutes, -120000 and -119999 differ by one millisecond around it; for the guard, a run at
    // -60000 asked at 999 and at 1000 gives 60.999 s and 61 s. The positive ones are runs that lie
    // ahead of many of the moments asked about.
    const QVector<qint64> lastRunOffsets{-400000, -180000, -121000, -120500, -120000, -119999, -119000, -61000,
                                         -60000,  -30000,  0,       59999,   60000,   61000,   120000,  7200000};
    // Covers both edges of the start minute, which begins at 0 and still holds at 59999 but is
    // over at 60000.
    const QVector<qint64> nowOffsets{-60001, -60000, -1, 0, 1, 999, 1000, 30000, 59999, 60000, 60001, 61500, 120000};
    int compared = 0;
    for (bool lastRunKnown : {true, false}) {
        for (qint64 lastRunOffset : lastRunOffsets) {
            const QDateTime lastRun = lastRunKnown ? start.addMSecs(lastRunOffset) : QDateTime();
            // Built once for a schedule and last run and then asked about all the moments, while
            // taskPasses works from the schedule anew each time. Whatever the kept object prepares
            // in advance must not change an answer.
            const TaskScheduleTest kept(schedule, lastRun);
            for (qint64 nowOffset : nowOffsets) {
                const QDateTime now = start.addMSecs(nowOffset);
                for (int mode = 0; mode < 4; ++mode) {
                    // The two low bits of the mode give the four combinations: 0 neither, 1
                    // common, 2 run-now, 3 both.
                    const bool common = mode & 1;
                    const bool runNow = mode & 2;
                    QVERIFY2(kept.passes(common, runNow, ScheduleMoment(now))
                                 == ScheduleTest::taskPasses(schedule, lastRun, common, runNow, now),
                             qPrintable(QStringLiteral("last run %1, now %2, mode %3")
                                            .arg(lastRun.toString(Qt::ISODateWithMs), now.toString(Qt::ISODateWithMs))
                                            .arg(mode)));
                    ++compared;
                }
            }
        }
    }
    // With 16 last runs and 13 moments this makes 2 * 16 * 13 * 4 = 1664 comparisons for each
    // schedule, so an emptied list or a skipped loop does not pass unnoticed as long as the lists
    // themselves are filled. The unknown last run is asked 16 times over, once per offset.
    QCOMPARE(compared, 2 * lastRunOffsets.size() * nowOffsets.size() * 4);
}

// The class is complete at this point, so the generated main and the moc code can stand here; the
// members defined further down are only joined at link time.
QTEST_MAIN(TestScheduleRule)
#include "TestScheduleRule.moc"

void TestScheduleRule::storedTexts_data()
{
    // The rows carry no expected result, since Qt's own parser supplies it. Date and time texts
    // stand in the same table because storedTexts gives each text to all three readers, which also
    // shows that a reader refuses the shapes of the other two as Qt does.
    QTest::addColumn<QString>("text");
    QTest::newRow("canonical") << QStringLiteral("21:12:2026:17:05:09");
    QTest::newRow("midnight") << QStringLiteral("01:01:2027:00:00:00");
    QTest::newRow("29 February of a leap year") << QStringLiteral("29:02:2028:12:00:00");
    QTest::newRow("29 February of another year") << QStringLiteral("29:02:2027:12:00:00");
    QTest::newRow("day 32") << QStringLiteral("32:01:2027:12:00:00");
    QTest::newRow("month 13") << QStringLiteral("01:13:2027:12:00:00");
    QTest::newRow("hour 24") << QStringLiteral("01:01:2027:24:00:00");
    QTest::newRow("minute 60") << QStringLiteral("01:01:2027:10:60:00");
    QTest::newRow("year 0") << QStringLiteral("01:01:0000:10:00:00");
    QTest::newRow("one-digit fields") << QStringLiteral("1:1:2027:1:2:3");
    QTest::newRow("a blank inside") << QStringLiteral("01:01:2027 10:00:00");
    // A plain number conversion would take "+1" as 1, so the reader has to look at the characters
    // and not only at the value.
    QTest::newRow("a sign") << QStringLiteral("+1:01:2027:10:00:00");
    // These are digits by their Unicode class but not the characters 0 to 9, so a reader that
    // tests with QChar::isDigit could treat them differently from Qt.
    QTest::newRow("Arabic-Indic digits") << QStringLiteral("\u0661\u0662:01:2027:10:00:00");
    QTest::newRow("empty") << QString();
    QTest::newRow("garbage") << QStringLiteral("вчера");
    // Berlin, 2026: 02:30 on 29 March does not exist; 02:30 on 25 October exists twice.
    QTest::newRow("skipped by the clock") << QStringLiteral("29:03:2026:02:30:00");
    QTest::newRow("shown twice by the clock") << QStringLiteral("25:10:2026:02:30:00");
    QTest::newRow("date") << QStringLiteral("21.12.2026");
    QTest::newRow("date, one digit") << QStringLiteral("1.12.2026");
    QTest::newRow("date, 31 April") << QStringLiteral("31.04.2026");
    QTest::newRow("time") << QStringLiteral("03:00");
    QTest::newRow("time 23:59") << QStringLiteral("23:59");
    QTest::newRow("time 24:00") << QStringLiteral("24:00");
    QTest::newRow("time, one digit") << QStringLiteral("3:00");
    QTest::newRow("time with seconds") << QStringLiteral("03:00:00");
}

// Each stored text reads exactly as Qt's parser reads it with the stored format, whichever shape it has.
void TestScheduleRule::storedTexts()
{
    QFETCH(QString, text);
    const QDateTime expected = QDateTime::fromString(text, QLatin1String(TimeText::LastRunFormat));
    const QDateTime read = TimeText::lastRun(text);
    // Invalid results are compared in their parts as well, so a refused text must leave the same
    // date, time and time specification as Qt's parser does.
    QCOMPARE(read.isValid(), expected.isValid());
    QCOMPARE(read.date(), expected.date());
    QCOMPARE(read.time(), expected.time());
    QCOMPARE(read.timeSpec(), expected.timeSpec());
    // Only a valid time has a meaningful point on the time line. For the hour shown twice this
    // tells whether both readings chose the same pass, which date and time alone cannot.
    if (expected.isValid())
        QCOMPARE(read.toMSecsSinceEpoch(), expected.toMSecsSinceEpoch());
    QCOMPARE(TimeText::date(text), QDate::fromString(text, QLatin1String(TimeText::DateFormat)));
    QCOMPARE(TimeText::time(text), QTime::fromString(text, QLatin1String(TimeText::TimeFormat)));
}

void TestScheduleRule::nextStartAfter_data()
{
    QTest::addColumn<ScheduleParams>("schedule");
    QTest::addColumn<QDateTime>("lastRun");
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QDateTime>("next"); // invalid: no start left

    ScheduleParams daily = scheduleOf(1, QString(), QStringLiteral("21:30"));
    daily.day_1 = daily.day_2 = daily.day_3 = daily.day_4 = daily.day_5 = 1;
    const QDate saturday = monday.addDays(5);
    QTest::newRow("daily: later today") << daily << at(monday, 9, 0) << at(monday, 12, 0) << at(monday, 21, 30);
    // A start minute already under way gives `now` itself and not 21:30:00, because the answer is
    // never earlier than the moment asked about.
    QTest::newRow("daily: inside the start minute: now")
        << daily << at(monday, 9, 0) << at(monday, 21, 30, 20) << at(monday, 21, 30, 20);
    // The minute is not over yet, but it has been served at 21:30:05, so the answer is Tuesday.
    QTest::newRow("daily: ran in its minute: the next day")
        << daily << at(monday, 21, 30, 5) << at(monday, 21, 30, 40) << at(monday.addDays(1), 21, 30);
    QTest::newRow("daily: the minute just passed: the next day")
        << daily << at(monday, 9, 0) << at(monday, 21, 31) << at(monday.addDays(1), 21, 30);
    QTest::newRow("daily: over the weekend")
        << daily << at(monday.addDays(4), 22, 0) << at(saturday, 8, 0) << at(monday.addDays(7), 21, 30);
    // The guard ends 61 s after the last run, 21:29:40 + 61 s = 21:30:41, which is still inside
    // the start minute; the start is therefore delayed and not lost.
    QTest::newRow("daily: a run 20 s before the start holds it 61 s")
        << daily << at(monday, 21, 29, 40) << at(monday, 21, 29, 50) << at(monday, 21, 30, 41);
    // The latest such case falls near the end of the minute: 21:29:55 + 61 s = 21:30:56.
    QTest::newRow("daily: a run 5 s before the start holds it to the minute's end")
        << daily << at(monday, 21, 29, 55) << at(monday, 21, 29, 58) << at(monday, 21, 30, 56);
    // No day can ever match, so the search must come to an end by itself and give an invalid time.
    QTest::newRow("daily: no day flagged")
        << scheduleOf(1, QString(), QStringLiteral("21:30")) << at(monday, 9, 0) << at(monday, 12, 0) << QDateTime();
    QTest::newRow("daily: unreadable start time")
        << scheduleOf(1, QString(), QStringLiteral("xx")) << at(monday, 9, 0) << at(monday, 12, 0) << QDateTime();

    const ScheduleParams once = scheduleOf(0, QStringLiteral("21.12.2026"), QStringLiteral("10:30"));
    QTest::newRow("once: ahead") << once << at(monday, 9, 0) << at(monday, 10, 0) << at(monday, 10, 30);
    QTest::newRow("once: passed") << once << at(monday, 9, 0) << at(monday, 11, 0) << QDateTime();
    QTest::newRow("once: ran in its minute") << once << at(monday, 10, 30, 2) << at(monday, 10, 30, 30) << QDateTime();

    ScheduleParams monthly = scheduleOf(2, QStringLiteral("31.01.2026"), QStringLiteral("12:00"));
    monthly.month_11 = monthly.month_12 = 1;
    QTest::newRow("monthly: day 31 skips November")
        << monthly << at(QDate(2026, 10, 1), 0, 0) << at(QDate(2026, 10, 2), 0, 0) << at(QDate(2026, 12, 31), 12, 0);
    // Leaves November as the only flagged month, and day 31 never occurs in it; the search must
    // give up here too.
    ScheduleParams never = monthly;
    never.month_12 = 0;
    QTest::newRow("monthly: day 31 only in November: never")
        << never << at(QDate(2026, 10, 1), 0, 0) << at(QDate(2026, 10, 2), 0, 0) << QDateTime();

    const ScheduleParams leap = scheduleOf(3, QStringLiteral("29.02.2024"), QStringLiteral("06:00"));
    QTest::newRow("yearly: the next 29th of February")
        << leap << at(QDate(2024, 2, 29), 6, 0) << at(QDate(2026, 1, 1), 0, 0) << at(QDate(2028, 2, 29), 6, 0);
    // Nine years lie between the question and the first start, so the search may not stop after a
    // year or two, nor at the four years a 29th of February needs.
    QTest::newRow("yearly: a start year far ahead")
        << scheduleOf(3, QStringLiteral("21.12.2035"), QStringLiteral("08:15")) << at(monday, 0, 0) << at(monday, 1, 0)
        << at(QDate(2035, 12, 21), 8, 15);

    ScheduleParams interval = scheduleOf(4, QString(), QString());
    interval.repeat_min = 60;
    QTest::newRow("every 60 min: after the interval")
        << interval << at(monday, 8, 0) << at(monday, 8, 30) << at(monday, 9, 0);
    // An overdue interval starts now, at 11:00. lastStartBetween answers the same times with
    // 09:00, because it reports the start that was missed and not the one to come.
    QTest::newRow("every 60 min: overdue: now")
        << interval << at(monday, 8, 0) << at(monday, 11, 0) << at(monday, 11, 0);
    // The interval is counted from the recorded run even when that lies ahead: 12:00 + 60 min =
    // 13:00.
    QTest::newRow("every 60 min: last run in the future")
        << interval << at(monday, 12, 0) << at(monday, 11, 30) << at(monday, 13, 0);
    interval.repeat_min = 0;
    QTest::newRow("no interval: now") << interval << at(monday, 8, 0) << at(monday, 8, 0, 1) << at(monday, 8, 0, 1);
    QTest::newRow("unknown repeat type") << scheduleOf(5, QStringLiteral("21.12.2026"), QStringLiteral("10:30"))
                                         << at(monday, 8, 0) << at(monday, 9, 0) << QDateTime();

    // Berlin 2026: no 02:30 on 29 March; 02:30 twice on 25 October.
    ScheduleParams night = scheduleOf(1, QString(), QStringLiteral("02:30"));
    night.day_1 = night.day_2 = night.day_3 = night.day_4 = night.day_5 = night.day_6 = night.day_7 = 1;
    // The 29th has no 02:30, and the start is not moved to 03:00 or 03:30 of that day but waits
    // for the 30th.
    QTest::newRow("daylight saving: the skipped hour has no start")
        << night << at(QDate(2026, 3, 28), 2, 30) << at(QDate(2026, 3, 29), 0, 0) << at(QDate(2026, 3, 30), 2, 30);
    // The last run was at 02:30:10 in summer time and the question comes 15 minutes later. The
    // clock will show 02:30 once more at 01:30 UTC, but that minute is passed over and the answer
    // is the next day.
    QTest::newRow("daylight saving: the repeated minute counts once")
        << night << fromUtc(QDate(2026, 10, 25), 0, 30, 10) << fromUtc(QDate(2026, 10, 25), 0, 45)
        << at(QDate(2026, 10, 26), 2, 30);
}

void TestScheduleRule::nextStartAfter()
{
    QFETCH(ScheduleParams, schedule);
    QFETCH(QDateTime, lastRun);
    QFETCH(QDateTime, now);
    QFETCH(QDateTime, next);
    const ScheduleRule rule = ScheduleRule::fromTask(schedule);
    const QDateTime found = rule.nextStartAfter(lastRun, now);
    QCOMPARE(found, next);
    // The scheduler's own test agrees: due at that second and at none before it, over two days at most.
    if (found.isValid())
        QVERIFY(rule.isDue(lastRun, found));
    // Without a start to come, the full two days are searched to see that the rule is not due in
    // them. When the answer is `now`, the loop has no second to look at.
    const QDateTime end = found.isValid() ? found : now.addDays(2);
    // Steps through every second, at most 172800 per row, so a start found too late is caught even
    // if it is only a second off; the limit keeps rows with a start years ahead from running on.
    for (QDateTime t = now; t < end && t < now.addDays(2); t = t.addSecs(1)) {
        if (rule.isDue(lastRun, t))
            QFAIL(qPrintable(QStringLiteral("due already at ") + t.toString(Qt::ISODate)));
    }
}

void TestScheduleRule::nextStartOfATask_data()
{
    QTest::addColumn<int>("enabled");
    QTest::addColumn<bool>("perTaskMode");
    QTest::addColumn<QDateTime>("lastRun"); // the task's
    QTest::addColumn<QDateTime>("commonLastRun");
    QTest::addColumn<QDateTime>("next");

    // Must stay equal to the moment that nextStartOfATask passes in, since the rows that start at
    // once expect exactly this time.
    const QDateTime now = at(monday, 10, 0);
    QTest::newRow("switched off") << 0 << true << at(monday, 9, 0) << QDateTime() << QDateTime();
    QTest::newRow("switched off in common mode") << 0 << false << at(monday, 9, 0) << QDateTime() << QDateTime();
    // In this mode the answer comes from the task's own one-time schedule at 10:30; the common
    // last run is unknown here and must not make the task start at once.
    QTest::newRow("own schedule") << 1 << true << at(monday, 9, 0) << QDateTime() << at(monday, 10, 30);
    QTest::newRow("own schedule, unknown last run: at once") << 1 << true << QDateTime() << QDateTime() << now;
    // The common schedule counts from its own last run, 09:30 + 45 min = 10:15. The task's last
    // run is unknown, which would mean an immediate start in the other mode but has no effect in
    // this one.
    QTest::newRow("common schedule every 45 min")
        << 1 << false << QDateTime() << at(monday, 9, 30) << at(monday, 10, 15);
    QTest::newRow("common schedule, unknown last run: at once") << 1 << false << at(monday, 9, 0) << QDateTime() << now;
}

void TestScheduleRule::nextStartOfATask()
{
    QFETCH(int, enabled);
    QFETCH(bool, perTaskMode);
    QFETCH(QDateTime, lastRun);
    QFETCH(QDateTime, commonLastRun);
    QFETCH(QDateTime, next);
    ScheduleParams schedule = scheduleOf(0, QStringLiteral("21.12.2026"), QStringLiteral("10:30"));
    // The switch belongs to the task and holds in both modes: a task that is off has no next
    // start, even where the common schedule would give one.
    schedule.enable_scheduler = enabled;
    ProgramSettings settings;
    settings.concurrent_execution = perTaskMode;
    settings.repeat = int(RepeatType::EveryMinutes);
    settings.repeat_min = 45;
    settings.last_run = commonLastRun;
    QCOMPARE(ScheduleTest::nextStart(schedule, lastRun, settings, at(monday, 10, 0)), next);
}
