/*
 * Turns the arguments of a command line into TaskIds, one after another, and gives up at the first
 * that fits no task or several. The list may then hold the ones found so far, so it counts only
 * after true.
 */
#include "headless/TaskSelection.h"

#include "core/TaskTableModel.h"

namespace TaskSelection {

bool resolve(const TaskTableModel& tasks, const QStringList& names, QVector<qint64>* taskIds, QString* error)
{
    taskIds->clear();
    for (const QString& name : names) {
        bool isNumber = false;
        const qint64 asId = name.toLongLong(&isNumber);
        // A number is a TaskId only if the table has such a row; otherwise 0 sends it on to the
        // names, so a task called "2024" is still found when no task has that number.
        qint64 found = isNumber && tasks.rowOf(asId) >= 0 ? asId : 0;
        if (found == 0) {
            QVector<qint64> named;
            for (int row = 0; row < tasks.rowCount(); ++row) {
                const qint64 taskId = tasks.taskIdAt(row);
                if (tasks.nameOf(taskId) == name)
                    named.append(taskId);
            }
            if (named.size() > 1) {
                QStringList ids;
                for (qint64 taskId : qAsConst(named))
                    ids.append(QString::number(taskId));
                *error = QStringLiteral("Имя «") + name + QStringLiteral("» неоднозначно: так названы задания ")
                    + ids.join(QStringLiteral(", ")) + QStringLiteral(". Укажите номер задания");
                return false;
            }
            if (named.isEmpty()) {
                *error = QStringLiteral("Задание «") + name
                    + QStringLiteral("» не найдено в базе данных: укажите номер задания или его точное имя "
                                     "(rendal --list)");
                return false;
            }
            found = named.first();
        }
        // The same task can be named by number and by name: "5 Backup", where Backup is task 5,
        // gives one entry.
        if (!taskIds->contains(found))
            taskIds->append(found);
    }
    return true;
}

} // namespace TaskSelection
