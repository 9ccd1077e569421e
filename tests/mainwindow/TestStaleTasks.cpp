// Tasks without a clean end for too long, as the window shows them: the status cell's colour and tooltip, the tray
// icon, one notification a day on a private session bus with a notification service of the test's own, and the
// clean end that clears them.
#include "NotificationStandIn.h"
#include "RecordingDialogs.h"
#include "TestClock.h"
#include "TestSupport.h"
#include "core/EngineCore.h"
#include "core/TaskTableModel.h"
#include "db/Sql.h"
#include "db/TaskHealthRecords.h"
#include "job/RunState.h"
#include "mainwindow/FailureNotifier.h"
#include "mainwindow/StaleTaskWatch.h"
#include "mainwindow/TaskTableView.h"
#include "mainwindow/new_scheduller.h"

#include <QDBusConnection>
#include <QProcess>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QSystemTrayIcon>
#include <QTextBrowser>
#include <QtTest>

namespace {

// A watched task's row as the list reads it.
TaskListRow watchedRow(qint64 taskId, const QString& name, int staleDays, const QDateTime& lastCleanEnd)
{
    TaskListRow r;
    r.cells = {taskId, name, QString(), 0, 1, 1};
    r.health.staleDays = staleDays;
    r.health.lastCleanEnd = lastCleanEnd;
    return r;
}

QImage imageOf(const QIcon& icon)
{
    return icon.pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32);
}

} // namespace

class TestStaleTasks : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();

    void nextCheckWithinTheHourOrJustPastMidnight_data();
    void nextCheckWithinTheHourOrJustPastMidnight();
    void notifiedOncePerDayNotAtEveryCheck();
    void withoutABusTheStaleTasksAreLeftToTheConsole();
    void windowFlagsAStaleTaskUntilItsCleanEnd();
    void olderDatabaseIsUpgradedAtStart();

private:
    // Waits until the service has `count` notifications, the last one `marker`'s, so that none sent before it is
    // still on its way.
    void settle(int count);

    QProcess m_daemon;
    QString m_address;
    NotificationStandIn m_service;
    std::unique_ptr<TestSupport::DataHome> m_home;
    std::unique_ptr<RecordingDialogs> m_dialogs;
};

void TestStaleTasks::initTestCase()
{
    // A bus of the test's own, so that the user's desktop never sees these notifications.
    const QString busError = TestSupport::startPrivateBus(m_daemon, &m_address);
    QVERIFY2(busError.isEmpty(), qPrintable(busError));
    // The window takes the session bus; here it is the private one.
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8());
    QDBusConnection serviceBus = QDBusConnection::connectToBus(m_address, QStringLiteral("service"));
    QVERIFY(serviceBus.isConnected());
    QVERIFY(serviceBus.registerService(QStringLiteral("org.freedesktop.Notifications")));
    QVERIFY(serviceBus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &m_service,
                                      QDBusConnection::ExportAllSlots));
    TestSupport::prepareEmbeddedEngine();
    QVERIFY(QDir::setCurrent(QStringLiteral(RENDAL_BUILD_DIR)));
}

void TestStaleTasks::cleanupTestCase()
{
    QDBusConnection::disconnectFromBus(QStringLiteral("service"));
    QDBusConnection::disconnectFromBus(QStringLiteral("client"));
    m_daemon.terminate();
    m_daemon.waitForFinished();
}

void TestStaleTasks::init()
{
    m_service.calls.clear();
    m_home = std::make_unique<TestSupport::DataHome>();
    m_dialogs = std::make_unique<RecordingDialogs>();
    QVERIFY(TestSupport::installAppData(m_home->dataFolder()));
}

void TestStaleTasks::cleanup()
{
    TestSupport::closeDefault();
    m_dialogs.reset();
    m_home.reset();
}

void TestStaleTasks::settle(int count)
{
    FailureNotifier marker(QDBusConnection::connectToBus(m_address, QStringLiteral("client")), nullptr);
    QCOMPARE(marker.reportStale({QStringLiteral("marker")}, {QString()}), FailureNotifier::Channel::Desktop);
    QTRY_VERIFY_WITH_TIMEOUT(
        !m_service.calls.isEmpty() && m_service.calls.last().summary.endsWith(QLatin1String("marker")), 10000);
    QCOMPARE(m_service.calls.size(), count);
    m_service.calls.removeLast();
}

void TestStaleTasks::nextCheckWithinTheHourOrJustPastMidnight_data()
{
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<int>("ms");
    const int hour = 3600 * 1000;
    QTest::newRow("morning") << QDateTime(QDate(2026, 12, 25), QTime(9, 0)) << hour;
    QTest::newRow("late evening") << QDateTime(QDate(2026, 12, 25), QTime(23, 30)) << 30 * 60 * 1000 + 1000;
    QTest::newRow("just before midnight") << QDateTime(QDate(2026, 12, 25), QTime(23, 59, 59, 500)) << 1500;
    QTest::newRow("just past midnight") << QDateTime(QDate(2026, 12, 26), QTime(0, 0, 1)) << hour;
}

void TestStaleTasks::nextCheckWithinTheHourOrJustPastMidnight()
{
    QFETCH(QDateTime, now);
    QFETCH(int, ms);
    QCOMPARE(StaleTaskWatch::msToNextCheck(now), ms);
}

void TestStaleTasks::notifiedOncePerDayNotAtEveryCheck()
{
    const QDate day(2026, 12, 25);
    TaskListContent content;
    content.columns = 6;
    content.rows = {watchedRow(1, QStringLiteral("Фото"), 3, QDateTime(QDate(2026, 12, 21), QTime(20, 0))),
                    watchedRow(2, QStringLiteral("Документы"), 3, QDateTime(QDate(2026, 12, 22), QTime(20, 0))),
                    watchedRow(3, QStringLiteral("Архив"), 2, QDateTime(QDate(2026, 12, 20), QTime(8, 0)))};
    TaskTableModel model;
    TestClock clock(QDateTime(day, QTime(9, 0)));
    StaleTaskWatch watch(model, clock);
    FailureNotifier notifier(QDBusConnection::connectToBus(m_address, QStringLiteral("client")), nullptr);
    connect(&watch, &StaleTaskWatch::notificationDue, &notifier, &FailureNotifier::reportStale);
    QSignalSpy due(&watch, &StaleTaskWatch::notificationDue);
    QSignalSpy changed(&watch, &StaleTaskWatch::staleTasksChanged);

    // The list is read: the watch looks at once, with the clock's day.
    model.setContent(content);
    QCOMPARE(due.count(), 1);
    QCOMPARE(watch.notifiedOn(), day);
    QCOMPARE(watch.staleTaskIds(), (QVector<qint64>{3, 1}));
    QCOMPARE(changed.count(), 1);
    QCOMPARE(due.first().at(0).toStringList(), (QStringList{QStringLiteral("Архив"), QStringLiteral("Фото")}));
    QCOMPARE(due.first().at(1).toStringList(),
             (QStringList{QStringLiteral("Архив: Нет успешного запуска с 20.12.2026"),
                          QStringLiteral("Фото: Нет успешного запуска с 21.12.2026")}));
    QVERIFY(watch.timer().isActive());

    // Later checks of the same day, a refill among them, tell nothing more.
    watch.checkAt(QDateTime(day, QTime(13, 0)));
    watch.check();
    model.setContent(content);
    watch.checkAt(QDateTime(day, QTime(23, 59)));
    QCOMPARE(due.count(), 1);
    QCOMPARE(changed.count(), 1);

    // Clean ends of that day clear the flags and tell nothing.
    watch.cleanEnd(1);
    watch.cleanEnd(3);
    QCOMPARE(watch.staleTaskIds(), QVector<qint64>{});
    QCOMPARE(changed.count(), 3);
    QCOMPARE(changed.last().at(0).value<QVector<qint64>>(), QVector<qint64>{});
    QCOMPARE(due.count(), 1);

    // The next day tells again, of the task whose wait ran out overnight.
    watch.checkAt(QDateTime(day.addDays(1), QTime(0, 0, 1)));
    QCOMPARE(due.count(), 2);
    QCOMPARE(watch.notifiedOn(), day.addDays(1));
    QCOMPARE(due.last().at(0).toStringList(), QStringList{QStringLiteral("Документы")});
    watch.checkAt(QDateTime(day.addDays(1), QTime(1, 0)));
    QCOMPARE(due.count(), 2);

    QTRY_COMPARE_WITH_TIMEOUT(m_service.calls.size(), 2, 10000);
    QCOMPARE(m_service.calls.first().summary, QStringLiteral("Давно нет успешного запуска заданий Архив, Фото"));
    QCOMPARE(m_service.calls.first().body,
             QStringLiteral("Архив: Нет успешного запуска с 20.12.2026\nФото: Нет успешного запуска с 21.12.2026"));
    QCOMPARE(m_service.calls.last().summary, QStringLiteral("Давно нет успешного запуска задания Документы"));
    // No action: there is no one log to open, and it is not left on the screen as a failure is.
    QVERIFY(m_service.calls.first().actions.isEmpty());
    QCOMPARE(int(m_service.calls.first().urgency), 1);
    QCOMPARE(notifier.shownCount(), 0);

    // Once every task ended cleanly nothing is told, also on a day not told yet.
    watch.cleanEnd(2);
    QCOMPARE(watch.staleTaskIds(), QVector<qint64>{});
    watch.checkAt(QDateTime(day.addDays(2), QTime(9, 0)));
    QCOMPARE(watch.staleTaskIds(), QVector<qint64>{});
    QCOMPARE(due.count(), 2);
    settle(3);
}

void TestStaleTasks::withoutABusTheStaleTasksAreLeftToTheConsole()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QDBusConnection none = QDBusConnection::connectToBus(
        QStringLiteral("unix:path=") + dir.path() + QStringLiteral("/no-bus"), QStringLiteral("none"));
    QVERIFY(!none.isConnected());
    FailureNotifier notifier(none, nullptr);
    QCOMPARE(notifier.reportStale({QStringLiteral("Фото")}, {QStringLiteral("Фото: Успешных запусков не было")}),
             FailureNotifier::Channel::Console);
    QCOMPARE(notifier.reportStale({}, {}), FailureNotifier::Channel::None);
    QDBusConnection::disconnectFromBus(QStringLiteral("none"));
    QCOMPARE(FailureNotifier::staleSummary({QStringLiteral("Фото")}),
             QStringLiteral("Давно нет успешного запуска задания Фото"));
}

void TestStaleTasks::windowFlagsAStaleTaskUntilItsCleanEnd()
{
    const QDateTime now(QDate(2026, 12, 25), QTime(10, 0));
    const QString db = m_home->dataFolder() + QStringLiteral("/RUZU.FDB");
    QCOMPARE(TestSupport::createDatabase(db), QString());
    QVERIFY(TestSupport::openDefault(db));
    const qint64 stale = TestSupport::addCopyTask(QStringLiteral("Фото"));
    const qint64 waiting = TestSupport::addCopyTask(QStringLiteral("Документы"));
    const qint64 plain = TestSupport::addCopyTask(QStringLiteral("Без наблюдения"));
    QVERIFY(stale > 0 && waiting > 0 && plain > 0);
    QString error;
    // Three days each: the one whose last clean end was four days ago is stale, the one of three days ago not yet.
    QVERIFY(TaskHealthRecords::writeStaleDays(stale, 3, now.addDays(-30), &error));
    QVERIFY(TaskHealthRecords::storeCleanEnd(stale, QDateTime(QDate(2026, 12, 21), QTime(23, 0)), &error));
    QVERIFY(TaskHealthRecords::writeStaleDays(waiting, 3, now.addDays(-30), &error));
    QVERIFY(TaskHealthRecords::storeCleanEnd(waiting, QDateTime(QDate(2026, 12, 22), QTime(1, 0)), &error));
    TestSupport::closeDefault();

    TestClock clock(now);
    EngineCore core(clock);
    new_scheduller window(core);
    window.interfaceTimer()->stop();
    window.resize(900, 400);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    TaskTableView* table = window.taskTable();
    TaskTableModel* model = table->taskModel();
    const int row = model->rowOf(stale);
    const QModelIndex status = model->index(row, TaskTableModel::StatusColumn);
    QVERIFY(status.data(TaskTableModel::StaleRole).toBool());
    QVERIFY(!model->index(model->rowOf(waiting), 2).data(TaskTableModel::StaleRole).toBool());
    QVERIFY(!model->index(model->rowOf(plain), 2).data(TaskTableModel::StaleRole).toBool());
    QCOMPARE(status.data(Qt::ToolTipRole).toString(), QStringLiteral("Нет успешного запуска с 21.12.2026"));
    // The name's tooltip says it first; when the task starts next may follow.
    QCOMPARE(
        model->index(row, TaskTableModel::NameColumn).data(Qt::ToolTipRole).toString().section(QLatin1Char('\n'), 0, 0),
        QStringLiteral("Нет успешного запуска с 21.12.2026"));

    // The status cell is painted in the stale colour, over the colour of its text; the others keep theirs.
    table->setCellText(row, 2, RunStates::text(RunState::FinishedWithErrors));
    table->setCellText(model->rowOf(waiting), 2, RunStates::text(RunState::FinishedWithErrors));
    auto pixel = [table](int r) {
        const QRect cell = table->visualRect(table->model()->index(r, 2));
        return table->viewport()->grab().toImage().pixelColor(cell.topLeft() + QPoint(3, 3));
    };
    QCOMPARE(pixel(row), RunStates::staleColour());
    QCOMPARE(pixel(model->rowOf(waiting)), QColor(Qt::yellow));

    // The tray shows the marked icon and names the task; the console and one notification say since when.
    QSystemTrayIcon* tray = window.trayIcon();
    QCOMPARE(imageOf(tray->icon()), imageOf(StaleTaskWatch::trayIcon(true)));
    QVERIFY(imageOf(StaleTaskWatch::trayIcon(true)) != imageOf(StaleTaskWatch::trayIcon(false)));
    QCOMPARE(tray->toolTip(), QStringLiteral("Резервное копирование\nНет успешного запуска: Фото"));
    QVERIFY2(window.console()->toPlainText().contains(
                 QStringLiteral("Давно нет успешного запуска. Фото: Нет успешного запуска с 21.12.2026")),
             qPrintable(window.console()->toPlainText()));
    QTRY_VERIFY_WITH_TIMEOUT(!m_service.calls.isEmpty(), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(m_service.calls.size(), 1, 10000);
    QCOMPARE(m_service.calls.first().summary, QStringLiteral("Давно нет успешного запуска задания Фото"));

    // A clean end clears the flag, the tray and the cell, and is stored with the clock's time.
    table->setCellText(row, 2, RunStates::text(RunState::Running));
    window.save_thread_log(stale, {QStringLiteral("скопировано")});
    QCOMPARE(table->cellText(row, 2), QStringLiteral("Завершено без ошибок"));
    QVERIFY(!status.data(TaskTableModel::StaleRole).toBool());
    QVERIFY(!status.data(Qt::ToolTipRole).isValid());
    QCOMPARE(imageOf(tray->icon()), imageOf(StaleTaskWatch::trayIcon(false)));
    QCOMPARE(tray->toolTip(), QStringLiteral("Резервное копирование"));
    QVERIFY(pixel(row) != RunStates::staleColour());
    {
        QSqlQuery q;
        QVERIFY(Sql::run(q, QStringLiteral("SELECT LAST_CLEAN_END FROM TASK_HEALTH WHERE TASK_ID = ?"), {stale}));
        QVERIFY(q.first());
        QCOMPARE(q.value(0).toDateTime(), now);
    }
    // The list read again agrees, and tells nothing more that day.
    QVERIFY(window.fillTaskTable());
    QVERIFY(!model->index(model->rowOf(stale), 2).data(TaskTableModel::StaleRole).toBool());
    QCOMPARE(imageOf(tray->icon()), imageOf(StaleTaskWatch::trayIcon(false)));
    settle(2);
}

void TestStaleTasks::olderDatabaseIsUpgradedAtStart()
{
    const QString db = m_home->dataFolder() + QStringLiteral("/RUZU.FDB");
    QCOMPARE(TestSupport::createDatabase(db), QString());
    QVERIFY(TestSupport::openDefault(db));
    const qint64 old = TestSupport::addCopyTask(QStringLiteral("Прежнее"));
    QVERIFY(old > 0);
    // As a database made before the watch.
    for (const char* procedure : {"SET_STALE_DAYS", "GET_STALE_DAYS", "SET_LAST_CLEAN_END", "GET_TASKS_HEALTH"})
        QCOMPARE(TestSupport::exec(QStringLiteral("DROP PROCEDURE ") + QLatin1String(procedure)), QString());
    QCOMPARE(TestSupport::exec(QStringLiteral("DROP TABLE TASK_HEALTH")), QString());
    TestSupport::closeDefault();

    new_scheduller window;
    window.interfaceTimer()->stop();
    // No box: the database is whole, only older.
    QVERIFY2(m_dialogs->shown.isEmpty(), qPrintable(m_dialogs->shown.value(0).text));
    QVERIFY2(window.console()->toPlainText().contains(
                 QStringLiteral("База данных ") + db
                 + QStringLiteral(" обновлена: задание можно отметить, если у него долго нет успешного запуска")),
             qPrintable(window.console()->toPlainText()));
    QCOMPARE(window.taskTable()->rowCount(), 1);
    QString error;
    QVERIFY2(TaskHealthRecords::writeStaleDays(old, 2, QDateTime::currentDateTime(), &error), qPrintable(error));
    int days = 0;
    QVERIFY2(TaskHealthRecords::readStaleDays(old, &days, &error), qPrintable(error));
    QCOMPARE(days, 2);
}

QTEST_MAIN(TestStaleTasks)
#include "TestStaleTasks.moc"
