// The real program as a child process: its embedded database shared with gbak, and its shut-down.
#include "ProgramRun.h"
#include "TestSupport.h"

#include "db/CopyTaskParams.h"
#include "db/ScheduleParams.h"
#include "db/ScheduleRecords.h"
#include "db/Sql.h"
#include "db/TaskRecords.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QSqlQuery>
#include <QStandardItemModel>
#include <QTextCodec>
#include <QThread>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

class TestProgramProcess : public QObject
{
    Q_OBJECT

private slots:
    void gbakWorksWhileTheProgramIsConnected();
    void installedProgramFindsItsInstallationCopy_data();
    void installedProgramFindsItsInstallationCopy();
    void cyrillicDataFolderUnderPlainCLocale_data();
    void cyrillicDataFolderUnderPlainCLocale();
    void terminationDuringStartUp_data();
    void terminationDuringStartUp();
    void schedulerRunsADueCopyTaskByItself_data();
    void schedulerRunsADueCopyTaskByItself();
    void missedStartIsCaughtUpAtTheNextStart();
    void secondStartRaisesTheFirstAndEnds();
    void socketOfAKilledProgramDoesNotBlockAStart();
    void startWaitsWhileAnotherStartHoldsTheLock();
};

namespace {

QProcessEnvironment programEnvironment(const QString& home)
{
    return ProgramRun::environmentFor(home);
}

// Starts the program in the test's home and waits until its window, built over its freshly created database,
// answers from the main loop.
bool startProgram(QProcess& program, const QString& home)
{
    program.setProcessEnvironment(programEnvironment(home));
    program.setWorkingDirectory(QStringLiteral(RENDAL_BUILD_DIR));
    program.start(QStringLiteral(RENDAL_PROGRAM), QStringList());
    if (!program.waitForStarted())
        return false;
    return ProgramRun::waitUntilReady(program, home) && QFileInfo::exists(home + QStringLiteral("/Rendal/RUZU.FDB"));
}

QString socketOf(const QString& home)
{
    return ProgramRun::socketPathFor(home);
}

// A second start in the same home: it must end by itself, and tells on stderr what it found.
QString secondStart(const QString& home, int* exitCode)
{
    QProcess second;
    second.setProcessEnvironment(programEnvironment(home));
    second.setWorkingDirectory(QStringLiteral(RENDAL_BUILD_DIR));
    second.start(QStringLiteral(RENDAL_PROGRAM), QStringList());
    if (!second.waitForFinished(ProgramRun::startTimeoutMs)) {
        second.kill();
        second.waitForFinished();
        *exitCode = -1;
        return QStringLiteral("the second start did not end");
    }
    *exitCode = second.exitStatus() == QProcess::NormalExit ? second.exitCode() : -1;
    return QString::fromUtf8(second.readAllStandardError());
}

void stopProgram(QProcess& program)
{
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    if (!program.waitForFinished(ProgramRun::startTimeoutMs))
        program.kill();
    program.waitForFinished();
}

const QString raisedLine = QStringLiteral("Rendal уже запущен: его окно выведено на передний план");

// Whether the process has `path` open: its descriptors are links to what they opened.
bool holdsOpen(qint64 pid, const QString& path)
{
    const QString target = QFileInfo(path).canonicalFilePath();
    const QString fds = QStringLiteral("/proc/%1/fd").arg(pid);
    const QStringList entries = QDir(fds).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System);
    for (const QString& fd : entries) {
        if (QFileInfo(fds + QLatin1Char('/') + fd).symLinkTarget() == target)
            return true;
    }
    return false;
}

} // namespace

void TestProgramProcess::gbakWorksWhileTheProgramIsConnected()
{
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString data = home.path() + QStringLiteral("/Rendal");
    QVERIFY(TestSupport::installAppData(data));

    const QProcessEnvironment env = programEnvironment(home.path());

    QProcess program;
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(QStringLiteral(RENDAL_BUILD_DIR));
    program.start(QStringLiteral(RENDAL_PROGRAM), QStringList());
    QVERIFY(program.waitForStarted());
    // The program creates its database on start-up and stays attached to it; its window answers once it is built.
    const QString db = data + QStringLiteral("/RUZU.FDB");
    QVERIFY2(ProgramRun::waitUntilReady(program, home.path()), program.readAllStandardError().constData());
    QVERIFY(QFileInfo::exists(db));

    // gbak of the data folder, run by hand with nothing set, shares the file with the running program.
    QProcess gbak;
    gbak.setProcessEnvironment(env);
    gbak.start(data + QStringLiteral("/gbak"),
               {QStringLiteral("-b"), db, home.path() + QStringLiteral("/copy.fbk"), QStringLiteral("-user"),
                QStringLiteral("SYSDBA")});
    QVERIFY(gbak.waitForFinished(ProgramRun::startTimeoutMs));
    QVERIFY2(gbak.exitCode() == 0, gbak.readAllStandardError().constData());
    QVERIFY(QFileInfo(home.path() + QStringLiteral("/copy.fbk")).size() > 0);

    // A termination request runs the normal shut-down, which saves the window layout.
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    // What the program printed tells where it was when it did not end.
    QVERIFY2(program.waitForFinished(ProgramRun::startTimeoutMs), program.readAllStandardError().constData());
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QVERIFY(QFileInfo(data + QStringLiteral("/size.dat")).size() > 1);
}

void TestProgramProcess::installedProgramFindsItsInstallationCopy_data()
{
    QTest::addColumn<bool>("planted"); // the working folder holds a complete "app_data" of someone else's
    QTest::newRow("nothing in the working folder") << false;
    QTest::newRow("planted copy in the working folder") << true;
}

void TestProgramProcess::installedProgramFindsItsInstallationCopy()
{
    QFETCH(bool, planted);
    QTemporaryDir prefix;
    QTemporaryDir home;
    QTemporaryDir elsewhere; // a working folder that is not the program's
    if (planted) {
        const QString copy = elsewhere.path() + QStringLiteral("/app_data");
        QVERIFY(TestSupport::installAppData(copy));
        QVERIFY(TestSupport::writeFile(copy + QStringLiteral("/setup.ini"), "[Main]\nDatabaseName=planted.fdb\n"));
        QVERIFY(TestSupport::writeFile(copy + QStringLiteral("/Scripts/planted.js"), "engine.writeLn('planted');\n"));
    }
    QProcess install;
    install.start(
        QStringLiteral("cmake"),
        {QStringLiteral("--install"), QStringLiteral(RENDAL_BUILD_DIR), QStringLiteral("--prefix"), prefix.path()});
    QVERIFY(install.waitForFinished(ProgramRun::startTimeoutMs));
    QVERIFY2(install.exitCode() == 0, install.readAllStandardError().constData());
    QVERIFY(QFileInfo(prefix.path() + QStringLiteral("/share/rendal/app_data/gbak")).isExecutable());

    // A runtime folder of its own, so that a program of the same user running elsewhere is not taken for this one.
    QProcess program;
    program.setProcessEnvironment(programEnvironment(home.path()));
    program.setWorkingDirectory(elsewhere.path());
    program.start(prefix.path() + QStringLiteral("/bin/rendal"), QStringList());
    QVERIFY(program.waitForStarted());
    // The first start restores the data folder from the installed copy (and then asks for a restart).
    const QString data = home.path() + QStringLiteral("/Rendal");
    // Files come before folders, so the plug-in is the last of the four to arrive.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(data + QStringLiteral("/plugins/script/librendal_qtcore.so")),
                             ProgramRun::startTimeoutMs);
    QVERIFY(QFileInfo::exists(data + QStringLiteral("/gfix")));
    QVERIFY(QFileInfo::exists(data + QStringLiteral("/setup.ini")));
    program.kill();
    QVERIFY(program.waitForFinished(ProgramRun::startTimeoutMs));
    // Whatever the working folder holds, the files are the installed ones.
    QVERIFY(!QFileInfo::exists(data + QStringLiteral("/Scripts/planted.js")));
    QVERIFY(TestSupport::readFile(data + QStringLiteral("/setup.ini")).contains("DatabaseName=RUZU.FDB"));
}

void TestProgramProcess::cyrillicDataFolderUnderPlainCLocale_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("databaseName"); // empty: the default; else written into a UTF-8 setup.ini
    QTest::newRow("LC_ALL=C, default database") << QStringLiteral("C") << QString();
    QTest::newRow("LC_ALL=POSIX, Cyrillic name in a UTF-8 setup.ini")
        << QStringLiteral("POSIX") << QStringLiteral("Задачи/Учёт заданий.FDB");
}

void TestProgramProcess::cyrillicDataFolderUnderPlainCLocale()
{
    QFETCH(QString, locale);
    QFETCH(QString, databaseName);
    QTemporaryDir base;
    QVERIFY(base.isValid());
    const QString home = base.path() + QStringLiteral("/Домашний каталог");
    const QString data = home + QStringLiteral("/Rendal");
    QVERIFY(TestSupport::installAppData(data));
    const QString setup = data + QStringLiteral("/setup.ini");
    QString db = data + QStringLiteral("/RUZU.FDB");
    if (!databaseName.isEmpty()) {
        QByteArray ini = TestSupport::readFile(setup);
        ini.replace("DatabaseName=RUZU.FDB", "DatabaseName=" + databaseName.toUtf8());
        QVERIFY(TestSupport::writeFile(setup, ini));
        db = data + QLatin1Char('/') + databaseName;
        QVERIFY(QDir().mkpath(QFileInfo(db).path()));
    }
    // A database with one task whose last run lies far back: the program stamps it when it has opened the file.
    QCOMPARE(TestSupport::createDatabase(db), QString());
    QVERIFY(TestSupport::openDefault(db));
    const qint64 id = TestSupport::addCopyTask(QStringLiteral("Задание"), 1);
    QVERIFY(id > 0);
    QVERIFY(TestSupport::executeProcedure(QStringLiteral("SET_LAST_RUN_TIME"),
                                          {qint64(-1), QStringLiteral("01:01:2000:00:00:00")}));
    TestSupport::closeDefault();

    QProcessEnvironment env = programEnvironment(home);
    env.insert(QStringLiteral("LC_ALL"), locale);
    env.remove(QStringLiteral("LANG"));
    env.remove(QStringLiteral("LC_CTYPE"));
    QProcess program;
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(QStringLiteral(RENDAL_BUILD_DIR));
    program.start(QStringLiteral(RENDAL_PROGRAM), QStringList());
    QVERIFY(program.waitForStarted());
    // The common last-run stamp is written right after the tasks' stamps.
    QTRY_VERIFY_WITH_TIMEOUT(TestSupport::readFile(setup).contains("last_run="), ProgramRun::startTimeoutMs);
    QCOMPARE(program.state(), QProcess::Running);

    // gbak of the data folder, run by hand under the same locale, reaches the file the program holds.
    QProcess gbak;
    gbak.setProcessEnvironment(env);
    gbak.start(data + QStringLiteral("/gbak"),
               {QStringLiteral("-b"), db, base.path() + QStringLiteral("/copy.fbk"), QStringLiteral("-user"),
                QStringLiteral("SYSDBA")});
    QVERIFY(gbak.waitForFinished(ProgramRun::startTimeoutMs));
    QVERIFY2(gbak.exitCode() == 0, gbak.readAllStandardError().constData());
    QVERIFY(QFileInfo(base.path() + QStringLiteral("/copy.fbk")).size() > 0);

    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    QVERIFY2(program.waitForFinished(ProgramRun::startTimeoutMs), program.readAllStandardError().constData());
    QCOMPARE(program.exitCode(), 0);
    const QByteArray stderrText = program.readAllStandardError();
    QVERIFY2(!stderrText.contains("database not open"), stderrText.constData());
    QVERIFY(QFileInfo(data + QStringLiteral("/size.dat")).size() > 1);
    // The settings file was read in UTF-8 and is now CP1251, with the same name.
    if (!databaseName.isEmpty())
        QVERIFY(TestSupport::readFile(setup).contains(
            "DatabaseName=" + QTextCodec::codecForName("CP1251")->fromUnicode(databaseName) + "\n"));

    TestSupport::prepareEmbeddedEngine();
    QVERIFY(TestSupport::openDefault(db));
    QSqlQuery q;
    QVERIFY(Sql::run(q, Sql::selectProcedure(QStringLiteral("GET_SCHEDULER_DATA"), 1), {id}));
    QVERIFY(q.first());
    const QDateTime stamped = QDateTime::fromString(Sql::text(q, 24), QStringLiteral("dd:MM:yyyy:HH:mm:ss"));
    q.clear();
    TestSupport::closeDefault();
    QVERIFY2(stamped.date().year() > 2000, qPrintable(stamped.toString()));
}

void TestProgramProcess::terminationDuringStartUp_data()
{
    QTest::addColumn<bool>("existing"); // the database is there before the start
    QTest::addColumn<int>("delayMs");
    // From the moment the database file appears: while the engine creates it, while the schema goes in, and
    // around the end of the start-up.
    QTest::newRow("at once") << false << 0;
    QTest::newRow("20 ms") << false << 20;
    QTest::newRow("200 ms") << false << 200;
    QTest::newRow("600 ms") << false << 600;
    // With a database there, from the moment the engine's root is prepared: while the early attachment loads the
    // engine, before the application object exists, and while the window opens its own.
    QTest::newRow("existing, at once") << true << 0;
    QTest::newRow("existing, 10 ms") << true << 10;
    QTest::newRow("existing, 40 ms") << true << 40;
}

void TestProgramProcess::terminationDuringStartUp()
{
    QFETCH(bool, existing);
    QFETCH(int, delayMs);
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString data = home.path() + QStringLiteral("/Rendal");
    QVERIFY(TestSupport::installAppData(data));
    const QString db = data + QStringLiteral("/RUZU.FDB");
    if (existing) {
        TestSupport::prepareEmbeddedEngine();
        QCOMPARE(TestSupport::createDatabase(db), QString());
    }
    // The program writes its engine's configuration once it catches the signal, just before the engine loads.
    const QString awaited = existing ? data + QStringLiteral("/firebird/firebird.conf") : db;

    QProcess program;
    program.setProcessEnvironment(programEnvironment(home.path()));
    program.setWorkingDirectory(QStringLiteral(RENDAL_BUILD_DIR));
    program.start(QStringLiteral(RENDAL_PROGRAM), QStringList());
    QVERIFY(program.waitForStarted());
    QElapsedTimer waited;
    waited.start();
    while (!QFileInfo::exists(awaited) && waited.elapsed() < ProgramRun::startTimeoutMs
           && program.state() == QProcess::Running)
        QThread::msleep(1);
    QVERIFY(QFileInfo::exists(awaited));
    QThread::msleep(static_cast<unsigned long>(delayMs));
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);

    // Whenever the request comes, the program ends normally, without a box waiting for a click.
    // What the program printed tells where it was when it did not end.
    QVERIFY2(program.waitForFinished(ProgramRun::startTimeoutMs), program.readAllStandardError().constData());
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QVERIFY(QFileInfo(data + QStringLiteral("/size.dat")).size() > 1);
    // The database is complete or not there at all, so that the next start creates it again.
    if (QFileInfo::exists(db)) {
        TestSupport::prepareEmbeddedEngine();
        QVERIFY(TestSupport::openDefault(db));
        const QString error = TestSupport::exec(QStringLiteral("SELECT * FROM GET_FIELD_TYPE('TASKS', 'NAME')"));
        TestSupport::closeDefault();
        QCOMPARE(error, QString());
    }
}

void TestProgramProcess::schedulerRunsADueCopyTaskByItself_data()
{
    QTest::addColumn<bool>("perTask"); // the schedule mode: each task's own, or the common one
    QTest::newRow("per-task schedule mode") << true;
    QTest::newRow("common schedule mode") << false;
}

void TestProgramProcess::schedulerRunsADueCopyTaskByItself()
{
    QFETCH(bool, perTask);
    ProgramRun run;
    QVERIFY(run.isValid());
    const QString source = run.home() + QStringLiteral("/источник");
    const QString dest = run.home() + QStringLiteral("/копия");
    QVERIFY(QDir().mkpath(source + QStringLiteral("/вложенный")));
    QVERIFY(QDir().mkpath(dest));
    QVERIFY(TestSupport::writeFile(source + QStringLiteral("/файл.txt"), "первый"));
    QVERIFY(TestSupport::writeFile(source + QStringLiteral("/вложенный/второй.dat"), QByteArray(70000, 'x')));

    // The scheduler starts with the program; an interval of 0 minutes is due at the first tick after start-up,
    // whose stamp every last run gets.
    QVERIFY(run.startSchedulerAtStartUp());
    if (!perTask) {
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
    QVERIFY(run.start(false));

    // Nobody touches the window: the copy appears by itself.
    const QString copied = dest + QStringLiteral("/вложенный/второй.dat");
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(copied).size() == 70000, ProgramRun::startTimeoutMs);
    QCOMPARE(run.process().state(), QProcess::Running);
    // The run's end is stored right after its last file.
    QTRY_COMPARE_WITH_TIMEOUT(run.liveStatus(id), QStringLiteral("Завершено без ошибок"), ProgramRun::startTimeoutMs);
    QVERIFY2(run.stop(), qPrintable(run.errorOutput()));
    QCOMPARE(run.process().exitCode(), 0);

    QCOMPARE(TestSupport::readFile(dest + QStringLiteral("/файл.txt")), QByteArray("первый"));
    QVERIFY(run.openRecords());
    const QString status = TestSupport::storedStatus(id);
    const QString log = TestSupport::storedLog(id);
    QSqlQuery q;
    QVERIFY(Sql::run(q, Sql::selectProcedure(QStringLiteral("GET_SCHEDULER_DATA"), 1), {id}));
    QVERIFY(q.first());
    const QDateTime lastRun = QDateTime::fromString(Sql::text(q, 24), QStringLiteral("dd:MM:yyyy:HH:mm:ss"));
    q.clear();
    run.closeRecords();
    QCOMPARE(status, QStringLiteral("Завершено без ошибок"));
    QVERIFY2(log.contains(QStringLiteral("Ночная копия")), qPrintable(log));
    // The run's end stamped the task's last run, long after the one stored before the start.
    QVERIFY2(lastRun.date().year() > 2000, qPrintable(lastRun.toString()));
    if (!perTask)
        QVERIFY(TestSupport::readFile(run.setupPath()).contains("last_run="));
}

void TestProgramProcess::missedStartIsCaughtUpAtTheNextStart()
{
    ProgramRun run;
    QVERIFY(run.isValid());
    const QString source = run.home() + QStringLiteral("/источник");
    const QString dest = run.home() + QStringLiteral("/копия");
    QVERIFY(QDir().mkpath(source));
    QVERIFY(QDir().mkpath(dest));
    QVERIFY(TestSupport::writeFile(source + QStringLiteral("/вечер.txt"), "вечерняя копия"));
    QVERIFY(run.startSchedulerAtStartUp());
    QVERIFY(run.editSetup("concurrent_execution=1", "concurrent_execution=1\ncatch_up_missed=1\ncatch_up_delay=0"));

    // A daily start two minutes ago, and a last run the day before: the program was not running at that start.
    const QDateTime now = QDateTime::currentDateTime();
    const QDateTime start = now.addSecs(-120);
    QVERIFY(run.openRecords());
    CopyTaskParams task;
    task.taskname = QStringLiteral("Вечерняя");
    task.sourcefilesnames = QStringList{source};
    task.destdir = dest;
    const qint64 id = run.addScheduledCopyTask(task);
    QVERIFY(id > 0);
    ScheduleParams daily;
    daily.index = id;
    daily.enable_scheduler = 1;
    daily.repeat_type = 1;
    daily.day_1 = daily.day_2 = daily.day_3 = daily.day_4 = daily.day_5 = daily.day_6 = daily.day_7 = 1;
    daily.start_date = start.toString(QStringLiteral("dd.MM.yyyy"));
    daily.start_time = start.toString(QStringLiteral("HH:mm"));
    QString error;
    QVERIFY2(ScheduleRecords().write(daily, &error), qPrintable(error));
    QVERIFY(TestSupport::executeProcedure(QStringLiteral("SET_LAST_RUN_TIME"),
                                          {id, now.addDays(-1).toString(QStringLiteral("dd:MM:yyyy:HH:mm:ss"))}));
    run.closeRecords();
    QVERIFY(run.start(false));

    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(dest + QStringLiteral("/вечер.txt")), ProgramRun::startTimeoutMs);
    QTRY_COMPARE_WITH_TIMEOUT(run.liveStatus(id), QStringLiteral("Завершено без ошибок"), ProgramRun::startTimeoutMs);
    QVERIFY2(run.stop(), qPrintable(run.errorOutput()));
    const QString log = run.storedLog(id);
    const QString why = QStringLiteral("Пропущен запуск ") + start.toString(QStringLiteral("dd.MM.yyyy HH:mm"))
        + QStringLiteral(": задание выполнено после запуска программы");
    QVERIFY2(log.startsWith(why), qPrintable(log));
}

void TestProgramProcess::secondStartRaisesTheFirstAndEnds()
{
    QTemporaryDir home;
    QVERIFY(home.isValid());
    QVERIFY(TestSupport::installAppData(home.path() + QStringLiteral("/Rendal")));
    QProcess first;
    QVERIFY2(startProgram(first, home.path()), first.readAllStandardError().constData());
    QVERIFY(QFileInfo::exists(socketOf(home.path())));

    int code = 0;
    const QString output = secondStart(home.path(), &code);
    // The line is printed only after the first program answered that it brought its window forward.
    QVERIFY2(output.contains(raisedLine), qPrintable(output));
    QCOMPARE(code, 0);
    QCOMPARE(first.state(), QProcess::Running);

    stopProgram(first);
    QCOMPARE(first.exitStatus(), QProcess::NormalExit);
    QCOMPARE(first.exitCode(), 0);
    // A normal end takes its socket away.
    QVERIFY(!QFileInfo::exists(socketOf(home.path())));
}

void TestProgramProcess::socketOfAKilledProgramDoesNotBlockAStart()
{
    QTemporaryDir home;
    QVERIFY(home.isValid());
    QVERIFY(TestSupport::installAppData(home.path() + QStringLiteral("/Rendal")));
    QProcess killed;
    QVERIFY2(startProgram(killed, home.path()), killed.readAllStandardError().constData());
    ::kill(static_cast<pid_t>(killed.processId()), SIGKILL);
    QVERIFY(killed.waitForFinished(ProgramRun::startTimeoutMs));
    QVERIFY(QFileInfo::exists(socketOf(home.path())));

    // The next start replaces the dead socket and runs as the one program ...
    QProcess next;
    QVERIFY2(startProgram(next, home.path()), next.readAllStandardError().constData());
    // ... which a further start finds.
    int code = 0;
    const QString output = secondStart(home.path(), &code);
    QVERIFY2(output.contains(raisedLine), qPrintable(output));
    QCOMPARE(code, 0);
    QCOMPARE(next.state(), QProcess::Running);
    stopProgram(next);
    QCOMPARE(next.exitCode(), 0);
}

void TestProgramProcess::startWaitsWhileAnotherStartHoldsTheLock()
{
    QTemporaryDir home;
    QVERIFY(home.isValid());
    QVERIFY(TestSupport::installAppData(home.path() + QStringLiteral("/Rendal")));
    // Another start, between finding no program and listening, holds the lock.
    const QString lock = socketOf(home.path()) + QStringLiteral(".lock");
    const int held = ::open(QFile::encodeName(lock).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    QVERIFY(held >= 0);
    QCOMPARE(::flock(held, LOCK_EX), 0);

    QProcess program;
    program.setProcessEnvironment(programEnvironment(home.path()));
    program.setWorkingDirectory(QStringLiteral(RENDAL_BUILD_DIR));
    program.start(QStringLiteral(RENDAL_PROGRAM), QStringList());
    QVERIFY(program.waitForStarted());
    // The program opens the lock file just before it tries to take it, and it makes its socket and opens its
    // database only once it holds it; it gives up waiting after ten seconds.
    QTRY_VERIFY_WITH_TIMEOUT(holdsOpen(program.processId(), lock), ProgramRun::startTimeoutMs);
    // It waits: no socket of its own and no database opened yet.
    QCOMPARE(program.state(), QProcess::Running);
    QVERIFY(!QFileInfo::exists(socketOf(home.path())));
    QVERIFY(!QFileInfo::exists(home.path() + QStringLiteral("/Rendal/RUZU.FDB")));

    // Once the other start lets go, it goes on and becomes the one program.
    ::close(held);
    QVERIFY2(ProgramRun::waitUntilReady(program, home.path()), program.readAllStandardError().constData());
    int code = 0;
    const QString output = secondStart(home.path(), &code);
    QVERIFY2(output.contains(raisedLine), qPrintable(output));
    stopProgram(program);
    QCOMPARE(program.exitCode(), 0);
}

QTEST_GUILESS_MAIN(TestProgramProcess)
#include "TestProgramProcess.moc"
