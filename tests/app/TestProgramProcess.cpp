// The real program as a child process: its embedded database shared with gbak, and its shut-down.
#include "TestSupport.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QThread>
#include <QtTest>

#include <csignal>

class TestProgramProcess : public QObject
{
    Q_OBJECT

private slots:
    void gbakWorksWhileTheProgramIsConnected();
    void installedProgramFindsItsInstallationCopy();
    void terminationDuringStartUp_data();
    void terminationDuringStartUp();
};

namespace {

QProcessEnvironment programEnvironment(const QString& home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), home);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.remove(QStringLiteral("FIREBIRD"));
    env.remove(QStringLiteral("FIREBIRD_LOCK"));
    return env;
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
    // The program creates its database on start-up and stays attached to it.
    const QString db = data + QStringLiteral("/RUZU.FDB");
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(db), 30000);
    QTest::qWait(1500);
    QCOMPARE(program.state(), QProcess::Running);

    // gbak of the data folder, run by hand with nothing set, shares the file with the running program.
    QProcess gbak;
    gbak.setProcessEnvironment(env);
    gbak.start(data + QStringLiteral("/gbak"),
               {QStringLiteral("-b"), db, home.path() + QStringLiteral("/copy.fbk"), QStringLiteral("-user"),
                QStringLiteral("SYSDBA")});
    QVERIFY(gbak.waitForFinished(60000));
    QVERIFY2(gbak.exitCode() == 0, gbak.readAllStandardError().constData());
    QVERIFY(QFileInfo(home.path() + QStringLiteral("/copy.fbk")).size() > 0);

    // A termination request runs the normal shut-down, which saves the window layout.
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
    // What the program printed tells where it was when it did not end.
    QVERIFY2(program.waitForFinished(30000), program.readAllStandardError().constData());
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 0);
    QVERIFY(QFileInfo(data + QStringLiteral("/size.dat")).size() > 1);
}

void TestProgramProcess::installedProgramFindsItsInstallationCopy()
{
    QTemporaryDir prefix;
    QTemporaryDir home;
    QTemporaryDir elsewhere; // a working folder without "./app_data"
    QProcess install;
    install.start(QStringLiteral("cmake"), {QStringLiteral("--install"), QStringLiteral(RENDAL_BUILD_DIR),
                                            QStringLiteral("--prefix"), prefix.path()});
    QVERIFY(install.waitForFinished(120000));
    QVERIFY2(install.exitCode() == 0, install.readAllStandardError().constData());
    QVERIFY(QFileInfo(prefix.path() + QStringLiteral("/share/rendal/app_data/gbak")).isExecutable());

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess program;
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(elsewhere.path());
    program.start(prefix.path() + QStringLiteral("/bin/rendal"), QStringList());
    QVERIFY(program.waitForStarted());
    // The first start restores the data folder from the installed copy (and then asks for a restart).
    const QString data = home.path() + QStringLiteral("/Rendal");
    // Files come before folders, so the plug-in is the last of the four to arrive.
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(data + QStringLiteral("/plugins/script/librendal_qtcore.so")), 30000);
    QVERIFY(QFileInfo::exists(data + QStringLiteral("/gfix")));
    QVERIFY(QFileInfo::exists(data + QStringLiteral("/setup.ini")));
    program.kill();
    QVERIFY(program.waitForFinished(30000));
}

void TestProgramProcess::terminationDuringStartUp_data()
{
    QTest::addColumn<int>("delayMs");
    // From the moment the database file appears: while the engine creates it, while the schema goes in, and
    // around the end of the start-up.
    QTest::newRow("at once") << 0;
    QTest::newRow("20 ms") << 20;
    QTest::newRow("200 ms") << 200;
    QTest::newRow("600 ms") << 600;
}

void TestProgramProcess::terminationDuringStartUp()
{
    QFETCH(int, delayMs);
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString data = home.path() + QStringLiteral("/Rendal");
    QVERIFY(TestSupport::installAppData(data));
    const QString db = data + QStringLiteral("/RUZU.FDB");

    QProcess program;
    program.setProcessEnvironment(programEnvironment(home.path()));
    program.setWorkingDirectory(QStringLiteral(RENDAL_BUILD_DIR));
    program.start(QStringLiteral(RENDAL_PROGRAM), QStringList());
    QVERIFY(program.waitForStarted());
    QElapsedTimer waited;
    waited.start();
    while (!QFileInfo::exists(db) && waited.elapsed() < 30000 && program.state() == QProcess::Running)
        QThread::msleep(2);
    QVERIFY(QFileInfo::exists(db));
    QThread::msleep(static_cast<unsigned long>(delayMs));
    ::kill(static_cast<pid_t>(program.processId()), SIGTERM);

    // Whenever the request comes, the program ends normally, without a box waiting for a click.
    // What the program printed tells where it was when it did not end.
    QVERIFY2(program.waitForFinished(30000), program.readAllStandardError().constData());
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

QTEST_GUILESS_MAIN(TestProgramProcess)
#include "TestProgramProcess.moc"
