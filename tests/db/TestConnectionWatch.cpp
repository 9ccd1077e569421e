// The connection check of every interface tick and its rebuild, on real embedded databases and a fixed clock.
#include "TestSupport.h"
#include "db/ConnectionWatch.h"
#include "db/DatabaseLink.h"
#include "platform/Clock.h"

#include <QSettings>
#include <QtTest>

namespace {

// Answers one fixed moment, 5 June 2027 at 18:30:07, so the restored line can be compared with a
// literal "05.06.2027 18.30.07" instead of the running time.
class FixedClock : public Clock
{
public:
    QDateTime currentDateTime() const override { return QDateTime(QDate(2027, 6, 5), QTime(18, 30, 7)); }
};

} // namespace

class TestConnectionWatch : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void workingConnectionIsLeftAlone();
    void lostConnectionIsRebuiltAndReported();
    void failedRebuildsAreSpacedOut();

private:
    // The link configured from a group Main that names `databaseName` in the embedded engine, and its watch;
    // answers whether the first open succeeded.
    bool start(const QString& databaseName);
    QString database() const { return m_home->dataFolder() + QStringLiteral("/RUZU.FDB"); }

    std::unique_ptr<TestSupport::DataHome> m_home;
    FixedClock m_clock;
    std::unique_ptr<QSettings> m_settings;
    std::unique_ptr<DatabaseLink> m_link;
    std::unique_ptr<ConnectionWatch> m_watch;
};

void TestConnectionWatch::initTestCase()
{
    TestSupport::prepareEmbeddedEngine();
}

void TestConnectionWatch::init()
{
    m_home = std::make_unique<TestSupport::DataHome>();
    QVERIFY(m_home->isValid());
    QVERIFY(QDir().mkpath(m_home->dataFolder()));
    // createDatabase answers an error text, so an empty string means the file was made. If a check
    // here fails, Qt Test skips the test itself.
    QCOMPARE(TestSupport::createDatabase(database()), QString());
}

void TestConnectionWatch::cleanup()
{
    // Taken down in the reverse of the order start() builds: the watch was made on the link, and
    // the connection has to be closed before the data folder goes.
    m_watch.reset();
    m_link.reset();
    m_settings.reset();
    TestSupport::closeDefault();
    m_home.reset();
}

bool TestConnectionWatch::start(const QString& databaseName)
{
    m_settings = std::make_unique<QSettings>(m_home->dataFolder() + QStringLiteral("/setup.ini"), QSettings::IniFormat);
    m_settings->setValue(QStringLiteral("Main/HOST"), QString());
    // The first two tests pass the bare file name and reach the file init() made in the data
    // folder; the third passes an absolute path.
    m_settings->setValue(QStringLiteral("Main/DatabaseName"), databaseName);
    m_settings->setValue(QStringLiteral("Main/UserName"), QStringLiteral("SYSDBA"));
    m_settings->setValue(QStringLiteral("Main/Password"), QString());
    m_link = std::make_unique<DatabaseLink>(m_home->dataFolder());
    m_link->configure(*m_settings);
    m_watch = std::make_unique<ConnectionWatch>(*m_link, m_clock);
    // Handed back rather than checked here, because failedRebuildsAreSpacedOut needs this open to
    // fail and still uses the link and watch built above.
    return m_link->open();
}

void TestConnectionWatch::workingConnectionIsLeftAlone()
{
    QVERIFY(start(QStringLiteral("RUZU.FDB")));
    for (int tick = 0; tick < 3; ++tick)
        QVERIFY(!m_watch->needsRebuild());
    QCOMPARE(m_link->rebuildPacing().failuresInARow(), 0);
    QVERIFY(m_link->database().isOpen());
}

void TestConnectionWatch::lostConnectionIsRebuiltAndReported()
{
    QVERIFY(start(QStringLiteral("RUZU.FDB")));
    // Closing the link's own connection stands in for a lost server: the probe fails afterwards,
    // while the file itself stays usable for the rebuild.
    m_link->closeAndRemove();
    QVERIFY(!DatabaseLink::probe());

    // From here the calls follow one tick with a rebuild: ask whether it is due, reconfigure from
    // the settings, reopen, then take the line to report.
    QVERIFY(m_watch->needsRebuild());
    QCOMPARE(m_watch->reconfigure(*m_settings), QStringLiteral("Резервное копирование. Сервер: , база: RUZU.FDB"));
    // A marker text shows that a successful reopen leaves the caller's error string as it was.
    QString error = QStringLiteral("untouched");
    QVERIFY(m_watch->reopen(&error));
    QCOMPARE(error, QStringLiteral("untouched"));
    QCOMPARE(m_watch->restoredLine(), QStringLiteral("Восстановлена связь с БД на 05.06.2027 18.30.07"));
    QVERIFY(!m_watch->needsRebuild());
}

void TestConnectionWatch::failedRebuildsAreSpacedOut()
{
    // A name the settings file gives that is not there: every rebuild fails until it appears.
    const QString missing = m_home->dataFolder() + QStringLiteral("/later.fdb");
    QVERIFY(!start(missing));

    QVERIFY(m_watch->needsRebuild());
    QCOMPARE(m_watch->reconfigure(*m_settings), QStringLiteral("Резервное копирование. Сервер: , база: ") + missing);
    QString error;
    QVERIFY(!m_watch->reopen(&error));
    QVERIFY2(error.contains(QStringLiteral("later.fdb")), qPrintable(error));
    QVERIFY(m_watch->restoredLine().isEmpty());
    // The count is 1 although start() had failed to open as well: the failed reopen is counted,
    // the first open is not.
    QCOMPARE(m_link->rebuildPacing().failuresInARow(), 1);
    // The next tick waits; the one after tries again and, with the file there now, gets the connection back.
    QVERIFY(!m_watch->needsRebuild());
    // The file appears only after the skipped tick. One failure costs one tick, so the next
    // question answers yes and the retry finds the copy.
    QVERIFY(QFile::copy(database(), missing));
    QVERIFY(m_watch->needsRebuild());
    m_watch->reconfigure(*m_settings);
    QVERIFY(m_watch->reopen(&error));
    QCOMPARE(m_link->rebuildPacing().failuresInARow(), 0);
    QCOMPARE(m_watch->restoredLine(), QStringLiteral("Восстановлена связь с БД на 05.06.2027 18.30.07"));
    QVERIFY(QFileInfo::exists(missing));
}

QTEST_GUILESS_MAIN(TestConnectionWatch)
#include "TestConnectionWatch.moc"
