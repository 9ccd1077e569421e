// The engine's early attachment: which database the settings file names for it, and that it attaches to a real
// embedded database, holds the attachment until it is let go and then detaches; what it cannot attach to it leaves.
#include "TestSupport.h"
#include "app/Startup.h"
#include "db/EnginePreload.h"

#include <QSqlQuery>
#include <QtTest>

#include <memory>

class TestEnginePreload : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void target_data();
    void target();

    void attachesUntilLetGo();
    void nothingToAttach_data();
    void nothingToAttach();
};

namespace {

void writeFile(const QString& path, const QByteArray& content)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(content), qint64(content.size()));
}

// The user attachments to the default connection's database, counted in a transaction of their own so that the
// monitoring snapshot is new.
int attachments()
{
    QSqlQuery query;
    if (!query.exec(QStringLiteral("SELECT COUNT(*) FROM MON$ATTACHMENTS WHERE MON$SYSTEM_FLAG = 0")) || !query.next())
        return -1;
    return query.value(0).toInt();
}

} // namespace

void TestEnginePreload::initTestCase()
{
    TestSupport::prepareEmbeddedEngine();
}

void TestEnginePreload::target_data()
{
    QTest::addColumn<QByteArray>("settings");   // setup.ini; "DIR" makes a folder of that name, empty writes none
    QTest::addColumn<QString>("database");      // the file made in the data folder, empty for none
    QTest::addColumn<QString>("path");          // the expected target below the data folder, empty for none
    QTest::addColumn<QString>("user");

    const QByteArray embedded("[Main]\nHOST=\nDatabaseName=RUZU.FDB\nUserName=SYSDBA\nPassword=secret\n");
    QTest::newRow("embedded, relative name") << embedded << QStringLiteral("RUZU.FDB") << QStringLiteral("RUZU.FDB")
                                             << QStringLiteral("SYSDBA");
    QTest::newRow("embedded, absolute name")
        << QByteArray("[Main]\nHOST=\nDatabaseName=@/base/Задачи.fdb\nUserName=ivan\n") << QStringLiteral("base/Задачи.fdb")
        << QStringLiteral("base/Задачи.fdb") << QStringLiteral("ivan");
    QTest::newRow("database file missing") << embedded << QString() << QString() << QString();
    QTest::newRow("database name is a folder") << embedded << QStringLiteral("RUZU.FDB/") << QString() << QString();
    QTest::newRow("server") << QByteArray("[Main]\nHOST=127.0.0.1\nDatabaseName=RUZU.FDB\nUserName=SYSDBA\n")
                            << QStringLiteral("RUZU.FDB") << QString() << QString();
    QTest::newRow("no settings file") << QByteArray() << QStringLiteral("RUZU.FDB") << QString() << QString();
    QTest::newRow("settings file is a folder") << QByteArray("DIR") << QStringLiteral("RUZU.FDB") << QString()
                                               << QString();
    QTest::newRow("damaged settings file") << QByteArray("[Main\nHOST=\nDatabaseName=RUZU.FDB\n")
                                           << QStringLiteral("RUZU.FDB") << QString() << QString();
    QTest::newRow("no database name") << QByteArray("[Main]\nHOST=\nUserName=SYSDBA\n") << QStringLiteral("RUZU.FDB")
                                      << QString() << QString();
}

void TestEnginePreload::target()
{
    QFETCH(QByteArray, settings);
    QFETCH(QString, database);
    QFETCH(QString, path);
    QFETCH(QString, user);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString data = dir.path();
    settings.replace('@', QFile::encodeName(data));
    if (settings == "DIR")
        QVERIFY(QDir().mkpath(data + QStringLiteral("/setup.ini")));
    else if (!settings.isEmpty())
        writeFile(data + QStringLiteral("/setup.ini"), settings);
    if (database.endsWith(QLatin1Char('/'))) {
        QVERIFY(QDir().mkpath(data + QLatin1Char('/') + database));
    } else if (!database.isEmpty()) {
        QVERIFY(QDir().mkpath(QFileInfo(data + QLatin1Char('/') + database).absolutePath()));
        writeFile(data + QLatin1Char('/') + database, "not read here");
    }

    const Startup::PreloadTarget target = Startup::preloadTarget(data);
    QCOMPARE(target.path, path.isEmpty() ? QString() : data + QLatin1Char('/') + path);
    QCOMPARE(target.user, user);
}

void TestEnginePreload::attachesUntilLetGo()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.path() + QStringLiteral("/RUZU.FDB");
    QCOMPARE(TestSupport::createDatabase(path), QString());
    QVERIFY(TestSupport::openDefault(path));
    QCOMPARE(attachments(), 1);

    auto preload = std::make_unique<EnginePreload>();
    preload->start(path, QStringLiteral("SYSDBA"));
    QVERIFY(preload->started());
    QVERIFY(preload->waitAttached());
    // It holds on until it is let go, however long that takes.
    QTest::qWait(100);
    QCOMPARE(attachments(), 2);

    preload->release();
    preload.reset();
    QCOMPARE(attachments(), 1);
    TestSupport::closeDefault();
}

void TestEnginePreload::nothingToAttach_data()
{
    QTest::addColumn<QString>("name");        // below the temporary folder, empty for an empty path
    QTest::addColumn<QByteArray>("content");  // the file's bytes; "DIR" makes a folder, empty makes nothing
    QTest::addColumn<bool>("started");

    QTest::newRow("empty path") << QString() << QByteArray() << false;
    QTest::newRow("missing file") << QStringLiteral("RUZU.FDB") << QByteArray() << false;
    QTest::newRow("folder") << QStringLiteral("RUZU.FDB") << QByteArray("DIR") << false;
    QTest::newRow("not a database") << QStringLiteral("RUZU.FDB") << QByteArray(64 * 1024, 'x') << true;
}

void TestEnginePreload::nothingToAttach()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(bool, started);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = name.isEmpty() ? QString() : dir.path() + QLatin1Char('/') + name;
    if (content == "DIR")
        QVERIFY(QDir().mkpath(path));
    else if (!content.isEmpty())
        writeFile(path, content);

    {
        EnginePreload preload;
        preload.start(path, QStringLiteral("SYSDBA"));
        QCOMPARE(preload.started(), started);
        QVERIFY(!preload.waitAttached());
    }
    // The file is left as it was.
    if (!content.isEmpty() && content != "DIR") {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), content);
    }
}

QTEST_GUILESS_MAIN(TestEnginePreload)
#include "TestEnginePreload.moc"
