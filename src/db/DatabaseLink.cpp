/*
 * Keeps the program's connection settings and the Qt connection built from them. configure() must
 * come first: it reads the settings, prepares the embedded engine's root and registers the
 * connection that open() then uses. createEmbeddedDatabaseIfMissing() works on the same settings,
 * so it belongs between those two calls. A failure of the space check is kept apart from the
 * driver's own error, and lastError() chooses between them. closeAndRemove() drops the
 * registration, after which configure() can register a new one.
 */
#include "DatabaseLink.h"

#include "DatabaseCreator.h"
#include "EmbeddedFirebird.h"
#include "FreeSpaceCheck.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QSqlQuery>

DatabaseLink::DatabaseLink(const QString& dataFolder)
    : m_dataFolder(dataFolder)
{
}

DatabaseLink::~DatabaseLink()
{
    closeAndRemove();
}

ConnectionSettings DatabaseLink::readSettings(QSettings& settings)
{
    ConnectionSettings s;
    settings.beginGroup(QStringLiteral("Main"));
    s.host = settings.value(QStringLiteral("HOST"), QString()).toString();
    s.databaseName = settings.value(QStringLiteral("DatabaseName"), QString()).toString();
    s.userName = settings.value(QStringLiteral("UserName"), QString()).toString();
    s.password = settings.value(QStringLiteral("Password"), QString()).toString();
    settings.endGroup();
    return s;
}

QString DatabaseLink::driverDatabaseName(const ConnectionSettings& settings, const QString& dataFolder)
{
    // A server resolves its own paths and aliases, so its name passes unchanged. An empty name
    // stays empty; joined to the folder it would name the folder itself. With folder /data,
    // "RUZU.FDB" becomes "/data/RUZU.FDB".
    if (!settings.host.isEmpty() || settings.databaseName.isEmpty())
        return settings.databaseName;
    if (QDir::isAbsolutePath(settings.databaseName))
        return settings.databaseName;
    return dataFolder + QLatin1Char('/') + settings.databaseName;
}

void DatabaseLink::applySettings(QSqlDatabase& db, const ConnectionSettings& settings)
{
    db.setHostName(settings.host);
    db.setDatabaseName(settings.databaseName);
    db.setUserName(settings.userName);
    db.setPassword(settings.password);
    db.setConnectOptions(QStringLiteral("ISC_DPB_LC_CTYPE=UTF8"));
}

QString DatabaseLink::title(const QString& prefix, const ConnectionSettings& settings)
{
    return prefix + QStringLiteral("Сервер: ") + settings.host + QStringLiteral(", база: ") + settings.databaseName;
}

QString DatabaseLink::startTitlePrefix()
{
    return QStringLiteral("Rendal (1.0) ");
}

QString DatabaseLink::rebuiltTitlePrefix()
{
    return QStringLiteral("Резервное копирование. ");
}

void DatabaseLink::configure(QSettings& settings)
{
    m_settings = readSettings(settings);
    // In server mode too: the client takes its connection timeout from the private root.
    EmbeddedFirebird::prepare(m_dataFolder);
    m_openError = QSqlError();
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"));
    // Only this copy gets the resolved path; m_settings keeps the name as the settings file spells
    // it.
    ConnectionSettings forDriver = m_settings;
    forDriver.databaseName = databasePath();
    applySettings(m_db, forDriver);
}

QString DatabaseLink::databasePath() const
{
    return driverDatabaseName(m_settings, m_dataFolder);
}

bool DatabaseLink::open()
{
    // Cleared on every attempt, or an earlier failed space check would hide the driver's error in
    // lastError().
    m_openError = QSqlError();
    if (m_settings.host.isEmpty() && !engineHasRoom(&m_openError))
        return false;
    return m_db.open();
}

bool DatabaseLink::engineHasRoom(QSqlError* error) const
{
    return engineHasRoom(databasePath(), error);
}

bool DatabaseLink::engineHasRoom(const QString& databasePath, QSqlError* error)
{
    return FreeSpaceCheck::enough({EmbeddedFirebird::selectedLockFolder(), QFileInfo(databasePath).absolutePath()},
                                  error);
}

QSqlError DatabaseLink::lastError() const
{
    // A valid m_openError means the driver was not asked to open this time, so its own last error
    // would be out of date.
    return m_openError.isValid() ? m_openError : m_db.lastError();
}

void DatabaseLink::closeAndRemove()
{
    if (!m_db.isValid())
        return;
    // The name has to be read before m_db is replaced, because an empty handle no longer knows it.
    const QString name = m_db.connectionName();
    if (m_db.isOpen())
        m_db.close();
    // Qt expects no handle to a connection to remain when it is removed, so the member lets go
    // first.
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(name);
}

bool DatabaseLink::probe()
{
    // A query built without a database uses Qt's default connection, the one configure()
    // registers, which is why this can be static.
    QSqlQuery query;
    return query.exec(QStringLiteral("SELECT TASKS.ID AS FIELD_1 FROM TASKS"));
}

QString DatabaseLink::defaultDatabaseName()
{
    return QStringLiteral("RUZU.FDB");
}

bool DatabaseLink::isDefaultDatabase() const
{
    // Cleaning both paths makes "./RUZU.FDB" and "RUZU.FDB" compare equal. It is a comparison of
    // text: symbolic links are not followed.
    return m_settings.host.isEmpty() && !m_settings.databaseName.isEmpty()
        && QDir::cleanPath(databasePath()) == QDir::cleanPath(m_dataFolder + QLatin1Char('/') + defaultDatabaseName());
}

QString DatabaseLink::createEmbeddedDatabaseIfMissing()
{
    // Any other name that is not there is a mistyped path, a disk not mounted or a cut settings file: the open
    // reports it, and no empty database appears in its place.
    if (!isDefaultDatabase())
        return QString();
    const QString path = databasePath();
    const QFileInfo info(path);
    if (info.exists())
        return QString();
    // exists() follows links, so a link whose target is missing gets past the test above and is
    // caught here.
    if (info.isSymLink())
        return QStringLiteral("База данных ") + path + QStringLiteral(" не создана: это ссылка на отсутствующий файл ")
            + info.symLinkTarget();
    QString why;
    QString prepareError;
    // configure() ignores the result of this call; here a failure ends the creation and its reason
    // goes into the console line.
    if (!EmbeddedFirebird::prepare(m_dataFolder, &prepareError))
        return QStringLiteral("Невозможно создать базу данных ") + path + QStringLiteral(": ") + prepareError;
    // Comes before the space check, which skips a folder that does not exist.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSqlError space;
    if (!FreeSpaceCheck::enough({EmbeddedFirebird::selectedLockFolder(), info.absolutePath()}, &space))
        return QStringLiteral("Невозможно создать базу данных ") + path + QStringLiteral(": ") + space.driverText()
            + QLatin1Char(' ') + space.databaseText();
    if (!DatabaseCreator::create(QString(), path, m_settings.userName, m_settings.password, &why))
        return QStringLiteral("Невозможно создать базу данных ") + path + QStringLiteral(": ") + why;
    return QStringLiteral("Создана новая база данных ") + path;
}
