#pragma once

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <array>

struct ProgramSettings;
struct ScheduleParams;

// The repeat types of a schedule, as the editor's list offers them and the records store them.
enum class RepeatType
{
    Once = 0,
    Daily = 1,
    Monthly = 2,
    Yearly = 3,
    EveryMinutes = 4,
};

// When one schedule (a task's own or the common one) is due: a pure function of its fields, the last run
// and the moment asked about, so that it is tested without a database and without waiting.
class ScheduleRule
{
public:
    int repeatType = 0; // a RepeatType value; any other value is never due
    std::array<bool, 7> weekdays{}; // Monday first
    std::array<bool, 12> months{}; // January first
    int repeatMinutes = 0;
    QDate startDate; // invalid when the stored text does not parse, which no date matches
    QTime startTime; // likewise: an invalid time has hour -1 and matches no minute

    static ScheduleRule fromTask(const ScheduleParams& schedule);
    static ScheduleRule fromSettings(const ProgramSettings& settings);

    // Whether the schedule is due at `now` after a run at `lastRun`, which must be valid. Types 0 to 3 hold
    // for the whole start minute and are guarded by a distance of more than 60 seconds from the last run
    // (a last run in the future counts by its distance as well) and by a last run in the same local minute,
    // which the fall-back of daylight saving shows twice; type 4 counts the interval from the last run.
    bool isDue(const QDateTime& lastRun, const QDateTime& now) const;
    // The latest start the schedule had after `lastRun` and no later than `now` (both valid), invalid when there was
    // none: the start minute of types 0 to 3, and for type 4 the moment its interval passed (none without an
    // interval). A start missed many times counts once, by its latest time.
    QDateTime lastStartBetween(const QDateTime& lastRun, const QDateTime& now) const;
    // The first moment at or after `now`, to the second, at which isDue(lastRun, moment) holds: `now` itself when
    // the schedule is due already, invalid when it has no start left (a single start that passed, days that never
    // come). `lastRun` must be valid. The scheduler's tick sees it at its next pass.
    QDateTime nextStartAfter(const QDateTime& lastRun, const QDateTime& now) const;

private:
    bool isStartMinute(const QTime& time) const;
    // The first moment of the start minute on `day`, at or after `now`, that isDue accepts; invalid when none.
    QDateTime dueWithinStartMinute(const QDate& day, const QDateTime& lastRun, const QDateTime& now) const;
    // Whether the schedule starts on `day` (types 0 to 3).
    bool startsOn(const QDate& day) const;
};

// The two tests of the scheduler tick, with what they read from the records and the settings passed in.
namespace ScheduleTest {

// The common schedule: always passes in per-task mode, and when its last run is unknown.
bool commonPasses(const ProgramSettings& settings, const QDateTime& now);

// One task's schedule: never while it is switched off; always in common mode and in run-now mode, and when
// its last run is unknown (empty or unreadable).
bool taskPasses(const ScheduleParams& schedule, const QDateTime& lastRun, bool commonMode, bool runNow,
                const QDateTime& now);

// When the scheduler's tick starts the task next, by the same tests as above (run-now mode aside): invalid for a
// switched-off schedule or one with no start left, `now` when the task is due already or its last run is unknown. In
// common mode the common schedule and its last run decide.
QDateTime nextStart(const ScheduleParams& schedule, const QDateTime& lastRun, const ProgramSettings& settings,
                    const QDateTime& now);

} // namespace ScheduleTest

// The moment a tick tests its tasks at, with what every test of it needs worked out once.
struct ScheduleMoment
{
    explicit ScheduleMoment(const QDateTime& moment);
    QDateTime now;
    qint64 msecs = 0;
    int hour = -1;
    int minute = -1;
};

// ScheduleTest::taskPasses for one task, made once from its schedule and last run: a tick over many tasks tests each
// at the same moment, and most fail on a number that is compared here before the full rule is asked.
class TaskScheduleTest
{
public:
    TaskScheduleTest() = default;
    TaskScheduleTest(const ScheduleParams& schedule, const QDateTime& lastRun);

    // What ScheduleTest::taskPasses answers for the schedule and last run at `moment`.
    bool passes(bool commonMode, bool runNow, const ScheduleMoment& moment) const;

private:
    bool m_enabled = false;
    QDateTime m_lastRun;
    qint64 m_lastRunMsecs = 0;
    ScheduleRule m_rule;
};
