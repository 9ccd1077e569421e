#include "TaskExchange.h"

#include "TaskFile.h"
#include "db/MachineRecords.h"
#include "db/ScheduleRecords.h"
#include "db/Sql.h"
#include "db/TaskExportRecords.h"
#include "db/TaskHealthRecords.h"
#include "db/TaskRecords.h"
#include "db/VersionRecords.h"
#include "job/TimeText.h"
#include "platform/Clock.h"

#include <QFileInfo>
#include <QSaveFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardItemModel>

#include <utility>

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
    if (!TaskExportRecords::read(taskIds, stored, nullptr)
        || (shared && !MachineRecords::readTaskMachines(machines, nullptr, nullptr)))
        stored.clear();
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

namespace {

// A statement prepared at its first use and executed again for each task of an import, since preparing it costs the
// engine several times what executing it does.
class PreparedStatement
{
public:
    explicit PreparedStatement(QString text)
        : m_text(std::move(text))
    {
    }

    bool run(const QVariantList& values)
    {
        if (!m_prepared) {
            m_query.setForwardOnly(true);
            if (!m_query.prepare(m_text))
                return false;
            m_prepared = true;
        }
        return Sql::runPrepared(m_query, values);
    }

    // The new TaskId an insert answers, -1 without one.
    qint64 newId(const QVariantList& values) { return run(values) && m_query.next() ? Sql::int64(m_query, 0) : -1; }

    const QSqlQuery& query() const { return m_query; }

private:
    QString m_text;
    QSqlQuery m_query;
    bool m_prepared = false;
};

} // namespace

// The statements of an import, each prepared once for all its tasks, inside the import's transaction: they are
// destroyed before it ends, since a statement keeps the transaction it first ran in.
struct TaskExchange::ImportStatements
{
    // Executed rather than selected, the inserts answer their new TaskId without a cursor, which the driver would not
    // close before the next task.
    PreparedStatement copy{Sql::executeProcedure(QStringLiteral("INSERT_NEW_RECORD"), 26)};
    PreparedStatement script{Sql::executeProcedure(QStringLiteral("INSERT_NEW_SCRIPT"), 3)};
    PreparedStatement ext{Sql::executeProcedure(TaskRecords::listProcedure(TaskRecords::ListKind::Extensions), 3)};
    PreparedStatement files{Sql::executeProcedure(TaskRecords::listProcedure(TaskRecords::ListKind::Files), 3)};
    PreparedStatement dirs{Sql::executeProcedure(TaskRecords::listProcedure(TaskRecords::ListKind::Dirs), 3)};
    PreparedStatement stamp{Sql::executeProcedure(QStringLiteral("SET_LAST_RUN_TIME"), 2)};
    PreparedStatement schedule{Sql::executeProcedure(QStringLiteral("SETUP_SCHEDULER"), 25)};
    PreparedStatement staleDays{Sql::executeProcedure(QStringLiteral("SET_STALE_DAYS"), 3)};
    PreparedStatement versions{Sql::executeProcedure(QStringLiteral("SET_VERSION_RULES"), 6)};
};

QVector<TaskExchange::Report> TaskExchange::importTasks(const QVector<ExchangedTask>& tasks, bool* stored)
{
    QVector<Report> reports;
    // One transaction for the whole file: a task the database refuses leaves none of the others behind, so that
    // trying the file again cannot store a task twice.
    QSqlDatabase db = QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false);
    bool ok = db.transaction();
    if (!ok)
        reports.append({db.lastError().text(), QStringLiteral("Ошибка начала транзакции импорта.")});
    if (ok) {
        ImportStatements statements;
        for (int i = 0; ok && i < tasks.size(); ++i)
            ok = importTask(tasks.at(i), statements, reports);
    }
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

bool TaskExchange::importTask(const ExchangedTask& task, ImportStatements& statements, QVector<Report>& reports)
{
    // The same statements, values and reports as TaskRecords, ScheduleRecords, TaskHealthRecords and VersionRecords
    // use for one task, each prepared once for the whole file.
    QString listError;
    qint64 taskId = -1;
    if (task.isScript) {
        taskId = statements.script.newId({task.copy.taskname, task.script, int(TaskKind::Script)});
        if (taskId == -1) {
            reports.append(
                {QString(),
                 Sql::procedureError(QStringLiteral("обновления данных"), QStringLiteral("INSERT_NEW_SCRIPT"))
                     + QLatin1Char('.')});
            return false;
        }
        giveNewTaskMachine(taskId);
    } else {
        taskId = statements.copy.newId(TaskRecords::copyTaskValues(task.copy));
        if (taskId != -1) {
            giveNewTaskMachine(taskId);
            const std::pair<PreparedStatement*, const FilterEntries*> lists[]
                = {{&statements.ext, &task.ext}, {&statements.files, &task.files}, {&statements.dirs, &task.dirs}};
            for (const auto& list : lists) {
                for (const FilterEntry& entry : *list.second) {
                    if (!list.first->run({taskId, entry.text, entry.mark.toInt()})) {
                        listError = Sql::driverFailure(list.first->query());
                        taskId = -1;
                        break;
                    }
                }
                if (taskId == -1)
                    break;
            }
        }
        if (taskId == -1) {
            reports.append(
                {listError,
                 Sql::procedureError(QStringLiteral("добавления данных."), QStringLiteral("INSERT_NEW_RECORD"))});
            return false;
        }
    }
    // A new task counts its schedule intervals from its creation, as one made in the editor; a failing stamp
    // only delays its first run, as it does there.
    const QDateTime now = m_clock.currentDateTime();
    if (!statements.stamp.run({taskId, now.toString(QLatin1String(TimeText::LastRunFormat))}))
        reports.append({Sql::procedureError(QStringLiteral("обновления данных"), QStringLiteral("SET_LAST_RUN_TIME"))
                            + QLatin1Char('.'),
                        QString()});
    ScheduleParams schedule = task.schedule;
    schedule.index = taskId;
    QVariantList scheduleValues{taskId};
    scheduleValues += ScheduleRecords::scheduleValues(schedule);
    if (!statements.schedule.run(scheduleValues)) {
        reports.append({QString(),
                        Sql::procedureError(QStringLiteral("обновления данных"), QStringLiteral("SETUP_SCHEDULER"))
                            + QLatin1Char('.')});
        return false;
    }
    // A task that is not watched needs no row.
    if (task.staleDays != 0 && !statements.staleDays.run({taskId, task.staleDays, now})) {
        reports.append(
            {QString(), Sql::procedureError(QStringLiteral("записи данных"), QStringLiteral("SET_STALE_DAYS"))});
        return false;
    }
    // A task that keeps every version needs no row either.
    const VersionPolicy& v = task.versions;
    if (!(v == VersionPolicy())
        && !statements.versions.run(
            {taskId, v.link_versions ? 1 : 0, v.keep_last, v.keep_daily, v.keep_weekly, v.keep_monthly})) {
        reports.append(
            {QString(), Sql::procedureError(QStringLiteral("записи данных"), QStringLiteral("SET_VERSION_RULES"))});
        return false;
    }
    QString error;
    const bool keep = m_machineImport == MachineImport::KeepFile && task.hasMachine;
    if ((keep || m_machineImport == MachineImport::GiveTo)
        && !MachineRecords::setTaskMachine(taskId, keep ? task.machine : m_importMachine, &error)) {
        reports.append({QString(), error});
        return false;
    }
    return true;
}

void TaskExchange::giveNewTaskMachine(qint64 taskId)
{
    // As TaskRecords gives a new task the computer it is made on; a machine that cannot be stored leaves the task to
    // every computer.
    if (!m_tasks.newTaskMachine().trimmed().isEmpty() && MachineRecords::isShared())
        MachineRecords::setTaskMachine(taskId, m_tasks.newTaskMachine(), nullptr);
}
