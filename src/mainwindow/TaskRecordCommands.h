#pragma once

#include "db/TaskKind.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>

class EngineCore;
class QWidget;
struct CopyTaskParams;
struct PlanItem;
struct VersionPolicy;
struct ScheduleParams;

// The task and schedule records as the window's commands use them: a read's failure goes to the console, a
// failing write the user started is shown in a box (after the console line of a failing list statement, when there
// is one). Nothing here touches the table; the window refills and selects afterwards.
class TaskRecordCommands
{
public:
    TaskRecordCommands(QWidget* parent, EngineCore& core, std::function<void(const QString&)> console);

    // The new task's TaskId, or -1 after the box. A name that a stored task has already is first put to the user:
    // a skipped task is not stored and answers -1 as well.
    qint64 insertCopyTask(const CopyTaskParams& task);
    bool updateCopyTask(qint64 taskId, const CopyTaskParams& task);
    qint64 insertScript(const QString& name, const QString& script, int index);
    bool updateScript(qint64 taskId, const QString& name, const QString& script, int index);
    bool readCopyTask(qint64 taskId, CopyTaskParams& task);
    TaskKind readTaskKind(qint64 taskId);
    // A failed read answers the text that stands in for the script.
    QString readScript(qint64 taskId);
    bool readSchedule(qint64 taskId, ScheduleParams& schedule);
    void writeSchedule(const ScheduleParams& schedule);
    // Gives every task the schedule (its TaskId is not used).
    void replaceAllSchedules(const ScheduleParams& schedule);
    // The schedule page's list; false after the box.
    bool planItems(QVector<PlanItem>& items);
    // Stores a copy of the task through `insertCopy` or `insertScript` (which answer the copy's TaskId or -1), then
    // gives the copy the task's schedule switched off; answers the copy's TaskId or -1.
    qint64 copyTask(qint64 taskId, const std::function<qint64(const CopyTaskParams&)>& insertCopy,
                    const std::function<qint64(const QString&, const QString&, int)>& insertScript);
    // The days the task may go without a clean end, and a copy task's version rules; a task id of 0 or less stores
    // nothing.
    void writeStaleDays(qint64 taskId, int days);
    void writeVersionRules(qint64 taskId, const VersionPolicy& policy);
    // Gives the task to a computer, empty to every computer; a task id of 0 or less stores nothing.
    void writeTaskMachine(qint64 taskId, const QString& machine);
    // Deletes each task, a box for each one that fails.
    void deleteTasks(const QList<qint64>& taskIds);
    // The question before a delete: one task is named, several are "the selected".
    static QString deleteQuestion(const QStringList& names);

    // Whether a new task of this name is to be stored: asks when a stored task has the name already.
    bool confirmNewName(const QString& name);
    // The question for a new task whose name is taken.
    static QString duplicateNameQuestion(const QString& name);

    bool reportToConsole(bool ok, const QString& error);
    bool reportInBox(bool ok, const QString& error, const QString& consoleLine = QString());

private:
    QWidget* m_parent;
    EngineCore& m_core;
    std::function<void(const QString&)> m_console;
};
