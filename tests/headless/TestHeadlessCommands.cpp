// The program without its window, as child processes in homes of their own: its commands, its exit codes, the
// service, and one scheduler per user.
#include "ProgramRun.h"
#include "TestSupport.h"

#include "db/CopyTaskParams.h"
#include "db/ScheduleParams.h"
#include "db/ScheduleRecords.h"
#include "db/TaskRecords.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardItemModel>
#include <QtTest>

#include <csignal>

namespace {

// The wording is the same in four places: the end of a --run, the stored status, the fifth field
// of --list and the service's journal. A change in the program has to reach them all.
const QString cleanEnd = QStringLiteral("Завершено без ошибок");
const QString endWithErrors = QStringLiteral("Завершено с ошибками");
// Part of the line the service writes to standard error once it is up. Tests wait for it before
// they go on, and a refused second service must not print it.
const QString serviceRunning = QStringLiteral("работает как служба");

// A copy task from `source` into `dest`, its schedule off unless `scheduled`; needs run.openRecords().
qint64 addCopy(const QString& name, const QString& source, const QString& dest, bool scheduled = false)
{
    CopyTaskParams task;
    task.taskname = name;
    task.sourcefilesnames = QStringList{source};
    task.destdir = dest;
    // The task holds only pointers to these models, so they have to outlive insertCopyTask().
    QStandardItemModel ext, files, dirs;
    task.ext = &ext;
    task.files = &files;
    task.dirs = &dirs;
    QString error;
    const qint64 id = TaskRecords().insertCopyTask(task, &error);
    ScheduleParams schedule;
    schedule.index = id;
    schedule.enable_scheduler = scheduled ? 1 : 0;
    schedule.repeat_type = 4;
    // The id is tested first, so a task that was not stored gets no schedule; the caller sees -1
    // in both cases.
    if (id <= 0 || !ScheduleRecords().write(schedule, &error))
        return -1;
    return id;
}

// A script task; with `scheduled`, due at the first tick after the start (every 0 minutes).
qint64 addScript(const QString& name, const QString& script, bool scheduled = false)
{
    QString error;
    const qint64 id = TaskRecords().insertScript(name, script, 2, &error);
    ScheduleParams schedule;
    schedule.index = id;
    schedule.enable_scheduler = scheduled ? 1 : 0;
    schedule.repeat_type = 4;
    if (id <= 0 || !ScheduleRecords().write(schedule, &error))
        return -1;
    return id;
}

// A script that marks its start in `started`, then waits until `go` exists, then writes a line.
QString gatedScript(const QString& started, const QString& go)
{
    // The script's loop relies on getFileDateTime() giving an invalid date, whose getTime() is
    // NaN, while the file is missing. If `go` is never created, the script runs until it is
    // stopped from outside. The paths are put between single quotes as they are, so they must hold
    // no quote or backslash.
    return QStringLiteral("engine.writeToFile('%1', 'x');\n"
                          "while (isNaN(engine.getFileDateTime('%2').getTime())) engine.pause(20);\n"
                          "engine.writeLn('дождался');")
        .arg(started, go);
}

QString describe(const ProgramRun::Result& result)
{
    // Both outputs are filled in by one arg() call, so a percent sign and digit printed by the
    // program are not replaced.
    return QStringLiteral("exit %1\nstdout:\n%2\nstderr:\n%3").arg(result.exitCode).arg(result.output, result.errors);
}

// The fields of the --list line of `taskId`, empty when it has none.
QStringList listed(const QString& output, qint64 taskId)
{
    // The text after the last line break is empty and still splits into one empty field, so
    // first() has something to return. The whole field is compared, so task 1 does not match the
    // line of task 12.
    for (const QString& line : output.split(QLatin1Char('\n'))) {
        const QStringList fields = line.split(QLatin1Char('\t'));
        if (fields.first() == QString::number(taskId))
            return fields;
    }
    // An empty list has no fields for at(), so callers compare its size first, compare the list as
    // a whole or read it with value(), which gives an empty string.
    return QStringList();
}

} // namespace

// Each test gives its ProgramRun a home of its own, so nothing stored by one test reaches another.
// Commands that end by themselves go through runCommand(), which returns the exit code and both
// outputs. Those that have to stay alive are begun with start(), watched through marker files or
// standard error, and then released, signalled or stopped. A function ending in _data supplies the
// rows for the test it is named after. The exit codes are 0 for success, 1 for work that ended
// with errors, 2 for a refusal, and 130 or 143 for a --run ended by a signal.
class TestHeadlessCommands : public QObject
{
    Q_OBJECT

private slots:
    void versionAndHelp();
    void badOptionsEndWithTwo_data();
    void badOptionsEndWithTwo();
    void runEndsWithTheTasksState_data();
    void runEndsWithTheTasksState();
    void runRefusesWhatItCannotStart_data();
    void runRefusesWhatItCannotStart();
    void listShowsEveryTask();
    void runOfATaskRunningElsewhereIsRefused();
    void runStoppedBySignal_data();
    void runStoppedBySignal();
    void exportAndImportRoundTrip();
    void badTaskFilesStoreNothing_data();
    void badTaskFilesStoreNothing();
    void serviceRunsTheScheduleAndStopsOnSigterm_data();
    void serviceRunsTheScheduleAndStopsOnSigterm();
    void serviceStopsItsRunningJobOnSigterm();
    void secondSchedulerIsRefused_data();
    void secondSchedulerIsRefused();
};

void TestHeadlessCommands::versionAndHelp()
{
    ProgramRun run;
    QVERIFY(run.isValid());
    const ProgramRun::Result version = run.runCommand({QStringLiteral("--version")});
    QCOMPARE(version.exitCode, 0);
    // Compared whole, line break included, so any further output fails the test.
    QCOMPARE(version.output, QStringLiteral("Rendal 1.0\n"));
    const ProgramRun::Result help = run.runCommand({QStringLiteral("--help")});
    QCOMPARE(help.exitCode, 0);
    QVERIFY2(help.output.contains(QStringLiteral("rendal --run ЗАДАНИЕ")), qPrintable(help.output));
    // Neither opens the database.
    QVERIFY(!QFileInfo::exists(run.databasePath()));
}

void TestHeadlessCommands::badOptionsEndWithTwo_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");
    QTest::newRow("unknown option") << QStringList{QStringLiteral("--start")}
                                    << QStringLiteral("Неизвестный параметр «--start»");
    QTest::newRow("missing task") << QStringList{QStringLiteral("--run")} << QStringLiteral("хотя бы одного задания");
    QTest::newRow("missing file") << QStringList{QStringLiteral("--export")} << QStringLiteral("укажите файл");
}

void TestHeadlessCommands::badOptionsEndWithTwo()
{
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    ProgramRun run;
    QVERIFY(run.isValid());
    const ProgramRun::Result result = run.runCommand(arguments);
    QCOMPARE(result.exitCode, 2);
    QVERIFY2(result.errors.contains(message), qPrintable(describe(result)));
    QVERIFY2(result.errors.contains(QStringLiteral("rendal --help")), qPrintable(describe(result)));
    // A refusal goes to standard error alone, so a caller reading standard output gets nothing it
    // could take for a result.
    QCOMPARE(result.output, QString());
    // The test stores no task beforehand, so a database in this home could only come from the
    // command.
    QVERIFY(!QFileInfo::exists(run.databasePath()));
}

// Four of the eight combinations: each kind of task ends once well and once with errors, and is
// named once by number and once by name.
void TestHeadlessCommands::runEndsWithTheTasksState_data()
{
    QTest::addColumn<bool>("script");
    QTest::addColumn<bool>("failing");
    QTest::addColumn<bool>("byName");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("copy task by id: without errors") << false << false << false << 0;
    QTest::newRow("copy task by name, source missing: with errors") << false << true << true << 1;
    QTest::newRow("script task by name: without errors") << true << false << true << 0;
    QTest::newRow("script task by id that throws: with errors") << true << true << false << 1;
}

void TestHeadlessCommands::runEndsWithTheTasksState()
{
    QFETCH(bool, script);
    QFETCH(bool, failing);
    QFETCH(bool, byName);
    QFETCH(int, exitCode);
    ProgramRun run;
    QVERIFY(run.isValid());
    const QString source = run.home() + QStringLiteral("/источник");
    const QString dest = run.home() + QStringLiteral("/копия");
    QVERIFY(QDir().mkpath(source));
    QVERIFY(QDir().mkpath(dest));
    QVERIFY(TestSupport::writeFile(source + QStringLiteral("/файл.txt"), "данные"));
    QVERIFY(run.openRecords());
    const QString name = script ? QStringLiteral("Проверочный скрипт") : QStringLiteral("Ночная копия");
    // A failing script calls a function that does not exist, after writing one line; that line
    // must still be in the output. A failing copy task gets a source folder that is never created.
    const qint64 id = script ? addScript(name,
                                         failing ? QStringLiteral("engine.writeLn('до ошибки'); nosuch();")
                                                 : QStringLiteral("engine.writeLn('скрипт выполнен');"))
                             : addCopy(name, failing ? run.home() + QStringLiteral("/нет такого") : source, dest);
    QVERIFY(id > 0);
    // Another task, which the command leaves alone.
    QVERIFY(addScript(QStringLiteral("Другое"), QStringLiteral("engine.writeLn('другое');")) > 0);

    // The arguments are passed as a list without a shell, so a name with a space in it stays one
    // argument.
    const ProgramRun::Result result = run.runCommand({QStringLiteral("--run"), byName ? name : QString::number(id)});
    QCOMPARE(result.exitCode, exitCode);
    const QString state = failing ? endWithErrors : cleanEnd;
    // The log as the run ended, then its state.
    QVERIFY2(result.output.contains(QStringLiteral("Задание «") + name + QStringLiteral("»: ") + state),
             qPrintable(describe(result)));
    // The script's own line shows that its log was printed, and not only the closing state.
    if (script)
        QVERIFY2(result.output.contains(failing ? QStringLiteral("до ошибки") : QStringLiteral("скрипт выполнен")),
                 qPrintable(describe(result)));
    else
        QVERIFY2(result.output.contains(name), qPrintable(describe(result)));
    // The search is case-sensitive: it looks for what the other script would write, not for its
    // name «Другое».
    QVERIFY2(!result.output.contains(QStringLiteral("другое")), qPrintable(describe(result)));
    if (!script && !failing) {
        // The word has six Cyrillic letters of two bytes each in UTF-8, which gives the 12 Б in
        // the closing line checked below.
        QCOMPARE(TestSupport::readFile(dest + QStringLiteral("/файл.txt")), QByteArray("данные"));
        // The closing line counts what the run did, as the window's log has it.
        QVERIFY2(result.output.contains(
                     QStringLiteral("Скопировано файлов: 1 (12 Б), заменено: 0, пропущено: 0, ошибок: 0")),
                 qPrintable(describe(result)));
    }
    // Stored as the window stores a run's end.
    QCOMPARE(run.storedStatus(id), state);
    // The log is read back from the database, so it has to outlive the process that wrote it.
    QVERIFY(!run.storedLog(id).isEmpty());
}

void TestHeadlessCommands::runRefusesWhatItCannotStart_data()
{
    QTest::addColumn<QStringList>("named"); // "<copy>" stands for the copy task's id
    QTest::addColumn<QString>("message");
    QTest::newRow("unknown id") << QStringList{QStringLiteral("999")}
                                << QStringLiteral("Задание «999» не найдено в базе данных");
    QTest::newRow("unknown name") << QStringList{QStringLiteral("Нет такого")}
                                  << QStringLiteral("Задание «Нет такого» не найдено в базе данных");
    QTest::newRow("a name two tasks have")
        << QStringList{QStringLiteral("Двойник")} << QStringLiteral("Имя «Двойник» неоднозначно");
    // The known task comes first on purpose: all names have to be looked up before any task
    // starts, or the copy would already be made when the second name fails.
    QTest::newRow("a known task and an unknown one")
        << QStringList{QStringLiteral("<copy>"), QStringLiteral("Нет такого")}
        << QStringLiteral("Задание «Нет такого» не найдено");
}

void TestHeadlessCommands::runRefusesWhatItCannotStart()
{
    QFETCH(QStringList, named);
    QFETCH(QString, message);
    ProgramRun run;
    QVERIFY(run.isValid());
    const QString source = run.home() + QStringLiteral("/источник");
    const QString dest = run.home() + QStringLiteral("/копия");
    QVERIFY(QDir().mkpath(source));
    QVERIFY(QDir().mkpath(dest));
    QVERIFY(TestSupport::writeFile(source + QStringLiteral("/файл.txt"), "данные"));
    QVERIFY(run.openRecords());
    const qint64 copy = addCopy(QStringLiteral("Копия"), source, dest);
    // Two tasks may share a name, and both inserts have to succeed for the name to be ambiguous.
    const qint64 first = addScript(QStringLiteral("Двойник"), QStringLiteral("engine.writeLn('первый');"));
    const qint64 second = addScript(QStringLiteral("Двойник"), QStringLiteral("engine.writeLn('второй');"));
    QVERIFY(copy > 0 && first > 0 && second > 0);
    // The id is known only now, so the row carries a placeholder; rows without it are left as they
    // are.
    named.replaceInStrings(QStringLiteral("<copy>"), QString::number(copy));

    const ProgramRun::Result result = run.runCommand(QStringList{QStringLiteral("--run")} + named);
    QCOMPARE(result.exitCode, 2);
    QVERIFY2(result.errors.contains(message), qPrintable(describe(result)));
    // Only the row with the shared name gets here. The message has to give both numbers, since a
    // number is the one way left to tell the two tasks apart.
    if (message.contains(QStringLiteral("неоднозначно")))
        QVERIFY2(result.errors.contains(QString::number(first)) && result.errors.contains(QString::number(second))
                     && result.errors.contains(QStringLiteral("номер")),
                 qPrintable(describe(result)));
    // Nothing was started.
    QCOMPARE(result.output, QString());
    // Matters most for the row that names the copy task: had it been started, this file would be
    // there.
    QVERIFY(!QFileInfo::exists(dest + QStringLiteral("/файл.txt")));
    // A task that has never run has an empty status, so any text here means that it was started.
    for (qint64 id : {copy, first, second})
        QCOMPARE(run.storedStatus(id), QString());
}

void TestHeadlessCommands::listShowsEveryTask()
{
    ProgramRun run;
    QVERIFY(run.isValid());
    const QString source = run.home() + QStringLiteral("/источник");
    QVERIFY(QDir().mkpath(source));
    QVERIFY(run.openRecords());
    // The schedule is on only to be shown in the list; no scheduler runs in this test. The source
    // folder is empty, which is why the result below says «скопировано 0».
    const qint64 copy = addCopy(QStringLiteral("Ночная копия"), source, run.home() + QStringLiteral("/копия"), true);
    const qint64 script = addScript(QStringLiteral("Отчёт"), QStringLiteral("engine.writeLn('отчёт');"));
    QVERIFY(copy > 0 && script > 0);
    // Gives the script a known last run without starting it. The time is passed with colons
    // throughout, and the list shows the same moment as 15.03.2025 10:00:00.
    QVERIFY(TestSupport::executeProcedure(QStringLiteral("SET_LAST_RUN_TIME"),
                                          {script, QStringLiteral("15:03:2025:10:00:00")}));
    QCOMPARE(run.runCommand({QStringLiteral("--run"), QString::number(copy)}).exitCode, 0);

    const ProgramRun::Result result = run.runCommand({QStringLiteral("--list")});
    QCOMPARE(result.exitCode, 0);
    // One line for each of the two tasks, and no heading.
    QCOMPARE(result.output.count(QLatin1Char('\n')), 2);
    const QStringList copyLine = listed(result.output, copy);
    // Seven fields: number, kind, name, schedule, state, last run and result. The size is checked
    // before at(6) is used.
    QCOMPARE(copyLine.size(), 7);
    // The last run's result, with its counts where the job counted.
    QVERIFY2(copyLine.at(6).startsWith(QStringLiteral("Без ошибок")), qPrintable(copyLine.at(6)));
    QVERIFY2(copyLine.at(6).contains(QStringLiteral("скопировано 0")), qPrintable(copyLine.at(6)));
    // mid(1, 4) takes the fields from kind to state. The time in field 5 changes with each run, so
    // it is checked apart.
    QCOMPARE(copyLine.mid(1, 4),
             (QStringList{QStringLiteral("копирование"), QStringLiteral("Ночная копия"),
                          QStringLiteral("расписание вкл"), cleanEnd}));
    // The run's end stamped the last run just now.
    const QDateTime lastRun = QDateTime::fromString(copyLine.at(5), QStringLiteral("dd.MM.yyyy hh:mm:ss"));
    // Ten minutes either way leave room for a slow machine.
    QVERIFY2(qAbs(lastRun.secsTo(QDateTime::currentDateTime())) < 600, qPrintable(copyLine.at(5)));
    // The script has a last run but has never ended one, so its state and its result are both a
    // dash.
    QCOMPARE(listed(result.output, script),
             (QStringList{QString::number(script), QStringLiteral("скрипт"), QStringLiteral("Отчёт"),
                          QStringLiteral("расписание выкл"), QStringLiteral("-"), QStringLiteral("15.03.2025 10:00:00"),
                          QStringLiteral("-")}));
    // Listing is no start: no last run is stamped.
    QCOMPARE(listed(run.runCommand({QStringLiteral("--list")}).output, script).value(5),
             QStringLiteral("15.03.2025 10:00:00"));
}

void TestHeadlessCommands::runOfATaskRunningElsewhereIsRefused()
{
    ProgramRun run;
    QVERIFY(run.isValid());
    const QString started = run.home() + QStringLiteral("/started");
    const QString go = run.home() + QStringLiteral("/go");
    QVERIFY(run.openRecords());
    // The script keeps the first process busy for as long as the test needs, with no fixed waiting
    // time.
    const qint64 id = addScript(QStringLiteral("Долгий скрипт"), gatedScript(started, go));
    QVERIFY(id > 0);
    QVERIFY(run.start(false, {QStringLiteral("--run"), QString::number(id)}));
    // The second command must not come before the first process has begun the task, or there would
    // be nothing to refuse; the marker file shows that the script is running.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(started), ProgramRun::startTimeoutMs);

    // The first process was given the number and this one gets the name: the refusal goes by the
    // task, not by how it was named.
    const ProgramRun::Result second = run.runCommand({QStringLiteral("--run"), QStringLiteral("Долгий скрипт")});
    QCOMPARE(second.exitCode, 2);
    QVERIFY2(second.errors.contains(QStringLiteral("Задание «Долгий скрипт» (номер ") + QString::number(id)
                                    + QStringLiteral(") уже выполняется другим процессом Rendal")),
             qPrintable(describe(second)));
    QCOMPARE(second.output, QString());
    // The refused command must not disturb the run already under way.
    QCOMPARE(run.process().state(), QProcess::Running);

    // Lets the script out of its loop. The file stays, so the last run of this test passes the
    // loop at once.
    QVERIFY(TestSupport::writeFile(go, "go"));
    QVERIFY(run.process().waitForFinished(ProgramRun::startTimeoutMs));
    QCOMPARE(run.process().exitCode(), 0);
    QVERIFY2(run.output().contains(QStringLiteral("дождался")), qPrintable(run.output()));
    // Once the first has ended, the task runs again.
    QCOMPARE(run.runCommand({QStringLiteral("--run"), QString::number(id)}).exitCode, 0);
}

void TestHeadlessCommands::runStoppedBySignal_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::addColumn<int>("exitCode");
    // The codes follow the shell's custom of 128 plus the signal's number: SIGINT is 2, which
    // gives 130, and SIGTERM is 15, which gives 143.
    QTest::newRow("SIGINT") << int(SIGINT) << 130;
    QTest::newRow("SIGTERM") << int(SIGTERM) << 143;
}

void TestHeadlessCommands::runStoppedBySignal()
{
    QFETCH(int, signalNumber);
    QFETCH(int, exitCode);
    ProgramRun run;
    QVERIFY(run.isValid());
    const QString started = run.home() + QStringLiteral("/started");
    QVERIFY(run.openRecords());
    // The file the script waits for is never created, so the signal is the only thing that ends
    // it.
    const qint64 id = addScript(QStringLiteral("Бесконечный скрипт"),
                                gatedScript(started, run.home() + QStringLiteral("/никогда")));
    QVERIFY(id > 0);
    QVERIFY(run.start(false, {QStringLiteral("--run"), QString::number(id)}));
    // Waiting for the marker makes the signal reach a running script and not a program that is
    // still starting.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(started), ProgramRun::startTimeoutMs);

    ::kill(static_cast<pid_t>(run.process().processId()), signalNumber);
    QVERIFY(run.process().waitForFinished(ProgramRun::startTimeoutMs));
    // A process killed by the signal itself would be reported as CrashExit. NormalExit shows that
    // the program caught the signal, finished its work and chose its exit code.
    QCOMPARE(run.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(run.process().exitCode(), exitCode);
    // Stopped as the window stops it, and its end stored with its log.
    QVERIFY2(run.output().contains(QStringLiteral("Скрипт принудительно остановлен")), qPrintable(run.output()));
    const QString log = run.storedLog(id);
    QVERIFY2(log.contains(QStringLiteral("Скрипт принудительно остановлен")), qPrintable(log));
    // The wording of the status is left open; it only has to be stored.
    QVERIFY(!run.storedStatus(id).isEmpty());
}

void TestHeadlessCommands::exportAndImportRoundTrip()
{
    // Two homes with a database each, so what the second one lists can only come from the imported
    // file.
    ProgramRun from;
    ProgramRun to;
    QVERIFY(from.isValid() && to.isValid());
    QVERIFY(from.openRecords());
    // These folders need not exist, because no task is run in this test.
    const qint64 copy
        = addCopy(QStringLiteral("Ночная копия"), QStringLiteral("/srv/данные"), QStringLiteral("/media/backup"), true);
    const qint64 script = addScript(QStringLiteral("Отчёт"), QStringLiteral("engine.writeLn('отчёт');"));
    QVERIFY(addScript(QStringLiteral("Не выгружается"), QStringLiteral("engine.writeLn('нет');")) > 0);
    QVERIFY(copy > 0 && script > 0);
    const QString file = from.home() + QStringLiteral("/задания.xml");
    // An older file there is replaced.
    QVERIFY(TestSupport::writeFile(file, "старое содержимое"));

    // One task is named by its number and one by its name; the third is not named and must stay
    // out of the file.
    const ProgramRun::Result exported
        = from.runCommand({QStringLiteral("--export"), file, QString::number(copy), QStringLiteral("Отчёт")});
    QCOMPARE(exported.exitCode, 0);
    QVERIFY2(exported.output.contains(QStringLiteral("Файл ") + file + QStringLiteral(" сохранен !")),
             qPrintable(describe(exported)));
    const QByteArray content = TestSupport::readFile(file);
    // The search is over raw bytes, so it also expects the file to be written in UTF-8.
    QVERIFY(!content.contains("старое содержимое"));
    QVERIFY(content.contains("Ночная копия"));
    QVERIFY(!content.contains("Не выгружается"));

    const ProgramRun::Result imported = to.runCommand({QStringLiteral("--import"), file});
    QCOMPARE(imported.exitCode, 0);
    QVERIFY2(imported.output.contains(QStringLiteral("Импорт из ") + file + QStringLiteral(" завершен !")),
             qPrintable(describe(imported)));
    const ProgramRun::Result list = to.runCommand({QStringLiteral("--list")});
    QCOMPARE(list.exitCode, 0);
    QStringList kinds;
    // Takes kind, name and schedule. The number is left out, since the importing database gives
    // its own, and so are the fields about past runs.
    for (const QString& line : list.output.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        kinds.append(line.section(QLatin1Char('\t'), 1, 3));
    QCOMPARE(kinds,
             (QStringList{QStringLiteral("копирование\tНочная копия\tрасписание вкл"),
                          QStringLiteral("скрипт\tОтчёт\tрасписание выкл")}));

    // Exported again from where they were imported, the file says the same.
    const QString again = to.home() + QStringLiteral("/снова.xml");
    // With no task named, every task is exported, here the two just imported. The next line
    // compares the files byte for byte, so the order of the tasks and the layout have to be the
    // same too.
    QCOMPARE(to.runCommand({QStringLiteral("--export"), again}).exitCode, 0);
    QCOMPARE(TestSupport::readFile(again), content);
}

void TestHeadlessCommands::badTaskFilesStoreNothing_data()
{
    QTest::addColumn<QStringList>("arguments"); // "<home>" stands for the home
    QTest::addColumn<QByteArray>("content"); // written to <home>/in.xml first
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("message");
    // Empty content means that in.xml is not written at all, here and in the last row.
    QTest::newRow("import of a missing file")
        << QStringList{QStringLiteral("--import"), QStringLiteral("<home>/нет.xml")} << QByteArray() << 2
        << QStringLiteral("Ошибка чтения файла");
    // Both elements are left open, so the file begins as XML but cannot be read to its end.
    QTest::newRow("import of a damaged file")
        << QStringList{QStringLiteral("--import"), QStringLiteral("<home>/in.xml")}
        << QByteArray("<?xml version=\"1.0\"?><tasks><task>") << 2 << QStringLiteral("Ошибка чтения файла");
    // The export's target exists already, and its old content has to survive: the task is looked
    // up before the file is touched.
    QTest::newRow("export of an unknown task")
        << QStringList{QStringLiteral("--export"), QStringLiteral("<home>/in.xml"), QStringLiteral("Нет такого")}
        << QByteArray("прежнее") << 2 << QStringLiteral("Задание «Нет такого» не найдено");
    // Nothing is wrong with the command itself here, only the writing fails, so the code is 1
    // where the other rows give 2.
    QTest::newRow("export into a missing folder")
        << QStringList{QStringLiteral("--export"), QStringLiteral("<home>/нет/out.xml")} << QByteArray() << 1
        << QStringLiteral("Ошибка записи в файл");
}

void TestHeadlessCommands::badTaskFilesStoreNothing()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, content);
    QFETCH(int, exitCode);
    QFETCH(QString, message);
    ProgramRun run;
    QVERIFY(run.isValid());
    QVERIFY(run.openRecords());
    QVERIFY(addScript(QStringLiteral("Единственное"), QStringLiteral("engine.writeLn('x');")) > 0);
    if (!content.isEmpty())
        QVERIFY(TestSupport::writeFile(run.home() + QStringLiteral("/in.xml"), content));
    // The home is known only once ProgramRun has made it, so the rows carry a placeholder.
    arguments.replaceInStrings(QStringLiteral("<home>"), run.home());

    const ProgramRun::Result result = run.runCommand(arguments);
    QCOMPARE(result.exitCode, exitCode);
    QVERIFY2(result.errors.contains(message), qPrintable(describe(result)));
    const ProgramRun::Result list = run.runCommand({QStringLiteral("--list")});
    // One line is the task stored above, so a failed import has added nothing.
    QCOMPARE(list.output.count(QLatin1Char('\n')), 1);
    if (!content.isEmpty())
        QCOMPARE(TestSupport::readFile(run.home() + QStringLiteral("/in.xml")), content);
    // The second pattern finds names such as in.xml.abc, a partly written file left beside its
    // target. What may remain is in.xml alone, and only when the test wrote it.
    QCOMPARE(QDir(run.home()).entryList({QStringLiteral("*.xml"), QStringLiteral("*.xml.*")}, QDir::Files).size(),
             content.isEmpty() ? 0 : 1);
}

void TestHeadlessCommands::serviceRunsTheScheduleAndStopsOnSigterm_data()
{
    QTest::addColumn<bool>("perTask");
    QTest::newRow("per-task schedule mode") << true;
    QTest::newRow("common schedule mode") << false;
}

void TestHeadlessCommands::serviceRunsTheScheduleAndStopsOnSigterm()
{
    QFETCH(bool, perTask);
    ProgramRun run;
    QVERIFY(run.isValid());
    const QString source = run.home() + QStringLiteral("/источник");
    const QString dest = run.home() + QStringLiteral("/копия");
    QVERIFY(QDir().mkpath(source));
    QVERIFY(QDir().mkpath(dest));
    QVERIFY(TestSupport::writeFile(source + QStringLiteral("/файл.txt"), "первый"));
    // autostart_planner stays 0: the service runs its scheduler all the same.
    if (!perTask) {
        // Switches from a schedule for each task to the common one, and makes that due every 0
        // minutes, as the tasks' own schedules are. The setup is edited before the service starts.
        QVERIFY(run.editSetup("concurrent_execution=1", "concurrent_execution=0"));
        QVERIFY(run.editSetup("repeat=0", "repeat=4"));
        QVERIFY(run.editSetup("repeat_min=60", "repeat_min=0"));
    }
    QVERIFY(run.openRecords());
    CopyTaskParams task;
    task.taskname = QStringLiteral("Ночная копия");
    task.sourcefilesnames = QStringList{source};
    task.destdir = dest;
    const qint64 id = run.addScheduledCopyTask(task);
    QVERIFY(id > 0);

    QVERIFY(run.start(false, {QStringLiteral("--service")}));
    QVERIFY2(run.waitForErrorOutput(serviceRunning), qPrintable(run.errorOutput()));
    // The service copies in its own time, so the test looks again and again until the content is
    // there or the time is up.
    QTRY_COMPARE_WITH_TIMEOUT(TestSupport::readFile(dest + QStringLiteral("/файл.txt")), QByteArray("первый"),
                              ProgramRun::startTimeoutMs);
    // The file can be complete before the run has ended, so the status is waited for separately,
    // while the service is still running.
    QTRY_COMPARE_WITH_TIMEOUT(run.liveStatus(id), cleanEnd, ProgramRun::startTimeoutMs);
    // The journal names the task with its number, so tasks with the same name can be told apart
    // there.
    QVERIFY2(run.waitForErrorOutput(QStringLiteral("Задание «Ночная копия» (номер ") + QString::number(id)
                                    + QStringLiteral("): ") + cleanEnd),
             qPrintable(run.errorOutput()));
    QVERIFY2(run.stop(), qPrintable(run.errorOutput()));
    QCOMPARE(run.process().exitStatus(), QProcess::NormalExit);
    // Being stopped is the ordinary end of a service, so the code is 0, where a --run ended by
    // SIGTERM gives 143.
    QCOMPARE(run.process().exitCode(), 0);
    QVERIFY2(run.errorOutput().contains(QStringLiteral("Служба Rendal остановлена")), qPrintable(run.errorOutput()));
    // The journal is standard error: nothing goes to standard output.
    QCOMPARE(run.output(), QString());
    // The socket file has to go when the service ends.
    QVERIFY(!QFileInfo::exists(run.socketPath()));
    // The common schedule keeps the time of its last run in the setup file, so only that row looks
    // for it there.
    if (!perTask)
        QVERIFY(TestSupport::readFile(run.setupPath()).contains("last_run="));
}

void TestHeadlessCommands::serviceStopsItsRunningJobOnSigterm()
{
    ProgramRun run;
    QVERIFY(run.isValid());
    const QString started = run.home() + QStringLiteral("/started");
    QVERIFY(run.openRecords());
    // Scheduled, unlike the scripts given to --run: the service has to start it by itself at its
    // first tick.
    const qint64 id = addScript(QStringLiteral("Бесконечный скрипт"),
                                gatedScript(started, run.home() + QStringLiteral("/никогда")), true);
    QVERIFY(id > 0);
    QVERIFY(run.start(false, {QStringLiteral("--service")}));
    // Without this wait the stop could come before the job has begun, and there would be no log to
    // check.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(started), ProgramRun::startTimeoutMs);

    // The script never ends by itself, so stop() succeeds only if the service ends the job first.
    QVERIFY2(run.stop(), qPrintable(run.errorOutput()));
    QCOMPARE(run.process().exitCode(), 0);
    const QString log = run.storedLog(id);
    QVERIFY2(log.contains(QStringLiteral("Скрипт принудительно остановлен")), qPrintable(log));
    // The script writes this word after its loop, so its absence shows that it was cut off while
    // waiting.
    QVERIFY2(!run.errorOutput().contains(QStringLiteral("дождался")), qPrintable(run.errorOutput()));
    QVERIFY(!run.storedStatus(id).isEmpty());
    QVERIFY2(run.errorOutput().contains(QStringLiteral("Служба Rendal остановлена")), qPrintable(run.errorOutput()));
}

void TestHeadlessCommands::secondSchedulerIsRefused_data()
{
    QTest::addColumn<bool>("windowFirst");
    QTest::addColumn<QString>("message");
    QTest::newRow("a service beside the window") << true << QStringLiteral("Rendal уже запущен с окном");
    QTest::newRow("a service beside a service") << false << QStringLiteral("Служба Rendal уже запущена");
}

void TestHeadlessCommands::secondSchedulerIsRefused()
{
    QFETCH(bool, windowFirst);
    QFETCH(QString, message);
    ProgramRun run;
    QVERIFY(run.isValid());
    QVERIFY(run.openRecords());
    // Left unscheduled, so that the first process does not start it and the --run below does not
    // find it already running.
    const qint64 id = addScript(QStringLiteral("Рядом"), QStringLiteral("engine.writeLn('рядом');"));
    QVERIFY(id > 0);
    if (windowFirst) {
        // Started without arguments, the program opens its window.
        QVERIFY2(run.start(), qPrintable(run.errorOutput()));
    } else {
        QVERIFY(run.start(false, {QStringLiteral("--service")}));
        // The second service must not be started before the first is up, or it might be the one
        // that gets in.
        QVERIFY2(run.waitForErrorOutput(serviceRunning), qPrintable(run.errorOutput()));
    }

    const ProgramRun::Result second = run.runCommand({QStringLiteral("--service")});
    QCOMPARE(second.exitCode, 2);
    QVERIFY2(second.errors.contains(message), qPrintable(describe(second)));
    // The refusal has to come before the service reports itself as running, not after.
    QVERIFY2(!second.errors.contains(serviceRunning), qPrintable(describe(second)));
    // The process that came first has to survive the attempt.
    QCOMPARE(run.process().state(), QProcess::Running);
    if (windowFirst) {
        // The window was only asked who it is, and answers as before.
        QCOMPARE(ProgramRun::askForWindow(run.home()), QByteArray("raised"));
    }

    // The commands work beside either, on the same database.
    const ProgramRun::Result list = run.runCommand({QStringLiteral("--list")});
    QCOMPARE(list.exitCode, 0);
    // value() gives an empty string when the task has no line, so the test fails with a readable
    // comparison.
    QCOMPARE(listed(list.output, id).value(2), QStringLiteral("Рядом"));
    const ProgramRun::Result ran = run.runCommand({QStringLiteral("--run"), QStringLiteral("Рядом")});
    QCOMPARE(ran.exitCode, 0);
    QVERIFY2(ran.output.contains(QStringLiteral("рядом")), qPrintable(describe(ran)));

    // The window and the service are stopped in the same way, and both have to end with 0.
    QVERIFY2(run.stop(), qPrintable(run.errorOutput()));
    QCOMPARE(run.process().exitCode(), 0);
}

// The test itself needs no display, since the window belongs to the child process. The moc file is
// included below because the class with Q_OBJECT is declared in this source file.
QTEST_GUILESS_MAIN(TestHeadlessCommands)
#include "TestHeadlessCommands.moc"
