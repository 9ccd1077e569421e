#include "headless/TaskListing.h"

#include "core/TaskTableModel.h"
#include "db/ScheduleRecords.h"

namespace TaskListing {

QString kindText(int kind)
{
    switch (TaskKind(kind)) {
    case TaskKind::Copy:
        return QStringLiteral("копирование");
    case TaskKind::Script:
        return QStringLiteral("скрипт");
    default:
        return QStringLiteral("неизвестный тип ") + QString::number(kind);
    }
}

QStringList lines(const TaskTableModel& tasks, const QHash<qint64, PassRecord>& records)
{
    QStringList out;
    const QChar tab = QLatin1Char('\t');
    for (int row = 0; row < tasks.rowCount(); ++row) {
        const qint64 taskId = tasks.taskIdAt(row);
        const auto record = records.constFind(taskId);
        const bool known = record != records.cend();
        const QString status = tasks.statusText(taskId);
        const QDateTime lastRun = known ? record->lastRun : QDateTime();
        out.append(
            QString::number(taskId) + tab + kindText(int(tasks.kindOf(taskId))) + tab + tasks.nameOf(taskId) + tab
            + ((known ? record->schedule.enable_scheduler != 0 : tasks.scheduleOn(taskId))
                   ? QStringLiteral("расписание вкл")
                   : QStringLiteral("расписание выкл"))
            + tab + (status.isEmpty() ? QStringLiteral("-") : status) + tab
            + (lastRun.isValid() ? lastRun.toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")) : QStringLiteral("-")));
    }
    return out;
}

} // namespace TaskListing
