#pragma once

#include "ScheduleParams.h"

#include <QDateTime>
#include <QString>
#include <QVariantList>
#include <QVector>

#include <functional>

class QWidget;

// One entry of GET_PLAN_ITEM: a task as the schedule page lists it.
struct PlanItem
{
    qint64 taskId = 0;
    QString name;
};

// Stores and reads task schedules and last-run times. Failures of the writes the user started are shown in
// a box over `boxParent`; failures of the schedule read and of the last-run stamp go to the console.
class ScheduleRecords
{
public:
    ScheduleRecords(QWidget* boxParent, std::function<void(const QString&)> console);

    // SETUP_SCHEDULER with all 25 fields.
    bool write(const ScheduleParams& schedule);
    // REPLACE_ALL_PARAM: fields 2 to 25 become the schedule of every task; `index` is not used.
    bool replaceAll(const ScheduleParams& schedule);
    // Fields 2 to 25 from GET_SCHEDULER_DATA; `index` and the last-run time are not touched.
    bool read(qint64 taskId, ScheduleParams& schedule);
    // SET_LAST_RUN_TIME; TaskId -1 stamps every task.
    bool stampLastRun(qint64 taskId, const QDateTime& when);
    // Every task in the order GET_PLAN_ITEM answers, names trimmed.
    bool planItems(QVector<PlanItem>& items);

    // Fields 2 to 25 in the order of the procedures' parameters.
    static QVariantList scheduleValues(const ScheduleParams& schedule);

private:
    void box(const QString& text);

    QWidget* m_boxParent;
    std::function<void(const QString&)> m_console;
};
