// The real program in server mode while its Firebird server stops in the middle of a scheduled copy task and
// starts again.
#include "FaultFiles.h"

#include "db/DatabaseLink.h"

#include <QSqlDatabase>
#include <QSqlError>

using namespace FaultFiles;

namespace {

const QString host = QStringLiteral("127.0.0.1");
const QString raisedLine = QStringLiteral("Rendal уже запущен: его окно выведено на передний план");

// A second start in the program's home ends by itself once the running program has answered that its window is up.
QString secondStart(const QString& home)
{
    QProcess second;
    second.setProcessEnvironment(ProgramRun::environmentFor(home));
    second.setWorkingDirectory(QStringLiteral(RENDAL_BUILD_DIR));
    second.start(QStringLiteral(RENDAL_PROGRAM), QStringList());
    if (!second.waitForFinished(30000)) {
        second.kill();
        second.waitForFinished();
        return QStringLiteral("the second start did not end");
    }
    return QString::fromUtf8(second.readAllStandardError());
}

} // namespace

class TestServerFaults : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void serverStoppedDuringARun();

private:
    bool openServer();
    void closeServer();

    QString m_password;
    QString m_path;
};

void TestServerFaults::initTestCase()
{
    const QString missing = TestSupport::serverUnavailable(&m_password);
    if (!missing.isEmpty()) {
        if (TestSupport::serverRequired())
            QFAIL(qPrintable(missing));
        QSKIP(qPrintable(missing));
    }
    const QString created = TestSupport::makeServerTestDatabase(host, QStringLiteral("rendal-faults"), &m_path);
    QVERIFY2(created.isEmpty(), qPrintable(created));
}

void TestServerFaults::cleanupTestCase()
{
    if (m_path.isEmpty())
        return;
    closeServer();
    TestSupport::firebirdServer(QStringLiteral("start"));
    QFile::remove(m_path);
}

bool TestServerFaults::openServer()
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"));
    DatabaseLink::applySettings(db, {host, m_path, QStringLiteral("SYSDBA"), m_password});
    return db.open();
}

void TestServerFaults::closeServer()
{
    TestSupport::closeDefault();
}

void TestServerFaults::serverStoppedDuringARun()
{
    ProgramRun run;
    QVERIFY(run.isValid());
    QVERIFY(run.editSetup("HOST=\n", "HOST=" + host.toUtf8() + '\n'));
    QVERIFY(run.editSetup("DatabaseName=RUZU.FDB", "DatabaseName=" + m_path.toUtf8()));
    QVERIFY(run.editSetup("Password=\n", "Password=" + m_password.toUtf8() + '\n'));
    QVERIFY(run.startSchedulerAtStartUp());
    const QString source = run.home() + QStringLiteral("/источник");
    const QString dest = run.home() + QStringLiteral("/копия");
    QVERIFY(QDir().mkpath(source + QStringLiteral("/вложенный")));
    QVERIFY(QDir().mkpath(dest));
    QVERIFY(TestSupport::writeFile(source + QStringLiteral("/файл.txt"), "содержимое"));
    QVERIFY(TestSupport::writeFile(source + QStringLiteral("/вложенный/второй.dat"), QByteArray(70000, 'x')));

    FaultGate gate(run.home() + QStringLiteral("/gate"));
    QVERIFY(gate.isValid());
    QVERIFY(openServer());
    const qint64 id = addGatedTask(run, QStringLiteral("Копия при сервере"), {source}, dest, gate);
    closeServer();
    QVERIFY(id > 0);
    QVERIFY(run.start(false));

    // The run has read its task from the server and copied; it waits at the gate while the server goes away.
    QVERIFY2(gate.waitForArrival(run.process(), 90000), qPrintable(run.errorOutput()));
    QCOMPARE(TestSupport::readFile(dest + QStringLiteral("/вложенный/второй.dat")), QByteArray(70000, 'x'));
    QVERIFY(TestSupport::firebirdServer(QStringLiteral("stop")));
    // The job ends with no server to take its status and log.
    gate.release();
    // The window answers a second start throughout: after the job's end, and again a few ticks later.
    QString output = secondStart(run.home());
    QVERIFY2(output.contains(raisedLine), qPrintable(output));
    output = secondStart(run.home());
    QVERIFY2(output.contains(raisedLine), qPrintable(output));
    QCOMPARE(run.process().state(), QProcess::Running);

    QVERIFY(TestSupport::firebirdServer(QStringLiteral("start")));
    // Once the connection is back the end of the run is stored, once.
    QString status, log;
    QElapsedTimer waited;
    waited.start();
    while (waited.elapsed() < 60000 && status != QLatin1String("Завершено без ошибок")) {
        QTest::qWait(200);
        if (!openServer())
            continue;
        status = TestSupport::storedStatus(id);
        log = TestSupport::storedLog(id);
        closeServer();
    }
    QCOMPARE(status, QStringLiteral("Завершено без ошибок"));
    QCOMPARE(log.count(QStringLiteral("Задание Копия при сервере Начало работы: ")), 1);
    QVERIFY2(log.contains(QStringLiteral("Задание Копия при сервере. Завершено: ")), qPrintable(log));
    output = secondStart(run.home());
    QVERIFY2(output.contains(raisedLine), qPrintable(output));

    // The task runs again normally over the restored connection; the arrival of the run after it means that it
    // has stored its end.
    QVERIFY2(gate.waitForArrival(run.process(), 90000), qPrintable(run.errorOutput()));
    gate.release();
    QVERIFY2(gate.waitForArrival(run.process(), 90000), qPrintable(run.errorOutput()));
    QVERIFY(openServer());
    log = TestSupport::storedLog(id);
    status = TestSupport::storedStatus(id);
    closeServer();
    QCOMPARE(log.count(QStringLiteral("Задание Копия при сервере Начало работы: ")), 2);
    QCOMPARE(status, QStringLiteral("Завершено без ошибок"));
    QVERIFY2(run.stop(), qPrintable(run.errorOutput()));
    gate.release();
    QVERIFY(!run.errorOutput().contains(m_password));
}

QTEST_GUILESS_MAIN(TestServerFaults)
#include "TestServerFaults.moc"
