// The connection check of every interface tick and its rebuild, on real embedded databases and a fixed clock.
#include "TestSupport.h"
#include "db/ConnectionWatch.h"
#include "db/DatabaseLink.h"
#include "platform/Clock.h"

#include <QSettings>
#include <QtTest>

namespace {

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
    // group Main naming `databaseName` in the embedded engine.
    std::unique_ptr<QSettings> settingsFor(const QString& databaseName);
    QString database() const { return m_home->dataFolder() + QStringLiteral("/RUZU.FDB"); }

    std::unique_ptr<TestSupport::DataHome> m_home;
    FixedClock m_clock;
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
    QCOMPARE(TestSupport::createDatabase(database()), QString());
}

void TestConnectionWatch::cleanup()
{
    TestSupport::closeDefault();
    m_home.reset();
}

std::unique_ptr<QSettings> TestConnectionWatch::settingsFor(const QString& databaseName)
{
    auto settings = std::make_unique<QSettings>(m_home->dataFolder() + QStringLiteral("/setup.ini"),
                                                QSettings::IniFormat);
    settings->setValue(QStringLiteral("Main/HOST"), QString());
    settings->setValue(QStringLiteral("Main/DatabaseName"), databaseName);
    settings->setValue(QStringLiteral("Main/UserName"), QStringLiteral("SYSDBA"));
    settings->setValue(QStringLiteral("Main/Password"), QString());
    return settings;
}

void TestConnectionWatch::workingConnectionIsLeftAlone()
{
    auto settings = settingsFor(QStringLiteral("RUZU.FDB"));
    DatabaseLink link(m_home->dataFolder());
    link.configure(*settings);
    QVERIFY(link.open());
    ConnectionWatch watch(link, m_clock);
    for (int tick = 0; tick < 3; ++tick)
        QVERIFY(!watch.needsRebuild());
    QCOMPARE(link.rebuildPacing().failuresInARow(), 0);
    QVERIFY(link.database().isOpen());
}

void TestConnectionWatch::lostConnectionIsRebuiltAndReported()
{
    auto settings = settingsFor(QStringLiteral("RUZU.FDB"));
    DatabaseLink link(m_home->dataFolder());
    link.configure(*settings);
    QVERIFY(link.open());
    ConnectionWatch watch(link, m_clock);
    link.closeAndRemove();
    QVERIFY(!DatabaseLink::probe());

    QVERIFY(watch.needsRebuild());
    QCOMPARE(watch.reconfigure(*settings), QStringLiteral("Резервное копирование. Сервер: , база: RUZU.FDB"));
    QString error = QStringLiteral("untouched");
    QVERIFY(watch.reopen(&error));
    QCOMPARE(error, QStringLiteral("untouched"));
    QCOMPARE(watch.restoredLine(), QStringLiteral("Восстановлена связь с БД на 05.06.2027 18.30.07"));
    QVERIFY(!watch.needsRebuild());
}

void TestConnectionWatch::failedRebuildsAreSpacedOut()
{
    // A name the settings file gives that is not there: every rebuild fails until it appears.
    const QString missing = m_home->dataFolder() + QStringLiteral("/later.fdb");
    auto settings = settingsFor(missing);
    DatabaseLink link(m_home->dataFolder());
    link.configure(*settings);
    QVERIFY(!link.open());
    ConnectionWatch watch(link, m_clock);

    QVERIFY(watch.needsRebuild());
    QCOMPARE(watch.reconfigure(*settings), QStringLiteral("Резервное копирование. Сервер: , база: ") + missing);
    QString error;
    QVERIFY(!watch.reopen(&error));
    QVERIFY2(error.contains(QStringLiteral("later.fdb")), qPrintable(error));
    QVERIFY(watch.restoredLine().isEmpty());
    QCOMPARE(link.rebuildPacing().failuresInARow(), 1);
    // The next tick waits; the one after tries again and, with the file there now, gets the connection back.
    QVERIFY(!watch.needsRebuild());
    QVERIFY(QFile::copy(database(), missing));
    QVERIFY(watch.needsRebuild());
    watch.reconfigure(*settings);
    QVERIFY(watch.reopen(&error));
    QCOMPARE(link.rebuildPacing().failuresInARow(), 0);
    QCOMPARE(watch.restoredLine(), QStringLiteral("Восстановлена связь с БД на 05.06.2027 18.30.07"));
    QVERIFY(QFileInfo::exists(missing));
}

QTEST_GUILESS_MAIN(TestConnectionWatch)
#include "TestConnectionWatch.moc"
