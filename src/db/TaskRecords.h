#pragma once

#include "CopyTaskParams.h"

#include <QString>
#include <QVariantList>

#include <functional>

class QStandardItemModel;
class QWidget;

// Stores and reads copy and script tasks through their stored procedures. Failures of the writes the user
// started are shown in a box over `boxParent`; failures of reads and list writes go to the console.
class TaskRecords
{
public:
    enum class ListKind
    {
        Extensions,
        Files,
        Dirs
    };

    TaskRecords(QWidget* boxParent, std::function<void(const QString&)> console);

    // INSERT_NEW_RECORD, then the lists ext, files and dirs, in one transaction. Answers the new TaskId, or -1
    // when any of it failed, and then nothing is stored.
    qint64 insertCopyTask(const CopyTaskParams& task);
    // UPDATE_DATA, then every list cleared and written again, in one transaction; on any failure nothing changes.
    bool updateCopyTask(qint64 taskId, const CopyTaskParams& task);
    qint64 insertScript(const QString& name, const QString& script, int index);
    bool updateScript(qint64 taskId, const QString& name, const QString& script, int index);

    // One row per model row (column 0 text, column 1 mark); the first failing row ends this list and answers false.
    bool writeList(qint64 taskId, const QStandardItemModel* model, ListKind kind);
    // Removes every entry of the list.
    bool clearList(qint64 taskId, ListKind kind);

    // Fills `task` and its three models (emptied and given two columns first); a model left null is not read.
    bool readCopyTask(qint64 taskId, CopyTaskParams& task);
    // 1 copy task, 2 script task, -1 when the read failed.
    int readTaskKind(qint64 taskId);
    // The script text, or "Ошибка получения данных из базы" when the read failed.
    QString readScript(qint64 taskId);

    static QString listProcedure(ListKind kind);
    // The 26 values in the order INSERT_NEW_RECORD takes them; UPDATE_DATA takes the TaskId before them.
    static QVariantList copyTaskValues(const CopyTaskParams& task);

private:
    void box(const QString& text);
    bool readList(qint64 taskId, QStandardItemModel* model, const QString& procedure);

    QWidget* m_boxParent;
    std::function<void(const QString&)> m_console;
};
