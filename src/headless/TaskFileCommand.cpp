/*
 * Carries out the two task file commands on an open engine and turns each outcome into an exit
 * code. Both go through a TaskExchange built on the engine's own records and clock; success is
 * told through `output`, while reports and failures go through `errors`. Input that cannot be used
 * gives exitBadInput, and work that could not be done gives exitFailure.
 */
#include "headless/TaskFileCommand.h"

#include "core/EngineCore.h"
#include "exchange/TaskExchange.h"
#include "headless/CommandLine.h"
#include "headless/TaskSelection.h"

#include <QFileInfo>

namespace TaskFileCommand {

int importFile(EngineCore& core, const QString& fileName, const Output& output, const Output& errors)
{
    TaskExchange exchange(core.taskRecords(), core.scheduleRecords(), core.clock());
    QString error;
    if (!exchange.openFile(fileName, QIODevice::ReadOnly | QIODevice::Text, &error)) {
        errors(QStringLiteral("Ошибка чтения файла ! ") + fileName + QStringLiteral(": ") + error);
        return CommandLine::exitBadInput;
    }
    // The whole file is read and checked first, so that a damaged one stores nothing.
    QVector<ExchangedTask> tasks;
    if (!exchange.readFile(tasks, &error)) {
        errors(QStringLiteral("Ошибка чтения файла ! ") + exchange.filePath() + QStringLiteral(": ") + error);
        return CommandLine::exitBadInput;
    }
    bool stored = false;
    // The reports are printed before `stored` is looked at, so the reasons for a failed import
    // stand above the line that says nothing was added.
    const QVector<TaskExchange::Report> reports = exchange.importTasks(tasks, &stored);
    for (const TaskExchange::Report& report : reports) {
        if (!report.consoleLine.isEmpty())
            errors(report.consoleLine);
        if (!report.box.isEmpty())
            errors(QStringLiteral("Внимание: ") + report.box);
    }
    if (!stored) {
        errors(QStringLiteral("Импорт из ") + exchange.filePath()
               + QStringLiteral(" не выполнен, задания не добавлены !"));
        return CommandLine::exitFailure;
    }
    output(QStringLiteral("Импорт из ") + exchange.filePath() + QStringLiteral(" завершен !"));
    return CommandLine::exitSuccess;
}

int exportFile(EngineCore& core, const QString& fileName, const QStringList& names, const Output& output,
               const Output& errors)
{
    QVector<qint64> taskIds;
    QString error;
    // Without names the tasks are taken in the table's row order, with them in the order named.
    if (names.isEmpty()) {
        for (int row = 0; row < core.tasks().rowCount(); ++row)
            taskIds.append(core.tasks().taskIdAt(row));
    } else if (!TaskSelection::resolve(core.tasks(), names, &taskIds, &error)) {
        errors(error);
        return CommandLine::exitBadInput;
    }
    // Only an empty task table leads here, since a list of names that resolves gives at least one
    // TaskId.
    if (taskIds.isEmpty()) {
        errors(QStringLiteral("Ничего не выбрано.") + QStringLiteral(" В базе данных нет заданий."));
        return CommandLine::exitFailure;
    }
    // The absolute path serves the messages alone, showing where a relative name ended up; the
    // writer gets the name as it was typed.
    const QString path = QFileInfo(fileName).absoluteFilePath();
    TaskExchange exchange(core.taskRecords(), core.scheduleRecords(), core.clock());
    QStringList consoleLines;
    const bool written = exchange.saveToFile(fileName, taskIds, &consoleLines, &error);
    // Printed whether or not the file was written, so a successful export can still leave lines
    // among the errors.
    for (const QString& line : qAsConst(consoleLines))
        errors(line);
    if (!written) {
        errors(QStringLiteral("Ошибка записи в файл ! ") + path + QStringLiteral(": ") + error);
        return CommandLine::exitFailure;
    }
    output(QStringLiteral("Файл ") + path + QStringLiteral(" сохранен !"));
    return CommandLine::exitSuccess;
}

} // namespace TaskFileCommand
