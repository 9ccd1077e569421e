// The start stamp of the tasks' last runs: a database of its own has every task stamped; a server database that
// several computers share has only this computer's tasks and the unassigned ones stamped, and a row another program
// changes at the same moment neither fails the stamp nor loses that program's value.
#include "TestSupport.h"
#include "app/Startup.h"
#include "db/DatabaseLink.h"
#include "db/MachineRecords.h"
#include "db/ScheduleRecords.h"
#include "db/Sql.h"
#include "platform/Clock.h"

#include <QAtomicInt>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QtTest>

#include <memory>

namespace {

const QString host = QStringLiteral("127.0.0.1");
const QString oldRun = QStringLiteral("01:01:2000:00:00:00");
const QString stamped = QStringLiteral("05:06:2027:18:30:07");
// Differs from both the old value and the stamp, so a stored text shows who wrote it last.
const QString othersRun = QStringLiteral("03:03:2003:03:03:03");

// A clock that stands still lets the stamp be compared to the second: 5 June 2027, 18:30:07 is
// stored as 05:06:2027:18:30:07.
class FixedClock : public Clock
{
public:
    QDateTime currentDateTime() const override { return QDateTime(QDate(2027, 6, 5), QTime(18, 30, 7)); }
};

// Reads through the default connection, which must be open. The text for a missing row equals none
// of the stamps, so a failed query makes the comparison fail and is named in its output.
QString storedLastRun(qint64 taskId)
{
    QSqlQuery q;
    if (!Sql::run(q, Sql::selectProcedure(QStringLiteral("GET_SCHEDULER_DATA"), 1), {taskId}) || !q.first())
        return QStringLiteral("<no row>");
    // The last run is taken by its position in the procedure's result, so a change in the order of
    // those columns has to be followed here.
    return Sql::text(q, 24);
}

// The tasks the stamp meets: this computer's (under its name and under another spelling of it), another computer's
// and one without a computer.
struct Tasks
{
    qint64 own = -1;
    qint64 ownOtherSpelling = -1;
    qint64 foreign = -1;
    qint64 unassigned = -1;
};

} // namespace

// Each case builds a data folder and a database with prepare(), takes the program's start-up steps
// with openAsTheProgram(), lets it stamp the last runs and then reads the rows back.
class TestStartStamp : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void stampCoversTheTasksThisComputerRuns_data();
    void stampCoversTheTasksThisComputerRuns();
    void rowChangedMeanwhileKeepsTheOtherProgramsValue();

private:
    bool useServer();
    // The data folder with setup.ini naming the database and machine "alpha", and the four tasks last run in 2000.
    void prepare(bool server, Tasks& tasks);
    // The start-up as the program takes it, up to the open database.
    void openAsTheProgram(Startup& startup);

    QString m_password;
    // The reason why no server can be used, or empty if there is one. It is kept rather than acted
    // on at once, because the embedded case runs without a server.
    QString m_serverMissing;
    // Set only when prepare() made a server database, which lies outside the data folder and has
    // to be removed separately.
    QString m_path;
    std::unique_ptr<TestSupport::DataHome> m_home;
};

void TestStartStamp::initTestCase()
{
    m_serverMissing = TestSupport::serverMissing(&m_password);
    QVERIFY(QDir::setCurrent(QStringLiteral(RENDAL_BUILD_DIR)));
    TestSupport::prepareEmbeddedEngine();
}

void TestStartStamp::init()
{
    m_home = std::make_unique<TestSupport::DataHome>();
    QVERIFY(m_home->isValid());
}

void TestStartStamp::cleanup()
{
    // The connection is closed first, since an embedded database is a file inside the folder that
    // the next line drops.
    TestSupport::closeDefault();
    m_home.reset();
    if (!m_path.isEmpty())
        QFile::remove(m_path);
    // Cleared so that the next case, which may be embedded, does not try to remove the file again.
    m_path.clear();
}

// Tells whether a server case can go on and, if not, has already reported the skip or failure. The
// functions behind QSKIP and QFAIL are called directly because those macros return without a
// value, which a bool function does not allow. They do not leave the test, so the caller must
// return by itself.
bool TestStartStamp::useServer()
{
    if (m_serverMissing.isEmpty())
        return true;
    if (TestSupport::serverRequired())
        QTest::qFail(qPrintable(m_serverMissing), __FILE__, __LINE__);
    else
        QTest::qSkip(qPrintable(m_serverMissing), __FILE__, __LINE__);
    return false;
}

// A failed check returns from this function only, so callers have to ask currentTestFailed()
// before they go on.
void TestStartStamp::prepare(bool server, Tasks& tasks)
{
    const QString data = m_home->dataFolder();
    QVERIFY(TestSupport::installAppData(data));
    QByteArray ini = TestSupport::readFile(data + QStringLiteral("/setup.ini"));
    // This must match the installed setup.ini to the letter. The check below is needed because
    // replace() changes nothing, and says nothing, when the text is not found.
    const QByteArray connection("HOST=\nDatabaseName=RUZU.FDB\nUserName=SYSDBA\nPassword=\n");
    QVERIFY(ini.contains(connection) && ini.contains("[MainSetup]\n"));
    if (server) {
        const QString created = TestSupport::makeServerTestDatabase(host, QStringLiteral("rendal-stamp"), &m_path);
        QVERIFY2(created.isEmpty(), qPrintable(created));
        ini.replace(connection,
                    "HOST=" + host.toUtf8() + "\nDatabaseName=" + m_path.toUtf8()
                        + "\nUserName=SYSDBA\nPassword=" + m_password.toUtf8() + "\n");
        // Given no name, so it becomes the default connection, which the embedded branch opens
        // through openDefault().
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"));
        DatabaseLink::applySettings(db, {host, m_path, QStringLiteral("SYSDBA"), m_password});
        QVERIFY2(db.open(), qPrintable(db.lastError().text()));
    } else {
        QCOMPARE(TestSupport::createDatabase(data + QStringLiteral("/RUZU.FDB")), QString());
        QVERIFY(TestSupport::openDefault(data + QStringLiteral("/RUZU.FDB")));
    }
    // Puts the computer's name directly under the group header; the tasks are later matched
    // against "alpha".
    ini.replace("[MainSetup]\n", "[MainSetup]\nmachine_name=alpha\n");
    QVERIFY(TestSupport::writeFile(data + QStringLiteral("/setup.ini"), ini));

    tasks.own = TestSupport::addScriptTask(QStringLiteral("своё"));
    tasks.ownOtherSpelling = TestSupport::addScriptTask(QStringLiteral("своё, имя иначе"));
    tasks.foreign = TestSupport::addCopyTask(QStringLiteral("чужое"));
    tasks.unassigned = TestSupport::addCopyTask(QStringLiteral("общее"));
    for (qint64 id : {tasks.own, tasks.ownOtherSpelling, tasks.foreign, tasks.unassigned})
        QVERIFY(id > 0);
    QString error;
    // Machine rows are what the records hold whatever the connection; an embedded database ignores them.
    QVERIFY2(MachineRecords::setTaskMachine(tasks.own, QStringLiteral("alpha"), &error), qPrintable(error));
    // Upper case with blanks around it: the test expects this still to count as the computer
    // "alpha".
    QVERIFY2(MachineRecords::setTaskMachine(tasks.ownOtherSpelling, QStringLiteral(" ALPHA "), &error),
             qPrintable(error));
    QVERIFY2(MachineRecords::setTaskMachine(tasks.foreign, QStringLiteral("beta"), &error), qPrintable(error));
    // With -1 in place of a task id the procedure sets the old time on all the tasks at once.
    QVERIFY(TestSupport::executeProcedure(QStringLiteral("SET_LAST_RUN_TIME"), {qint64(-1), oldRun}));
    // Closed so that the start-up opens its own connection from setup.ini and not the one used for
    // preparing.
    TestSupport::closeDefault();
}

// The steps build on each other: the folder is prepared before its files are restored, the
// settings are opened before the database is configured from them, and only then is it opened. As
// in prepare(), a failed check leaves only this function.
void TestStartStamp::openAsTheProgram(Startup& startup)
{
    QCOMPARE(startup.dataFolder(), m_home->dataFolder());
    startup.prepareDataFolder();
    QVERIFY(startup.restoreInstallation().isEmpty());
    QVERIFY(startup.openSettings().isEmpty());
    startup.configureDatabase();
    startup.openDatabase();
    QVERIFY(QSqlDatabase::database().isOpen());
}

void TestStartStamp::stampCoversTheTasksThisComputerRuns_data()
{
    QTest::addColumn<bool>("server");
    QTest::addColumn<QString>("foreignAfter");
    QTest::newRow("embedded database: every task") << false << stamped;
    // The two rows differ only in the foreign task: on the shared server it must keep its run from
    // 2000.
    QTest::newRow("shared server database: another computer's task is left alone") << true << oldRun;
}

void TestStartStamp::stampCoversTheTasksThisComputerRuns()
{
    QFETCH(bool, server);
    QFETCH(QString, foreignAfter);
    if (server && !useServer())
        return;
    Tasks tasks;
    prepare(server, tasks);
    if (QTest::currentTestFailed())
        return;

    // Declared before the start-up object that is given it, so it is destroyed after it.
    FixedClock clock;
    Startup startup(clock);
    openAsTheProgram(startup);
    if (QTest::currentTestFailed())
        return;
    // Whether the database counts as shared has to follow from the connection in setup.ini.
    QCOMPARE(MachineRecords::isShared(), server);
    ScheduleRecords records;
    const QList<StartupMessage> shown = startup.stampLastRuns(records);
    QVERIFY(shown.isEmpty());
    QCOMPARE(storedLastRun(tasks.own), stamped);
    QCOMPARE(storedLastRun(tasks.ownOtherSpelling), stamped);
    QCOMPARE(storedLastRun(tasks.unassigned), stamped);
    QCOMPARE(storedLastRun(tasks.foreign), foreignAfter);
    // The same moment is also written to the settings file, not only to the task rows.
    QCOMPARE(startup.readProgramSettings().last_run, clock.currentDateTime());
}

void TestStartStamp::rowChangedMeanwhileKeepsTheOtherProgramsValue()
{
    if (!useServer())
        return;
    Tasks tasks;
    prepare(true, tasks);
    if (QTest::currentTestFailed())
        return;

    FixedClock clock;
    Startup startup(clock);
    openAsTheProgram(startup);
    if (QTest::currentTestFailed())
        return;

    // Another program holds an uncommitted change of the unassigned task's row and commits it only once the stamp
    // is under way, so that the stamp meets a row changed after its transaction began.
    QAtomicInt held(0);
    // Set by the thread once it has seen the stamp's statement running on another connection.
    // Together with held, which goes from 0 to 1 when the row is changed or to -1 on an error, it
    // orders the two threads without a lock.
    QAtomicInt sawStamp(0);
    // Written by the thread and read here only after wait(), so it needs no lock of its own.
    QString holderError;
    // The thread works with local copies and does not touch the members of the test object.
    const QString password = m_password;
    const QString path = m_path;
    const qint64 heldTask = tasks.unassigned;
    std::unique_ptr<QThread> holder(QThread::create([&] {
        {
            // A QSqlDatabase connection may be used only in the thread that created it, so both
            // are made, used and closed in here.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), QStringLiteral("holder"));
            DatabaseLink::applySettings(db, {host, path, QStringLiteral("SYSDBA"), password});
            // A second connection for looking on, because the first one is kept inside its open
            // transaction.
            QSqlDatabase watch = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), QStringLiteral("watch"));
            DatabaseLink::applySettings(watch, {host, path, QStringLiteral("SYSDBA"), password});
            if (!db.open() || !watch.open() || !db.transaction()) {
                holderError = db.lastError().text() + watch.lastError().text();
                held.storeRelease(-1);
            } else {
                QSqlQuery change(db);
                if (!Sql::run(change, QStringLiteral("UPDATE TASKS SET LAST_RUN = ? WHERE ID = ?"),
                              {othersRun, heldTask})) {
                    holderError = change.lastError().text();
                    held.storeRelease(-1);
                } else {
                    // From here on the row is changed but not committed, and the main thread may
                    // start the stamp.
                    held.storeRelease(1);
                    // Limits the wait to 60 seconds. If the stamp is never seen, the change is
                    // committed all the same, so the main thread is not blocked for good, and
                    // sawStamp stays 0 and fails the test.
                    const QDeadlineTimer deadline(60000);
                    while (!sawStamp.loadAcquire() && !deadline.hasExpired()) {
                        QSqlQuery active(watch);
                        // Each look is a query of its own, in a transaction of its own: a new snapshot of the
                        // monitoring tables, which leaves out the look itself.
                        if (active.exec(QStringLiteral("SELECT COUNT(*) FROM MON$STATEMENTS WHERE MON$STATE = 1 "
                                                       "AND MON$ATTACHMENT_ID <> CURRENT_CONNECTION "
                                                       "AND MON$SQL_TEXT CONTAINING 'SET_MACHINE_LAST_RUN_TIME'"))
                            && active.next() && active.value(0).toInt() > 0)
                            sawStamp.storeRelease(1);
                        active.clear();
                        if (!sawStamp.loadAcquire())
                            QThread::msleep(10);
                    }
                }
                change.clear();
                // The commit lets the waiting stamp go on, now facing a row that is newer than its
                // own transaction.
                if (!db.commit())
                    holderError = db.lastError().text();
            }
            db.close();
            watch.close();
        }
        // Called after the inner block, when the database objects and queries that used the
        // connections are gone.
        QSqlDatabase::removeDatabase(QStringLiteral("holder"));
        QSqlDatabase::removeDatabase(QStringLiteral("watch"));
    }));
    holder->start();
    QTRY_VERIFY_WITH_TIMEOUT(held.loadAcquire() != 0, 30000);
    QCOMPARE(held.loadAcquire(), 1);

    ScheduleRecords records;
    // Runs in the main thread while the other thread holds the row, and returns only after that
    // thread has committed.
    const QList<StartupMessage> shown = startup.stampLastRuns(records);
    // After this the thread has finished, so its results can be read and the rows are final.
    QVERIFY(holder->wait(60000));
    QCOMPARE(holderError, QString());
    // The stamp waited for the other change and went on past it.
    QCOMPARE(sawStamp.loadAcquire(), 1);
    // The condition guards first(), which must not be called on an empty list.
    QVERIFY2(shown.isEmpty(), shown.isEmpty() ? "" : qPrintable(shown.first().text));
    // The other program's value survives, while the tasks below show that the rest of the stamp
    // was not given up because of one busy row.
    QCOMPARE(storedLastRun(tasks.unassigned), othersRun);
    QCOMPARE(storedLastRun(tasks.own), stamped);
    QCOMPARE(storedLastRun(tasks.ownOtherSpelling), stamped);
    QCOMPARE(storedLastRun(tasks.foreign), oldRun);
}

QTEST_GUILESS_MAIN(TestStartStamp)
#include "TestStartStamp.moc"
