/*
 * Carries out the window's commands on task and schedule records and turns their error texts into
 * console lines or boxes. Each command makes its call through EngineCore or a record class and
 * passes success and error to reportToConsole or reportInBox, which hand the success back. New
 * tasks first pass confirmNewName, while updates do not. The value -1 stands for a task that was
 * not stored, and the writers of single settings accept it as an id and do nothing.
 */
#include "TaskRecordCommands.h"

#include "core/EngineCore.h"
#include "db/CopyTaskRecord.h"
#include "db/MachineRecords.h"
#include "db/TaskHealthRecords.h"
#include "db/VersionRecords.h"
#include "desktop/Dialogs.h"
#include "platform/Clock.h"

#include <algorithm>

TaskRecordCommands::TaskRecordCommands(QWidget* parent, EngineCore& core, std::function<void(const QString&)> console)
    : m_parent(parent)
    , m_core(core)
    , m_console(std::move(console))
{
}

bool TaskRecordCommands::reportToConsole(bool ok, const QString& error)
{
    if (!ok)
        m_console(error);
    return ok;
}

// Both texts must stay references. Callers write reportInBox(update(..., &error), error), where
// the text is filled while another argument is evaluated; a parameter taken by value could be
// copied before that and show an empty box.
bool TaskRecordCommands::reportInBox(bool ok, const QString& error, const QString& consoleLine)
{
    if (ok)
        return true;
    if (!consoleLine.isEmpty())
        m_console(consoleLine);
    Dialogs::instance().information(m_parent, QStringLiteral("Внимание"), error);
    return false;
}

// Compares trimmed names with case kept: " Backup " clashes with "Backup", but "backup" does not.
// The stored names are read anew through the schedule list on each call.
bool TaskRecordCommands::confirmNewName(const QString& name)
{
    QVector<PlanItem> items;
    QString error;
    // Names that cannot be read cannot be compared; the task is stored, as it was before the question.
    if (!reportToConsole(m_core.scheduleRecords().planItems(items, &error), error))
        return true;
    const QString wanted = name.trimmed();
    const bool taken = std::any_of(items.cbegin(), items.cend(),
                                   [&wanted](const PlanItem& item) { return item.name.trimmed() == wanted; });
    if (!taken)
        return true;
    const int choice = Dialogs::instance().choose(m_parent, QStringLiteral("Внимание"), duplicateNameQuestion(name),
                                                  {QStringLiteral("Добавить"), QStringLiteral("Пропустить")});
    // Only the first button stores the task; any other answer counts as skipping it.
    return choice == 0;
}

QString TaskRecordCommands::duplicateNameQuestion(const QString& name)
{
    return QStringLiteral("Задание с именем «") + name.trimmed()
        + QStringLiteral("» уже есть. Добавить ещё одно задание с этим именем ?");
}

qint64 TaskRecordCommands::insertCopyTask(const CopyTaskParams& task)
{
    // A skipped task gives the same -1 as a failed insert, but without an error box, since the
    // user chose it.
    if (!confirmNewName(task.taskname))
        return -1;
    QString error, listError;
    const qint64 taskId = m_core.taskRecords().insertCopyTask(task, &error, &listError);
    reportInBox(taskId != -1, error, listError);
    return taskId;
}

bool TaskRecordCommands::updateCopyTask(qint64 taskId, const CopyTaskParams& task)
{
    QString error, listError;
    return reportInBox(m_core.taskRecords().updateCopyTask(taskId, task, &error, &listError), error, listError);
}

qint64 TaskRecordCommands::insertScript(const QString& name, const QString& script, int index)
{
    if (!confirmNewName(name))
        return -1;
    QString error;
    const qint64 taskId = m_core.taskRecords().insertScript(name, script, index, &error);
    reportInBox(taskId != -1, error);
    return taskId;
}

bool TaskRecordCommands::updateScript(qint64 taskId, const QString& name, const QString& script, int index)
{
    QString error;
    return reportInBox(m_core.taskRecords().updateScript(taskId, name, script, index, &error), error);
}

bool TaskRecordCommands::readCopyTask(qint64 taskId, CopyTaskParams& task)
{
    QString error;
    return reportToConsole(m_core.taskRecords().readCopyTask(taskId, task, &error), error);
}

TaskKind TaskRecordCommands::readTaskKind(qint64 taskId)
{
    QString error;
    const TaskKind kind = m_core.taskRecords().readTaskKind(taskId, &error);
    // The kind itself carries the failure, so the caller still gets Unreadable after the console
    // line.
    reportToConsole(kind != TaskKind::Unreadable, error);
    return kind;
}

QString TaskRecordCommands::readScript(qint64 taskId)
{
    QString script, error;
    // The caller sees no error flag. It can tell a failed read only by comparing the result with
    // TaskRecords::unreadScript().
    if (!reportToConsole(m_core.taskRecords().readScript(taskId, script, &error), error))
        return TaskRecords::unreadScript();
    return script;
}

bool TaskRecordCommands::readSchedule(qint64 taskId, ScheduleParams& schedule)
{
    QString error;
    return reportToConsole(m_core.scheduleRecords().read(taskId, schedule, &error), error);
}

void TaskRecordCommands::writeSchedule(const ScheduleParams& schedule)
{
    QString error;
    reportInBox(m_core.scheduleRecords().write(schedule, &error), error);
}

void TaskRecordCommands::replaceAllSchedules(const ScheduleParams& schedule)
{
    QString error;
    reportInBox(m_core.scheduleRecords().replaceAll(schedule, &error), error);
}

bool TaskRecordCommands::planItems(QVector<PlanItem>& items)
{
    QString error;
    return reportInBox(m_core.scheduleRecords().planItems(items, &error), error);
}

// Reads the source directly, stores the copy through the caller's functions and then adds the
// schedule, which needs the new id. The steps are not undone together: once the copy is stored,
// its id is returned even if the schedule fails.
qint64 TaskRecordCommands::copyTask(qint64 taskId, const std::function<qint64(const CopyTaskParams&)>& insertCopy,
                                    const std::function<qint64(const QString&, const QString&, int)>& insertScript)
{
    CopyTaskRecord copy;
    QString script;
    QStringList readErrors;
    const TaskKind kind = m_core.taskRecords().readForCopy(taskId, copy, script, &readErrors);
    for (const QString& error : readErrors)
        m_console(error);
    // Stays -1 for a kind that is neither Copy nor Script, such as an unreadable task, so no
    // insert is tried and no schedule is copied.
    qint64 copyId = -1;
    if (kind == TaskKind::Copy)
        copyId = insertCopy(copy.params);
    else if (kind == TaskKind::Script)
        copyId = insertScript(copy.params.taskname, script, int(kind));
    // The insert functions answer for their own failures, so no second message is given here.
    if (copyId == -1)
        return -1;
    QString readError, writeError;
    if (m_core.scheduleRecords().copySwitchedOff(taskId, copyId, &readError, &writeError))
        return copyId;
    // A write error takes precedence and goes to a box; only without one is the read error sent to
    // the console.
    if (!writeError.isEmpty())
        reportInBox(false, writeError);
    else
        m_console(readError);
    return copyId;
}

void TaskRecordCommands::writeStaleDays(qint64 taskId, int days)
{
    QString error;
    // The test on the id comes first and counts as success, so for an id of -1 from a failed or
    // skipped insert the write is not called and no box appears.
    reportInBox(taskId <= 0
                    || TaskHealthRecords::writeStaleDays(taskId, days, m_core.clock().currentDateTime(), &error),
                error);
}

void TaskRecordCommands::writeVersionRules(qint64 taskId, const VersionPolicy& policy)
{
    QString error;
    // Relies on the same short circuit: without a stored task there is nothing to attach the rules
    // to.
    reportInBox(taskId <= 0 || VersionRecords::writeRules(taskId, policy, &error), error);
}

void TaskRecordCommands::writeTaskMachine(qint64 taskId, const QString& machine)
{
    QString error;
    reportInBox(taskId <= 0 || MachineRecords::setTaskMachine(taskId, machine, &error), error);
}

void TaskRecordCommands::deleteTasks(const QList<qint64>& taskIds)
{
    for (qint64 taskId : taskIds) {
        // A fresh text for each task, so one failure cannot show the message of an earlier one;
        // the loop goes on after a failure.
        QString error;
        if (!m_core.taskRecords().deleteTask(taskId, &error))
            Dialogs::instance().information(m_parent, QStringLiteral("Внимание"), error);
    }
}

QString TaskRecordCommands::deleteQuestion(const QStringList& names)
{
    // An empty list also gets the general wording, so first() is reached only with exactly one
    // name.
    if (names.size() == 1)
        return QStringLiteral("Вы действительно хотите удалить задание «") + names.first() + QStringLiteral("» ?");
    return QStringLiteral("Вы действительно хотите удалить выбранное ?");
}
