// A window start while the scheduler runs as a service: the question, the handover and the window's claim, here in
// this process, against the real service as a child process.
#include "ProgramRun.h"
#include "RecordingDialogs.h"
#include "TestSupport.h"

#include "app/SingleInstance.h"
#include "db/ScheduleParams.h"
#include "db/ScheduleRecords.h"
#include "db/TaskRecords.h"
#include "mainwindow/ServiceTakeover.h"

#include <QFileInfo>
#include <QTimer>
#include <QtTest>

#include <memory>

class TestServiceTakeover : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void noLeavesTheServiceRunning();
    void yesWaitsForTheServicesJobThenClaims();
    void serviceThatNeverLetsGoGivesAClearMessage();

private:
    // Starts the service in the test's home with a scheduled script that waits for <home>/go; false when it did
    // not come up or its job did not start.
    bool startServiceWithAJob();
    QString path(const QString& name) const { return m_run->home() + QLatin1Char('/') + name; }

    std::unique_ptr<ProgramRun> m_run;
    RecordingDialogs m_dialogs;
    qint64 m_task = -1;
    QByteArray m_oldRuntime;
};

void TestServiceTakeover::init()
{
    m_run = std::make_unique<ProgramRun>();
    QVERIFY(m_run->isValid());
    // This process's window claims the socket of the test's home.
    m_oldRuntime = qgetenv("XDG_RUNTIME_DIR");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(ProgramRun::runtimeFolderFor(m_run->home())));
    m_dialogs.shown.clear();
    m_dialogs.answers.clear();
    Dialogs::install(&m_dialogs);
}

void TestServiceTakeover::cleanup()
{
    Dialogs::install(nullptr);
    if (m_run)
        m_run->stop();
    m_run.reset();
    if (m_oldRuntime.isEmpty())
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", m_oldRuntime);
}

bool TestServiceTakeover::startServiceWithAJob()
{
    if (!m_run->openRecords())
        return false;
    const QString script = QStringLiteral("engine.writeToFile('%1', 'x');\n"
                                          "while (isNaN(engine.getFileDateTime('%2').getTime())) engine.pause(20);\n"
                                          "engine.writeLn('дождался');")
                               .arg(path(QStringLiteral("started")), path(QStringLiteral("go")));
    QString error;
    m_task = TaskRecords().insertScript(QStringLiteral("Долгий скрипт"), script, 2, &error);
    ScheduleParams schedule;
    schedule.index = m_task;
    schedule.enable_scheduler = 1;
    schedule.repeat_type = 4;
    if (m_task <= 0 || !ScheduleRecords().write(schedule, &error))
        return false;
    if (!m_run->start(false, {QStringLiteral("--service")}))
        return false;
    return QTest::qWaitFor([this] { return QFileInfo::exists(path(QStringLiteral("started"))); },
                           ProgramRun::startTimeoutMs);
}

void TestServiceTakeover::noLeavesTheServiceRunning()
{
    QVERIFY2(startServiceWithAJob(), qPrintable(m_run->errorOutput()));
    SingleInstance window;
    bool answered = false;
    QString error;
    QVERIFY(!window.claim(&answered, &error));
    QCOMPARE(error, QString());
    QCOMPARE(window.runningRole(), SingleInstance::Role::Service);

    m_dialogs.answers.enqueue(QMessageBox::No);
    QString message;
    QCOMPARE(ServiceTakeover::run(window, &message), ServiceTakeover::Outcome::Declined);
    const QList<RecordingDialogs::Shown> asked = m_dialogs.shownOf(QStringLiteral("question"));
    QCOMPARE(asked.size(), 1);
    QCOMPARE(asked.first().title, ServiceTakeover::questionTitle());
    QVERIFY2(asked.first().text.contains(QStringLiteral("работает как служба")), qPrintable(asked.first().text));
    QVERIFY2(message.contains(QStringLiteral("окно программы не открыто")), qPrintable(message));
    // The service goes on with its job and its schedule.
    QCOMPARE(m_run->process().state(), QProcess::Running);
    QVERIFY(!m_run->errorOutput().contains(QStringLiteral("Окно программы попросило")));
    QVERIFY(QFileInfo::exists(m_run->socketPath()));
}

void TestServiceTakeover::yesWaitsForTheServicesJobThenClaims()
{
    QVERIFY2(startServiceWithAJob(), qPrintable(m_run->errorOutput()));
    SingleInstance window;
    bool answered = false;
    QString error;
    QVERIFY(!window.claim(&answered, &error));
    QCOMPARE(window.runningRole(), SingleInstance::Role::Service);

    // Once the window waits for the socket, the service is still there with its job; then the job may end.
    bool serviceWaited = false;
    QTimer::singleShot(0, this, [this, &serviceWaited] {
        serviceWaited = m_run->process().state() == QProcess::Running && QFileInfo::exists(m_run->socketPath())
            && m_run->waitForErrorOutput(QStringLiteral("Окно программы попросило планировщик"));
        TestSupport::writeFile(path(QStringLiteral("go")), "go");
    });
    m_dialogs.answers.enqueue(QMessageBox::Yes);
    QString message;
    QCOMPARE(ServiceTakeover::run(window, &message), ServiceTakeover::Outcome::TakenOver);
    QVERIFY(serviceWaited);
    QCOMPARE(message, QString());

    // The service ended by itself after its job, which ran to its end.
    QVERIFY(m_run->process().waitForFinished(ProgramRun::startTimeoutMs));
    QCOMPARE(m_run->process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_run->process().exitCode(), 0);
    QVERIFY2(m_run->errorOutput().contains(QStringLiteral("Планировщик передан окну программы")),
             qPrintable(m_run->errorOutput()));
    QCOMPARE(m_run->storedStatus(m_task), QStringLiteral("Завершено без ошибок"));
    // Its script went on past its wait, to its own end.
    QVERIFY2(m_run->errorOutput().contains(QStringLiteral("дождался")), qPrintable(m_run->errorOutput()));

    // The window holds the socket now: a service started next is refused, as beside any window.
    QVERIFY(QFileInfo::exists(m_run->socketPath()));
    const ProgramRun::Result service = m_run->runCommand({QStringLiteral("--service")});
    QCOMPARE(service.exitCode, 2);
    QVERIFY2(service.errors.contains(QStringLiteral("Rendal уже запущен с окном")), qPrintable(service.errors));
}

void TestServiceTakeover::serviceThatNeverLetsGoGivesAClearMessage()
{
    QVERIFY2(startServiceWithAJob(), qPrintable(m_run->errorOutput()));
    SingleInstance window;
    bool answered = false;
    QString error;
    QVERIFY(!window.claim(&answered, &error));
    m_dialogs.answers.enqueue(QMessageBox::Yes);
    QString message;
    // The job never ends: the short guard of this test runs out.
    QCOMPARE(ServiceTakeover::run(window, &message, 1000), ServiceTakeover::Outcome::Failed);
    QVERIFY2(message.contains(QStringLiteral("не освободила планировщик за 1 с")), qPrintable(message));
    QCOMPARE(m_run->process().state(), QProcess::Running);
    // The service still waits for its job, then ends, as it said it would.
    QVERIFY(TestSupport::writeFile(path(QStringLiteral("go")), "go"));
    QVERIFY(m_run->process().waitForFinished(ProgramRun::startTimeoutMs));
    QCOMPARE(m_run->process().exitCode(), 0);
}

QTEST_MAIN(TestServiceTakeover)
#include "TestServiceTakeover.moc"
