#pragma once

#include <QString>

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
};
