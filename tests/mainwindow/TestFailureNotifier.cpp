// The notification of a failed job on a private session bus, with a notification service of the test's own that
// records what it is asked to show.
#include "NotificationStandIn.h"
#include "RecordingDialogs.h"
#include "TestSupport.h"
#include "eventlog/LogLineView.h"
#include "eventlog/get_my_status.h"
#include "mainwindow/FailureNotifier.h"
#include "mainwindow/TaskTable.h"
#include "mainwindow/new_scheduller.h"

#include "mainwindow/TaskTableView.h"
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

// One bus daemon serves every test here. initTestCase starts it and puts the recording service on
// it. init empties the record before each test and each data row, so counts start from zero. The
// notifiers under test send over the connection named "client", and clicks are imitated by signals
// sent over the one named "service". The tests expect the first notification after a clear to have
// id 1.
class TestFailureNotifier : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void oneNotificationForAnErroneousEndOnly_data();
    void oneNotificationForAnErroneousEndOnly();
    void clickOpensTheLogOfThatTask();
    void withoutABusTheEndIsLeftToTheConsole();
    void windowNotifiesAFailedJobAndOpensItsLog();

private:
    QProcess m_daemon;
    QString m_address;
    // Registered on the bus by pointer, so it has to outlive the connection "service", which
    // cleanupTestCase closes.
    NotificationStandIn m_service;
};

void TestFailureNotifier::initTestCase()
{
    // A bus of the test's own, so that the user's desktop never sees these notifications.
    const QString busError = TestSupport::startPrivateBus(m_daemon, &m_address);
    // startPrivateBus reports failure as text; an empty string means that the daemon runs and
    // m_address is filled.
    QVERIFY2(busError.isEmpty(), qPrintable(busError));
    // The window takes the session bus; here it is the private one.
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8());

    // QtDBus keeps the connection under its name, so later tests get at it with
    // QDBusConnection("service") and need no member for it.
    QDBusConnection serviceBus = QDBusConnection::connectToBus(m_address, QStringLiteral("service"));
    QVERIFY(serviceBus.isConnected());
    QVERIFY(serviceBus.registerService(QStringLiteral("org.freedesktop.Notifications")));
    QVERIFY(serviceBus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &m_service,
                                      QDBusConnection::ExportAllSlots));
}

void TestFailureNotifier::cleanupTestCase()
{
    // Both names are dropped while the daemon still runs. "client" was opened in more than one
    // test, but connectToBus returns the existing connection for a known name, so one call is
    // enough.
    QDBusConnection::disconnectFromBus(QStringLiteral("service"));
    QDBusConnection::disconnectFromBus(QStringLiteral("client"));
    m_daemon.terminate();
    // Without the wait, m_daemon could be destroyed while its process is still running.
    m_daemon.waitForFinished();
}

void TestFailureNotifier::init()
{
    m_service.calls.clear();
}

void TestFailureNotifier::oneNotificationForAnErroneousEndOnly_data()
{
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("calls");
    QTest::addColumn<int>("channel");
    // The column "calls" counts only what the first report sends. The test adds one for its own
    // second report, so this row ends with 2 recorded calls and the other rows with 1.
    QTest::newRow("ended with errors") << int(RunState::FinishedWithErrors) << 1
                                       << int(FailureNotifier::Channel::Desktop);
    QTest::newRow("clean end") << int(RunState::FinishedWithoutErrors) << 0 << int(FailureNotifier::Channel::None);
    QTest::newRow("no status") << int(RunState::None) << 0 << int(FailureNotifier::Channel::None);
}

void TestFailureNotifier::oneNotificationForAnErroneousEndOnly()
{
    QFETCH(int, state);
    QFETCH(int, calls);
    QFETCH(int, channel);
    FailureNotifier notifier(QDBusConnection::connectToBus(m_address, QStringLiteral("client")), nullptr);
    QCOMPARE(int(notifier.report(5, QStringLiteral("Документы"), RunState(state))), channel);
    // A failure reported after it arrives after it; until then a wrong call of the first report would be there too.
    QCOMPARE(notifier.report(6, QStringLiteral("Почта"), RunState::FinishedWithErrors),
             FailureNotifier::Channel::Desktop);
    // The call reaches the service only once events are processed, hence the wait. isEmpty comes
    // first because last() must not be called on an empty list.
    QTRY_VERIFY_WITH_TIMEOUT(
        !m_service.calls.isEmpty() && m_service.calls.last().summary.contains(QStringLiteral("Почта")), 10000);
    QCOMPARE(m_service.calls.size(), calls + 1);
    // In the rows with calls == 0 this first entry is already the one for "Почта", so the texts
    // are compared only when calls is 1.
    const NotifyCall& call = m_service.calls.first();
    if (calls == 1) {
        QCOMPARE(call.summary, QStringLiteral("Задание Документы завершено с ошибками"));
        QVERIFY(call.body.contains(QStringLiteral("«Просмотр событий»")));
        QCOMPARE(call.appName, QStringLiteral("Rendal"));
        QVERIFY(call.actions.contains(QStringLiteral("default")));
    }
}

void TestFailureNotifier::clickOpensTheLogOfThatTask()
{
    FailureNotifier notifier(QDBusConnection::connectToBus(m_address, QStringLiteral("client")), nullptr);
    QSignalSpy requested(&notifier, &FailureNotifier::logRequested);
    notifier.report(7, QStringLiteral("Фото"), RunState::FinishedWithErrors);
    notifier.report(8, QStringLiteral("Почта"), RunState::FinishedWithErrors);
    QTRY_COMPARE_WITH_TIMEOUT(m_service.calls.size(), 2, 10000);
    // The answers with the ids reach the notifier.
    QTRY_COMPARE_WITH_TIMEOUT(notifier.shownCount(), 2, 10000);

    QDBusConnection serviceBus(QStringLiteral("service"));
    // Sends what a notification service sends when the user clicks. A failed QVERIFY in here
    // leaves only the lambda, and the test then fails at the next wait.
    auto invoke = [&](uint id, const QString& key) {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                         QStringLiteral("org.freedesktop.Notifications"),
                                                         QStringLiteral("ActionInvoked"));
        signal << id << key;
        QVERIFY(serviceBus.send(signal));
    };
    // The later notification is clicked first, which shows that the id picks the task: id 2
    // belongs to the second report, task 8.
    invoke(2, QStringLiteral("default"));
    QTRY_COMPARE_WITH_TIMEOUT(requested.size(), 1, 10000);
    QCOMPARE(requested.first().first().toLongLong(), qint64(8));

    // A notification of another program, with an id the notifier never got, opens nothing.
    invoke(99, QStringLiteral("default"));
    // Signals from one connection arrive in order. Had id 99 opened something, that request would
    // be the second in the spy, and the last one would not be task 7.
    invoke(1, QStringLiteral("default"));
    QTRY_COMPARE_WITH_TIMEOUT(requested.size(), 2, 10000);
    QCOMPARE(requested.last().first().toLongLong(), qint64(7));
}

void TestFailureNotifier::withoutABusTheEndIsLeftToTheConsole()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The folder is new and empty, so no socket exists at this path. connectToBus still returns an
    // object, only not a connected one.
    const QDBusConnection none = QDBusConnection::connectToBus(
        QStringLiteral("unix:path=") + dir.path() + QStringLiteral("/no-bus"), QStringLiteral("none"));
    QVERIFY(!none.isConnected());
    FailureNotifier notifier(none, nullptr);
    QCOMPARE(notifier.report(3, QStringLiteral("Документы"), RunState::FinishedWithErrors),
             FailureNotifier::Channel::Console);
    QCOMPARE(notifier.report(3, QStringLiteral("Документы"), RunState::FinishedWithoutErrors),
             FailureNotifier::Channel::None);
    QDBusConnection::disconnectFromBus(QStringLiteral("none"));
}

void TestFailureNotifier::windowNotifiesAFailedJobAndOpensItsLog()
{
    TestSupport::prepareEmbeddedEngine();
    QVERIFY(QDir::setCurrent(QStringLiteral(RENDAL_BUILD_DIR)));
    // Declared before the window, so that the data folder and the dialogs are destroyed after it.
    TestSupport::DataHome home;
    RecordingDialogs dialogs;
    QVERIFY(TestSupport::installAppData(home.dataFolder()));
    const QString db = home.dataFolder() + QStringLiteral("/RUZU.FDB");
    QCOMPARE(TestSupport::createDatabase(db), QString());
    QVERIFY(TestSupport::openDefault(db));
    const qint64 clean = TestSupport::addCopyTask(QStringLiteral("Чистое"));
    const qint64 failed = TestSupport::addCopyTask(QStringLiteral("Сбойное"));
    QVERIFY(clean > 0 && failed > 0);
    TestSupport::closeDefault();

    new_scheduller window;
    window.interfaceTimer()->stop();
    TaskTableView* table = window.taskTable();
    // Column 2 holds the status. Both rows are set to a running state by hand, since no real job
    // runs here; saving the log then turns them into finished ones.
    table->setCellText(table->taskModel()->rowOf(clean), 2, RunStates::text(RunState::Running));
    table->setCellText(table->taskModel()->rowOf(failed), 2, RunStates::text(RunState::RunningWithErrors));
    // The clean end is saved first: a notification sent for it by mistake would be the first
    // recorded call and would fail the summary check below.
    window.save_thread_log(clean, {QStringLiteral("скопировано")});
    window.save_thread_log(failed, {QStringLiteral("ошибка чтения")});
    QCOMPARE(table->cellText(table->taskModel()->rowOf(failed), 2), QStringLiteral("Завершено с ошибками"));
    // Only the failed job is told, and the clean end before it sent nothing.
    QTRY_COMPARE_WITH_TIMEOUT(m_service.calls.size(), 1, 10000);
    QCOMPARE(m_service.calls.first().summary, QStringLiteral("Задание Сбойное завершено с ошибками"));

    auto* notifier = window.findChild<FailureNotifier*>();
    QVERIFY(notifier);
    // The notifier knows the id only after the service has answered. A click sent before that
    // would carry an id it cannot match to a task.
    QTRY_COMPARE_WITH_TIMEOUT(notifier->shownCount(), 1, 10000);
    QVERIFY(!window.eventViewer()->isVisible());
    QDBusMessage signal
        = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                     QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("ActionInvoked"));
    // The id has to go out as an unsigned 32-bit value, the type ActionInvoked has in the
    // notification protocol.
    signal << uint(1) << QStringLiteral("default");
    QVERIFY(QDBusConnection(QStringLiteral("service")).send(signal));
    QTRY_VERIFY_WITH_TIMEOUT(window.eventViewer()->isVisible(), 10000);
    QCOMPARE(window.eventViewer()->taskId(), failed);
    QCOMPARE(window.eventViewer()->messageList()->count(), 1);
    QCOMPARE(window.eventViewer()->messageList()->rowText(0), QStringLiteral("ошибка чтения"));
    window.eventViewer()->close();
}

QTEST_MAIN(TestFailureNotifier)
#include "TestFailureNotifier.moc"
