#pragma once

#include <QString>

#include <array>

// One task's schedule, in the order of setup_scheduler and of the SETUP_SCHEDULER parameters.
struct ScheduleParams
{
    qint64 index = 0; // the TaskId
    int enable_scheduler = 0;
    int repeat_type = 0;
    int day_1 = 0; // Monday
    int day_2 = 0;
    int day_3 = 0;
    int day_4 = 0;
    int day_5 = 0;
    int day_6 = 0;
    int day_7 = 0;
    int month_1 = 0; // January
    int month_2 = 0;
    int month_3 = 0;
    int month_4 = 0;
    int month_5 = 0;
    int month_6 = 0;
    int month_7 = 0;
    int month_8 = 0;
    int month_9 = 0;
    int month_10 = 0;
    int month_11 = 0;
    int month_12 = 0;
    int repeat_min = 0;
    QString start_date; // "dd.MM.yyyy"
    QString start_time; // "HH:mm"

    static constexpr int numberCount = 22;
    // The numbers after the TaskId (enable_scheduler to repeat_min), in the order of the records and the task file.
    std::array<int*, numberCount> numbers() { return fieldsOf<int>(*this); }
    std::array<const int*, numberCount> numbers() const { return fieldsOf<const int>(*this); }

private:
    template <typename Int, typename Self> static std::array<Int*, numberCount> fieldsOf(Self& s)
    {
        return {&s.enable_scheduler, &s.repeat_type, &s.day_1,    &s.day_2,    &s.day_3,    &s.day_4,
                &s.day_5,            &s.day_6,       &s.day_7,    &s.month_1,  &s.month_2,  &s.month_3,
                &s.month_4,          &s.month_5,     &s.month_6,  &s.month_7,  &s.month_8,  &s.month_9,
                &s.month_10,         &s.month_11,    &s.month_12, &s.repeat_min};
    }
};
