#include "mainwindow/TaskFileCommands.h"

#include "desktop/Dialogs.h"
#include "exchange/TaskExchange.h"
#include "mainwindow/WaitSplash.h"

TaskFileCommands::TaskFileCommands(QWidget* parent, TaskRecords& tasks, ScheduleRecords& schedules, const Clock& clock,
                                   std::function<void(const QString&)> console)
    : m_parent(parent)
    , m_tasks(tasks)
    , m_schedules(schedules)
    , m_clock(clock)
    , m_console(std::move(console))
{
}

void TaskFileCommands::exportTasks(const QVector<qint64>& taskIds)
{
    Dialogs& dialogs = Dialogs::instance();
    if (taskIds.isEmpty())
        return dialogs.information(m_parent, QStringLiteral("Внимание !"), QStringLiteral("Ничего не выбрано."));
    bool confirmed = false;
    const QString fileName
        = dialogs.getText(m_parent, QStringLiteral("Введите имя файла:"), QString(), QString(), &confirmed);
    if (!confirmed)
        return;
    QString error;
    TaskExchange exchange(m_tasks, m_schedules, m_clock);
    QStringList consoleLines;
    WaitSplash splash(m_parent);
    splash.showOver(QStringLiteral("Экспорт данных..."));
    const bool written = exchange.saveToFile(fileName, taskIds, &consoleLines, &error);
    splash.close();
    for (const QString& line : consoleLines)
        m_console(line);
    if (!written)
        return dialogs.critical(m_parent, QStringLiteral("Ошибка записи в файл !"), error);
    dialogs.information(m_parent, QStringLiteral("Сохранение файла"),
                        QStringLiteral("Файл ") + exchange.filePath() + QStringLiteral(" сохранен !"));
}

bool TaskFileCommands::importTasks()
{
    Dialogs& dialogs = Dialogs::instance();
    const QString fileName
        = dialogs.getOpenFileName(m_parent, QStringLiteral("Выберите файл с базой данных"), QString(), QString());
    if (fileName.isEmpty())
        return true;
    TaskExchange exchange(m_tasks, m_schedules, m_clock);
    QString error;
    if (!exchange.openFile(fileName, QIODevice::ReadOnly | QIODevice::Text, &error)) {
        dialogs.critical(m_parent, QStringLiteral("Ошибка записи в файл !"), error);
        return false;
    }
    WaitSplash splash(m_parent);
    splash.showOver(QStringLiteral("Импорт данных"));
    // The whole file is read and checked first, so that a damaged one stores nothing.
    QVector<ExchangedTask> tasks;
    const bool readable = exchange.readFile(tasks, &error);
    QVector<TaskExchange::Report> reports;
    bool stored = false;
    if (readable)
        reports = exchange.importTasks(tasks, &stored);
    splash.close();
    if (!readable) {
        dialogs.critical(m_parent, QStringLiteral("Ошибка чтения файла !"), error);
        return false;
    }
    for (const TaskExchange::Report& report : reports) {
        if (!report.consoleLine.isEmpty())
            m_console(report.consoleLine);
        if (!report.box.isEmpty())
            dialogs.information(m_parent, QStringLiteral("Внимание"), report.box);
    }
    const QString outcome
        = stored ? QStringLiteral(" завершен !") : QStringLiteral(" не выполнен, задания не добавлены !");
    dialogs.information(m_parent, QStringLiteral("Импорт данных"),
                        QStringLiteral("Импорт из ") + exchange.filePath() + outcome);
    return true;
}
