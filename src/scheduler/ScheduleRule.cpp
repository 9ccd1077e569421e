/*
 * Answers three questions about a schedule: whether it is due now, which start last passed, and
 * when the next one comes. A ScheduleRule is built from a task's record or the program settings;
 * isDue() is the deciding test, and nextStartAfter() checks its calendar candidates against it so
 * that forecast and test agree. ScheduleTest adds the on/off switch and the choice between common
 * and per-task mode. TaskScheduleTest gives the same answer as taskPasses() from a rule parsed
 * once, with cheap number comparisons ahead of isDue().
 */
#include "scheduler/ScheduleRule.h"

#include "app/ProgramSettings.h"
#include "db/ScheduleParams.h"
#include "job/TimeText.h"
#include "scheduler/RunnerRecords.h"

#include <algorithm>
#include <cstdlib>

namespace {

// A calendar start needs more than this distance from the last run. With a start at 08:00 and a
// run at 07:59:40, 08:00:30 is refused (50 s) and 08:00:41 passes (61 s).
constexpr qint64 guardSeconds = 60;

} // namespace

ScheduleRule ScheduleRule::fromTask(const ScheduleParams& schedule)
{
    ScheduleRule rule;
    rule.repeatType = schedule.repeat_type;
    // The numbers run enable_scheduler, repeat_type, day_1 to day_7, month_1 to month_12, repeat_min.
    const auto numbers = schedule.numbers();
    // Index 0 is Monday, since the tests look a day up by dayOfWeek() - 1.
    for (size_t i = 0; i < 7; ++i)
        rule.weekdays[i] = *numbers[2 + i] != 0;
    for (size_t i = 0; i < 12; ++i)
        rule.months[i] = *numbers[9 + i] != 0;
    rule.repeatMinutes = schedule.repeat_min;
    rule.startDate = TimeText::date(schedule.start_date);
    rule.startTime = TimeText::time(schedule.start_time);
    return rule;
}

ScheduleRule ScheduleRule::fromSettings(const ProgramSettings& settings)
{
    ScheduleRule rule;
    rule.repeatType = settings.repeat;
    // A list shorter than seven or twelve entries is read as far as it goes; the remaining flags
    // keep the rule's initial values.
    for (int i = 0; i < 7 && i < settings.days.size(); ++i)
        rule.weekdays[size_t(i)] = settings.days.at(i);
    for (int i = 0; i < 12 && i < settings.months.size(); ++i)
        rule.months[size_t(i)] = settings.months.at(i);
    rule.repeatMinutes = settings.repeat_min;
    rule.startDate = settings.start_date;
    rule.startTime = settings.start_time;
    return rule;
}

// Seconds are ignored, so a calendar rule matches during the whole minute; isDue() keeps it from
// starting twice in it.
bool ScheduleRule::isStartMinute(const QTime& time) const
{
    return startTime.isValid() && time.hour() == startTime.hour() && time.minute() == startTime.minute();
}

bool ScheduleRule::isDue(const QDateTime& lastRun, const QDateTime& now) const
{
    // The distance has no sign, so a last run in the future, as after the clock was set back, does
    // not block the rule until that time is reached.
    const qint64 distance = std::llabs(lastRun.secsTo(now));
    const QDate today = now.date();
    const QTime time = now.time();
    bool matches = false;
    switch (RepeatType(repeatType)) {
    case RepeatType::Once:
        matches = startDate.isValid() && today == startDate && isStartMinute(time);
        break;
    case RepeatType::Daily:
        matches = weekdays[size_t(today.dayOfWeek() - 1)] && isStartMinute(time);
        break;
    case RepeatType::Monthly:
        matches = months[size_t(today.month() - 1)] && startDate.isValid() && today.day() == startDate.day()
            && isStartMinute(time);
        break;
    case RepeatType::Yearly:
        matches = startDate.isValid() && isStartMinute(time) && today.month() == startDate.month()
            && today.day() == startDate.day() && today.year() >= startDate.year();
        break;
    case RepeatType::EveryMinutes:
        // Intervals return here, past the guard and the wall-minute check, which concern calendar
        // starts only.
        return distance >= qint64(repeatMinutes) * 60;
    default:
        return false;
    }
    // When the clock falls back the start minute comes round a second time an hour later; a run in its first
    // pass counts for both.
    const bool sameWallMinute
        = lastRun.date() == today && lastRun.time().hour() == time.hour() && lastRun.time().minute() == time.minute();
    return matches && distance > guardSeconds && !sameWallMinute;
}

// The day half of the calendar patterns, without the time. A start date on the 31st matches no day
// in a shorter month, and one on 29 February matches only in leap years. Interval rules have no
// start days and answer false.
bool ScheduleRule::startsOn(const QDate& day) const
{
    switch (RepeatType(repeatType)) {
    case RepeatType::Once:
        return startDate.isValid() && day == startDate;
    case RepeatType::Daily:
        return weekdays[size_t(day.dayOfWeek() - 1)];
    case RepeatType::Monthly:
        return months[size_t(day.month() - 1)] && startDate.isValid() && day.day() == startDate.day();
    case RepeatType::Yearly:
        return startDate.isValid() && day.month() == startDate.month() && day.day() == startDate.day()
            && day.year() >= startDate.year();
    default:
        return false;
    }
}

// The span excludes lastRun and includes now. An invalid result means no start lies in it.
QDateTime ScheduleRule::lastStartBetween(const QDateTime& lastRun, const QDateTime& now) const
{
    if (!lastRun.isValid() || !now.isValid() || lastRun >= now)
        return QDateTime();
    if (RepeatType(repeatType) == RepeatType::EveryMinutes) {
        if (repeatMinutes <= 0)
            return QDateTime();
        // An interval gives the moment it first ran out, not its later multiples: last run 10:00,
        // 30 minutes, now 12:00 gives 10:30.
        const QDateTime passed = lastRun.addSecs(qint64(repeatMinutes) * 60);
        return passed <= now ? passed : QDateTime();
    }
    if (!startTime.isValid() || repeatType < int(RepeatType::Once) || repeatType > int(RepeatType::Yearly))
        return QDateTime();
    // Seconds are dropped because the start minute begins at its second 0; a start time of
    // 08:00:30 counts from 08:00:00.
    const QTime minute(startTime.hour(), startTime.minute());
    if (RepeatType(repeatType) == RepeatType::Once) {
        const QDateTime start(startDate, minute, now.timeSpec());
        return startDate.isValid() && start > lastRun && start <= now ? start : QDateTime();
    }
    // Every pattern repeats within eight years (the 29th of February), so no older day needs a look.
    const QDate oldest = std::max(lastRun.date(), now.date().addYears(-8));
    // Walking back from today makes the first hit the latest start. Daily at 22:00, last run
    // Monday 22:00:05, now Wednesday 09:00: Wednesday's start is still ahead, so Tuesday 22:00 is
    // returned.
    for (QDate day = now.date(); day >= oldest; day = day.addDays(-1)) {
        if (!startsOn(day))
            continue;
        const QDateTime start(day, minute, now.timeSpec());
        if (start > lastRun && start <= now)
            return start;
        // Older days give only older starts, so the search can end.
        if (start <= lastRun)
            break;
    }
    return QDateTime();
}

// The first moment in the start minute of `day`, not before `now`, at which isDue() would agree;
// invalid if there is none. The caller must have checked the day and startTime.
QDateTime ScheduleRule::dueWithinStartMinute(const QDate& day, const QDateTime& lastRun, const QDateTime& now) const
{
    const QDateTime start(day, QTime(startTime.hour(), startTime.minute()), now.timeSpec());
    const QDateTime end = start.addSecs(60);
    if (end <= now)
        return QDateTime();
    // The run in the same wall minute counts for the whole minute, in either pass of a repeated hour.
    if (lastRun.date() == day && lastRun.time().hour() == startTime.hour()
        && lastRun.time().minute() == startTime.minute())
        return QDateTime();
    QDateTime first = std::max(start, now);
    // A run shortly before the minute delays the start inside it: last run 07:59:30 and start
    // 08:00 give 08:00:31, the first second beyond the guard. If that falls at or after the
    // minute's end, the day yields nothing.
    if (std::llabs(lastRun.secsTo(first)) <= guardSeconds)
        first = lastRun.addSecs(guardSeconds + 1);
    if (first < start)
        first = start;
    return first < end && isDue(lastRun, first) ? first : QDateTime();
}

// Predicts when isDue() will next hold if nothing runs until then. It returns `now` itself when
// the rule is already due, and an invalid time when no start is found.
QDateTime ScheduleRule::nextStartAfter(const QDateTime& lastRun, const QDateTime& now) const
{
    if (!lastRun.isValid() || !now.isValid())
        return QDateTime();
    if (RepeatType(repeatType) == RepeatType::EveryMinutes) {
        const qint64 interval = qint64(repeatMinutes) * 60;
        if (std::llabs(lastRun.secsTo(now)) >= interval)
            return now;
        // The distance to a last run in the future first shrinks, so the interval ends after it as well.
        return lastRun.addSecs(interval);
    }
    if (!startTime.isValid() || repeatType < int(RepeatType::Once) || repeatType > int(RepeatType::Yearly))
        return QDateTime();
    const QDate today = now.date();
    // Filters the candidates of the calendar patterns: impossible dates, past days and days the
    // pattern skips give an invalid time, and the loops go on to the next one.
    const auto firstDue = [&](const QDate& day) {
        return day.isValid() && day >= today && startsOn(day) ? dueWithinStartMinute(day, lastRun, now) : QDateTime();
    };
    switch (RepeatType(repeatType)) {
    case RepeatType::Once:
        return firstDue(startDate);
    case RepeatType::Daily:
        // A week and a day: the start of today may be guarded by a run in its minute.
        for (QDate day = today; day <= today.addDays(7); day = day.addDays(1)) {
            const QDateTime due = firstDue(day);
            if (due.isValid())
                return due;
        }
        return QDateTime();
    case RepeatType::Monthly:
    case RepeatType::Yearly:
        if (!startDate.isValid())
            return QDateTime();
        // Every pattern repeats within eight years (the 29th of February); the day of the start date is tried in
        // each month, or each year from the start year on.
        for (int step = 0; step <= (RepeatType(repeatType) == RepeatType::Monthly ? 8 * 12 : 8); ++step) {
            // Counting from the first of the month keeps addMonths() from shortening the day. The
            // real day is put in below, where 31 April becomes an invalid date that firstDue()
            // rejects.
            const QDate month = RepeatType(repeatType) == RepeatType::Monthly
                ? QDate(today.year(), today.month(), 1).addMonths(step)
                : QDate(std::max(today.year(), startDate.year()) + step, startDate.month(), 1);
            const QDateTime due = firstDue(QDate(month.year(), month.month(), startDate.day()));
            if (due.isValid())
                return due;
        }
        return QDateTime();
    default:
        return QDateTime();
    }
}

bool ScheduleTest::commonPasses(const ProgramSettings& settings, const QDateTime& now)
{
    // True in per-task mode only means that the common schedule holds nothing back; taskPasses()
    // then decides for each task.
    if (settings.concurrent_execution || !settings.last_run.isValid())
        return true;
    return ScheduleRule::fromSettings(settings).isDue(settings.last_run, now);
}

bool ScheduleTest::taskPasses(const ScheduleParams& schedule, const QDateTime& lastRun, bool commonMode, bool runNow,
                              const QDateTime& now)
{
    if (schedule.enable_scheduler == 0)
        return false;
    // In common mode the task's own pattern is not consulted, as commonPasses() tests the common
    // one. runNow skips the pattern too, but not the switch tested above.
    if (commonMode || runNow || !lastRun.isValid())
        return true;
    return ScheduleRule::fromTask(schedule).isDue(lastRun, now);
}

QDateTime ScheduleTest::nextStart(const ScheduleParams& schedule, const QDateTime& lastRun,
                                  const ProgramSettings& settings, const QDateTime& now)
{
    // The order of the checks follows commonPasses() and taskPasses(): where they would pass for
    // want of a last run, the next start is `now`.
    if (schedule.enable_scheduler == 0)
        return QDateTime();
    if (!settings.concurrent_execution) {
        if (!settings.last_run.isValid())
            return now;
        return ScheduleRule::fromSettings(settings).nextStartAfter(settings.last_run, now);
    }
    if (!lastRun.isValid())
        return now;
    return ScheduleRule::fromTask(schedule).nextStartAfter(lastRun, now);
}

// Splits the time once, so that testing many tasks against one moment compares plain numbers. An
// invalid moment keeps the members' initial values.
ScheduleMoment::ScheduleMoment(const QDateTime& moment)
    : now(moment)
{
    if (!moment.isValid())
        return;
    msecs = moment.toMSecsSinceEpoch();
    const QTime time = moment.time();
    hour = time.hour();
    minute = time.minute();
}

// The 0 stored for an invalid last run is not used as a time: passes() returns before it reads the
// field.
TaskScheduleTest::TaskScheduleTest(const ScheduleParams& schedule, const QDateTime& lastRun)
    : m_enabled(schedule.enable_scheduler != 0)
    , m_lastRun(lastRun)
    , m_lastRunMsecs(lastRun.isValid() ? lastRun.toMSecsSinceEpoch() : 0)
    , m_rule(ScheduleRule::fromTask(schedule))
{
}

// Must answer as ScheduleTest::taskPasses() does. The switch below may only refuse what isDue()
// would refuse too; letting too much through costs just the full test at the end.
bool TaskScheduleTest::passes(bool commonMode, bool runNow, const ScheduleMoment& moment) const
{
    if (!m_enabled)
        return false;
    if (commonMode || runNow || !m_lastRun.isValid())
        return true;
    if (!moment.now.isValid())
        return m_rule.isDue(m_lastRun, moment.now);
    switch (RepeatType(m_rule.repeatType)) {
    case RepeatType::Once:
    case RepeatType::Daily:
    case RepeatType::Monthly:
    case RepeatType::Yearly:
        // Each of them is due only within its start minute.
        if (!m_rule.startTime.isValid() || m_rule.startTime.hour() != moment.hour
            || m_rule.startTime.minute() != moment.minute)
            return false;
        break;
    case RepeatType::EveryMinutes: {
        // A second short of the interval leaves room for the rounding of whole seconds in isDue.
        const qint64 distance = std::llabs(moment.msecs - m_lastRunMsecs);
        // For 10 minutes the limit is 599000 ms: at 598000 ms the task is refused here, at 599500
        // ms isDue() decides.
        if (distance < qint64(m_rule.repeatMinutes) * 60 * 1000 - 1000)
            return false;
        break;
    }
    default:
        return false;
    }
    return m_rule.isDue(m_lastRun, moment.now);
}

// The default for records that keep no prepared tests: it reads the schedule anew on each call.
int RunnerRecords::schedulePasses(qint64 taskId, bool commonMode, bool runNow, const ScheduleMoment& moment,
                                  QString* error)
{
    ScheduleParams schedule;
    QDateTime lastRun;
    // The local variable hides the method of the same name, hence `this->`.
    if (!this->schedule(taskId, schedule, &lastRun, error))
        return -1;
    return ScheduleTest::taskPasses(schedule, lastRun, commonMode, runNow, moment.now) ? 1 : 0;
}
