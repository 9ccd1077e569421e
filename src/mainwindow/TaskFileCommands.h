#pragma once

#include "exchange/ExchangedTask.h"

#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

class Clock;
class QSettings;
class QWidget;
class ScheduleRecords;
class TaskRecords;

// The task file commands as the user meets them: the questions and boxes around the XML export and import,
// which do the work.
class TaskFileCommands
{
public:
    // `settings` keeps the folder of the last export, where both pickers start; null: the home folder always.
    TaskFileCommands(QWidget* parent, TaskRecords& tasks, ScheduleRecords& schedules, const Clock& clock,
                     std::function<void(const QString&)> console, QSettings* settings = nullptr);

    // Whether the database is shared by several computers, and this computer's name: only there does an import of
    // a file that names computers ask whether its tasks keep them or go to this computer.
    void setMachine(bool shared, const QString& thisMachine)
    {
        m_shared = shared;
        m_thisMachine = thisMachine;
    }

    // Asks for the file name and writes the tasks into it.
    void exportTasks(const QVector<qint64>& taskIds);
    // Asks for the file and stores its tasks; answers whether the task table is to be filled again.
    bool importTasks();

    // Where the pickers start: the folder of the last export while it exists, the home folder otherwise.
    QString startFolder() const;
    // The name the export writes: ".xml" added to a name without an extension.
    static QString exportFileName(const QString& picked);
    // The question before tasks that name other computers are stored, with `machines` the names the file gives.
    static QString machineQuestion(const QStringList& machines, const QString& thisMachine);

private:
    // Puts each task whose name a stored task or an earlier task of the file has already to the user; answers the
    // tasks to store and counts the skipped ones.
    QVector<ExchangedTask> confirmTakenNames(const QVector<ExchangedTask>& tasks, const QStringList& storedNames,
                                             int* skipped);
    // Answers false when the user cancelled the import; otherwise how the tasks get their computers.
    bool chooseMachines(const QVector<ExchangedTask>& tasks, int* mode);

    QWidget* m_parent;
    TaskRecords& m_tasks;
    ScheduleRecords& m_schedules;
    const Clock& m_clock;
    std::function<void(const QString&)> m_console;
    QSettings* m_settings;
    bool m_shared = false;
    QString m_thisMachine;
};
