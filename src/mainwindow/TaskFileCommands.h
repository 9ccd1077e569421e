#pragma once

#include <QString>
#include <QVector>

#include <functional>

class Clock;
class QWidget;
class ScheduleRecords;
class TaskRecords;

// The task file commands as the user meets them: the questions and boxes around the XML export and import,
// which do the work.
class TaskFileCommands
{
public:
    TaskFileCommands(QWidget* parent, TaskRecords& tasks, ScheduleRecords& schedules, const Clock& clock,
                     std::function<void(const QString&)> console);

    // Asks for the file name and writes the tasks into it.
    void exportTasks(const QVector<qint64>& taskIds);
    // Asks for the file and stores its tasks; answers whether the task table is to be filled again.
    bool importTasks();

private:
    QWidget* m_parent;
    TaskRecords& m_tasks;
    ScheduleRecords& m_schedules;
    const Clock& m_clock;
    std::function<void(const QString&)> m_console;
};
