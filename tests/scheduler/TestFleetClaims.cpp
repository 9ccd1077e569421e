// Several computers on one server database, each simulated by a real program of its own (its own data folder,
// runtime folder and machine name): each runs only its own tasks, a run claims its task so that two starts at once
// have one winner, a killed claimant's task is taken over after the expiry; and a database the embedded engine opens
// gives its tasks no machine and its runs no claim.
#include "ProgramRun.h"
#include "TestSupport.h"
#include "db/DatabaseLink.h"
#include "db/MachineRecords.h"
#include "db/ScheduleParams.h"
#include "db/ScheduleRecords.h"
#include "db/Sql.h"
#include "db/TaskRecords.h"

#include <QAtomicInt>
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QThread>
#include <QtTest>

#include <memory>
#include <vector>

namespace {

// The server is reached over the loopback address, so the database path given to it also names a
// file on this computer, and cleanup can remove that file directly.
const QString host = QStringLiteral("127.0.0.1");

} // namespace

// The server tests share no rows: init makes a new database for each and cleanup takes it away.
// The folder m_dir does carry over from one test to the next, so each gate file has a name of its
// own. Tests that start programs judge them from outside, by their output, their exit codes and
// the claims read back from the database.
class TestFleetClaims : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cleanupTestCase();

    void concurrentClaimsHaveOneWinnerEach();
    void eachProgramRunsOnlyItsOwnTasks();
    void simultaneousRunsOfOneTaskHaveOneWinner();
    void killedClaimantsTaskIsTakenOverAfterTheExpiry();
    void embeddedDatabaseGivesNoMachineAndTakesNoClaim();

private:
    // A program of its own folders that opens the server database as `machine`.
    std::unique_ptr<ProgramRun> machine(const QString& name, int expirySeconds = 180);
    // A script task that waits for the file `gate` and then ends, due at every tick when `scheduled`, given to
    // `machine`; -1 on failure.
    qint64 addScript(const QString& name, const QString& gate, const QString& machine, bool scheduled);
    bool openServer(const QString& connection);

    // Filled once in initTestCase; used for the test's own connections and written into the setup
    // of each simulated computer.
    QString m_password;
    // The current test's server database. It stays empty in the embedded test, which tells cleanup
    // that there is no file to remove.
    QString m_path;
    QTemporaryDir m_dir;
};

void TestFleetClaims::initTestCase()
{
    // The returned text is the reason why no server can be used, and empty when one can. Where a
    // server is required its absence is a failure; elsewhere the skip, coming from initTestCase,
    // passes over the whole class, the embedded test included.
    const QString missing = TestSupport::serverMissing(&m_password);
    if (!missing.isEmpty()) {
        if (TestSupport::serverRequired())
            QFAIL(qPrintable(missing));
        QSKIP(qPrintable(missing));
    }
    QVERIFY(m_dir.isValid());
    QVERIFY(QDir::setCurrent(QStringLiteral(RENDAL_BUILD_DIR)));
    TestSupport::prepareEmbeddedEngine();
}

void TestFleetClaims::init()
{
    // The exception goes by the test function's name as text, so renaming that function means
    // changing this literal too; otherwise the embedded test would start with a server database on
    // the default connection.
    if (QTest::currentTestFunction() == QByteArrayLiteral("embeddedDatabaseGivesNoMachineAndTakesNoClaim"))
        return;
    const QString created = TestSupport::makeServerTestDatabase(host, QStringLiteral("rendal-fleet"), &m_path);
    QVERIFY2(created.isEmpty(), qPrintable(created));
    QVERIFY(openServer(QLatin1String(QSqlDatabase::defaultConnection)));
}

void TestFleetClaims::cleanup()
{
    // The default connection is closed before the file goes. This also ends the connection that
    // the embedded test opened, although that test leaves m_path empty.
    TestSupport::closeDefault();
    if (!m_path.isEmpty())
        QFile::remove(m_path);
    m_path.clear();
}

void TestFleetClaims::cleanupTestCase() { }

bool TestFleetClaims::openServer(const QString& connection)
{
    // Qt keeps the connection registered under its name, so it stays open after this local handle
    // is gone. The callers see only true or false, which is why the driver's reason goes out as a
    // warning here.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), connection);
    DatabaseLink::applySettings(db, {host, m_path, QStringLiteral("SYSDBA"), m_password});
    if (!db.open()) {
        qWarning("%s", qPrintable(db.lastError().text()));
        return false;
    }
    return true;
}

std::unique_ptr<ProgramRun> TestFleetClaims::machine(const QString& name, int expirySeconds)
{
    auto run = std::make_unique<ProgramRun>();
    // A simulated computer is a ProgramRun whose setup is edited twice: first the connection block
    // is pointed at the test's server database, then the computer's name and claim expiry go in
    // right under the section heading. The first step that fails ends the chain and gives null, so
    // callers check the pointer before using it.
    if (!run->isValid()
        || !run->editSetup("HOST=\nDatabaseName=RUZU.FDB\nUserName=SYSDBA\nPassword=\n",
                           "HOST=" + host.toUtf8() + "\nDatabaseName=" + m_path.toUtf8()
                               + "\nUserName=SYSDBA\nPassword=" + m_password.toUtf8() + "\n")
        || !run->editSetup("[MainSetup]\n",
                           "[MainSetup]\nmachine_name=" + name.toUtf8()
                               + "\nclaim_expiry_seconds=" + QByteArray::number(expirySeconds) + "\n"))
        return nullptr;
    return run;
}

qint64 TestFleetClaims::addScript(const QString& name, const QString& gate, const QString& machine, bool scheduled)
{
    // While the gate file is missing its time is not a number, so the script keeps polling until
    // the file appears. The word written afterwards shows in the program's output that this run
    // really got through the script.
    const QString script = QStringLiteral("while (isNaN(engine.getFileDateTime('%1').getTime())) engine.pause(20);\n"
                                          "engine.writeLn('дождался');")
                               .arg(gate);
    QString error;
    const qint64 id = TaskRecords().insertScript(name, script, 2, &error);
    // Tests that let more than one computer run the task pass an empty `machine` here.
    if (id <= 0 || !MachineRecords::setTaskMachine(id, machine, &error))
        return -1;
    if (scheduled) {
        ScheduleParams schedule;
        schedule.index = id;
        schedule.enable_scheduler = 1;
        // Type 4 waits repeat_min minutes after the last run, so 0 leaves nothing to wait for.
        schedule.repeat_type = 4;
        schedule.repeat_min = 0;
        if (!ScheduleRecords().write(schedule, &error))
            return -1;
    }
    return id;
}

void TestFleetClaims::concurrentClaimsHaveOneWinnerEach()
{
    // Many tasks, each claimed by two connections of two machines released at the same moment.
    constexpr int tasks = 40;
    QVector<qint64> ids;
    for (int i = 0; i < tasks; ++i) {
        // These scripts are not run in this test; the tasks only have to exist so that they can be
        // claimed, and the gate path is just a filler.
        const qint64 id = addScript(QStringLiteral("Задание %1").arg(i), QStringLiteral("/нет"), QString(), false);
        QVERIFY(id > 0);
        ids.append(id);
    }
    // Together these two form a starting gate: each thread reports in `ready` once its connection
    // is made and then spins on `go`, so the slow opening of a connection does not give one side a
    // head start.
    QAtomicInt ready;
    QAtomicInt go;
    // Each thread writes only its own row of `won`, so that needs no lock. Both append to
    // `errors`, which does, and the main thread reads them after both threads have ended.
    QVector<QVector<bool>> won(2, QVector<bool>(tasks, false));
    QStringList errors;
    QMutex errorLock;
    std::vector<std::unique_ptr<QThread>> threads;
    for (int side = 0; side < 2; ++side) {
        // `side` is captured by value because the loop changes it while the first thread is
        // already running; the rest is shared by reference and outlives the threads, which are
        // waited for below.
        threads.emplace_back(QThread::create([&, side] {
            const QString name = QStringLiteral("claimant-%1").arg(side);
            // A Qt database connection belongs to the thread that created it, so each side opens
            // its own here under a distinct name.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), name);
            DatabaseLink::applySettings(db, {host, m_path, QStringLiteral("SYSDBA"), m_password});
            const bool opened = db.open();
            // Counted even when opening failed. The main thread then still sees 2 and releases
            // both sides, and the failure is reported through `errors` instead of as a timeout.
            ready.fetchAndAddOrdered(1);
            while (go.loadAcquire() == 0)
                QThread::yieldCurrentThread();
            for (int i = 0; opened && i < tasks; ++i) {
                // Both sides go through the tasks in the same order, so they keep meeting at the
                // same rows. A failure is noted and the loop moves on to the next task, as a QTest
                // macro here would only return from the thread's function.
                QSqlQuery query(db);
                if (!query.prepare(Sql::selectProcedure(QStringLiteral("CLAIM_TASK"), 4))) {
                    QMutexLocker lock(&errorLock);
                    errors.append(query.lastError().text());
                    continue;
                }
                query.addBindValue(ids.at(i));
                query.addBindValue(QStringLiteral("machine-%1").arg(side));
                query.addBindValue(1000 + side);
                query.addBindValue(180);
                if (!query.exec() || !query.first()) {
                    QMutexLocker lock(&errorLock);
                    errors.append(query.lastError().text());
                    continue;
                }
                // The first column of the procedure's row is nonzero for the side that got the
                // claim.
                won[side][i] = query.value(0).toInt() != 0;
                query.clear();
            }
            if (!opened) {
                QMutexLocker lock(&errorLock);
                errors.append(db.lastError().text());
            }
            db.close();
        }));
        threads.back()->start();
    }
    QTRY_COMPARE(ready.loadAcquire(), 2);
    go.storeRelease(1);
    for (auto& thread : threads)
        QVERIFY(thread->wait());
    // Only now are the thread's handle and queries gone: they were locals of the thread functions,
    // which wait() has seen end. Removing a connection that still has a handle makes Qt warn that
    // it is in use.
    QSqlDatabase::removeDatabase(QStringLiteral("claimant-0"));
    QSqlDatabase::removeDatabase(QStringLiteral("claimant-1"));
    QVERIFY2(errors.isEmpty(), qPrintable(errors.join(QLatin1Char('\n'))));

    QVector<TaskClaim> claims;
    QString error;
    QVERIFY2(MachineRecords::readClaims(180, claims, &error), qPrintable(error));
    // One claim per task and no more, so 40 rows although 80 attempts were made.
    QCOMPARE(claims.size(), tasks);
    for (const TaskClaim& claim : qAsConst(claims)) {
        const int i = ids.indexOf(claim.taskId);
        QVERIFY(i >= 0);
        // Exactly one side won, and the claim that stands is the winner's.
        QVERIFY2(won[0][i] != won[1][i], qPrintable(QString::number(i)));
        QCOMPARE(claim.machine, QStringLiteral("machine-%1").arg(won[0][i] ? 0 : 1));
        QVERIFY(claim.live);
    }
}

void TestFleetClaims::eachProgramRunsOnlyItsOwnTasks()
{
    const QString gate = m_dir.path() + QStringLiteral("/open");
    // The gate is open before the programs start, so each run ends at once and the next tick can
    // start the task again.
    QVERIFY(TestSupport::writeFile(gate, "1"));
    const QStringList names{QStringLiteral("альфа"), QStringLiteral("бета")};
    QHash<QString, QVector<qint64>> own;
    for (const QString& name : names) {
        for (int i = 0; i < 3; ++i) {
            const qint64 id = addScript(name + QString::number(i), gate, name, true);
            QVERIFY(id > 0);
            own[name].append(id);
        }
    }
    // The test lets go of the database while the programs work on it, and opens it again further
    // down to read the claims.
    TestSupport::closeDefault();
    std::vector<std::unique_ptr<ProgramRun>> programs;
    for (const QString& name : names) {
        programs.push_back(machine(name));
        QVERIFY(programs.back());
        QVERIFY(programs.back()->startSchedulerAtStartUp());
        QVERIFY(programs.back()->start(false, {QStringLiteral("--service")}));
    }
    // Builds the journal line of a finished run; for task 7 named альфа0 it reads "Задание
    // «альфа0» (номер 7): Завершено без ошибок".
    const auto ended = [](qint64 id, const QString& name) -> QString {
        return QStringLiteral("Задание «") + name + QStringLiteral("» (номер ") + QString::number(id)
            + QStringLiteral("): Завершено без ошибок");
    };
    // Every task ends on its own machine, due again at every tick.
    for (int m = 0; m < names.size(); ++m) {
        for (int i = 0; i < 3; ++i)
            QVERIFY2(programs[m]->waitForErrorOutput(ended(own[names[m]].at(i), names[m] + QString::number(i))),
                     qPrintable(programs[m]->errorOutput()));
    }
    // Both programs are stopped before the journals are searched, so that a run started late
    // cannot escape the check that follows.
    for (auto& program : programs)
        QVERIFY(program->stop());
    for (int m = 0; m < names.size(); ++m) {
        const QString journal = programs[m]->errorOutput();
        // With two names, 1 - m is the other one: 0 gives 1 and 1 gives 0. The search text stops
        // before the closing quote and the number, so it finds any journal line that names the
        // other computer's task this way.
        const QString other = names[1 - m];
        for (int i = 0; i < 3; ++i)
            QVERIFY2(!journal.contains(QStringLiteral("Задание «") + other + QString::number(i)), qPrintable(journal));
    }
    // No run left a claim behind.
    QVERIFY(openServer(QLatin1String(QSqlDatabase::defaultConnection)));
    QVector<TaskClaim> claims;
    QString error;
    QVERIFY2(MachineRecords::readClaims(180, claims, &error), qPrintable(error));
    QCOMPARE(claims.size(), 0);
    // Each program has also left its own name in the list of computers, merely by running on this
    // database.
    QStringList seen;
    QVERIFY2(MachineRecords::machineNames(seen, &error), qPrintable(error));
    QVERIFY2(seen.contains(names[0]) && seen.contains(names[1]), qPrintable(seen.join(QLatin1Char(','))));
}

void TestFleetClaims::simultaneousRunsOfOneTaskHaveOneWinner()
{
    const QString gate = m_dir.path() + QStringLiteral("/race");
    QFile::remove(gate);
    const qint64 id = addScript(QStringLiteral("Общее"), gate, QStringLiteral("первый"), false);
    QVERIFY(id > 0);
    TestSupport::closeDefault();
    auto first = machine(QStringLiteral("первый"));
    auto second = machine(QStringLiteral("второй"));
    QVERIFY(first && second);
    QProcess a, b;
    first->prepare(a);
    second->prepare(b);
    // Both computers are told to run the same task by number, although it is given to первый;
    // being given to another computer does not stop a run that was asked for directly.
    const QStringList arguments{QStringLiteral("--run"), QString::number(id)};
    a.start(QStringLiteral(RENDAL_PROGRAM), arguments);
    b.start(QStringLiteral(RENDAL_PROGRAM), arguments);
    QVERIFY(a.waitForStarted() && b.waitForStarted());
    // The loser ends by itself; the winner waits at its gate.
    QTRY_VERIFY_WITH_TIMEOUT(a.state() == QProcess::NotRunning || b.state() == QProcess::NotRunning, 120000);
    // The gate opens only after one process has ended. Opened earlier, it could let the first run
    // finish and give up its claim before the other asked, and then both would win.
    QVERIFY(TestSupport::writeFile(gate, "1"));
    for (QProcess* p : {&a, &b})
        QVERIFY(p->state() == QProcess::NotRunning || p->waitForFinished(120000));
    const QString outA = QString::fromUtf8(a.readAllStandardOutput() + a.readAllStandardError());
    const QString outB = QString::fromUtf8(b.readAllStandardOutput() + b.readAllStandardError());
    // Exit code 0 marks the winner, and the comparison below fails both when the two succeed and
    // when neither does.
    const bool aWon = a.exitCode() == 0;
    QVERIFY2(aWon != (b.exitCode() == 0), qPrintable(outA + QLatin1Char('\n') + outB));
    const QString& winner = aWon ? outA : outB;
    const QString& loser = aWon ? outB : outA;
    QVERIFY2(winner.contains(QStringLiteral("дождался")), qPrintable(winner));
    QVERIFY2(!loser.contains(QStringLiteral("дождался")), qPrintable(loser));
    // The refusal names the computer that runs the task.
    const QString winnerName = aWon ? QStringLiteral("первый") : QStringLiteral("второй");
    QVERIFY2(loser.contains(QStringLiteral("компьютер")) && loser.contains(winnerName), qPrintable(loser));
    // The second machine was told it ran another machine's task.
    if (!aWon)
        QVERIFY2(outB.contains(QStringLiteral("закреплено за компьютером первый")), qPrintable(outB));
}

void TestFleetClaims::killedClaimantsTaskIsTakenOverAfterTheExpiry()
{
    const QString gate = m_dir.path() + QStringLiteral("/never");
    // The gate must be missing, or the victim would finish its script and there would be no claim
    // to leave behind.
    QFile::remove(gate);
    const qint64 id = addScript(QStringLiteral("Брошенное"), gate, QString(), false);
    QVERIFY(id > 0);
    auto dying = machine(QStringLiteral("павший"), 4);
    // One heir waits long for a claim to expire, the other takes one over after 4 seconds without a heartbeat.
    auto patient = machine(QStringLiteral("наследник"), 3600);
    auto heir = machine(QStringLiteral("наследник"), 4);
    QVERIFY(dying && patient && heir);
    QProcess victim;
    dying->prepare(victim);
    victim.start(QStringLiteral(RENDAL_PROGRAM), {QStringLiteral("--run"), QString::number(id)});
    QVERIFY(victim.waitForStarted());
    // Gives the computer holding a live claim on the task, judged by an expiry of 4 seconds, or an
    // empty text when there is none. The two timed comparisons below call it again and again until
    // the answer changes.
    const auto liveHolder = [&]() -> QString {
        QVector<TaskClaim> claims;
        if (!MachineRecords::readClaims(4, claims, nullptr))
            return QString();
        for (const TaskClaim& claim : qAsConst(claims)) {
            if (claim.taskId == id && claim.live)
                return claim.machine;
        }
        return QString();
    };
    QTRY_COMPARE_WITH_TIMEOUT(liveHolder(), QStringLiteral("павший"), 120000);
    // The kill comes only once the claim is seen, and leaves the program no chance to give the
    // claim up.
    victim.kill();
    QVERIFY(victim.waitForFinished());
    // The killed run's claim keeps the task from a computer whose expiry is long.
    const ProgramRun::Result refused = patient->runCommand({QStringLiteral("--run"), QString::number(id)});
    QVERIFY(refused.exitCode > 0);
    QVERIFY2(refused.errors.contains(QStringLiteral("уже выполняется на компьютере павший")),
             qPrintable(refused.errors));
    QTRY_COMPARE_WITH_TIMEOUT(liveHolder(), QString(), 60000);
    // The heir's own run must be able to end, so the gate opens now that the victim is dead and
    // its claim has expired.
    QVERIFY(TestSupport::writeFile(gate, "1"));
    const ProgramRun::Result taken = heir->runCommand({QStringLiteral("--run"), QString::number(id)});
    const QString said = taken.output + taken.errors;
    QCOMPARE(taken.exitCode, 0);
    QVERIFY2(said.contains(QStringLiteral("павший")) && said.contains(QStringLiteral("перенято")), qPrintable(said));
    QVector<TaskClaim> claims;
    QString error;
    QVERIFY2(MachineRecords::readClaims(4, claims, &error), qPrintable(error));
    // The heir's finished run has cleared the claim it took over, so nothing of the dead
    // computer's remains.
    QCOMPARE(claims.size(), 0);
}

void TestFleetClaims::embeddedDatabaseGivesNoMachineAndTakesNoClaim()
{
    const QString db = m_dir.path() + QStringLiteral("/RUZU.FDB");
    QFile::remove(db);
    QCOMPARE(TestSupport::createDatabase(db), QString());
    QVERIFY(TestSupport::openDefault(db));
    QVERIFY(!MachineRecords::isShared());
    TaskRecords records;
    // A name is set for new tasks on purpose: the insert below must still leave the task without a
    // computer, because the database is not shared.
    records.setNewTaskMachine(QStringLiteral("этот"));
    QString error;
    const qint64 id
        = records.insertScript(QStringLiteral("Местное"), QStringLiteral("engine.writeLn('x');"), 2, &error);
    QVERIFY2(id > 0, qPrintable(error));
    // The question mark is no possible answer, so a call that reported success without filling in
    // the machine would be noticed.
    QString machine = QStringLiteral("?");
    QVERIFY2(MachineRecords::taskMachine(id, &machine, &error), qPrintable(error));
    QCOMPARE(machine, QString());
    // A task without a computer may run on one with whatever name.
    QVERIFY(MachineRecords::runsOn(machine, QStringLiteral("другой")));
}

QTEST_GUILESS_MAIN(TestFleetClaims)
#include "TestFleetClaims.moc"
