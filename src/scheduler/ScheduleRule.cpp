/*
 * Decides whether a schedule is due. Stored task fields or program settings are first turned into
 * a ScheduleRule, whose isDue() compares the current moment with the start fields and the last
 * run. The ScheduleTest functions sit in front and settle the cases that need no rule, among them
 * an unknown last run, so isDue() gets a valid one.
 */
#include "scheduler/ScheduleRule.h"

#include "app/ProgramSettings.h"
#include "app/TimeText.h"
#include "db/ScheduleParams.h"

#include <cstdlib>

namespace {

constexpr qint64 guardSeconds = 60;

} // namespace

ScheduleRule ScheduleRule::fromTask(const ScheduleParams& schedule)
{
    ScheduleRule rule;
    rule.repeatType = schedule.repeat_type;
    // The numbers run enable_scheduler, repeat_type, day_1 to day_7, month_1 to month_12, repeat_min.
    const auto numbers = schedule.numbers();
    // Weekdays begin at index 2 and months at 9, after the seven days: i = 0 reads day_1 into
    // Monday.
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
    // A list shorter than seven leaves the remaining days false, hence never due.
    for (int i = 0; i < 7 && i < settings.days.size(); ++i)
        rule.weekdays[size_t(i)] = settings.days.at(i);
    for (int i = 0; i < 12 && i < settings.months.size(); ++i)
        rule.months[size_t(i)] = settings.months.at(i);
    rule.repeatMinutes = settings.repeat_min;
    rule.startDate = settings.start_date;
    rule.startTime = settings.start_time;
    return rule;
}

bool ScheduleRule::isStartMinute(const QTime& time) const
{
    return startTime.isValid() && time.hour() == startTime.hour() && time.minute() == startTime.minute();
}

bool ScheduleRule::isDue(const QDateTime& lastRun, const QDateTime& now) const
{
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
        // A start date on the 31st gives no run in shorter months.
        matches = months[size_t(today.month() - 1)] && startDate.isValid() && today.day() == startDate.day()
            && isStartMinute(time);
        break;
    case RepeatType::Yearly:
        matches = startDate.isValid() && isStartMinute(time) && today.month() == startDate.month()
            && today.day() == startDate.day() && today.year() >= startDate.year();
        break;
    case RepeatType::EveryMinutes:
        // Returns before the guards below: with repeatMinutes 1 a distance of exactly 60 seconds
        // is due, which the guard would refuse.
        return distance >= qint64(repeatMinutes) * 60;
    default:
        return false;
    }
    // When the clock falls back the start minute comes round a second time an hour later; a run in its first
    // pass counts for both.
    const bool sameWallMinute
        = lastRun.date() == today && lastRun.time().hour() == time.hour() && lastRun.time().minute() == time.minute();
    // After a run at 09:59:30, a 10:00 start is refused at 10:00:10 (40 seconds) and accepted from
    // 10:00:31 (61 seconds).
    return matches && distance > guardSeconds && !sameWallMinute;
}

bool ScheduleTest::commonPasses(const ProgramSettings& settings, const QDateTime& now)
{
    if (settings.concurrent_execution || !settings.last_run.isValid())
        return true;
    return ScheduleRule::fromSettings(settings).isDue(settings.last_run, now);
}

bool ScheduleTest::taskPasses(const ScheduleParams& schedule, const QDateTime& lastRun, bool commonMode, bool runNow,
                              const QDateTime& now)
{
    if (schedule.enable_scheduler == 0)
        return false;
    // The validity test must precede isDue(): secsTo() gives 0 for an invalid time, so a task that
    // never ran would stay blocked by the guard.
    if (commonMode || runNow || !lastRun.isValid())
        return true;
    return ScheduleRule::fromTask(schedule).isDue(lastRun, now);
}
