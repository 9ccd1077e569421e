#pragma once

#include "ExchangedTask.h"
#include "db/TaskExportRecords.h"

#include <QFile>
#include <QString>
#include <QStringList>
#include <QVector>

class Clock;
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

    // Which computer an imported task is given to: the one the task records give a new task, the one the file names
    // for it (a file without one keeps the first), or `machine` for every task.
    enum class MachineImport
    {
        AsStored,
        KeepFile,
        GiveTo
    };
    void setMachineImport(MachineImport mode, const QString& machine = QString())
    {
        m_machineImport = mode;
        m_importMachine = machine;
    }

    // Opens the task file for an export (its content replaced) or an import; false with the system's description.
    bool openFile(const QString& fileName, QIODevice::OpenMode mode, QString* error);
    // The opened file's absolute path.
    QString filePath() const;
    // TaskFile::read on the opened file, which is closed afterwards.
    bool readFile(QVector<ExchangedTask>& tasks, QString* error);
    // exportTasks into `fileName`, written beside it and put in its place only once complete and on the disk, so
    // that a failed export leaves an older file as it was; filePath() names it afterwards.
    bool saveToFile(const QString& fileName, const QVector<qint64>& taskIds, QStringList* consoleLines, QString* error);

    // Reads each task (a script task with its text) and its schedule, and writes them to `device` in the
    // given order. A failing read goes to `consoleLines` and the task is written with what was read.
    bool exportTasks(QIODevice* device, const QVector<qint64>& taskIds, QStringList* consoleLines, QString* error);
    // Stores the tasks of a file that TaskFile::read accepted, as the task editor would (the task, its new
    // last-run time, its schedule, its watch for clean ends, its version rules), all in one transaction: when the
    // database refuses any of it, nothing is stored and `stored` is false.
    QVector<Report> importTasks(const QVector<ExchangedTask>& tasks, bool* stored = nullptr);

    // The names of the stored tasks, without blanks around them; false with the console line when they cannot be
    // read.
    bool storedNames(QStringList& names, QString* error);

    // One stored task as the file carries it.
    ExchangedTask readTask(qint64 taskId, QStringList* consoleLines);

private:
    // A task read by the passes over many, as readTask gives it.
    static ExchangedTask exchangedTask(const TaskExportRecords::StoredTask& stored);
    struct ImportStatements;
    void giveNewTaskMachine(qint64 taskId);
    bool importTask(const ExchangedTask& task, ImportStatements& statements, QVector<Report>& reports);

    TaskRecords& m_tasks;
    ScheduleRecords& m_schedules;
    const Clock& m_clock;
    QFile m_file;
    MachineImport m_machineImport = MachineImport::AsStored;
    QString m_importMachine;
};
