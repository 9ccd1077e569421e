// Backup and restore of a real task database with the real gbak and gfix of a data folder, while the test holds
// the connection open as the program does; against the local server where one runs.
#include "TestClock.h"
#include "TestSupport.h"
#include "maintenance/DatabaseMaintenance.h"
#include "maintenance/FirebirdTool.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QtTest>

#include <unistd.h>

namespace {

// Drives DatabaseMaintenance against a database built afresh for each test, then reads the outcome
// back from four places: the returned messages, the files in Backup, log.txt and the task names.
// The usual path is makeBackup(), a change to the tasks, restore(), reconnect() and taskNames(),
// so that the list shows which state of the database survived. Tests of failures swap gbak or gfix
// for shell scripts or remove them. The fixed m_clock makes the backup names predictable. The
// password mixes Cyrillic and ASCII, so the recorded credentials also show that it reaches the
// tools undamaged.
const QString password = QStringLiteral("Секрет-pass-42");

// A failed query comes back as a one-element list holding the error text. A comparison with the
// expected names then fails and prints the reason, where an empty list would look like a table
// without tasks.
QStringList taskNames(const QString& connection = QLatin1String(QSqlDatabase::defaultConnection))
{
    QStringList names;
    QSqlQuery q(QSqlDatabase::database(connection));
    if (!q.exec(QStringLiteral("SELECT NAME FROM TASKS ORDER BY ID")))
        return {QStringLiteral("<failed: ") + q.lastError().text() + QLatin1Char('>')};
    while (q.next())
        names << q.value(0).toString();
    return names;
}

// A folder that does not exist also gives an empty list, so an empty result proves that no file is
// left, not that the folder was made.
QStringList filesIn(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files, QDir::Name);
}

// A stand-in for gbak or gfix: records its arguments and credentials, one line each, and acts as a tool that
// worked (gbak writes the file named before "-y").
QByteArray recordingTool(const QString& record)
{
    // The output is appended, so several runs stay in the record in the order they happened. The
    // file to write is found by position, third from the end: with "-backup_database -verbose db
    // file -y log" n is 6 and the fourth argument is taken, without "-verbose" n is 5 and it is
    // the third. Other commands match no case and only succeed, leaving the database as it is. The
    // record's path stands in single quotes and so must not contain one.
    return "#!/bin/sh\n"
           "{ echo \"tool $(basename \"$0\")\"; for a in \"$@\"; do echo \"arg $a\"; done;"
           " echo \"user $ISC_USER\"; echo \"password $ISC_PASSWORD\"; } >> '"
        + QFile::encodeName(record)
        + "'\n"
          "case \"$1\" in -backup_database) n=$#; i=0; for a in \"$@\"; do i=$((i+1));"
          " if [ $i -eq $((n-2)) ]; then echo backup > \"$a\"; fi; done;; esac\n"
          "exit 0\n";
}

} // namespace

class TestDatabaseMaintenance : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void backupWhileConnected();
    void twoBackupsInOneSecond();
    void failedBackupLeavesNoFile();
    void toolMissing();
    void restoreBringsBackTheBackupsTasks();
    void failedRestoreKeepsTheOldDatabase_data();
    void failedRestoreKeepsTheOldDatabase();
    void restoreRefusedWithoutTools();
    void passwordOnNoCommandLine();
    void truncatedBackupDoesNotWaitForInput();
    void serverBackupAndWrongPassword();

private:
    DatabaseMaintenance maintenance(const Clock& clock) const;
    QString makeBackup();
    void reconnect();

    std::unique_ptr<TestSupport::DataHome> m_home;
    QString m_folder;
    QString m_database;
    // Every backup stamped by this clock gets the suffix 20_12_2026_14_05_33, which the tests
    // spell out literally.
    TestClock m_clock{QDateTime(QDate(2026, 12, 20), QTime(14, 5, 33))};
};

void TestDatabaseMaintenance::initTestCase()
{
    TestSupport::prepareEmbeddedEngine();
}

// Leaves two tasks, a copy task and then a script task; taskNames() lists them in that order
// because it sorts by ID. The default connection stays open into the test, which is what makes the
// backups and restores run on a database in use.
void TestDatabaseMaintenance::init()
{
    m_home = std::make_unique<TestSupport::DataHome>();
    QVERIFY(m_home->isValid());
    m_folder = m_home->dataFolder();
    QVERIFY(TestSupport::installAppData(m_folder));
    m_database = m_folder + QStringLiteral("/RUZU.FDB");
    const QString error = TestSupport::createDatabase(m_database);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY(TestSupport::openDefault(m_database));
    QVERIFY(TestSupport::addCopyTask(QStringLiteral("Копия & <первая>")) > 0);
    QVERIFY(TestSupport::addScriptTask(QStringLiteral("Сценарий")) > 0);
}

// The connection is closed before the data home that holds its database file is given up.
void TestDatabaseMaintenance::cleanup()
{
    TestSupport::closeDefault();
    m_home.reset();
}

// Each call builds a new object from the same folder, settings and clock. Nothing carries over
// between two calls in a test except what is on disk.
DatabaseMaintenance TestDatabaseMaintenance::maintenance(const Clock& clock) const
{
    // Embedded: the user is SYSDBA and any password is taken.
    return DatabaseMaintenance(m_folder, {QString(), m_database, QStringLiteral("SYSDBA"), password}, clock);
}

// Returns the path of the new backup, or an empty string when the backup did not report success;
// callers check for that before they use the path. The name comes from a second object, which
// agrees with the first only because m_clock stands still between the two calls.
QString TestDatabaseMaintenance::makeBackup()
{
    const MaintenanceMessage m = maintenance(m_clock).backup({});
    if (m.kind != MaintenanceMessage::Kind::Information)
        return QString();
    return m_folder + QStringLiteral("/Backup/") + maintenance(m_clock).backupFileName();
}

// Needed after each restore that got as far as the shutdown, successful or not, since the old
// connection is dead by then. QVERIFY leaves only this helper when it fails: the failure is
// recorded, but the calling test runs on.
void TestDatabaseMaintenance::reconnect()
{
    TestSupport::closeDefault();
    QVERIFY(TestSupport::openDefault(m_database));
}

void TestDatabaseMaintenance::backupWhileConnected()
{
    // The folder is absent at first, so the backup has to create it itself.
    QVERIFY(!QFileInfo::exists(m_folder + QStringLiteral("/Backup")));
    // An old log is planted so that the check below can tell a log written anew from one that was
    // appended to.
    TestSupport::writeFile(m_folder + QStringLiteral("/log.txt"), "the last run's output\n");
    QStringList progress;
    DatabaseMaintenance tools = maintenance(m_clock);
    const MaintenanceMessage m = tools.backup([&progress](const QString& text) { progress << text; });
    // The callback is called exactly once for a whole backup.
    QCOMPARE(progress, QStringList{QStringLiteral("Создание копии...")});
    // The stamp is day, month, year, hour, minute and second: 20 December 2026, 14:05:33 becomes
    // 20_12_2026_14_05_33.
    const QString file = m_folder + QStringLiteral("/Backup/RUZU.FDB_20_12_2026_14_05_33");
    QCOMPARE(m.kind, MaintenanceMessage::Kind::Information);
    // The titles differ by a space: "Внимание !" goes with information, "Внимание!" with warnings.
    // The comparisons here are exact, so the two must not be unified by accident.
    QCOMPARE(m.title, QStringLiteral("Внимание !"));
    QCOMPARE(m.text, QStringLiteral("Резервная копия БД создана:\n") + file);
    QCOMPARE(filesIn(m_folder + QStringLiteral("/Backup")),
             QStringList{QStringLiteral("RUZU.FDB_20_12_2026_14_05_33")});
    // The size tells a real backup from an empty or barely begun file.
    QVERIFY(QFileInfo(file).size() > 1000);
    // The log is gbak's own of this run.
    QVERIFY(!TestSupport::readFile(m_folder + QStringLiteral("/log.txt")).contains("the last run's output"));
    QVERIFY(TestSupport::readFile(m_folder + QStringLiteral("/log.txt")).contains("gbak"));
    // The program's connection went on working throughout.
    QCOMPARE(taskNames(), (QStringList{QStringLiteral("Копия & <первая>"), QStringLiteral("Сценарий")}));
}

void TestDatabaseMaintenance::twoBackupsInOneSecond()
{
    const QString first = makeBackup();
    QVERIFY(!first.isEmpty());
    // The third task is the only difference between the two backups, so the number of tasks after
    // the restore shows which of them is in the file.
    QVERIFY(TestSupport::addScriptTask(QStringLiteral("Третья")) > 0);
    // gbak writes the file of the same name anew: the report is a success and the file is the second backup.
    const QString second = makeBackup();
    QCOMPARE(second, first);
    QCOMPARE(filesIn(m_folder + QStringLiteral("/Backup")).size(), 1);
    QVERIFY(QFileInfo(first).size() > 1000);

    const QList<MaintenanceMessage> messages = maintenance(m_clock).restore(first);
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages[0].text, QStringLiteral("Восстановление завершено. Перезапустите программу !"));
    // Two tasks here would mean that the file still held the first backup; three prove that the
    // second replaced it.
    reconnect();
    QCOMPARE(taskNames().size(), 3);
}

void TestDatabaseMaintenance::failedBackupLeavesNoFile()
{
    // A gbak that writes part of a backup and fails.
    QVERIFY(QFile::remove(m_folder + QStringLiteral("/gbak")));
    // Called with six arguments, the script writes "partial" to the fourth, the backup file, and
    // exits with 1. There is thus a file to clear away, which a tool that failed before writing
    // would not leave.
    QVERIFY(TestSupport::writeFile(m_folder + QStringLiteral("/gbak"),
                                   "#!/bin/sh\nn=$#; i=0; for a in \"$@\"; do i=$((i+1));"
                                   " if [ $i -eq $((n-2)) ]; then echo partial > \"$a\"; fi; done; exit 1\n"));
    // A script needs both rights: execute to be started, and read because the shell opens it to
    // run it.
    QVERIFY(QFile::setPermissions(m_folder + QStringLiteral("/gbak"), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    const MaintenanceMessage m = maintenance(m_clock).backup({});
    QCOMPARE(m.kind, MaintenanceMessage::Kind::Warning);
    QCOMPARE(m.title, QStringLiteral("Внимание!"));
    // The message still names the backup file, although that file is gone by the time it is shown.
    QCOMPARE(m.text,
             QStringLiteral("Произошла ошибка при создании ") + m_folder
                 + QStringLiteral("/Backup/RUZU.FDB_20_12_2026_14_05_33\nПроверьте лог файл: ") + m_folder
                 + QStringLiteral("/log.txt"));
    QVERIFY(filesIn(m_folder + QStringLiteral("/Backup")).isEmpty());
}

void TestDatabaseMaintenance::toolMissing()
{
    QVERIFY(QFile::remove(m_folder + QStringLiteral("/gbak")));
    const MaintenanceMessage m = maintenance(m_clock).backup({});
    QCOMPARE(m.kind, MaintenanceMessage::Kind::Warning);
    QCOMPARE(m.text, QStringLiteral("Невозможно запустить ") + m_folder + QStringLiteral("/gbak"));
    // A negative result means that the program could not be started. A tool that started and
    // failed gives a positive one, as the truncated backup test expects.
    QVERIFY(FirebirdTool(m_folder + QStringLiteral("/gbak"), QString(), QString()).run({}) < 0);
}

void TestDatabaseMaintenance::restoreBringsBackTheBackupsTasks()
{
    const QString file = makeBackup();
    QVERIFY(!file.isEmpty());
    // exec() returns the error text, so an empty result is success. One task is deleted and
    // another added, which makes the database differ from the backup in both directions: the
    // restore must bring back the first and drop the second.
    QVERIFY(TestSupport::exec(QStringLiteral("DELETE FROM TASKS WHERE NAME = 'Сценарий'")).isEmpty());
    QVERIFY(TestSupport::addScriptTask(QStringLiteral("После копии")) > 0);
    QCOMPARE(taskNames(), (QStringList{QStringLiteral("Копия & <первая>"), QStringLiteral("После копии")}));

    MaintenanceMessage refusal;
    // Called before restore() in the order the window's slot uses: first whether a restore is
    // possible at all, then the work on the chosen file.
    QVERIFY(maintenance(m_clock).prepareRestore(&refusal));
    const QList<MaintenanceMessage> messages = maintenance(m_clock).restore(file);
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages[0].kind, MaintenanceMessage::Kind::Information);
    QCOMPARE(messages[0].title, QStringLiteral("Внимание !"));
    QCOMPARE(messages[0].text, QStringLiteral("Восстановление завершено. Перезапустите программу !"));
    // The shutdown broke the connection; a new one sees the backup's tasks.
    QVERIFY(!TestSupport::exec(QStringLiteral("SELECT ID FROM TASKS")).isEmpty());
    reconnect();
    QCOMPARE(taskNames(), (QStringList{QStringLiteral("Копия & <первая>"), QStringLiteral("Сценарий")}));
    // A successful insert shows that the restored database is open for writing and not still shut
    // down.
    QVERIFY(TestSupport::addScriptTask(QStringLiteral("Новая")) > 0);
    // The copy of the database taken before is gone again; the user's backup stays.
    QCOMPARE(filesIn(m_folder + QStringLiteral("/Backup")), QStringList{QFileInfo(file).fileName()});
}

void TestDatabaseMaintenance::failedRestoreKeepsTheOldDatabase_data()
{
    // The value selects a branch in the test below; there, any value but "truncated" and
    // "overwritten" gives the plain text file.
    QTest::addColumn<QString>("damage");
    QTest::newRow("first half of a backup") << QStringLiteral("truncated");
    QTest::newRow("backup with a damaged middle") << QStringLiteral("overwritten");
    QTest::newRow("not a backup at all") << QStringLiteral("text");
}

void TestDatabaseMaintenance::failedRestoreKeepsTheOldDatabase()
{
    QFETCH(QString, damage);
    const QString good = makeBackup();
    QVERIFY(!good.isEmpty());
    QByteArray content = TestSupport::readFile(good);
    // Truncation keeps the first half. Overwriting replaces the middle third with as many bytes,
    // so the length stays the same: of 9000 bytes, those from 3000 to 5999 change while the
    // beginning and the end stay intact.
    if (damage == QLatin1String("truncated"))
        content.truncate(content.size() / 2);
    else if (damage == QLatin1String("overwritten"))
        content.replace(content.size() / 3, content.size() / 3, QByteArray(content.size() / 3, '\x5a'));
    else
        content = "Это не резервная копия\n";
    // The damaged file lies outside Backup, so it does not disturb the count of files there at the
    // end.
    const QString bad = m_home->home() + QStringLiteral("/bad.fbk");
    QVERIFY(TestSupport::writeFile(bad, content));
    // This task is in the database but not in the good backup. Three names after the failed
    // restore therefore mean the old database itself, not one rebuilt from backup data.
    QVERIFY(TestSupport::addScriptTask(QStringLiteral("После копии")) > 0);
    const QStringList before = taskNames();
    QCOMPARE(before.size(), 3);

    const QList<MaintenanceMessage> messages = maintenance(m_clock).restore(bad);
    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages[0].kind, MaintenanceMessage::Kind::Warning);
    QCOMPARE(messages[0].title, QStringLiteral("Внимание!"));
    QCOMPARE(messages[0].text,
             QStringLiteral("Произошла ошибка при выполнении ") + m_folder
                 + QStringLiteral("/gbak\nПроверьте лог файл: ") + m_folder
                 + QStringLiteral("/log.txt\nПереводим в online старую базу.."));
    // The failed restore had already shut the database down, so the old connection is broken here
    // too.
    reconnect();
    QCOMPARE(taskNames(), before);
    // On-line: it takes new tasks.
    QVERIFY(TestSupport::addScriptTask(QStringLiteral("Ещё одна")) > 0);
    // The safety copy taken before the restore is removed after a failure as well; only the user's
    // own backup remains.
    QCOMPARE(filesIn(m_folder + QStringLiteral("/Backup")), QStringList{QFileInfo(good).fileName()});
    // The log holds what the failed restore said.
    QVERIFY(TestSupport::readFile(m_folder + QStringLiteral("/log.txt")).contains("gbak"));
}

void TestDatabaseMaintenance::restoreRefusedWithoutTools()
{
    QVERIFY(TestSupport::writeFile(m_folder + QStringLiteral("/log.txt"), "old"));
    MaintenanceMessage refusal;
    // With both tools in place the check passes, and as a side effect it deletes the log of the
    // last run.
    QVERIFY(maintenance(m_clock).prepareRestore(&refusal));
    QVERIFY(!QFileInfo::exists(m_folder + QStringLiteral("/log.txt")));

    // Only gfix goes and gbak stays: one missing tool is enough for a refusal. The text is fixed
    // and names both.
    QVERIFY(QFile::remove(m_folder + QStringLiteral("/gfix")));
    QVERIFY(!maintenance(m_clock).prepareRestore(&refusal));
    QCOMPARE(refusal.kind, MaintenanceMessage::Kind::Warning);
    QCOMPARE(refusal.title, QStringLiteral("Внимание!"));
    QCOMPARE(refusal.text, QStringLiteral("Не найдены утилиты администрирования БД - gfix.exe, gbak.exe"));
}

void TestDatabaseMaintenance::passwordOnNoCommandLine()
{
    const QString record = m_home->home() + QStringLiteral("/record.txt");
    // Both tools are replaced, so no real one touches the database, and both append to the same
    // record, which keeps the order across the two programs.
    for (const QString& name : {QStringLiteral("gbak"), QStringLiteral("gfix")}) {
        const QString tool = m_folder + QLatin1Char('/') + name;
        QVERIFY(QFile::remove(tool));
        QVERIFY(TestSupport::writeFile(tool, recordingTool(record)));
        QVERIFY(QFile::setPermissions(tool, QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    }
    QCOMPARE(maintenance(m_clock).backup({}).kind, MaintenanceMessage::Kind::Information);
    const QString chosen = m_home->home() + QStringLiteral("/chosen.fbk");
    QVERIFY(TestSupport::writeFile(chosen, "backup"));
    // value(0) gives a default message if the list is empty, where indexing would go out of range.
    QCOMPARE(maintenance(m_clock).restore(chosen).value(0).kind, MaintenanceMessage::Kind::Information);

    const QStringList lines = QString::fromUtf8(TestSupport::readFile(record)).split(QLatin1Char('\n'));
    const QString backup = m_folder + QStringLiteral("/Backup/RUZU.FDB_20_12_2026_14_05_33");
    const QString log = m_folder + QStringLiteral("/log.txt");
    // Builds the lines that the recording script writes for one run: the tool, its arguments, then
    // the user and password it found in ISC_USER and ISC_PASSWORD.
    auto run = [](const QString& tool, const QStringList& args) {
        QStringList l{QStringLiteral("tool ") + tool};
        for (const QString& a : args)
            l << QStringLiteral("arg ") + a;
        return l << QStringLiteral("user SYSDBA") << QStringLiteral("password ") + password;
    };
    // The safety copy carries the stamp of the moment of the restore. It matches the backup's name
    // here because the clock has not moved.
    const QString safety = backup + QStringLiteral(".before_restore");
    QStringList expected;
    // The first run is the backup, the other three are the restore, and their order matters. The
    // current database is saved before anything touches it, then gfix shuts it down at once,
    // without a grace period, to drop other connections, and only then does gbak replace it. The
    // last, empty entry is what split() yields after the final line break.
    expected << run(
        QStringLiteral("gbak"),
        {QStringLiteral("-backup_database"), QStringLiteral("-verbose"), m_database, backup, QStringLiteral("-y"), log})
             << run(QStringLiteral("gbak"),
                    {QStringLiteral("-backup_database"), m_database, safety, QStringLiteral("-y"), log})
             << run(QStringLiteral("gfix"),
                    {QStringLiteral("-shut"), QStringLiteral("full"), QStringLiteral("-force"), QStringLiteral("0"),
                     m_database})
             << run(QStringLiteral("gbak"),
                    {QStringLiteral("-rep"), QStringLiteral("-verbose"), chosen, m_database, QStringLiteral("-y"), log})
             << QString();
    QCOMPARE(lines, expected);
    // Checks the rule by itself, whatever the expected lists above say. Only argument lines count,
    // since the password line of the record comes from the environment and must contain it.
    for (const QString& line : lines) {
        if (line.startsWith(QLatin1String("arg ")))
            QVERIFY(!line.contains(password));
    }
}

void TestDatabaseMaintenance::truncatedBackupDoesNotWaitForInput()
{
    // gbak asks on its input for the next volume of a backup that ends early; the tool reads nothing.
    const QString good = makeBackup();
    QVERIFY(!good.isEmpty());
    QByteArray content = TestSupport::readFile(good);
    content.truncate(content.size() / 2);
    const QString bad = m_home->home() + QStringLiteral("/cut.fbk");
    QVERIFY(TestSupport::writeFile(bad, content));
    // The restore goes into a new file, so the test's own database stays out of it.
    const QString scratch = m_home->home() + QStringLiteral("/scratch.fdb");
    const FirebirdTool gbak(m_folder + QStringLiteral("/gbak"), QStringLiteral("SYSDBA"), password);
    // Positive means that gbak started and ended with an error. A tool waiting for an answer would
    // not return here at all.
    QVERIFY(gbak.run({QStringLiteral("-c"), bad, scratch}) > 0);
}

void TestDatabaseMaintenance::serverBackupAndWrongPassword()
{
    QString serverPassword;
    const QString missing = TestSupport::serverMissing(&serverPassword);
    if (!missing.isEmpty()) {
        // Where a server is required its absence is a failure; elsewhere the test is skipped with
        // the same reason.
        if (TestSupport::serverRequired())
            QFAIL(qPrintable(missing));
        QSKIP(qPrintable(missing));
    }
    const QString host = QStringLiteral("127.0.0.1");
    QString path;
    // Holds a reference, so it sees the path that is filled in only afterwards, and removes the
    // file even when a failed check leaves the test early. It is declared after path and so is
    // destroyed before it.
    struct Remove
    {
        const QString& path;
        ~Remove() { QFile::remove(path); }
    } removeAfter{path};
    const QString created = TestSupport::makeServerTestDatabase(host, QStringLiteral("rendal-maint"), &path);
    QVERIFY2(created.isEmpty(), qPrintable(created));
    {
        // The connection and its query live in a block of their own, because removeDatabase() must
        // not be called while objects still use the connection.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), QStringLiteral("server"));
        DatabaseLink::applySettings(db, {host, path, QStringLiteral("SYSDBA"), serverPassword});
        QVERIFY2(db.open(), qPrintable(db.lastError().text()));
        QSqlQuery q(db);
        // The procedure inserts when its row is fetched.
        QVERIFY(q.exec(QStringLiteral("SELECT * FROM INSERT_NEW_SCRIPT('На сервере', 'quit();', 2)")) && q.first());
        // Ends the query, so that no open cursor is left on the connection when the backup starts.
        q.clear();
        QCOMPARE(taskNames(QStringLiteral("server")), QStringList{QStringLiteral("На сервере")});

        // While connected.
        DatabaseMaintenance tools(m_folder, {host, path, QStringLiteral("SYSDBA"), serverPassword}, m_clock);
        QCOMPARE(tools.toolDatabaseName(), host + QLatin1Char(':') + path);
        const MaintenanceMessage m = tools.backup({});
        QCOMPARE(m.kind, MaintenanceMessage::Kind::Information);
        const QString file = m_folder + QStringLiteral("/Backup/") + tools.backupFileName();
        QVERIFY(QFileInfo(file).size() > 1000);

        // Added after the backup, so it must be gone once the backup is restored.
        QVERIFY(q.exec(QStringLiteral("SELECT * FROM INSERT_NEW_SCRIPT('Позже', 'quit();', 2)")) && q.first());
        q.clear();
        const QList<MaintenanceMessage> restored = tools.restore(file);
        QCOMPARE(restored.size(), 1);
        QCOMPARE(restored[0].text, QStringLiteral("Восстановление завершено. Перезапустите программу !"));
        // The restore's shutdown broke this connection; it has to be opened again before it can
        // show the restored tasks.
        db.close();
        QVERIFY2(db.open(), qPrintable(db.lastError().text()));
        QCOMPARE(taskNames(QStringLiteral("server")), QStringList{QStringLiteral("На сервере")});
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("server"));

    // gbak refuses the password: no file, and the warning names the file it expected and the log.
    QVERIFY(QDir(m_folder + QStringLiteral("/Backup")).removeRecursively());
    // The later time gives the refused backup a name of its own, ending in 15_00_00. A wrong
    // password can be tried only against a server, since the embedded engine accepts any.
    TestClock later(QDateTime(QDate(2026, 12, 20), QTime(15, 0, 0)));
    DatabaseMaintenance wrong(m_folder, {host, path, QStringLiteral("SYSDBA"), QStringLiteral("not-the-password")},
                              later);
    const MaintenanceMessage m = wrong.backup({});
    QCOMPARE(m.kind, MaintenanceMessage::Kind::Warning);
    QCOMPARE(m.text,
             QStringLiteral("Произошла ошибка при создании ") + m_folder
                 + QStringLiteral("/Backup/RUZU.FDB_20_12_2026_15_00_00\nПроверьте лог файл: ") + m_folder
                 + QStringLiteral("/log.txt"));
    QVERIFY(filesIn(m_folder + QStringLiteral("/Backup")).isEmpty());
    QVERIFY(TestSupport::readFile(m_folder + QStringLiteral("/log.txt")).contains("password"));

    // A restore that cannot save the database as it is first touches nothing.
    QVERIFY(TestSupport::writeFile(m_home->home() + QStringLiteral("/any.fbk"), "x"));
    // The content of the chosen file does not matter: saving the current database fails first, on
    // the same wrong password, and the restore ends there.
    const QList<MaintenanceMessage> refused = wrong.restore(m_home->home() + QStringLiteral("/any.fbk"));
    QCOMPARE(refused.size(), 1);
    QCOMPARE(refused[0].text, QStringLiteral("Невозможно сохранить текущую базу перед восстановлением, восстановление "
                                             "отменено.\nПроверьте лог файл: ")
                                  + m_folder + QStringLiteral("/log.txt"));
    QVERIFY(filesIn(m_folder + QStringLiteral("/Backup")).isEmpty());
    {
        // Connecting with the right password and finding the task shows that the database was
        // neither shut down nor replaced.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), QStringLiteral("server"));
        DatabaseLink::applySettings(db, {host, path, QStringLiteral("SYSDBA"), serverPassword});
        QVERIFY2(db.open(), qPrintable(db.lastError().text()));
        QCOMPARE(taskNames(QStringLiteral("server")), QStringList{QStringLiteral("На сервере")});
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("server"));
}

// No window is involved, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(TestDatabaseMaintenance)
#include "TestDatabaseMaintenance.moc"
