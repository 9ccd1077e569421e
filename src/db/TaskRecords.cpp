/*
 * Stores, changes and reads single tasks through the database's procedures. A copy task is one
 * record plus three lists of (text, mark) entries held in item models: copyTaskValues() gives the
 * record's parameters, and writeList(), clearList() and readList() handle the lists. Saving a copy
 * task runs in a transaction, since its lists take one call per entry; the other writes are single
 * procedure calls. readForCopy() combines the readers to prepare a duplicate, which is stored only
 * when an insert is called with it.
 */
#include "TaskRecords.h"

#include "CopyTaskRecord.h"
#include "MachineRecords.h"
#include "Sql.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QStandardItemModel>

namespace {

const QString selectFailed = QStringLiteral("выборки данных");
const QString updateFailed = QStringLiteral("обновления данных");

} // namespace

QString TaskRecords::listProcedure(ListKind kind)
{
    switch (kind) {
    case ListKind::Extensions:
        return QStringLiteral("ADD_EXTENSIONS");
    case ListKind::Files:
        return QStringLiteral("ADD_FILES");
    case ListKind::Dirs:
        return QStringLiteral("ADD_DIRS");
    }
    return QString();
}

// The 26 values in the parameter order that INSERT_NEW_RECORD and UPDATE_DATA share; they are
// bound by position. This is not the order of GET_DATA's columns: the name comes first here and
// fourth there, and the index is last here and third there. A new field needs its place in both,
// and the counts 26 and 27 at the calls must grow with it.
QVariantList TaskRecords::copyTaskValues(const CopyTaskParams& t)
{
    return {t.taskname,
            t.sourcefilesnames.join(QLatin1Char('\n')),
            t.destdir,
            t.create_add_dir,
            t.name_add_dir,
            t.docleardest,
            t.notrewrite,
            t.reWrite,
            t.exDate,
            t.ex_Date_Copy,
            t.condition,
            t.exSize,
            t.condition_2,
            t.ex_Size_Copy,
            t.sizeCombo,
            t.do_before,
            t.execute_before,
            t.execute_before_cmd,
            t.execute_before_dir,
            t.do_after,
            t.execute_after,
            t.execute_after_cmd,
            t.execute_after_dir,
            t.cmp_md5,
            t.noRecursive,
            t.index};
}

// Stops at the first list that fails and leaves the entries already written in place, so the
// caller's transaction has to undo them.
bool TaskRecords::writeLists(qint64 taskId, const CopyTaskParams& task, QString* error)
{
    return writeList(taskId, task.ext, ListKind::Extensions, error)
        && writeList(taskId, task.files, ListKind::Files, error) && writeList(taskId, task.dirs, ListKind::Dirs, error);
}

// Returns the new TaskId, or -1 on failure. When a list fails, `listError` takes the driver's text
// and `error` still gets the general line.
qint64 TaskRecords::insertCopyTask(const CopyTaskParams& task, QString* error, QString* listError)
{
    // The task and its lists are stored together or not at all. A closed connection is not opened here: that
    // is the connection check's to rebuild.
    QSqlDatabase db = QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false);
    qint64 id = -1;
    // With m_inCallersTransaction set, nothing is begun, committed or rolled back here: after -1
    // the caller has to roll back, as the record may be inserted already.
    const bool own = !m_inCallersTransaction;
    if (!own || db.transaction()) {
        {
            // The inner block ends the query before the transaction is committed or rolled back,
            // so that no open statement stands in the way.
            QSqlQuery query;
            if (Sql::run(query, Sql::selectProcedure(QStringLiteral("INSERT_NEW_RECORD"), 26), copyTaskValues(task))
                && query.first())
                id = Sql::int64(query, 0);
            query.clear();
        }
        // Done before the commit, so the machine is stored together with the task; its failure is
        // not reported and does not stop the insert.
        if (id != -1)
            giveNewTaskMachine(id);
        // The id counts only once the lists are written and, in a transaction of our own, the
        // commit has succeeded. Either failure turns it into -1, which leads to the rollback
        // below.
        if (id != -1 && !(writeLists(id, task, listError) && (!own || db.commit())))
            id = -1;
        if (id == -1 && own)
            db.rollback();
    }
    if (id == -1)
        Sql::failed(error,
                    Sql::procedureError(QStringLiteral("добавления данных."), QStringLiteral("INSERT_NEW_RECORD")));
    return id;
}

// Begins a transaction of its own whatever m_inCallersTransaction says. A list whose model is null
// ends up empty, because it is cleared all the same and writeList() then adds nothing.
bool TaskRecords::updateCopyTask(qint64 taskId, const CopyTaskParams& task, QString* error, QString* listError)
{
    // The record and its three lists change together: a failing row or a lost connection leaves all as it was.
    QSqlDatabase db = QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false);
    bool ok = db.transaction();
    if (ok) {
        {
            QSqlQuery query;
            // UPDATE_DATA takes the TaskId in front of the 26 shared values, hence 27 parameters.
            QVariantList values{taskId};
            values += copyTaskValues(task);
            ok = Sql::run(query, Sql::executeProcedure(QStringLiteral("UPDATE_DATA"), 27), values);
            query.clear();
        }
        // The old entries must go before the new ones are added, or both would stay in the list.
        // The commit comes last in the chain, so it runs only if each step before it succeeded.
        ok = ok && clearList(taskId, ListKind::Extensions, listError) && clearList(taskId, ListKind::Files, listError)
            && clearList(taskId, ListKind::Dirs, listError) && writeLists(taskId, task, listError) && db.commit();
        if (!ok)
            db.rollback();
    }
    if (!ok)
        return Sql::failed(error,
                           Sql::procedureError(updateFailed, QStringLiteral("UPDATE_DATA")) + QStringLiteral(". "));
    return true;
}

// One call stores the whole script task, so no transaction is begun here. Returns -1 on failure;
// the machine is given only to a task that was really inserted.
qint64 TaskRecords::insertScript(const QString& name, const QString& script, int index, QString* error)
{
    qint64 id = -1;
    {
        QSqlQuery query;
        if (Sql::run(query, Sql::selectProcedure(QStringLiteral("INSERT_NEW_SCRIPT"), 3), {name, script, index})
            && query.first())
            id = Sql::int64(query, 0);
        query.clear();
    }
    if (id == -1)
        Sql::failed(error, Sql::procedureError(updateFailed, QStringLiteral("INSERT_NEW_SCRIPT")) + QLatin1Char('.'));
    else
        giveNewTaskMachine(id);
    return id;
}

// Does nothing for a blank machine name or a database that is not shared. The null error pointer
// drops the report, so a new task counts as stored even if this step fails.
void TaskRecords::giveNewTaskMachine(qint64 taskId)
{
    if (!m_newTaskMachine.trimmed().isEmpty() && MachineRecords::isShared())
        MachineRecords::setTaskMachine(taskId, m_newTaskMachine, nullptr);
}

bool TaskRecords::updateScript(qint64 taskId, const QString& name, const QString& script, int index, QString* error)
{
    QSqlQuery query;
    if (!Sql::run(query, Sql::executeProcedure(QStringLiteral("EDIT_SCRIPT"), 4), {taskId, name, script, index}))
        return Sql::failed(error, Sql::procedureError(updateFailed, QStringLiteral("EDIT_SCRIPT")) + QLatin1Char('.'));
    query.clear();
    return true;
}

bool TaskRecords::deleteTask(qint64 taskId, QString* error)
{
    QSqlQuery query;
    if (!Sql::run(query, Sql::executeProcedure(QStringLiteral("DEL_REC"), 1), {taskId}))
        return Sql::failed(error,
                           Sql::procedureError(QStringLiteral("удаления данных"), QStringLiteral("DEL_REC"))
                               + QStringLiteral(". "));
    query.clear();
    return true;
}

// Writes the model's rows from top to bottom, column 0 as the text and column 1 as the mark. A
// null model means there is no list to write and counts as success.
bool TaskRecords::writeList(qint64 taskId, const QStandardItemModel* model, ListKind kind, QString* error)
{
    if (!model)
        return true;
    const QString statement = Sql::executeProcedure(listProcedure(kind), 3);
    QSqlQuery query;
    for (int row = 0; row < model->rowCount(); ++row) {
        const QString text = model->index(row, 0).data(Qt::EditRole).toString();
        const int mark = model->index(row, 1).data(Qt::EditRole).toInt();
        if (!Sql::run(query, statement, {taskId, text, mark}))
            return Sql::failed(error, Sql::driverFailure(query));
        query.clear();
    }
    return true;
}

bool TaskRecords::clearList(qint64 taskId, ListKind kind, QString* error)
{
    QSqlQuery query;
    // The procedure takes an empty text with an empty mark as "remove every entry".
    if (!Sql::run(query, Sql::executeProcedure(listProcedure(kind), 3), {taskId, QString(), QString()}))
        return Sql::failed(error, Sql::driverFailure(query));
    query.clear();
    return true;
}

// Fills `task` from GET_DATA and then its three models, each of which may be null. The models are
// emptied first, so after a failed read they hold no entries of the task read before.
bool TaskRecords::readCopyTask(qint64 taskId, CopyTaskParams& task, QString* error)
{
    for (QStandardItemModel* model : {task.ext, task.files, task.dirs}) {
        if (model) {
            model->clear();
            // clear() drops the columns too, and setData() in readList() needs both of them to
            // exist.
            model->setColumnCount(2);
        }
    }
    {
        QSqlQuery query;
        if (!Sql::run(query, Sql::selectProcedure(QStringLiteral("GET_DATA"), 1), {taskId}))
            return Sql::failed(error, Sql::procedureError(selectFailed, QStringLiteral("GET_DATA")));
        // Without a row every column reads as empty or 0.
        query.first();
        // A null column leaves the names `task` came with; otherwise the split undoes the join of
        // copyTaskValues().
        if (!Sql::isNull(query, 0))
            task.sourcefilesnames = Sql::text(query, 0).split(QLatin1Char('\n'));
        task.destdir = Sql::text(query, 1);
        task.index = Sql::int32(query, 2);
        task.taskname = Sql::text(query, 3);
        task.create_add_dir = Sql::int32(query, 4);
        task.name_add_dir = Sql::text(query, 5);
        task.docleardest = Sql::int32(query, 6);
        task.notrewrite = Sql::int32(query, 7);
        task.reWrite = Sql::int32(query, 8);
        task.exDate = Sql::int32(query, 9);
        task.ex_Date_Copy = Sql::text(query, 10);
        task.condition = Sql::int32(query, 11);
        task.exSize = Sql::int32(query, 12);
        task.condition_2 = Sql::int32(query, 13);
        // A 64-bit number in the database but text in the parameters; without a row it becomes
        // "0", not an empty text.
        task.ex_Size_Copy = QString::number(Sql::int64(query, 14));
        task.sizeCombo = Sql::int32(query, 15);
        task.do_before = Sql::int32(query, 16);
        // Program names, parameters and folders may need their surrounding blanks.
        task.execute_before = Sql::rawText(query, 17);
        task.execute_before_cmd = Sql::rawText(query, 18);
        task.execute_before_dir = Sql::rawText(query, 19);
        task.do_after = Sql::int32(query, 20);
        task.execute_after = Sql::rawText(query, 21);
        task.execute_after_cmd = Sql::rawText(query, 22);
        task.execute_after_dir = Sql::rawText(query, 23);
        task.cmp_md5 = Sql::int32(query, 24);
        task.noRecursive = Sql::int32(query, 25) != 0;
        query.clear();
    }
    return readList(taskId, task.ext, QStringLiteral("GET_EXT"), error)
        && readList(taskId, task.files, QStringLiteral("GET_FILES"), error)
        && readList(taskId, task.dirs, QStringLiteral("GET_DIRS"), error);
}

bool TaskRecords::readList(qint64 taskId, QStandardItemModel* model, const QString& procedure, QString* error)
{
    if (!model)
        return true;
    QSqlQuery query;
    if (!Sql::run(query, Sql::selectProcedure(procedure, 1), {taskId}))
        return Sql::failed(error, Sql::procedureError(selectFailed, procedure));
    while (query.next()) {
        // Each entry goes to the top, so the model holds the entries in the reverse of the stored order.
        model->insertRow(0);
        model->setData(model->index(0, 0), Sql::text(query, 0), Qt::EditRole);
        model->setData(model->index(0, 1), Sql::int32(query, 1), Qt::EditRole);
    }
    query.clear();
    return true;
}

// Tells a failed read (Unreadable, -1) from a missing task (None, 0). The number is cast as it is,
// so a value outside the enum would pass through to the caller.
TaskKind TaskRecords::readTaskKind(qint64 taskId, QString* error)
{
    QSqlQuery query;
    if (!Sql::run(query, Sql::selectProcedure(QStringLiteral("GET_TASK_TYPE"), 1), {taskId})) {
        Sql::failed(error, Sql::procedureError(selectFailed, QStringLiteral("GET_TASK_TYPE")));
        return TaskKind::Unreadable;
    }
    query.first();
    const auto kind = static_cast<TaskKind>(Sql::int32(query, 0));
    query.clear();
    return kind;
}

// A task without a script row gives an empty script and success; on failure `script` is left
// unchanged.
bool TaskRecords::readScript(qint64 taskId, QString& script, QString* error)
{
    QSqlQuery query;
    if (!Sql::run(query, Sql::selectProcedure(QStringLiteral("GET_SCRIPT"), 1), {taskId}))
        return Sql::failed(error, Sql::procedureError(selectFailed, QStringLiteral("GET_SCRIPT")));
    query.first();
    script = Sql::text(query, 0);
    query.clear();
    return true;
}

QString TaskRecords::unreadScript()
{
    return QStringLiteral("Ошибка получения данных из базы");
}

// Carries on after a failed read and gathers the messages in `errors`, which must not be null, so
// that the caller gets whatever could be read. `script` is written for script tasks only.
TaskKind TaskRecords::readForCopy(qint64 taskId, CopyTaskRecord& copy, QString& script, QStringList* errors)
{
    QString error;
    const TaskKind kind = readTaskKind(taskId, &error);
    if (kind == TaskKind::Unreadable)
        errors->append(error);
    if (!readCopyTask(taskId, copy.params, &error))
        errors->append(error);
    copy.params.taskname += QStringLiteral(" копия");
    // Replaces the index readCopyTask() took from the record with the kind just read: 2 for a
    // script, and -1 if the kind could not be read.
    copy.params.index = int(kind);
    // When the script cannot be read, the error text takes its place, so the caller can recognise
    // it by comparing with unreadScript().
    if (kind == TaskKind::Script && !readScript(taskId, script, &error)) {
        errors->append(error);
        script = unreadScript();
    }
    return kind;
}
