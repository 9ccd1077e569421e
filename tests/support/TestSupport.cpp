#include "TestSupport.h"

#include "app/InstallationCopy.h"
#include "db/DatabaseCreator.h"
#include "db/EmbeddedFirebird.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

namespace TestSupport {

void prepareEmbeddedEngine()
{
    static QTemporaryDir root;
    static bool done = false;
    if (done)
        return;
    EmbeddedFirebird::prepare(root.path());
    done = true;
}

QString createDatabase(const QString& path)
{
    prepareEmbeddedEngine();
    QString error;
    if (!DatabaseCreator::create(QString(), path, QStringLiteral("SYSDBA"), QString(), &error))
        return error.isEmpty() ? QStringLiteral("creation failed") : error;
    return QString();
}

bool openDefault(const QString& path)
{
    prepareEmbeddedEngine();
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"));
    DatabaseLink::applySettings(db, {QString(), path, QStringLiteral("SYSDBA"), QString()});
    return db.open();
}

void closeDefault()
{
    {
        QSqlDatabase db = QSqlDatabase::database(QLatin1String(QSqlDatabase::defaultConnection), false);
        if (db.isOpen())
            db.close();
    }
    QSqlDatabase::removeDatabase(QLatin1String(QSqlDatabase::defaultConnection));
}

QString exec(const QString& statement)
{
    QSqlQuery query;
    if (!query.exec(statement))
        return query.lastError().text();
    return QString();
}

QString serverPassword()
{
    QFile file(QStringLiteral("/etc/firebird/3.0/SYSDBA.password"));
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    const QString text = QString::fromUtf8(file.readAll());
    const auto match = QRegularExpression(QStringLiteral("ISC_PASSWORD=\"?([^\"\\n]*)\"?")).match(text);
    return match.hasMatch() ? match.captured(1) : QString();
}

DataHome::DataHome()
{
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_dir.path()));
}

QString appDataFolder()
{
    return QStringLiteral(RENDAL_BUILD_DIR "/app_data");
}

bool installAppData(const QString& dataFolder)
{
    bool ok = true;
    InstallationCopy::restore(appDataFolder(), dataFolder, [&ok](const QString&) { ok = false; });
    return ok;
}

} // namespace TestSupport
