/*
 * Builds the text of stored procedure calls, executes it with values bound by position, and
 * converts columns of the current row to text, bytes or numbers. A call's text goes through run to
 * runPrepared; the caller then moves the query onto a row before using the readers. They all fetch
 * through valueAt, so without a current row they give an empty text, zero or null. No state is
 * kept here beyond the caller's query.
 */
#include "Sql.h"

#include <QSqlError>
#include <QSqlRecord>

namespace Sql {

namespace {

// The first mark is written with the bracket and the loop adds the rest: 3 gives "(?,?,?)", 1
// gives "(?)", and 0 gives no brackets at all.
QString placeholders(int count)
{
    if (count <= 0)
        return QString();
    QString list = QStringLiteral("(?");
    for (int i = 1; i < count; ++i)
        list += QStringLiteral(",?");
    list += QLatin1Char(')');
    return list;
}

// A procedure that answers no row reads as null values, without the driver's warning for each column.
QVariant valueAt(const QSqlQuery& query, int column)
{
    return query.isValid() ? query.value(column) : QVariant();
}

} // namespace

QString selectProcedure(const QString& name, int parameterCount)
{
    return QStringLiteral("SELECT * FROM ") + name + placeholders(parameterCount);
}

QString executeProcedure(const QString& name, int parameterCount)
{
    return QStringLiteral("EXECUTE PROCEDURE ") + name + placeholders(parameterCount);
}

bool run(QSqlQuery& query, const QString& text, const QVariantList& values)
{
    if (values.isEmpty())
        return query.exec(text);
    if (!query.prepare(text))
        return false;
    return runPrepared(query, values);
}

bool runPrepared(QSqlQuery& query, const QVariantList& values)
{
    // Values beyond the statement's marks are not checked here, so the list must match the count
    // given when the text was built.
    for (int i = 0; i < values.size(); ++i)
        query.bindValue(i, values.at(i), QSql::In);
    return query.exec();
}

QString rawText(const QSqlQuery& query, int column)
{
    const QVariant v = valueAt(query, column);
    if (v.type() == QVariant::ByteArray)
        return QString::fromUtf8(v.toByteArray());
    return v.toString();
}

QString text(const QSqlQuery& query, int column)
{
    return rawText(query, column).trimmed();
}

QByteArray utf8Text(const QSqlQuery& query, int column)
{
    const QVariant v = valueAt(query, column);
    QByteArray bytes = v.type() == QVariant::ByteArray ? v.toByteArray() : v.toString().toUtf8();
    // Tab to carriage return is 9 to 13; bytes of multi-byte UTF-8 characters lie outside it, so
    // no letter is cut.
    const auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    // Most logs have nothing to trim, and then the bytes are not copied.
    if (!bytes.isEmpty() && (space(bytes.front()) || space(bytes.back())))
        bytes = bytes.trimmed();
    return bytes;
}

int int32(const QSqlQuery& query, int column)
{
    // NULL and unreadable text also give 0; isNull tells a NULL from a stored zero.
    return valueAt(query, column).toInt();
}

qint64 int64(const QSqlQuery& query, int column)
{
    const QVariant v = valueAt(query, column);
    // A number may arrive as blob bytes or text, so " 42 " gives 42.
    if (v.type() == QVariant::ByteArray)
        return QString::fromUtf8(v.toByteArray()).trimmed().toLongLong();
    if (v.type() == QVariant::String)
        return v.toString().trimmed().toLongLong();
    return v.toLongLong();
}

bool isNull(const QSqlQuery& query, int column)
{
    return valueAt(query, column).isNull();
}

QString procedureError(const QString& action, const QString& procedure)
{
    return QStringLiteral("Ошибка ") + action + QStringLiteral(" (Хранимая процедура ") + procedure
        + QLatin1Char(')');
}

QString driverFailure(const QSqlQuery& query)
{
    return QStringLiteral("Ошибка выполнения запроса. ") + query.lastError().text();
}

bool failed(QString* error, const QString& text)
{
    if (error)
        *error = text;
    return false;
}

} // namespace Sql
