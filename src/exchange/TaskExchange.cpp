#include "TaskExchange.h"

#include "TaskFile.h"
#include "db/MachineRecords.h"
#include "db/ScheduleRecords.h"
#include "db/TaskExportRecords.h"
#include "db/TaskHealthRecords.h"
#include "db/TaskRecords.h"
#include "db/VersionRecords.h"
#include "platform/Clock.h"

#include <QFileInfo>
#include <QSaveFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QStandardItemModel>

#include <algorithm>

TaskExchange::TaskExchange(TaskRecords& tasks, ScheduleRecords& schedules, const Clock& clock)
    : m_tasks(tasks)
    , m_schedules(schedules)
    , m_clock(clock)
{
}

bool TaskExchange::openFile(const QString& fileName, QIODevice::OpenMode mode, QString* error)
{
    m_file.setFileName(fileName);
    // The document is written in one piece: unbuffered, a full disk is reported by that write.
    if (mode & QIODevice::WriteOnly)
        mode |= QIODevice::Unbuffered;
    if (m_file.open(mode))
        return true;
    if (error)
        *error = m_file.errorString();
    return false;
}

QString TaskExchange::filePath() const
{
    return QFileInfo(m_file).absoluteFilePath();
}

bool TaskExchange::saveToFile(const QString& fileName, const QVector<qint64>& taskIds, QStringList* consoleLines,
                              QString* error)
{
    m_file.setFileName(fileName);
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    if (!exportTasks(&file, taskIds, consoleLines, error)) {
        file.cancelWriting();
        return false;
    }
    if (file.commit())
        return true;
    if (error)
        *error = file.errorString();
    return false;
}

bool TaskExchange::readFile(QVector<ExchangedTask>& tasks, QString* error)
{
    const bool read = TaskFile::read(&m_file, tasks, error);
    m_file.close();
    return read;
}

bool TaskExchange::storedNames(QStringList& names, QString* error)
{
    names.clear();
    QVector<PlanItem> items;
    if (!m_schedules.planItems(items, error))
        return false;
    for (const PlanItem& item : items)
        names << item.name.trimmed();
    return true;
}

ExchangedTask TaskExchange::readTask(qint64 taskId, QStringList* consoleLines)
{
    ExchangedTask task;
    QString error;
    auto report = [&](bool ok) {
        if (!ok && consoleLines)
            consoleLines->append(error);
    };
    QStandardItemModel ext, files, dirs;
    task.copy.ext = &ext;
    task.copy.files = &files;
    task.copy.dirs = &dirs;
    report(m_tasks.readCopyTask(taskId, task.copy, &error));
    task.copy.ext = task.copy.files = task.copy.dirs = nullptr;
    task.ext = TaskFile::entriesOf(&ext);
    task.files = TaskFile::entriesOf(&files);
    task.dirs = TaskFile::entriesOf(&dirs);

    const TaskKind kind = m_tasks.readTaskKind(taskId, &error);
    report(kind != TaskKind::Unreadable);
    if (kind == TaskKind::Script) {
        // A script task has no copy fields worth carrying; its text travels in an element of its own.
        task.isScript = true;
        task.copy.index = int(TaskKind::Script);
        report(m_tasks.readScript(taskId, task.script, &error));
    }
    report(m_schedules.read(taskId, task.schedule, &error));
    task.schedule.index = 0;
    report(TaskHealthRecords::readStaleDays(taskId, &task.staleDays, &error));
    report(VersionRecords::readRules(taskId, &task.versions, &error));
    // Only a database several computers share gives tasks a computer; an empty one means every computer.
    if (MachineRecords::isShared()) {
        task.hasMachine = true;
        report(MachineRecords::taskMachine(taskId, &task.machine, &error));
    }
    return task;
}

bool TaskExchange::exportTasks(QIODevice* device, const QVector<qint64>& taskIds, QStringList* consoleLines,
                               QString* error)
{
    QVector<ExchangedTask> tasks;
    tasks.reserve(taskIds.size());
    QHash<qint64, TaskExportRecords::StoredTask> stored;
    QHash<qint64, QString> machines;
    const bool shared = MachineRecords::isShared();
    // Every task in a few statements for all of them; when a pass fails, each task is read on its own, so that
    // each failing read reports for its task as it always did.
    if (!taskIds.isEmpty()) {
        const auto range = std::minmax_element(taskIds.cbegin(), taskIds.cend());
        if (!TaskExportRecords::readRange(*range.first, *range.second, stored, nullptr)
            || (shared && !MachineRecords::readTaskMachines(machines, nullptr, nullptr)))
            stored.clear();
    }
    for (qint64 taskId : taskIds) {
        const auto found = stored.constFind(taskId);
        if (found == stored.cend()) {
            tasks.append(readTask(taskId, consoleLines));
            continue;
        }
        ExchangedTask task = exchangedTask(*found);
        if (shared) {
            task.hasMachine = true;
            task.machine = machines.value(taskId);
        }
        tasks.append(task);
    }
    return TaskFile::write(device, tasks, error);
}

ExchangedTask TaskExchange::exchangedTask(const TaskExportRecords::StoredTask& stored)
{
    ExchangedTask task;
    task.copy = stored.copy;
    // The records show a list's entries in the reverse of the order they answer them, and the file keeps that.
    for (const auto& pair : {std::make_pair(&stored.ext, &task.ext), std::make_pair(&stored.files, &task.files),
                             std::make_pair(&stored.dirs, &task.dirs)}) {
        pair.second->reserve(pair.first->size());
        for (auto entry = pair.first->crbegin(); entry != pair.first->crend(); ++entry)
            pair.second->append({entry->first, QString::number(entry->second)});
    }
    if (stored.kind == TaskKind::Script) {
        task.isScript = true;
        task.copy.index = int(TaskKind::Script);
        task.script = stored.script;
    }
    task.schedule = stored.schedule;
    task.schedule.index = 0;
    task.staleDays = stored.staleDays;
    task.versions = stored.versions;
    return task;
}

QVector<TaskExchange::Report> TaskExchange::importTasks(const QVector<ExchangedTask>& tasks, bool* stored)
{
    QVector<Report> reports;
    // One transaction for the whole file: a task the database refuses leaves none of the others behind, so that
    // trying the file again cannot store a task twice.
    QSqlDatabase db = QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false);
    bool ok = db.transaction();
    if (!ok)
        reports.append({db.lastError().text(), QStringLiteral("Ошибка начала транзакции импорта.")});
    m_tasks.setInCallersTransaction(true);
    for (int i = 0; ok && i < tasks.size(); ++i)
        ok = importTask(tasks.at(i), reports);
    m_tasks.setInCallersTransaction(false);
    if (ok && !db.commit()) {
        reports.append({db.lastError().text(), QStringLiteral("Ошибка завершения транзакции импорта.")});
        ok = false;
    }
    if (!ok)
        db.rollback();
    if (stored)
        *stored = ok;
    return reports;
}

bool TaskExchange::importTask(const ExchangedTask& task, QVector<Report>& reports)
{
    QString error, listError;
    qint64 taskId = -1;
    if (task.isScript) {
        taskId = m_tasks.insertScript(task.copy.taskname, task.script, int(TaskKind::Script), &error);
    } else {
        QStandardItemModel ext, files, dirs;
        TaskFile::fillModel(&ext, task.ext);
        TaskFile::fillModel(&files, task.files);
        TaskFile::fillModel(&dirs, task.dirs);
        CopyTaskParams copy = task.copy;
        copy.ext = &ext;
        copy.files = &files;
        copy.dirs = &dirs;
        taskId = m_tasks.insertCopyTask(copy, &error, &listError);
    }
    if (taskId == -1) {
        reports.append({listError, error});
        return false;
    }
    // A new task counts its schedule intervals from its creation, as one made in the editor; a failing stamp
    // only delays its first run, as it does there.
    if (!m_schedules.stampLastRun(taskId, m_clock.currentDateTime(), &error))
        reports.append({error, QString()});
    ScheduleParams schedule = task.schedule;
    schedule.index = taskId;
    if (!m_schedules.write(schedule, &error)) {
        reports.append({QString(), error});
        return false;
    }
    // A task that is not watched needs no row.
    if (task.staleDays != 0
        && !TaskHealthRecords::writeStaleDays(taskId, task.staleDays, m_clock.currentDateTime(), &error)) {
        reports.append({QString(), error});
        return false;
    }
    // A task that keeps every version needs no row either.
    if (!(task.versions == VersionPolicy()) && !VersionRecords::writeRules(taskId, task.versions, &error)) {
        reports.append({QString(), error});
        return false;
    }
    const bool keep = m_machineImport == MachineImport::KeepFile && task.hasMachine;
    if ((keep || m_machineImport == MachineImport::GiveTo)
        && !MachineRecords::setTaskMachine(taskId, keep ? task.machine : m_importMachine, &error)) {
        reports.append({QString(), error});
        return false;
    }
    return true;
}
