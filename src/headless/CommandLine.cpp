/*
 * Turns the program's arguments into a CommandLine that names one action with its values, or
 * carries an error text instead. Parsing runs in two stages: a loop sorts each argument into an
 * action, a value or an option of --restore, and a switch then checks the number of values against
 * the action and moves them into the result's fields. Nothing is executed or opened here, and
 * whether a named task or file exists is not checked. The help text stands beside the parser and
 * is written by hand, so a change to the options has to be made in both.
 */
#include "headless/CommandLine.h"

namespace {

// Ties one spelling of an option to its action; two spellings may share an action, as --help and
// -h do.
struct Option
{
    const char* name;
    CommandLine::Action action;
};

// Only actions stand here. --to is absent because it has a meaning only after --restore, so
// anywhere else it is reported as unknown.
const Option options[] = {
    {"--help", CommandLine::Action::Help},       {"-h", CommandLine::Action::Help},
    {"--version", CommandLine::Action::Version}, {"--list", CommandLine::Action::List},
    {"--run", CommandLine::Action::Run},         {"--service", CommandLine::Action::Service},
    {"--import", CommandLine::Action::Import},   {"--export", CommandLine::Action::Export},
    {"--preview", CommandLine::Action::Preview}, {"--verify", CommandLine::Action::Verify},
    {"--restore", CommandLine::Action::Restore},
};

// Starts from a fresh object, so nothing parsed before the error reaches the caller along with it.
CommandLine invalid(const QString& error)
{
    CommandLine line;
    line.error = error;
    return line;
}

} // namespace

// The action has to come before its values. For example, "--restore 5 --to /tmp/out --version old"
// gives the task "5", the target "/tmp/out" and the version "old", while "5 --restore" is refused
// at its first argument.
CommandLine CommandLine::parse(const QStringList& arguments)
{
    CommandLine line;
    QString actionName;
    QStringList values;
    // After "--" every argument is a value, so that a task whose name begins with a dash can be named.
    bool onlyValues = false;
    // --restore's own options, --to and --version, each take the argument after them.
    QString restoreOption;
    for (const QString& argument : arguments) {
        // Comes before every other test, so the argument after --to or --version is taken as it
        // is, even when it begins with a dash or is "--" itself.
        if (!restoreOption.isEmpty()) {
            QString& value = restoreOption == QLatin1String("--to") ? line.target : line.version;
            if (!value.isEmpty())
                return invalid(QStringLiteral("Параметр ") + restoreOption + QStringLiteral(" указан дважды"));
            value = argument;
            restoreOption.clear();
            continue;
        }
        // Has to precede the table lookup: --version is also an action there, and after --restore
        // it would otherwise be refused as a second action.
        if (!onlyValues && line.action == Action::Restore
            && (argument == QLatin1String("--to") || argument == QLatin1String("--version"))) {
            restoreOption = argument;
            continue;
        }
        if (!onlyValues && argument == QLatin1String("--")) {
            onlyValues = true;
            continue;
        }
        // A lone "-" and an empty argument count as values too, not as options.
        if (onlyValues || !argument.startsWith(QLatin1Char('-')) || argument == QLatin1String("-")) {
            if (actionName.isEmpty())
                return invalid(QStringLiteral("Лишний аргумент «") + argument
                               + QStringLiteral("»: сначала укажите действие (--list, --run, --service, --import, "
                                                "--export)"));
            values.append(argument);
            continue;
        }
        const Option* found = nullptr;
        for (const Option& option : options) {
            if (argument == QLatin1String(option.name))
                found = &option;
        }
        if (!found)
            return invalid(QStringLiteral("Неизвестный параметр «") + argument + QStringLiteral("»"));
        // Repeating the same action is refused as well, so "--list --list" fails like "--list
        // --run".
        if (!actionName.isEmpty())
            return invalid(QStringLiteral("Параметры ") + actionName + QStringLiteral(" и ") + argument
                           + QStringLiteral(" нельзя указать вместе: укажите одно действие"));
        actionName = argument;
        line.action = found->action;
    }

    // The arguments ended while --to or --version was still waiting for its value.
    if (!restoreOption.isEmpty())
        return invalid(restoreOption == QLatin1String("--to")
                           ? QStringLiteral("Для --to укажите каталог, в который восстановить файлы")
                           : QStringLiteral("Для --version укажите имя датированного подкаталога копии"));
    // No default branch, so that a compiler that warns about unhandled enumerators points here
    // when an action is added.
    switch (line.action) {
    case Action::Invalid:
        return invalid(QStringLiteral("Не указано действие"));
    case Action::Help:
    case Action::Version:
    case Action::List:
    case Action::Service:
        if (!values.isEmpty())
            return invalid(QStringLiteral("Параметр ") + actionName
                           + QStringLiteral(" не принимает значений (лишнее: «") + values.first()
                           + QStringLiteral("»)"));
        break;
    case Action::Run:
        if (values.isEmpty())
            return invalid(QStringLiteral("Для --run укажите номер или имя хотя бы одного задания"));
        line.tasks = values;
        break;
    case Action::Preview:
    case Action::Verify:
        if (values.size() != 1)
            return invalid(QStringLiteral("Для ") + actionName
                           + QStringLiteral(" укажите номер или имя одного задания копирования"));
        line.tasks = values;
        break;
    case Action::Restore:
        if (values.size() != 1)
            return invalid(QStringLiteral("Для --restore укажите номер или имя одного задания копирования"));
        // Catches both a missing --to and one followed by an empty argument; --version stays
        // optional.
        if (line.target.isEmpty())
            return invalid(QStringLiteral("Для --restore укажите каталог, в который восстановить файлы: --to КАТАЛОГ"));
        line.tasks = values;
        break;
    case Action::Import:
        if (values.size() != 1)
            return invalid(values.isEmpty() ? QStringLiteral("Для --import укажите файл заданий")
                                            : QStringLiteral("Для --import укажите только один файл заданий"));
        line.file = values.first();
        break;
    case Action::Export:
        if (values.isEmpty())
            return invalid(QStringLiteral("Для --export укажите файл, в который записать задания"));
        // The file must be taken out first, since what remains becomes the task list: "--export
        // out.xml 3 7" gives the file "out.xml" and the tasks "3" and "7". With the file alone the
        // list stays empty, which the help text describes as all tasks.
        line.file = values.takeFirst();
        line.tasks = values;
        break;
    }
    // The counts above accept an empty argument as a value, so an empty file name is caught only
    // here.
    if (line.file.isEmpty() && (line.action == Action::Import || line.action == Action::Export))
        return invalid(QStringLiteral("Имя файла заданий не может быть пустым"));
    return line;
}

// One literal joined from adjacent pieces, each ending its own line; the columns are aligned with
// spaces, so a longer option means realigning by hand. The exit codes listed are a promise to
// calling scripts and are not produced in this code.
QString CommandLine::helpText()
{
    return QStringLiteral(
        "Использование:\n"
        "  rendal                         открыть окно программы\n"
        "  rendal --list                  показать задания: номер, тип, имя, расписание, состояние и время\n"
        "                                 последнего запуска (через табуляцию, по строке на задание)\n"
        "  rendal --run ЗАДАНИЕ...        выполнить задания сейчас и вывести их журналы; ЗАДАНИЕ - номер\n"
        "                                 задания или его точное имя\n"
        "  rendal --service               работать планировщиком без окна (служба; сообщения - в stderr)\n"
        "  rendal --import ФАЙЛ           добавить задания из XML-файла заданий (все или ни одного)\n"
        "  rendal --export ФАЙЛ [ЗАДАНИЕ...]\n"
        "                                 записать задания в XML-файл (без заданий - все задания)\n"
        "  rendal --preview ЗАДАНИЕ       показать, что сделает задание копирования, ничего не записывая:\n"
        "                                 причина, размер, источник и приемник через табуляцию, затем итог\n"
        "  rendal --verify ЗАДАНИЕ        сравнить копию задания с источником по MD5 каждого файла; код 0,\n"
        "                                 когда копия совпадает, 1, когда найдены отличия\n"
        "  rendal --restore ЗАДАНИЕ --to КАТАЛОГ [--version ПОДКАТАЛОГ]\n"
        "                                 восстановить копию задания копирования в КАТАЛОГ: каталог\n"
        "                                 приемника или его датированный подкаталог (без --version -\n"
        "                                 новейший); файлы в КАТАЛОГЕ не удаляются, отличающиеся\n"
        "                                 сохраняются под новым именем\n"
        "  rendal --help                  показать эту справку\n"
        "  rendal --version               показать версию программы\n"
        "\n"
        "Имя задания, которое начинается с \"-\", указывается после \"--\".\n"
        "Команды --list, --run, --import и --export работают рядом с окном программы или службой.\n"
        "Задание, которое уже выполняется в другом процессе Rendal, не запускается повторно.\n"
        "\n"
        "Коды завершения:\n"
        "  0    выполнено; все задания завершены без ошибок\n"
        "  1    задание завершено с ошибками, или не удалось открыть базу данных или записать файл\n"
        "  2    неверные параметры, неизвестное или неоднозначное имя задания, задание не может быть\n"
        "       запущено (уже выполняется), повреждённый файл заданий, планировщик уже запущен\n"
        "  130  выполнение прервано сигналом SIGINT (Ctrl+C), задания остановлены\n"
        "  143  выполнение прервано сигналом SIGTERM, задания остановлены\n"
        "Служба (--service) по сигналу SIGTERM останавливает задания и завершается с кодом 0.\n");
}
