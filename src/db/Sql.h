#pragma once

#include <QSqlQuery>
#include <QString>
#include <QVariant>
#include <QVariantList>

// The statement conventions that every database operation of the program follows: one query on the
// default connection, "?" placeholders bound by position, rows read by column position, texts trimmed,
// the query cleared after a successful execution; explicit transactions only where a record and its lists
// must change together.
namespace Sql {

// "SELECT * FROM NAME(?,?,...)" for a selectable procedure; without parameters "SELECT * FROM NAME".
QString selectProcedure(const QString& name, int parameterCount);
// "EXECUTE PROCEDURE NAME(?,?,...)"; without parameters "EXECUTE PROCEDURE NAME".
QString executeProcedure(const QString& name, int parameterCount);

// Prepares the text when there are values (binding each by its position from 0) and executes it;
// a statement without values is executed directly.
bool run(QSqlQuery& query, const QString& text, const QVariantList& values = {});
// Executes a query prepared before with `values` bound by position.
bool runPrepared(QSqlQuery& query, const QVariantList& values);

// The value of column `column` of the current row as text. Firebird text blobs arrive as UTF-8 bytes.
QString rawText(const QSqlQuery& query, int column);
// The same, trimmed of surrounding white space, as texts are read as a rule.
QString text(const QSqlQuery& query, int column);
// A text blob's UTF-8 bytes as they came, trimmed of surrounding white space, for a text too big to convert whole.
QByteArray utf8Text(const QSqlQuery& query, int column);
int int32(const QSqlQuery& query, int column);
qint64 int64(const QSqlQuery& query, int column);
bool isNull(const QSqlQuery& query, int column);

// "Ошибка <action> (Хранимая процедура <procedure>)", the shape of every report of a failed procedure.
QString procedureError(const QString& action, const QString& procedure);
// "Ошибка выполнения запроса. " and the driver's error text of the query's last failure.
QString driverFailure(const QSqlQuery& query);

// Puts `text` into `*error` where the caller asked for it, and answers false, so that a failing operation
// can end with `return Sql::failed(error, text);`.
bool failed(QString* error, const QString& text);

} // namespace Sql
