/*
 * Makes a task database in two stages: one CREATE DATABASE statement through the Firebird client
 * library, then the schema script over a temporary Qt connection. A failure in either stage makes
 * create answer false and fills the error text if the caller passed a place for it. With no host,
 * it also removes the file it made, so a half-made database is not left behind. The schema run
 * ends with the same completeness check that other code can make on a database that is already
 * open.
 */
#include "DatabaseCreator.h"

#include "DatabaseLink.h"
#include "SchemaScript.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <ibase.h>

namespace {

// Doubles inner apostrophes so the value stays one SQL literal: O'Neil becomes 'O''Neil'.
QString quoted(QString value)
{
    value.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + value + QLatin1Char('\'');
}

// Joins the messages of a status vector with spaces. fb_interpret moves the local pointer on to
// the next message at each call and returns 0 at the end, so the caller's vector is only read.
QString statusText(const ISC_STATUS* status)
{
    QString text;
    const ISC_STATUS* vector = status;
    char buffer[1024];
    while (fb_interpret(buffer, sizeof buffer, &vector) > 0) {
        if (!text.isEmpty())
            text += QLatin1Char(' ');
        text += QString::fromUtf8(buffer);
    }
    return text;
}

} // namespace

bool DatabaseCreator::create(const QString& host, const QString& path, const QString& user, const QString& password,
                             QString* error)
{
    // Host srv and path tasks give srv:tasks; without a host the path stands alone and the client
    // opens it as a local file.
    const QString target = host.isEmpty() ? path : host + QLatin1Char(':') + path;
    const QFileInfo before(path);
    // Must be taken before the creation, since afterwards the file exists either way. exists()
    // follows links and is false for a dangling one, hence the separate link test.
    const bool existed = host.isEmpty() && (before.exists() || before.isSymLink());
    if (!createFile(target, user, password, error)) {
        // The engine may fail after it made the file (it shuts itself down on SIGTERM, for one); what it left
        // is no database, and it would be opened at every start. A file that was there before is not ours.
        if (host.isEmpty() && !existed)
            QFile::remove(path);
        return false;
    }
    if (installSchema(host, path, user, password, error))
        return true;
    // A database without its procedures would be opened at every start and fail there; an embedded
    // file made a moment ago holds nothing else, so it goes.
    if (host.isEmpty())
        QFile::remove(path);
    return false;
}

bool DatabaseCreator::createFile(const QString& target, const QString& user, const QString& password, QString* error)
{
    QString sql = QStringLiteral("CREATE DATABASE ") + quoted(target);
    if (!user.isEmpty())
        sql += QStringLiteral(" USER ") + quoted(user);
    if (!password.isEmpty())
        sql += QStringLiteral(" PASSWORD ") + quoted(password);
    sql += QStringLiteral(" PAGE_SIZE 16384 DEFAULT CHARACTER SET UTF8");
    const QByteArray bytes = sql.toUtf8();

    ISC_STATUS_ARRAY status{};
    isc_db_handle db = 0;
    isc_tr_handle tr = 0;
    // CREATE DATABASE runs without an attachment, so both handles go in as 0. On success db holds
    // an attachment to the new database, which has to be detached before the schema connection
    // takes over.
    if (isc_dsql_execute_immediate(status, &db, &tr, 0, bytes.constData(), SQL_DIALECT_V6, nullptr)) {
        if (error)
            *error = statusText(status);
        return false;
    }
    ISC_STATUS_ARRAY detachStatus{};
    isc_detach_database(detachStatus, &db);
    return true;
}

bool DatabaseCreator::installSchema(const QString& host, const QString& path, const QString& user,
                                    const QString& password, QString* error)
{
    const QString name = QStringLiteral("rendal_schema");
    bool ok = true;
    {
        // The connection has its own name, which leaves the program's default connection alone.
        // The inner block ends the life of db and the queries before removeDatabase, which
        // requires that no object still uses the connection.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QIBASE"), name);
        DatabaseLink::applySettings(db, {host, path, user, password});
        if (!db.open()) {
            if (error)
                *error = db.lastError().text();
            ok = false;
        } else {
            const QStringList statements = SchemaScript::statements(SchemaScript::taskDatabaseSchema());
            // Without this test an empty script would count as success: the loop would run nothing
            // and the completeness check would have no names to look for.
            if (statements.isEmpty()) {
                if (error)
                    *error = QStringLiteral("Схема базы данных не найдена");
                ok = false;
            }
            for (const QString& statement : statements) {
                QSqlQuery query(db);
                if (!query.exec(statement)) {
                    if (error)
                        *error = query.lastError().text() + QStringLiteral(" — ") + statement.left(80);
                    ok = false;
                    // The first failing statement ends the run; its first 80 characters go into
                    // the message to show where it stopped.
                    break;
                }
            }
            // Read afresh after the script, in a transaction of its own.
            if (ok)
                ok = hasCompleteSchema(db, error);
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

bool DatabaseCreator::hasCompleteSchema(QSqlDatabase& db, QString* error, const QStringList& addedLater)
{
    const QStringList statements = SchemaScript::statements(SchemaScript::taskDatabaseSchema());
    static const QRegularExpression createProcedure(
        QStringLiteral("^\\s*(/\\*.*?\\*/\\s*)*CREATE\\s+PROCEDURE\\s+(\\w+)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    QStringList expected;
    for (const QString& statement : statements) {
        const auto match = createProcedure.match(statement);
        // Firebird stores unquoted names in upper case, so both sides are compared that way; the
        // names in addedLater must already be in upper case.
        if (match.hasMatch() && !addedLater.contains(match.captured(2).toUpper()))
            expected.append(match.captured(2).toUpper());
    }
    QSqlQuery query(db);
    if (!query.exec(QStringLiteral("SELECT TRIM(RDB$PROCEDURE_NAME) FROM RDB$PROCEDURES "
                                   "WHERE COALESCE(RDB$SYSTEM_FLAG, 0) = 0"))) {
        if (error)
            *error = query.lastError().text();
        return false;
    }
    // By name, so that procedures someone added to the database do not hide a missing one.
    QSet<QString> present;
    // System tables pad names with blanks, which would make the comparison fail if they were kept.
    while (query.next())
        present.insert(query.value(0).toString().trimmed().toUpper());
    QStringList missing;
    for (const QString& name : expected) {
        if (!present.contains(name))
            missing.append(name);
    }
    if (missing.isEmpty())
        return true;
    // With 12 expected and 1 absent the text says 11 из 12 and then names the absent one.
    if (error)
        *error = QStringLiteral("Схема базы данных неполна: процедур ")
            + QString::number(expected.size() - missing.size()) + QStringLiteral(" из ")
            + QString::number(expected.size()) + QStringLiteral(", нет ") + missing.join(QStringLiteral(", "));
    return false;
}
