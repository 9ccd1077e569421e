#pragma once

#include "CopyTaskParams.h"
#include "TaskKind.h"

#include <QString>
#include <QStringList>
#include <QVariantList>

class CopyTaskRecord;
class QStandardItemModel;

// Stores and reads copy and script tasks through their stored procedures. A failing operation answers so and
// puts its report into `error`; the caller shows it in a box or writes it to the console.
class TaskRecords
{
public:
    enum class ListKind
    {
        Extensions,
        Files,
        Dirs
    };

    // INSERT_NEW_RECORD, then the lists ext, files and dirs, in one transaction. Answers the new TaskId, or -1
    // when any of it failed, and then nothing is stored. When a list statement failed, `listError` gets its
    // driver report besides the procedure's report in `error`.
    qint64 insertCopyTask(const CopyTaskParams& task, QString* error, QString* listError = nullptr);
    // UPDATE_DATA, then every list cleared and written again, in one transaction; on any failure nothing changes.
    bool updateCopyTask(qint64 taskId, const CopyTaskParams& task, QString* error, QString* listError = nullptr);
    qint64 insertScript(const QString& name, const QString& script, int index, QString* error);
    bool updateScript(qint64 taskId, const QString& name, const QString& script, int index, QString* error);
    // DEL_REC: the task goes, and with it whatever the database keeps of it.
    bool deleteTask(qint64 taskId, QString* error);

    // One row per model row (column 0 text, column 1 mark); the first failing row ends this list and answers false.
    bool writeList(qint64 taskId, const QStandardItemModel* model, ListKind kind, QString* error);
    // Removes every entry of the list.
    bool clearList(qint64 taskId, ListKind kind, QString* error);

    // Fills `task` and its three models (emptied and given two columns first); a model left null is not read.
    bool readCopyTask(qint64 taskId, CopyTaskParams& task, QString* error);
    // Unreadable when the read failed; None when there is no such task.
    TaskKind readTaskKind(qint64 taskId, QString* error);
    bool readScript(qint64 taskId, QString& script, QString* error);
    // The text a script that cannot be read is shown as.
    static QString unreadScript();
    // Task `taskId` read for a copy of it: answers its kind; `copy` gets its content under its name with " копия"
    // (its `index` the kind) and, for a script task, `script` its script. Each read that fails adds its report to
    // `errors`, in the order of the reads, and leaves its part empty; a script that cannot be read becomes
    // unreadScript().
    TaskKind readForCopy(qint64 taskId, CopyTaskRecord& copy, QString& script, QStringList* errors);

    // While set, insertCopyTask joins the transaction its caller opened on the default connection, and leaves
    // commit and rollback to that caller, so that many tasks can be stored together or not at all.
    void setInCallersTransaction(bool on) { m_inCallersTransaction = on; }
    // The machine a task stored on a database several computers share is given to (see MachineRecords::isShared):
    // the computer it is made on. Empty gives new tasks no machine.
    void setNewTaskMachine(const QString& machine) { m_newTaskMachine = machine; }
    const QString& newTaskMachine() const { return m_newTaskMachine; }

    static QString listProcedure(ListKind kind);
    // The 26 values in the order INSERT_NEW_RECORD takes them; UPDATE_DATA takes the TaskId before them.
    static QVariantList copyTaskValues(const CopyTaskParams& task);

private:
    bool readList(qint64 taskId, QStandardItemModel* model, const QString& procedure, QString* error);
    bool writeLists(qint64 taskId, const CopyTaskParams& task, QString* error);

    // A machine that cannot be stored leaves the task to every computer, as a task of an older database is.
    void giveNewTaskMachine(qint64 taskId);

    bool m_inCallersTransaction = false;
    QString m_newTaskMachine;
};
