#pragma once

#include "ExchangedTask.h"

#include <QString>
#include <QStringList>
#include <QVector>

class Clock;
class QIODevice;
class ScheduleRecords;
class TaskRecords;

// Export of stored tasks into the XML task file and import of such a file's tasks, through the task and
// schedule records. It shows nothing: what failed comes back as reports for the window to show.
class TaskExchange
{
public:
    // A failure to show: a line for the console (may be empty) and the text of a "Внимание" box (may be empty).
    struct Report
    {
        QString consoleLine;
        QString box;
    };

    TaskExchange(TaskRecords& tasks, ScheduleRecords& schedules, const Clock& clock);

    // Reads each task (a script task with its text) and its schedule, and writes them to `device` in the
    // given order. A failing read goes to `consoleLines` and the task is written with what was read.
    bool exportTasks(QIODevice* device, const QVector<qint64>& taskIds, QStringList* consoleLines, QString* error);
    // Stores the tasks of a file that TaskFile::read accepted, as the task editor would: the task, its new
    // last-run time, its schedule. A task that cannot be stored gets no schedule; the others are still stored.
    QVector<Report> importTasks(const QVector<ExchangedTask>& tasks);

    // One stored task as the file carries it.
    ExchangedTask readTask(qint64 taskId, QStringList* consoleLines);

private:
    TaskRecords& m_tasks;
    ScheduleRecords& m_schedules;
    const Clock& m_clock;
};
