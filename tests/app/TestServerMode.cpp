// The program against a real Firebird server that goes away and comes back.
#include "RecordingDialogs.h"
#include "TestSupport.h"
#include "db/Sql.h"
#include "mainwindow/new_scheduller.h"

#include "mainwindow/TaskTableView.h"
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTextBrowser>
#include <QTimer>
#include <QtTest>

namespace {

const QString host = QStringLiteral("127.0.0.1");

} // namespace

// One long test: the window is started with a working connection, the server is stopped and
// started under it, and the console, title and task table are checked at each stage.
class TestServerMode : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void reconnectsAfterServerRestart();

private:
    QString m_password;
    // Empty until the test database exists; cleanupTestCase() takes that as the sign that there is
    // nothing to undo.
    QString m_path;
    std::unique_ptr<TestSupport::DataHome> m_home;
};

void TestServerMode::initTestCase()
{
    const QString missing = TestSupport::serverUnavailable(&m_password);
    if (!missing.isEmpty()) {
        // Where a server is required its absence is a failure; elsewhere the test is only skipped.
        if (TestSupport::serverRequired())
            QFAIL(qPrintable(missing));
        QSKIP(qPrintable(missing));
    }
    QVERIFY(QDir::setCurrent(QStringLiteral(RENDAL_BUILD_DIR)));
    // The database is made by the project's documented command for server mode.
    const QString created = TestSupport::makeServerTestDatabase(host, QStringLiteral("rendal-test"), &m_path);
    QVERIFY2(created.isEmpty(), qPrintable(created));
}

void TestServerMode::cleanupTestCase()
{
    if (m_path.isEmpty())
        return;
    // The test stops the server and may fail before starting it again, so it is started here in
    // any case.
    TestSupport::firebirdServer(QStringLiteral("start"));
    QFile::remove(m_path);
}

void TestServerMode::reconnectsAfterServerRestart()
{
    {
        // The block ends the query and the database object before removeDatabase(), which must not
        // be called while either still uses the connection.
        QSqlDatabase seed = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), QStringLiteral("seed"));
        DatabaseLink::applySettings(seed, {host, m_path, QStringLiteral("SYSDBA"), m_password});
        QVERIFY2(seed.open(), qPrintable(seed.lastError().text()));
        QSqlQuery q(seed);
        QVERIFY(Sql::run(q, Sql::selectProcedure(QStringLiteral("INSERT_NEW_SCRIPT"), 3),
                         {QStringLiteral("Сценарий на сервере"), QStringLiteral("quit();"), 2}));
        // The procedure is called through a select, so its result row is fetched to be sure that
        // it ran.
        QVERIFY(q.first());
        q.clear();
        seed.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("seed"));

    m_home = std::make_unique<TestSupport::DataHome>();
    QVERIFY(TestSupport::installAppData(m_home->dataFolder()));
    {
        // Replaces the installed settings file. The block closes it, so the text is on disk before
        // the window reads it.
        QFile ini(m_home->dataFolder() + QStringLiteral("/setup.ini"));
        QVERIFY(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ini.write("[Main]\nHOST=127.0.0.1\nDatabaseName=" + m_path.toUtf8()
                  + "\nUserName=SYSDBA\nPassword=" + m_password.toUtf8() + "\n");
    }
    // Declared before the window and so destroyed after it, which covers dialogs shown at closing
    // too.
    RecordingDialogs dialogs;
    new_scheduller w;
    // value(0) gives an empty entry when the list is empty, so the message can be built even if
    // nothing was shown.
    QVERIFY2(dialogs.shown.isEmpty(), qPrintable(dialogs.shown.value(0).text));
    QCOMPARE(w.windowTitle(), QStringLiteral("Rendal (1.0) Сервер: 127.0.0.1, база: ") + m_path);
    QCOMPARE(w.taskTable()->rowCount(), 1);
    QVERIFY(w.interfaceTimer()->isActive());

    QVERIFY(TestSupport::firebirdServer(QStringLiteral("stop")));
    // While the server is away every tick rebuilds and writes the driver's error.
    QTRY_VERIFY_WITH_TIMEOUT(w.console()->toPlainText().count(QLatin1Char('\n')) >= 2, 20000);
    QVERIFY(!w.console()->toPlainText().contains(QStringLiteral("Восстановлена связь")));
    // The title already has the prefix of a rebuilt connection, although the server is still away.
    QVERIFY(w.windowTitle().startsWith(QStringLiteral("Резервное копирование. ")));
    // Emptied by hand, so that the refill after the reconnection can be seen.
    w.taskTable()->taskModel()->setContent(TaskListContent());

    QVERIFY(TestSupport::firebirdServer(QStringLiteral("start")));
    QTRY_VERIFY_WITH_TIMEOUT(w.console()->toPlainText().contains(QStringLiteral("Восстановлена связь с БД на ")),
                             30000);
    // Gives a repeated message time to appear before the count below.
    QTest::qWait(2500);
    const QString console = w.console()->toPlainText();
    QCOMPARE(console.count(QStringLiteral("Восстановлена связь с БД на ")), 1);
    const QStringList lines = console.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QVERIFY(lines.size() >= 2);
    // The message is also the last line, so no driver error came after the reconnection.
    QVERIFY2(lines.last().startsWith(QStringLiteral("Восстановлена связь с БД на ")), qPrintable(console));
    QVERIFY(QDateTime::fromString(lines.last().mid(QStringLiteral("Восстановлена связь с БД на ").size()),
                                  QStringLiteral("dd.MM.yyyy HH.mm.ss"))
                .isValid());
    // The row can only come from a refill, as the table was emptied while the server was away.
    QCOMPARE(w.taskTable()->rowCount(), 1);
    QCOMPARE(w.taskTable()->cellText(0, 1), QStringLiteral("Сценарий на сервере"));
    QCOMPARE(w.windowTitle(), QStringLiteral("Резервное копирование. Сервер: 127.0.0.1, база: ") + m_path);
    // The console has collected driver errors by now, which must not carry the password.
    QVERIFY(!console.contains(m_password));
    QVERIFY(!w.windowTitle().contains(m_password));
}

QTEST_MAIN(TestServerMode)
#include "TestServerMode.moc"
