/*
 * Walks the user through exporting tasks to an XML file and importing them again, with the
 * pickers, questions and result boxes, while TaskExchange reads, writes and stores. An export
 * completes the picked name, asks before replacing a file the picker did not ask about, writes,
 * and remembers the folder. An import reads the whole file, drops tasks whose taken names the user
 * skips, settles the computers of the tasks left, and only then asks for them to be stored. The
 * question about computers needs an earlier setMachine call, since the database counts as not
 * shared until then.
 */
#include "mainwindow/TaskFileCommands.h"

#include "app/ProgramSettings.h"
#include "db/MachineRecords.h"
#include "desktop/Dialogs.h"
#include "exchange/TaskExchange.h"
#include "mainwindow/WaitSplash.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QSettings>

namespace {

QString taskFileFilter()
{
    return QStringLiteral("Файлы заданий (*.xml)");
}

} // namespace

// The records and the clock are kept as references and the settings as a plain pointer, so all of
// them must outlive this object. The console function is called without a check, so it must not be
// empty.
TaskFileCommands::TaskFileCommands(QWidget* parent, TaskRecords& tasks, ScheduleRecords& schedules, const Clock& clock,
                                   std::function<void(const QString&)> console, QSettings* settings)
    : m_parent(parent)
    , m_tasks(tasks)
    , m_schedules(schedules)
    , m_clock(clock)
    , m_console(std::move(console))
    , m_settings(settings)
{
}

QString TaskFileCommands::startFolder() const
{
    // Without settings the folder is empty, which the test below treats like a folder that is
    // gone.
    const QString folder = m_settings ? SettingsFile::read(*m_settings).last_export_folder : QString();
    // A folder removed since the export would open the picker somewhere the user did not choose.
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        return QDir::homePath();
    return folder;
}

// Looks only at whether there is a suffix, not which one: "plan" becomes "plan.xml", while
// "plan.txt" and "plan.v2" stay as they are.
QString TaskFileCommands::exportFileName(const QString& picked)
{
    if (QFileInfo(picked).suffix().isEmpty())
        return picked + QStringLiteral(".xml");
    return picked;
}

void TaskFileCommands::exportTasks(const QVector<qint64>& taskIds)
{
    Dialogs& dialogs = Dialogs::instance();
    if (taskIds.isEmpty())
        return dialogs.information(m_parent, QStringLiteral("Внимание !"), QStringLiteral("Ничего не выбрано."));
    const QString picked
        = dialogs.getSaveFileName(m_parent, QStringLiteral("Введите имя файла:"), startFolder(), taskFileFilter());
    if (picked.isEmpty())
        return;
    // Picking "plan" beside an existing "plan.xml" leads to a second question here. An answer
    // other than the first button leaves before anything is written.
    const QString fileName = exportFileName(picked);
    // The picker asked about replacing the name it was given, not about the one with the extension added.
    if (fileName != picked && QFileInfo::exists(fileName)
        && dialogs.choose(m_parent, QStringLiteral("Сохранение файла"),
                          QStringLiteral("Файл ") + QFileInfo(fileName).absoluteFilePath()
                              + QStringLiteral(" уже существует. Заменить его ?"),
                          {QStringLiteral("Заменить"), QStringLiteral("Отмена")})
            != 0)
        return;
    QString error;
    TaskExchange exchange(m_tasks, m_schedules, m_clock);
    QStringList consoleLines;
    WaitSplash splash(m_parent);
    splash.showOver(QStringLiteral("Экспорт данных..."));
    const bool written = exchange.saveToFile(fileName, taskIds, &consoleLines, &error);
    // Closed before the console lines and the boxes, so that the splash does not stand over a box
    // waiting for an answer.
    splash.close();
    // The lines go out before the result is looked at, so a failed export reports them too.
    for (const QString& line : consoleLines)
        m_console(line);
    if (!written)
        return dialogs.critical(m_parent, QStringLiteral("Ошибка записи в файл !"), error);
    // Reached only after a successful write, so a failed export leaves the remembered folder
    // alone.
    if (m_settings)
        SettingsFile::writeLastExportFolder(*m_settings, QFileInfo(exchange.filePath()).absolutePath());
    dialogs.information(m_parent, QStringLiteral("Сохранение файла"),
                        QStringLiteral("Файл ") + exchange.filePath() + QStringLiteral(" сохранен !"));
}

bool TaskFileCommands::importTasks()
{
    Dialogs& dialogs = Dialogs::instance();
    const QString fileName
        = dialogs.getOpenFileName(m_parent, QStringLiteral("Выберите файл с базой данных"), startFolder(),
                                  taskFileFilter() + QStringLiteral(";;Все файлы (*)"));
    // A cancelled picker answers true, like a finished import; false is kept for a file that
    // cannot be opened or read.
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
    QStringList names;
    QString namesError;
    // The stored names are asked for only after a readable file. Past the return for an unreadable
    // one, a false value therefore means that the names alone failed.
    const bool namesRead = readable && exchange.storedNames(names, &namesError);
    splash.close();
    if (!readable) {
        dialogs.critical(m_parent, QStringLiteral("Ошибка чтения файла !"), error);
        return false;
    }
    // Names that cannot be read cannot be compared; the tasks are stored, as they were before the question.
    if (!namesRead)
        m_console(namesError);
    // Stays 0 when the names could not be read, because no task is then compared or skipped.
    int skipped = 0;
    if (namesRead)
        tasks = confirmTakenNames(tasks, names, &skipped);
    int machineMode = int(TaskExchange::MachineImport::AsStored);
    // Runs on the tasks left after the name questions, so a computer named only by skipped tasks
    // raises no question. Cancelling here drops the answers already given, and nothing is stored.
    if (!chooseMachines(tasks, &machineMode))
        return true;
    // Has to come before importTasks, which is given the tasks but not the choice about computers.
    exchange.setMachineImport(TaskExchange::MachineImport(machineMode), m_thisMachine);
    splash.showOver(QStringLiteral("Импорт данных"));
    bool stored = false;
    const QVector<TaskExchange::Report> reports = exchange.importTasks(tasks, &stored);
    splash.close();
    for (const TaskExchange::Report& report : reports) {
        if (!report.consoleLine.isEmpty())
            m_console(report.consoleLine);
        if (!report.box.isEmpty())
            dialogs.information(m_parent, QStringLiteral("Внимание"), report.box);
    }
    QString outcome = stored ? QStringLiteral(" завершен !") : QStringLiteral(" не выполнен, задания не добавлены !");
    // The count is added only to a successful outcome; the other text already says that no tasks
    // were added.
    if (stored && skipped > 0)
        outcome += QStringLiteral("\nПропущено заданий с уже существующими именами: ") + QString::number(skipped);
    dialogs.information(m_parent, QStringLiteral("Импорт данных"),
                        QStringLiteral("Импорт из ") + exchange.filePath() + outcome);
    return true;
}

// Goes through the file in order and adds each kept name to the taken ones, so repeats inside the
// file are caught too. With "A" stored and a file holding A, B, B, the first A is asked about, the
// first B is kept silently and the second B is asked about. The counter is only increased, so the
// caller must start it at 0.
QVector<ExchangedTask> TaskFileCommands::confirmTakenNames(const QVector<ExchangedTask>& tasks,
                                                           const QStringList& storedNames, int* skipped)
{
    enum class Answer
    {
        Ask,
        AddAll,
        SkipAll
    };
    // Holds for one call only: the next import asks again.
    Answer always = Answer::Ask;
    // A set: an import of thousands of tasks into a database of thousands looks every name up once.
    QSet<QString> taken(storedNames.cbegin(), storedNames.cend());
    QVector<ExchangedTask> kept;
    for (const ExchangedTask& task : tasks) {
        // Only the file's name is trimmed here, and the comparison is case-sensitive. The task
        // itself is kept with its name unchanged.
        const QString name = task.copy.taskname.trimmed();
        bool add = !taken.contains(name);
        if (!add && always == Answer::Ask) {
            const int choice = Dialogs::instance().choose(
                m_parent, QStringLiteral("Импорт данных"),
                QStringLiteral("Задание с именем «") + name
                    + QStringLiteral("» уже есть. Добавить задание с этим именем из файла ?"),
                {QStringLiteral("Добавить"), QStringLiteral("Добавить все"), QStringLiteral("Пропустить все"),
                 QStringLiteral("Пропустить")});
            // The numbers follow the button order: 0 adds this task, 1 adds it and every later
            // clash, 2 skips it and every later clash. Any other answer skips this task alone, and
            // the next clash asks again.
            add = choice == 0 || choice == 1;
            if (choice == 1)
                always = Answer::AddAll;
            else if (choice == 2)
                always = Answer::SkipAll;
        } else if (!add) {
            add = always == Answer::AddAll;
        }
        if (add) {
            kept.append(task);
            taken.insert(name);
        } else {
            ++*skipped;
        }
    }
    return kept;
}

QString TaskFileCommands::machineQuestion(const QStringList& machines, const QString& thisMachine)
{
    return QStringLiteral("Задания файла закреплены за компьютерами: ") + machines.join(QStringLiteral(", "))
        + QStringLiteral(".\nОставить их за этими компьютерами или передать этому компьютеру (") + thisMachine
        + QStringLiteral(") ?");
}

// Sets the mode on every path, but it counts only when the answer is true. AsStored is for a
// database that is not shared or tasks that name no computer; KeepFile and GiveTo are for tasks
// that do.
bool TaskFileCommands::chooseMachines(const QVector<ExchangedTask>& tasks, int* mode)
{
    *mode = int(TaskExchange::MachineImport::AsStored);
    if (!m_shared)
        return true;
    QStringList others;
    bool named = false;
    for (const ExchangedTask& task : tasks) {
        // A task without the computer entry differs from one whose entry is empty: the first is
        // passed over, the second counts as named and appears in the question as any computer.
        if (!task.hasMachine)
            continue;
        named = true;
        const QString machine = task.machine.isEmpty() ? QStringLiteral("любой компьютер") : task.machine;
        // The comparison with this computer uses the raw name, the search for repeats the shown
        // label. Each label is listed once, in the order of its first task.
        if (!MachineRecords::sameMachine(task.machine, m_thisMachine) && !others.contains(machine))
            others << machine;
    }
    // A file made before tasks had computers, or one that names only this one, needs no question.
    if (!named)
        return true;
    *mode = int(TaskExchange::MachineImport::KeepFile);
    if (others.isEmpty())
        return true;
    const int choice
        = Dialogs::instance().choose(m_parent, QStringLiteral("Импорт данных"), machineQuestion(others, m_thisMachine),
                                     {QStringLiteral("Оставить компьютеры файла"),
                                      QStringLiteral("Передать этому компьютеру"), QStringLiteral("Отмена")});
    // Whatever is not one of the first two buttons counts as a cancel, so a box closed without a
    // choice does not start the import.
    if (choice != 0 && choice != 1)
        return false;
    if (choice == 1)
        *mode = int(TaskExchange::MachineImport::GiveTo);
    return true;
}
